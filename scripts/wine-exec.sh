#!/usr/bin/env bash
# Runs a PE32 program under Wine in the test run's prefix and gives its exit code. Wine's helper
# processes outlive the program holding its output descriptors, so the output goes through a file.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/tramevo-wine-$(id -u)/prefix}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
"$here/wine-prefix.sh" || { echo "wine-exec: could not create the Wine prefix $WINEPREFIX" >&2; exit 125; }
out=$(mktemp)
wine "$@" >"$out" 2>&1 </dev/null
rc=$?
tr -d '\r' <"$out"
rm -f "$out"
exit $rc
