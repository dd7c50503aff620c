#!/usr/bin/env bash
# Draws the uncertainty pictures of an orbit with a covariance (default the
# illustrative orbits/apophis-jpl218-cov.orbit; ORBIT=... for another, e.g.
# the orbit fit's):
#   OUT/uncertainty_plane_2029.png   the 2029 target plane about the nominal
#       point: the 1- and 3-sigma ellipses, the line of variations, Gaussian
#       clones, and the keyholes of a scan of +-SPAN km (default 2000) with
#       their distances in sigma
#   OUT/uncertainty_growth.png       the 1-sigma position uncertainty (km)
#       from 2021 to 2040
# OUT is the first argument (default out/); with --docs the pictures are
# also copied to docs/.  Runs propagate, encounters and keyholes from build/
# (the scan takes some 200 core-seconds at SPAN=2000; THREADS=T to limit
# its threads), then gnuplot.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=out
docs=0
for a in "$@"; do
  case "$a" in
    --docs) docs=1 ;;
    *) out=$a ;;
  esac
done
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
orbit=${ORBIT:-../orbits/apophis-jpl218-cov.orbit}
span=${SPAN:-2000}
samples=$((span / 10 + 1))
cd "$root/build"
./encounters --orbit "$orbit" --from 2029-04-01 --to 2029-05-01 --format csv > "$work/nominal.csv"
./encounters --orbit "$orbit" --from 2029-04-01 --to 2029-05-01 --clones 300 --clone-rule gaussian \
             --format csv > "$work/clones.csv"
./keyholes --orbit "$orbit" --zeta-span "$span" --samples "$samples" --threads "${THREADS:-0}" \
           --format csv --impacts "$work/impacts.csv" > "$work/keyholes.csv"
./propagate --orbit "$orbit" --uncertainty --from 2021-01-01 --to 2040-01-01 --step 2d \
            --format csv > "$work/growth.csv"
read -r xi zeta major minor angle < <(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) k[$i] = i }
  NR == 2 { print $k["xi_km"], $k["zeta_km"], $k["ellipse_major_km"], $k["ellipse_minor_km"],
                  $k["ellipse_angle_deg"] }' "$work/nominal.csv")
# The line of variations' image on the plane per sigma, from keyholes' note (text form).
lov=$(./keyholes --orbit "$orbit" --zeta-span 1 --samples 3 --return-before 2030-01-01 2>/dev/null |
      sed -n 's/.*plane point by (\([-0-9.]*\), \([-0-9.]*\)) km.*/\1 \2/p')
read -r lov_xi lov_zeta <<< "${lov:-0 1}"
term=png
if gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1; then term=pngcairo; fi
gnuplot -e "clones='$work/clones.csv'; keyholes='$work/keyholes.csv'; growth='$work/growth.csv'; \
            xi0=$xi; zeta0=$zeta; major=$major; minor=$minor; angle=$angle; \
            lov_xi=$lov_xi; lov_zeta=$lov_zeta; span=$span; \
            plane_out='$out/uncertainty_plane_2029.png'; growth_out='$out/uncertainty_growth.png'; \
            term='$term'" "$root/scripts/plot_uncertainty.gp"
echo "wrote $out/uncertainty_plane_2029.png and $out/uncertainty_growth.png" >&2
if [ "$docs" = 1 ]; then
  cp "$out/uncertainty_plane_2029.png" "$out/uncertainty_growth.png" "$root/docs/"
  echo "copied them to $root/docs/" >&2
fi
