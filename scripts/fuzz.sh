#!/usr/bin/env bash
# Builds the fuzz preset, makes the seed corpora and runs every fuzz target side by side for
# SECONDS (default 30). Fails when any target finds a crash, a hang, a leak or a wrong result;
# the input that did it is left in build/fuzz/artifacts/.
# Usage: scripts/fuzz.sh [SECONDS]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
targets=(InflateFuzzer LoadFuzzer RoundTripFuzzer EditFuzzer VersionInfoFuzzer RecordFuzzer ResFileFuzzer)

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz --target "${targets[@]}" SeedImages SeedVersions >/dev/null || {
  echo "fuzz.sh: the fuzz build failed" >&2
  cmake --build --preset fuzz --target "${targets[@]}" SeedImages SeedVersions 2>&1 | tail -n 30 >&2
  exit 1
}
bash scripts/fuzz-seeds.sh build/fuzz/seeds || exit 1

mkdir -p build/fuzz/artifacts build/fuzz/logs
pids=()
for target in "${targets[@]}"; do
  seeds=build/fuzz/seeds/$(echo "${target%Fuzzer}" | tr 'A-Z' 'a-z')
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  # libFuzzer stops itself after max_total_time; the outer timeout only guards against a stuck
  # process. A single input running past -timeout counts as a hang.
  # Inputs that once found a fault run first, every time.
  regressions=tests/fuzz-regressions/inputs/$target
  [ -d "$regressions" ] || regressions=
  timeout -k 10 $((seconds + 120)) build/fuzz/fuzz/$target "$corpus" "$seeds" ${regressions:+"$regressions"} \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/artifacts/$target- >build/fuzz/logs/$target.log 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  wait "${pids[$i]}"
  rc=$?
  log=build/fuzz/logs/$target.log
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$')
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    echo "$target: ${execs:-?} executions, ${cov:-no coverage line}, no fault"
  else
    failed=1
    echo "$target: FAULT (exit $rc) after ${execs:-?} executions; log $log" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|[A-Za-z]+Fuzzer: )|Test unit written' "$log" | head -n 8 >&2
  fi
done
exit $failed
