#!/usr/bin/env bash
# Draws docs/target_plane_2029.png: the 2029 target plane of JPL 218 with the
# capture disc, the nominal point, 21 clones along zeta and the keyholes of
# a scan of +-SPAN km (default 10000, 1001 samples; returns before 2060).
# Runs encounters and keyholes from build/ (the scan takes some 16
# core-minutes: under 2 minutes on all cores), then gnuplot.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
orbit=../orbits/apophis-jpl218.orbit
span=${SPAN:-10000}
samples=$((span / 10 + 1))
cd "$root/build"
./encounters --orbit $orbit --from 2029-04-01 --to 2029-05-01 --clones 21 --clone-span "$span" \
             --format csv > "$work/clones.csv"
./encounters --orbit $orbit --from 2029-04-01 --to 2029-05-01 --format csv > "$work/nominal.csv"
./keyholes --orbit $orbit --zeta-span "$span" --samples "$samples" --format csv > "$work/keyholes.csv"
# The nominal point and b_E from the nominal row (columns by key).
read -r xi zeta capture < <(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) k[$i] = i }
  NR == 2 { print $k["xi_Earth_radii"], $k["zeta_Earth_radii"], $k["b_E_Earth_radii"] }' "$work/nominal.csv")
term=png
if gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1; then term=pngcairo; fi
mkdir -p "$root/docs"
gnuplot -e "clones='$work/clones.csv'; keyholes='$work/keyholes.csv'; nominal_xi=$xi; \
            nominal_zeta=$zeta; capture=$capture; span=$span; out='$root/docs/target_plane_2029.png'; term='$term'" \
        "$root/scripts/plot_target_plane.gp"
echo "wrote $root/docs/target_plane_2029.png" >&2
