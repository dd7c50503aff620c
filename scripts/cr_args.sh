#!/usr/bin/env bash
# Every call of the correctly rounded functions in one whole run of
# close_approach and of encounters, recorded by a build with
# APOPHIS_RECORD_CR_ARGS, checked against MPFR (tools/cr_math_sweep --args).
# Needs build/ (for the checker) and thouseph/ephtheo.dat.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-record -DCMAKE_BUILD_TYPE=Release -DAPOPHIS_RECORD_CR_ARGS=ON \
      -DAPOPHIS_TESTS=OFF -DAPOPHIS_BENCH=OFF -DAPOPHIS_TOOLS=OFF >/dev/null
cmake --build build-record -j"$jobs" --target close_approach encounters >/dev/null
cmake --build build -j"$jobs" --target cr_math_sweep >/dev/null
for program in close_approach encounters; do
  echo "== every call of $program"
  (cd build-record && APOPHIS_CR_ARGS_FILE="$root/build-record/$program.args" ./$program >/dev/null)
  build/tools/cr_math_sweep --args "build-record/$program.args"
done
