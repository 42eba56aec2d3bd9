#!/usr/bin/env bash
# Builds the fuzz preset, makes the seed corpora and runs the fuzz targets. Fails when any target
# finds a crash, a hang, a leak, running out of memory or a wrong result; the input that did it is
# left in build/fuzz/artifacts/.
# Usage: scripts/fuzz.sh [SECONDS]
#          every target side by side for SECONDS (default 30), one process each
#        scripts/fuzz.sh --runs N [--workers W] [SECONDS] [TARGET...]
#          each target (default all) in turn for N executions in all, spread over W worker
#          processes (default 6; libFuzzer's fork mode); with SECONDS, for at most that long each
set -uo pipefail
cd "$(dirname "$0")/.."
all=(InflateFuzzer LoadFuzzer RoundTripFuzzer EditFuzzer VersionInfoFuzzer RecordFuzzer ResFileFuzzer)

seconds= runs= workers=6 targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?--runs needs a count}; shift 2 ;;
    --workers) workers=${2:?--workers needs a count}; shift 2 ;;
    [0-9]*) seconds=$1; shift ;;
    *Fuzzer) targets+=("$1"); shift ;;
    *) echo "usage: scripts/fuzz.sh [SECONDS] | --runs N [--workers W] [SECONDS] [TARGET...]" >&2; exit 2 ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz --target "${targets[@]}" SeedImages SeedVersions >/dev/null || {
  echo "fuzz.sh: the fuzz build failed" >&2
  cmake --build --preset fuzz --target "${targets[@]}" SeedImages SeedVersions 2>&1 | tail -n 30 >&2
  exit 1
}
bash scripts/fuzz-seeds.sh build/fuzz/seeds || exit 1
mkdir -p build/fuzz/artifacts build/fuzz/logs

# The corpus a target grows, then its seeds, then the inputs that once found a fault in it, which
# run first, every time. A single input running past -timeout counts as a hang.
inputs() {
  local target=$1 regressions=tests/fuzz-regressions/inputs/$1
  mkdir -p "build/fuzz/corpus/$target"
  echo "build/fuzz/corpus/$target"
  echo "build/fuzz/seeds/$(echo "${target%Fuzzer}" | tr 'A-Z' 'a-z')"
  [ -d "$regressions" ] && echo "$regressions"
}
common=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)

report_fault() {
  echo "$1: FAULT (exit $2) after ${3:-?} executions; log $4" >&2
  grep -E '^(==[0-9]+==ERROR|SUMMARY|[A-Za-z]+Fuzzer: )|Test unit written|oom/timeout/crash: [0-9]+/[0-9]+/[1-9]|crash: [1-9]' "$4" |
    head -n 8 >&2
}

failed=0
if [ -n "$runs" ]; then
  # Fork mode counts executions over all workers and stops once there are N; timeouts and running
  # out of memory are faults here too, as in a single process.
  for target in "${targets[@]}"; do
    log=build/fuzz/logs/$target.log
    mapfile -t dirs < <(inputs "$target")
    start=$(date +%s)
    build/fuzz/fuzz/$target "${dirs[@]}" -fork="$workers" -runs="$runs" ${seconds:+-max_total_time="$seconds"} \
      -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 "${common[@]}" -artifact_prefix=build/fuzz/artifacts/$target- \
      >"$log" 2>&1
    rc=$?
    elapsed=$(($(date +%s) - start))
    execs=$(grep -oE 'fuzzed for [0-9]+ iterations' "$log" | tr -dc 0-9)
    [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+: cov' "$log" | tail -n 1 | tr -dc 0-9)
    last=$(grep -E '^#[0-9]+: cov' "$log" | tail -n 1)
    cov=$(echo "$last" | grep -oE 'cov: [0-9]+ ft: [0-9]+')
    faults=$(echo "$last" | grep -oE 'oom/timeout/crash: [0-9/]+')
    if [ "$rc" -eq 0 ] && [ "${faults:-oom/timeout/crash: 0/0/0}" = "oom/timeout/crash: 0/0/0" ]; then
      echo "$target: ${execs:-?} executions in ${elapsed}s on $workers workers, ${cov:-no coverage line}, no fault"
    else
      failed=1
      report_fault "$target" "$rc" "$execs" "$log"
    fi
  done
  exit $failed
fi

seconds=${seconds:-30}
pids=()
for target in "${targets[@]}"; do
  mapfile -t dirs < <(inputs "$target")
  # libFuzzer stops itself after max_total_time; the outer timeout only guards against a stuck
  # process.
  timeout -k 10 $((seconds + 120)) build/fuzz/fuzz/$target "${dirs[@]}" -max_total_time="$seconds" "${common[@]}" \
    -artifact_prefix=build/fuzz/artifacts/$target- >build/fuzz/logs/$target.log 2>&1 &
  pids+=($!)
done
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
    report_fault "$target" "$rc" "$execs" "$log"
  fi
done
exit $failed
