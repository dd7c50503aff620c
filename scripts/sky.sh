#!/usr/bin/env bash
# Sky charts of the 2029 April 13-14 pass: for each site, the track of
# 99942 Apophis across its sky from 16:00 to 04:00 UTC, as the sky seen
# looking up and as azimuth against altitude,
# coloured by magnitude, on a band coloured by the twilight, with a mark
# every 10 minutes and the hour beside each full hour.  Sets up (see
# setup.sh, which installs gnuplot-nox), runs build/observe and plots with
# sky.gp into DIR/sky-NAME.png (default out/, not kept in git).  The
# tracked chart of the README, docs/sky-lisbon.png, is remade only when
# asked: --docs writes the first site's chart there too.
#
#   bash scripts/sky.sh [--out DIR] [--docs]                      the three sites below
#   bash scripts/sky.sh [--out DIR] [--docs] NAME LON,LAT[,H] ... other sites
#
# NAME: letters, digits, '-' and '_' (it names the file).  APOPHIS_BUILD=DIR
# uses that build of the programs as it stands, without the set-up.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage="usage: bash scripts/sky.sh [--out DIR] [--docs] [NAME LON,LAT[,HEIGHT]] ..."
outdir=$root/out
docs=0
while [ $# -gt 0 ]; do
  case $1 in
    --out) [ $# -ge 2 ] && [ -n "$2" ] || { echo "sky.sh: --out needs a directory" >&2; echo "$usage" >&2; exit 1; }
           outdir=$2; shift 2 ;;
    --docs) docs=1; shift ;;
    -h|--help) echo "$usage"; exit 0 ;;
    -*) echo "sky.sh: unknown option $1" >&2; echo "$usage" >&2; exit 1 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  # Western Europe, West Africa, and a site that faces away from the pass
  # through the hours of its closest approach.
  set -- lisbon -9.14,38.72,50 dakar -17.45,14.69,20 sydney 151.21,-33.87,40
fi
if [ $(($# % 2)) -ne 0 ]; then
  echo "sky.sh: sites come in pairs, a name and LON,LAT[,HEIGHT]" >&2
  echo "$usage" >&2
  exit 1
fi
number='[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)'
args=("$@")
for ((k = 0; k < ${#args[@]}; k += 2)); do
  if ! [[ ${args[k]} =~ ^[A-Za-z0-9_-]+$ ]]; then
    echo "sky.sh: a site name is letters, digits, '-' and '_' (it names the file), got '${args[k]}'" >&2
    exit 1
  fi
  if ! [[ ${args[k + 1]} =~ ^$number,$number(,$number)?$ ]]; then
    echo "sky.sh: the site of ${args[k]} must be LON,LAT[,HEIGHT] in degrees (and metres), got '${args[k + 1]}'" >&2
    exit 1
  fi
done
build=${APOPHIS_BUILD:-}
if [ -z "$build" ]; then
  bash "$root/scripts/setup.sh" >&2
  build=$root/build
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
term=png
if gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1; then term=pngcairo; fi
mkdir -p "$outdir"
first=""
while [ $# -gt 0 ]; do
  name=$1 site=$2
  shift 2
  (cd "$build" && ./observe --site "$site" --from 2029-04-13T16:00 --to 2029-04-14T04:00 \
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
  # Drawn beside the work files and moved into place whole.
  gnuplot -e "track='$work/$name.track'; sky='$work/$name.sky'; marks='$work/$name.marks'; out='$work/$name.png'; term='$term'" \
          -e "site='$name ($site)'; events='$(tr '\n' ';' < "$work/$name.events" | sed 's/;$//; s/;/; /g')'" \
          "$root/scripts/sky.gp"
  out="$outdir/sky-$name.png"
  mv "$work/$name.png" "$out"
  echo "wrote $out" >&2
  if [ -z "$first" ]; then
    first=$name
    if [ "$docs" -eq 1 ]; then
      cp "$out" "$root/docs/sky-$name.png"
      echo "wrote $root/docs/sky-$name.png" >&2
    fi
  fi
done
