#!/usr/bin/env bash
# Times `peres list --crc32` over the 20 largest DLLs of Debian's 32-bit Wine in one process,
# against the read-and-copy floor, python3-pefile and wrestool, with hyperfine; then the peak
# memory of `peres list` on shell32.dll against its size.
# usage: bench/reader/run.sh   (after cmake --preset native && cmake --build --preset native --target peres)
set -euo pipefail
cd "$(dirname "$0")/../.."
peres=build/native/tools/peres/peres
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -o "$work/floor" bench/reader/floor.cpp

dir=/usr/lib/i386-linux-gnu/wine/i386-windows
mapfile -t files < <(ls -S "$dir"/*.dll | head -n 20)
echo "20 largest DLLs: $(du -cb "${files[@]}" | tail -n 1 | cut -f1) bytes"

hyperfine -N --warmup 3 --runs 20 --export-markdown "$work/results.md" \
  -n floor "$work/floor ${files[*]}" \
  -n peres "$peres list --crc32 ${files[*]}" \
  -n pefile "/usr/bin/python3 bench/reader/pefile_peer.py ${files[*]}" \
  -n wrestool "sh -c 'wrestool -x --raw ${files[*]} >/dev/null'"
cat "$work/results.md"

shell32=$dir/shell32.dll
size=$(stat -c %s "$shell32")
for run in "peres:$peres list --crc32 $shell32" "floor:$work/floor $shell32" \
           "pefile:/usr/bin/python3 bench/reader/pefile_peer.py $shell32"; do
  name=${run%%:*}
  rss=$(/usr/bin/time -v ${run#*:} 2>&1 >/dev/null | awk '/Maximum resident set size/ {print $6}')
  awk -v n="$name" -v r="$rss" -v s="$size" 'BEGIN { printf "%-7s peak RSS %d KiB = %.2fx shell32.dll (%d bytes)\n", n, r, r * 1024 / s, s }'
done
