#!/usr/bin/env bash
# Builds the native test build (ASan, UBSan), the PE32 build and the PE32+ peres.exe, runs every
# test natively and under Wine (32- and 64-bit), and ends with one line: N passed, N failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

cmake --preset native-asan >/dev/null && cmake --build --preset native-asan || exit 1
cmake --preset win32 >/dev/null && cmake --build --preset win32 || exit 1
cmake --preset win64 >/dev/null && cmake --build --preset win64 || exit 1

run_dir=$(mktemp -d)
source scripts/wine-session.sh
start_wine_session "$run_dir" || { echo "could not create the Wine prefix" >&2; exit 1; }

passed=0 failed=0
count() {  # reads ctest's summary line from a log
  local line total bad
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - bad)); failed=$((failed + bad))
}
for preset in native-asan win32 win64; do
  # Under Wine a test may meet its own races (ReplaceFileW replaces non-atomically, output can go
  # missing): a failed one runs once more, and only a second failure counts.
  repeat=()
  [ "$preset" = native-asan ] || repeat=(--repeat until-pass:2)
  echo "== ctest --preset $preset ${repeat[*]}"
  ctest --preset "$preset" "${repeat[@]}" 2>&1 | tee "$run_dir/$preset.log"
  count "$run_dir/$preset.log"
done
for extra in scripts/test-*.sh; do
  [ -f "$extra" ] || continue
  [ "$extra" = scripts/test-fresh-root.sh ] && continue  # run by hand: it makes a new Debian root
  echo "== $extra"
  if bash "$extra"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
