#!/usr/bin/env bash
# Builds a fuzz target with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and fuzzes it.  Usage:
#   fuzz/run.sh [seconds] [jobs] [seed|jpl|orbit|observations]   (defaults 600, 4 and seed)
# seed:  the seed's ephemeris reader and a stretch of the run;
# jpl:   the self-describing file's reader (JplEphemeris);
# orbit: the orbit file's parser;
# observations: the observation, observatory and EOP readers (data/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-600}
jobs=${2:-4}
which=${3:-seed}
case "$which" in
  seed) target=fuzz_ephemeris; max_len=24000 ;;
  jpl) target=fuzz_jpl_ephemeris; max_len=40000 ;;
  orbit) target=fuzz_orbit_file; max_len=4096 ;;
  observations) target=fuzz_observations; max_len=8192 ;;
  *) echo "usage: fuzz/run.sh [seconds] [jobs] [seed|jpl|orbit|observations]" >&2; exit 2 ;;
esac
CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPOPHIS_FUZZ=ON \
  -DAPOPHIS_TESTS=OFF -DAPOPHIS_BENCH=OFF -DAPOPHIS_TOOLS=OFF >/dev/null
cmake --build "$root/build-fuzz" -j"$jobs" --target "$target" >/dev/null

mkdir -p "$root/fuzz/artifacts"
if [ "$which" = seed ]; then
  # Seeds: a few real records around the epoch of the run (so that mutations
  # reach the integrator), one record, and a few malformed shapes.
  corpus="$root/fuzz/corpus"
  mkdir -p "$corpus"
  eph="$root/thouseph/ephtheo.dat"
  if [ -s "$eph" ]; then
    first_jd=$(od -An -t f8 -N 8 "$eph" | tr -d ' ')
    index=$(awk -v jd="$first_jd" 'BEGIN { printf "%d", (53442 - (jd - 2400000.5)) / 32 }')
    dd if="$eph" of="$corpus/epoch4" bs=5960 skip="$index" count=4 status=none
    dd if="$eph" of="$corpus/one" bs=5960 skip="$index" count=1 status=none
    head -c 7000 "$corpus/epoch4" > "$corpus/ragged"
  fi
  head -c 100 /dev/zero > "$corpus/short"
elif [ "$which" = orbit ]; then
  # Seeds: the shipped orbit files, both forms.
  corpus="$root/fuzz/corpus-orbit"
  mkdir -p "$corpus"
  cp "$root"/orbits/*.orbit "$corpus/"
elif [ "$which" = observations ]; then
  # Seeds: the head of each shipped file behind the byte that selects its
  # reader (0 MPC, 1 ADES, 2 radar, 3 observatories, 4 EOP, 5 sigmas).
  corpus="$root/fuzz/corpus-observations"
  mkdir -p "$corpus"
  d="$root/data"
  { printf '\000'; head -n 20 "$d/observations/99942-optical.mpc80"; } > "$corpus/mpc80"
  { printf '\001'; printf 'permID|provID|mode|stn|obsTime|ra|dec|rmsRA|rmsDec|astCat|mag|band|notes\n99942||CCD|568|2006-12-21T12:00:00.5Z|10.25|-5.125|0.1|0.1|2MASS|19.5|V|K\n'; } > "$corpus/ades"
  { printf '\002'; head -n 8 "$d/observations/99942-radar.txt"; } > "$corpus/radar"
  { printf '\003'; head -n 30 "$d/observatories.txt"; } > "$corpus/observatories"
  { printf '\004'; head -n 12 "$d/eop/finals-1980.txt"; } > "$corpus/eop"
  { printf '\005'; head -n 10 "$d/observations/99942-tholen2013-sigmas.csv"; } > "$corpus/sigmas"
else
  # Seeds: DE405's header saying 2 or 4 records, with its first 2 or 4,
  # so that mutations get past the size check to the records; a bare
  # header; and a short file.
  corpus="$root/fuzz/corpus-jpl"
  mkdir -p "$corpus"
  eph="$root/thouseph/de405.eph"
  if [ -s "$eph" ]; then
    python3 - "$eph" "$corpus" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
words = struct.unpack_from("<I", data, 24)[0]
first, span = struct.unpack_from("<d", data, 32)[0], struct.unpack_from("<d", data, 48)[0]
for n in (2, 4):
    head = bytearray(data[:512])
    struct.pack_into("<d", head, 40, first + n * span)
    struct.pack_into("<Q", head, 56, n)
    open(f"{sys.argv[2]}/records{n}", "wb").write(bytes(head) + data[512:512 + 8 * words * n])
open(f"{sys.argv[2]}/header", "wb").write(data[:512])
PY
  fi
  head -c 100 /dev/zero > "$corpus/short"
fi

cd "$root/fuzz"
"$root/build-fuzz/fuzz/$target" "$corpus" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
  -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -artifact_prefix="$root/fuzz/artifacts/" \
  -print_final_stats=1
