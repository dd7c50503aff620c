#!/usr/bin/env bash
# Draws the 2029 target plane of JPL 218 with the capture disc, the nominal
# point, 21 clones along zeta and the keyholes of a scan of +-SPAN km
# (default 10000, 1001 samples; returns before 2060), into OUT (default
# out/target_plane_2029.png, not kept in git).  The README's picture,
# docs/target_plane_2029.png, is remade only when asked: --docs.
# Runs encounters and keyholes from build/ (the scan takes some 16
# core-minutes: under 2 minutes on all cores), then gnuplot.
#
#   bash scripts/plot_target_plane.sh [--docs | OUT.png]     SPAN=2000 for a quicker one
#
# APOPHIS_BUILD=DIR runs the programs of that build (default build/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage="usage: [SPAN=KM] bash scripts/plot_target_plane.sh [--docs | OUT.png]"
out=$root/out/target_plane_2029.png
case ${1:-} in
  "") mkdir -p "$root/out" ;;
  --docs) out=$root/docs/target_plane_2029.png ;;
  -h|--help) echo "$usage"; exit 0 ;;
  -*) echo "plot_target_plane.sh: unknown option $1" >&2; echo "$usage" >&2; exit 1 ;;
  *) out=$1 ;;
esac
if [ $# -gt 1 ]; then echo "$usage" >&2; exit 1; fi
case $out in /*) ;; *) out=$PWD/$out ;; esac
span=${SPAN:-10000}
if ! [[ $span =~ ^[1-9][0-9]{0,5}$ ]]; then
  echo "plot_target_plane.sh: SPAN must be a whole number of km from 1 to 999999, got '$span'" >&2
  exit 1
fi
samples=$((span / 10 + 1))
if [ "$samples" -lt 3 ]; then samples=3; fi
build=${APOPHIS_BUILD:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
orbit=$root/orbits/apophis-jpl218.orbit
cd "$build"
./encounters --orbit "$orbit" --from 2029-04-01 --to 2029-05-01 --clones 21 --clone-span "$span" \
             --format csv > "$work/clones.csv"
./encounters --orbit "$orbit" --from 2029-04-01 --to 2029-05-01 --format csv > "$work/nominal.csv"
./keyholes --orbit "$orbit" --zeta-span "$span" --samples "$samples" --format csv > "$work/keyholes.csv"
# The nominal point and b_E from the nominal row (columns by key).
read -r xi zeta capture < <(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) k[$i] = i }
  NR == 2 { print $k["xi_Earth_radii"], $k["zeta_Earth_radii"], $k["b_E_Earth_radii"] }' "$work/nominal.csv")
term=png
if gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1; then term=pngcairo; fi
# Drawn beside the work files and moved into place whole.
gnuplot -e "clones='$work/clones.csv'; keyholes='$work/keyholes.csv'; nominal_xi=$xi; \
            nominal_zeta=$zeta; capture=$capture; span=$span; out='$work/plane.png'; term='$term'" \
        "$root/scripts/plot_target_plane.gp"
mv "$work/plane.png" "$out"
echo "wrote $out" >&2
