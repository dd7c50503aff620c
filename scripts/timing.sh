#!/usr/bin/env bash
# Measures the real run: whole-process wall time (median of repeated runs),
# its instruction count under callgrind (deterministic), its peak resident
# memory, and the instructions of one force-model call.  Checks on the way
# that the output is still the stored run.
#
#   scripts/timing.sh [build-dir]      (default: build, made by setup.sh)
#
# Needs valgrind and GNU time (/usr/bin/time); uses hyperfine when present.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${TIMING_RUNS:-21}
exe="$build/close_approach"
golden="$root/tests/driver/golden/close_approach.out"
[ -x "$exe" ] || { echo "no $exe: build first (scripts/setup.sh)" >&2; exit 1; }
# The program finds ../thouseph/ephtheo.dat from its working directory.
cd "$build"
[ -s ../thouseph/ephtheo.dat ] || { echo "no ../thouseph/ephtheo.dat beside $build" >&2; exit 1; }

bench="$build/bench/bench_force"
# The clock the timings below are taken at (a shared machine's varies).
if [ -x "$bench" ]; then
  echo "clock:              $("$bench" --clock-probe) (one dependent add per cycle)"
fi

if cmp -s <("$exe") "$golden"; then
  echo "output:             identical to the stored run"
else
  echo "output:             DIFFERS from $golden" >&2
  exit 1
fi

# Wall time of the whole process, output to /dev/null.
if command -v hyperfine >/dev/null; then
  csv=$(mktemp)
  hyperfine -N --warmup 3 --runs "$runs" --output=null --export-csv "$csv" "$exe" >/dev/null
  # command,mean,stddev,median,user,system,min,max (seconds)
  awk -F, -v n="$runs" 'NR == 2 {
      printf "wall time:          %.1f ms median of %d runs (min %.1f, max %.1f; hyperfine)\n",
             $4 * 1e3, n, $7 * 1e3, $8 * 1e3 }' "$csv"
  rm -f "$csv"
else
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$exe" >/dev/null
    echo $(( $(date +%s%N) - start ))
  done | sort -n | awk -v n="$runs" '{ t[NR] = $1 } END {
      printf "wall time:          %.1f ms median of %d runs (min %.1f, max %.1f; date loop)\n",
             t[int((NR + 1) / 2)] / 1e6, n, t[1] / 1e6, t[NR] / 1e6 }'
fi

# Instructions executed by the whole process (callgrind counts every
# instruction of the program and of the C library, deterministically).
instructions() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>"$out" >/dev/null
  awk '/Collected :/ { print $NF }' "$out"
  rm -f "$out"
}
run_ir=$(instructions "$exe")
printf "instructions:       %d (callgrind, whole process)\n" "$run_ir"

# Peak resident set size.
rss=$(/usr/bin/time -v "$exe" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { print $2 + 0 }')
echo "peak RSS:           $rss kB (/usr/bin/time -v)"

# One force-model call: the difference of two counted runs of N calls each,
# so that opening the file and the process start cancel out.
if [ -x "$bench" ]; then
  few=$(instructions "$bench" --acceleration-calls 1000)
  many=$(instructions "$bench" --acceleration-calls 11000)
  awk -v a="$few" -v b="$many" \
    'BEGIN { printf "acceleration:       %.0f instructions per call (callgrind)\n", (b - a) / 10000 }'
else
  echo "acceleration:       $bench not built (needs Google Benchmark)"
fi

# One force-model call in Google Benchmark (median of repetitions).
if [ -x "$bench" ]; then
  APOPHIS_ROOT="$root" "$bench" --benchmark_filter='^BM_Acceleration$' --benchmark_repetitions=9 \
    --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ { printf "acceleration:       %s %s median of 9 repetitions (Google Benchmark)\n", $2, $3 }'
fi
