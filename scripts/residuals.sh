#!/usr/bin/env bash
# The residuals of JPL 218's orbit (DE405, full model) against every shipped
# observation, as a picture: optical O-C in RA x cos Dec and in Dec against
# time (arcsec), and the radar delays and Dopplers in units of their sigma.
# Sets up (setup.sh installs gnuplot-nox), runs build/residuals --format csv,
# plots with residuals.gp into out/residuals.png and copies it to
# docs/residuals.png for the README.  Records left out of the RMS
# (superseded, duplicate) are not drawn.  With --fit first, the residuals
# after the orbit fit instead (build/fit --residuals, the outliers it
# rejected not drawn either): out/ and docs/residuals-fit.png.
#
#   bash scripts/residuals.sh [residuals options, e.g. --orbit FILE]
#   bash scripts/residuals.sh --fit [fit options]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
term=png
if gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1; then term=pngcairo; fi
mkdir -p "$root/out" "$root/docs"
name=residuals
title='observed minus computed for JPL 218 (DE405, full model), records in use'
if [[ "${1:-}" == "--fit" ]]; then
  shift
  name=residuals-fit
  title='observed minus computed after the fit of the state and A2 (DE405, full model), outliers left out'
  (cd "$root/build" && ./fit --residuals "$work/residuals.csv" "$@" >/dev/null)
else
  (cd "$root/build" && ./residuals --format csv "$@") > "$work/residuals.csv"
fi
# One file per kind, records in use only: time, then the columns plotted.
awk -F, -v dir="$work" 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
  $col["use"] != "yes" { next }
  $col["kind"] == "optical" { print $col["time_UTC"], $col["o_c_ra_arcsec"], $col["o_c_dec_arcsec"] > dir "/optical.dat" }
  $col["kind"] == "delay" { print $col["time_UTC"], $col["norm_radar"] > dir "/delay.dat" }
  $col["kind"] == "doppler" { print $col["time_UTC"], $col["norm_radar"] > dir "/doppler.dat" }' "$work/residuals.csv"
gnuplot -e "term='$term'; dir='$work'; out='$root/out/$name.png'; title='$title'" "$root/scripts/residuals.gp"
cp "$root/out/$name.png" "$root/docs/$name.png"
echo "wrote out/$name.png and docs/$name.png" >&2
