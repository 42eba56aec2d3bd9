#!/usr/bin/env bash
# Times `peres set` of a 1 MB entry into shell32.dll and into mshtml.dll of Debian's 32-bit Wine
# (read, rebuild the resources, write, checksum) against the floor of reading the file, copying it
# once in memory and writing it out, with hyperfine in one run; prints each ratio to its floor.
# usage: bench/writer/run.sh   (after cmake --preset native && cmake --build --preset native --target peres)
set -euo pipefail
cd "$(dirname "$0")/../.."
peres=build/native/tools/peres/peres
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -o "$work/floor" bench/writer/floor.cpp
head -c 1048576 /dev/urandom >"$work/entry.bin"

dir=/usr/lib/i386-linux-gnu/wine/i386-windows
commands=()
for dll in shell32 mshtml; do
  cp "$dir/$dll.dll" "$work/$dll.dll"
  commands+=(-n "floor $dll" "$work/floor $work/$dll.dll $work/$dll-floor.dll")
  commands+=(-n "peres set $dll" "$peres set $work/$dll.dll 10 BENCH.BIN 1046 $work/entry.bin -o $work/$dll-set.dll")
done
hyperfine -N --warmup 3 --runs 20 --export-json "$work/results.json" "${commands[@]}"
/usr/bin/python3 - "$work/results.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for dll in ("shell32", "mshtml"):
    print("%-8s peres set %.1f ms, floor %.1f ms: %.2fx" % (dll, r["peres set " + dll] * 1e3, r["floor " + dll] * 1e3,
                                                          r["peres set " + dll] / r["floor " + dll]))
PY
