#!/usr/bin/env bash
# Runs a PE32 program under Wine with the given Unix locale, which sets Wine's ANSI code page
# (ja_JP.UTF-8 gives Shift-JIS, 932), in the test run's prefix; gives the program's exit code.
# usage: wine-locale.sh LOCALE PROGRAM [ARG...]
set -uo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
locale=$1
shift
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/tramevo-wine-$(id -u)/prefix}
"$scripts/wine-prefix.sh" || exit 125
out=$(mktemp)
LC_ALL=$locale wine "$@" >"$out" 2>&1 </dev/null
rc=$?
tr -d '\r' <"$out"
rm -f "$out"
exit $rc
