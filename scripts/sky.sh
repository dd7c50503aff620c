#!/usr/bin/env bash
# Sky charts of the 2029 April 13-14 pass: for each site, the track of
# 99942 Apophis across its sky from 16:00 to 04:00 UTC, as the sky seen
# looking up and as azimuth against altitude,
# coloured by magnitude, on a band coloured by the twilight, with a mark
# every 10 minutes and the hour beside each full hour.  Sets up (see
# setup.sh, which installs gnuplot-nox), runs build/observe, plots with
# sky.gp into out/sky-NAME.png, and copies the first site's chart to
# docs/sky-NAME.png for the README.
#
#   bash scripts/sky.sh                      the three sites below
#   bash scripts/sky.sh NAME LON,LAT[,H] ... other sites (name, then site)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" >&2

if [ $# -eq 0 ]; then
  # Western Europe, West Africa, and a site that faces away from the pass
  # through the hours of its closest approach.
  set -- lisbon -9.14,38.72,50 dakar -17.45,14.69,20 sydney 151.21,-33.87,40
fi
if [ $(($# % 2)) -ne 0 ]; then
  echo "usage: bash scripts/sky.sh [NAME LON,LAT[,HEIGHT]] ..." >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
term=png
if gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1; then term=pngcairo; fi
mkdir -p "$root/out" "$root/docs"
first=""
while [ $# -gt 0 ]; do
  name=$1 site=$2
  shift 2
  (cd "$root/build" && ./observe --site "$site" --from 2029-04-13T16:00 --to 2029-04-14T04:00 \
                                 --step 1m --format csv --events "$work/$name.events.csv") > "$work/$name.obs.csv"
  # The observations, an empty line, then the events (observe writes them to
  # a file of their own): two CSV blocks.  Columns are found by their keys.
  # The azimuth-altitude track breaks where it crosses north (azimuth 360 ->
  # 0); the sky view does not.
  { cat "$work/$name.obs.csv"; echo; cat "$work/$name.events.csv"; } > "$work/$name.csv"
  awk -F, -v track="$work/$name.track" -v sky="$work/$name.sky" -v marks="$work/$name.marks" -v events="$work/$name.events" '
    BEGIN { block = 1 }
    $0 == "" { block = 2; header = 1; next }
    block == 1 && !seen++ { for (i = 1; i <= NF; i++) col[$i] = i; next }
    block == 2 && header { for (i = 1; i <= NF; i++) ecol[$i] = i; header = 0; next }
    block == 1 {
      t = $col["time_UTC"]; az = $col["azimuth_deg"]; alt = $col["altitude_deg"]
      mag = $col["magnitude_mag"]; tw = $col["twilight"]
      # 0xf6d67a, 0xf0a35e, 0x6f93c8, 0x34508f, 0x10122e (awk reads no hex)
      rgb = tw == "day" ? 16176762 : tw == "civil" ? 15770462 : tw == "nautical" ? 7312328 : \
            tw == "astronomical" ? 3428495 : 1053230
      if (n++ && (az - last > 180 || last - az > 180)) print "" > track
      print az, alt, mag, rgb > track
      print az, alt, mag, rgb > sky
      last = az
      minute = substr(t, 15, 2)
      if (minute % 10 == 0) print az, alt, (minute == "00" ? substr(t, 12, 5) : "") > marks
    }
    block == 2 && $ecol["event"] == "closest" {
      printf "closest %s UTC: %.0f km at altitude %.0f deg, magnitude %s\n", substr($ecol["time_UTC"], 12, 8),
             $ecol["distance_km"], $ecol["altitude_deg"], $ecol["magnitude_mag"] > events
    }
    block == 2 && $ecol["event"] == "brightest" {
      printf "brightest %s UTC: magnitude %s\n", substr($ecol["time_UTC"], 12, 8), $ecol["magnitude_mag"] > events
    }' "$work/$name.csv"
  touch "$work/$name.events"
  out="$root/out/sky-$name.png"
  gnuplot -e "track='$work/$name.track'; sky='$work/$name.sky'; marks='$work/$name.marks'; out='$out'; term='$term'" \
          -e "site='$name ($site)'; events='$(tr '\n' ';' < "$work/$name.events" | sed 's/;$//; s/;/; /g')'" \
          "$root/scripts/sky.gp"
  echo "wrote $out" >&2
  if [ -z "$first" ]; then
    first=$name
    cp "$out" "$root/docs/sky-$name.png"
    echo "wrote $root/docs/sky-$name.png" >&2
  fi
done
