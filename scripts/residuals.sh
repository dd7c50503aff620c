#!/usr/bin/env bash
# The residuals of JPL 218's orbit (DE405, full model) against every shipped
# observation, as a picture: optical O-C in RA x cos Dec and in Dec against
# time (arcsec), and the radar delays and Dopplers in units of their sigma.
# Sets up (setup.sh installs gnuplot-nox), runs build/residuals --format csv,
# plots with residuals.gp into out/residuals.png and copies it to
# docs/residuals.png for the README.  Records left out of the RMS
# (superseded, duplicate) are not drawn.
#
#   bash scripts/residuals.sh [residuals options, e.g. --orbit FILE]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
term=png
if gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1; then term=pngcairo; fi
mkdir -p "$root/out" "$root/docs"
(cd "$root/build" && ./residuals --format csv "$@") > "$work/residuals.csv"
# One file per kind, records in use only: time, then the columns plotted.
awk -F, -v dir="$work" 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
  $col["use"] != "yes" { next }
  $col["kind"] == "optical" { print $col["time_UTC"], $col["o_c_ra_arcsec"], $col["o_c_dec_arcsec"] > dir "/optical.dat" }
  $col["kind"] == "delay" { print $col["time_UTC"], $col["norm_radar"] > dir "/delay.dat" }
  $col["kind"] == "doppler" { print $col["time_UTC"], $col["norm_radar"] > dir "/doppler.dat" }' "$work/residuals.csv"
gnuplot -e "term='$term'; dir='$work'; out='$root/out/residuals.png'" "$root/scripts/residuals.gp"
cp "$root/out/residuals.png" "$root/docs/residuals.png"
echo "wrote out/residuals.png and docs/residuals.png" >&2
