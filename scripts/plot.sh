#!/usr/bin/env bash
# Draws docs/apophis.png: sets up (see setup.sh, which installs gnuplot-nox),
# runs close_approach and encounters from build/, then plots with plot.gp.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$root/build" && ./close_approach) > "$work/close_approach.out"
(cd "$root/build" && ./encounters) > "$work/encounters.out"

# The report lines have fixed widths and no separators: cut the date,
# the distance in AU and km, and the magnitude out by column.
awk 'NR > 26 && length($0) >= 76 {
       printf "%04d-%02d-%02d %s %s %s\n", substr($0, 1, 4), substr($0, 5, 3), substr($0, 8, 3),
              substr($0, 46, 9), substr($0, 55, 12), substr($0, 67, 5)
     }' "$work/close_approach.out" > "$work/daily.dat"

term=png
if gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1; then term=pngcairo; fi
mkdir -p "$root/docs"
gnuplot -e "daily='$work/daily.dat'; enc='$work/encounters.out'; out='$root/docs/apophis.png'; term='$term'" \
        "$root/scripts/plot.gp"
echo "wrote $root/docs/apophis.png" >&2
