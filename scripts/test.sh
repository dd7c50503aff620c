#!/usr/bin/env bash
# Sets up (see setup.sh), runs every test, checks that the run's bits do not
# depend on the machine (portability.sh), then runs the tests again built with
# AddressSanitizer and UndefinedBehaviorSanitizer (but for the scale-out
# tests on Slurm and ssh, which test the scripts and the engines).  --quick
# skips the last pass.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j"$jobs"
# The scale-out tests (a Slurm cluster, hosts over ssh) need root and network
# namespaces; where they were skipped, say why.
grep -h '^SKIPPED: ' build/Testing/Temporary/LastTest.log 2> /dev/null | sort -u || true
bash "$root/scripts/portability.sh"
bash "$root/scripts/cr_args.sh"

if [ "${1:-}" != "--quick" ]; then
  echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPOPHIS_SANITIZE=ON \
        -DAPOPHIS_BENCH=OFF -DAPOPHIS_TOOLS=OFF >/dev/null
  cmake --build build-asan -j"$jobs" >/dev/null
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -E '^ScaleOut[.]'
fi
