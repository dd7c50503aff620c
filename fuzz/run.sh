#!/usr/bin/env bash
# Builds the fuzz target with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and fuzzes the ephemeris reader and a stretch of
# the run.  Usage: fuzz/run.sh [seconds] [jobs]   (defaults 600 and 4)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-600}
jobs=${2:-4}
CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPOPHIS_FUZZ=ON \
  -DAPOPHIS_TESTS=OFF -DAPOPHIS_BENCH=OFF -DAPOPHIS_TOOLS=OFF >/dev/null
cmake --build "$root/build-fuzz" -j"$jobs" --target fuzz_ephemeris >/dev/null

# Seeds: a few real records around the epoch of the run (so that mutations
# reach the integrator), one record, and a few malformed shapes.
corpus="$root/fuzz/corpus"
mkdir -p "$corpus" "$root/fuzz/artifacts"
eph="$root/thouseph/ephtheo.dat"
if [ -s "$eph" ]; then
  first_jd=$(od -An -t f8 -N 8 "$eph" | tr -d ' ')
  index=$(awk -v jd="$first_jd" 'BEGIN { printf "%d", (53442 - (jd - 2400000.5)) / 32 }')
  dd if="$eph" of="$corpus/epoch4" bs=5960 skip="$index" count=4 status=none
  dd if="$eph" of="$corpus/one" bs=5960 skip="$index" count=1 status=none
  head -c 7000 "$corpus/epoch4" > "$corpus/ragged"
fi
head -c 100 /dev/zero > "$corpus/short"

cd "$root/fuzz"
"$root/build-fuzz/fuzz/fuzz_ephemeris" "$corpus" -max_len=24000 -timeout=10 -rss_limit_mb=2048 \
  -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -artifact_prefix="$root/fuzz/artifacts/" \
  -print_final_stats=1
