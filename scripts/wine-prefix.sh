#!/usr/bin/env bash
# Makes sure $WINEPREFIX holds a ready Wine prefix (a default 64-bit one, so a 32-bit program sees
# the WOW64 registry view), creating it once under a lock; a crash ends the program instead of
# opening winedbg's dialog.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEDEBUG=-all
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.tramevo-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >"$WINEPREFIX.log" 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$WINEPREFIX.log" 2>&1
  wineserver -w
  touch "$WINEPREFIX/.tramevo-ready"
fi
