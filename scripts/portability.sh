#!/usr/bin/env bash
# The report's bits do not depend on the machine: the stored-run tests pass
# (a) with glibc's FMA and AVX2 code paths masked, (b) with the correctly
# rounded functions' baseline code alone (no AVX clone), (c) in a clang build,
# and (d) close_approach and encounters cross-built for 64-bit ARM print, under
# qemu, the same bytes as the stored run and the native encounters.
# Needs build/ (setup.sh) and thouseph/ephtheo.dat.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
golden="$root/tests/driver/golden/close_approach.out"
# The tests that compare the run with the stored bytes, and the encounters' run tests.
stored='FullRun|RealRun|Program\.|Known'

echo "== glibc without its FMA and AVX2 paths"
GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2 \
  ctest --test-dir build -R "$stored" --output-on-failure -j"$jobs"
(cd build && GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2 ./close_approach | cmp - "$golden")
(cd build && ./encounters) > build/encounters.out
(cd build && GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2 ./encounters | cmp - encounters.out)

echo "== the functions' baseline x86-64 code alone (what a CPU without AVX runs)"
if [ "$(uname -m)" = x86_64 ]; then
  cmake -S . -B build-noavx -DCMAKE_BUILD_TYPE=Release -DAPOPHIS_CR_AVX_CLONES=OFF \
        -DAPOPHIS_BENCH=OFF -DAPOPHIS_TOOLS=OFF >/dev/null
  cmake --build build-noavx -j"$jobs" --target close_approach encounters cr_math_tests >/dev/null
  build-noavx/tests/cr_math_tests --gtest_brief=1
  (cd build-noavx && ./close_approach | cmp - "$golden")
  (cd build-noavx && ./encounters | cmp - ../build/encounters.out)
fi

echo "== clang build"
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
      -DAPOPHIS_BENCH=OFF -DAPOPHIS_TOOLS=OFF >/dev/null
cmake --build build-clang -j"$jobs" --target close_approach encounters driver_tests encounters_tests >/dev/null
ctest --test-dir build-clang -R "$stored" --output-on-failure -j"$jobs"
(cd build-clang && ./close_approach | cmp - "$golden")
(cd build-clang && ./encounters | cmp - ../build/encounters.out)

echo "== aarch64 cross build under qemu"
cmake -S . -B build-aarch64 -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
      -DAPOPHIS_TESTS=OFF -DAPOPHIS_BENCH=OFF -DAPOPHIS_TOOLS=OFF >/dev/null
cmake --build build-aarch64 -j"$jobs" --target close_approach encounters >/dev/null
(cd build-aarch64 && qemu-aarch64 ./close_approach | cmp - "$golden")
(cd build-aarch64 && qemu-aarch64 ./encounters | cmp - ../build/encounters.out)
echo "aarch64: close_approach and encounters print the stored bytes"
