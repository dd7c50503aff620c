#!/usr/bin/env bash
# A world map of where 99942 Apophis can be seen on the night of 2029 April
# 13-14: each point of build/visibility's grid coloured by the hours during
# which the asteroid stands 10 degrees or more above the horizon with the
# Sun 12 degrees or more below it, the coastlines, and the ground track (the
# point that has it at the zenith) with its hours in UTC.  Drawn with the
# Generic Mapping Tools (Debian's gmt, gmt-gshhg-low: classic modules, no
# download).  Sets up first (setup.sh installs them).
#
#   bash scripts/visibility_map.sh [OUTPUT.png]     default docs/visibility-2029-04-13.png
#
# Environment: FROM, TO (UTC, default 2029-04-13T17:00 and 2029-04-14T02:00),
# GRID (degrees, default 1), EXTRA (more options for visibility, e.g.
# "--magnitude 4").
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=${1:-$root/docs/visibility-2029-04-13.png}
case $output in /*) ;; *) output=$PWD/$output ;; esac
from=${FROM:-2029-04-13T17:00}
to=${TO:-2029-04-14T02:00}
grid=${GRID:-1}
bash "$root/scripts/setup.sh" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2086
(cd "$root/build" && ./visibility --from "$from" --to "$to" --grid-step "$grid" ${EXTRA:-} \
                                  --track "$work/track.csv" --track-step 5m --format csv) > "$work/grid.csv"

# Columns by their keys: the visible cells (lon lat hours), the track
# (lon lat), and a label at each full hour.
awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) k[$i] = i; next }
         $k["visible_h"] > 0 { print $k["longitude_deg"], $k["latitude_deg"], $k["visible_h"] }' \
    "$work/grid.csv" > "$work/cells.txt"
awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) k[$i] = i; next }
         { print $k["longitude_deg"], $k["latitude_deg"] }' "$work/track.csv" > "$work/track.txt"
awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) k[$i] = i; next }
         substr($k["time_UTC"], 15, 5) == "00:00" {
           print $k["longitude_deg"], $k["latitude_deg"], substr($k["time_UTC"], 12, 2) "h" }' \
    "$work/track.csv" > "$work/hours.txt"
hours=$(awk 'BEGIN { m = 0 } $3 > m { m = $3 } END { printf "%.0f", m + 0.5 }' "$work/cells.txt")
[ "$hours" -ge 1 ] || hours=1

cd "$work"
export GMT_USERDIR="$work"  # no settings from the user's own GMT folder
gmt set PS_MEDIA A3 MAP_FRAME_TYPE plain FONT_ANNOT_PRIMARY 9p FONT_LABEL 10p FONT_TITLE 13p \
        PROJ_LENGTH_UNIT cm GMT_VERBOSE e
width=24
# Squares wider than the spacing, so that no seam shows between them (each
# overlaps the next by a tenth of a cell on either side).
size=$(awk -v g="$grid" -v w="$width" 'BEGIN { printf "%.4f", 1.2 * g * w / 360 }')
region=-R-180/180/-90/90
proj=-JQ0/${width}c
gmt makecpt -Cplasma -T0/"$hours"/0.25 -Z > hours.cpt
ps=map.ps
gmt pscoast $region $proj -Dl -A5000 -Gwhite -Slightblue -K -P > $ps
gmt psxy cells.txt $region $proj -Ss"${size}"c -Chours.cpt -O -K >> $ps
gmt pscoast $region $proj -Dl -A5000 -W0.3p,gray20 -N1/0.15p,gray50 -O -K >> $ps
gmt psxy track.txt $region $proj -W1.2p,black -O -K >> $ps
gmt psxy hours.txt $region $proj -Sc0.12c -Gblack -O -K >> $ps
gmt pstext hours.txt $region $proj -F+f8p,Helvetica-Bold,black+jBL -D0.1c/0.1c -O -K >> $ps
gmt psbasemap $region $proj -Bxa60g30 -Bya30g30 \
    -B+t"99942 Apophis, ${from} to ${to} UTC: hours above 10\260 with the Sun below -12\260; ground track" -O -K >> $ps
gmt psscale $region $proj -Chours.cpt -DJBC+w12c/0.35c+o0/1c+h -Bxa1+l"hours visible" -O >> $ps
# No anti-aliasing of the fills: it would draw a seam between neighbouring squares.
gmt psconvert $ps -Tg -A0.3c -E150 -Qg1 -Qt4 -Fmap
mkdir -p "$(dirname "$output")"
cp map.png "$output"
echo "wrote $output" >&2
