# The thirty years of the run in one picture: the daily distance and
# magnitude over 2008-2038, and the weeks around the April 2029 pass with
# the minimum found by encounters.
#
# Variables set by plot.sh with -e: daily (date, AU, km, magnitude per day),
# enc (the output of encounters), out (the PNG), term (pngcairo or png).

if (term eq "pngcairo") {
  set terminal pngcairo size 1400,1100 enhanced font "DejaVu Sans,12" linewidth 1.5
} else {
  set terminal png size 1400,1100 font "DejaVuSans,11"
}
set output out

# Moments: the daily table has a date, encounters a date and a clock time.
day(c) = timecolumn(c, "%Y-%m-%d")
moment(c) = timecolumn(c, "%Y-%m-%d") + timecolumn(c + 1, "%H:%M:%S")

set xdata time
set timefmt "%Y-%m-%d"
set grid xtics ytics lc rgb "#dddddd"
set key top left box opaque
set style line 1 lc rgb "#1f5fa8" lw 1.5
set style line 2 lc rgb "#d2691e" lw 1.2
set style line 3 lc rgb "#b22222" pt 7 ps 1.6
set style line 4 lc rgb "#2e8b57" pt 9 ps 1.8

set multiplot layout 2,1 title "99942 Apophis, 2008-2038: distance from the Earth and apparent magnitude" font ",15"

# --- Top: the whole span ----------------------------------------------------
set xrange ["2008-01-01":"2038-01-03"]
set format x "%Y"
set xtics "2008-01-01", 2 * 365.25 * 86400
set logscale y
set ylabel "geocentric distance [AU]"
set format y "%g"
set yrange [0.0001:10]
set ytics nomirror
set y2label "apparent magnitude (bright is up)"
set y2range [38:2]
set y2tics 4
set key below horizontal noopaque nobox width 1
plot daily using (day(1)):2 with lines ls 1 title "distance, daily at 0h UTC (close\\_approach)", \
     daily using (day(1)):4 axes x1y2 with lines ls 2 title "magnitude, daily at 0h UTC", \
     enc using (moment(1)):4 with points ls 3 title "close approach within 0.2 AU (encounters)", \
     enc using (moment(1)):4:(sprintf("%s %s UTC\n%.4f AU", strcol(1), strcol(2), $4)) \
         with labels left offset 1.2,-0.2 font ",10" notitle, \
     enc using (moment(10)):9 axes x1y2 with points ls 4 title "brightest within a day of it"

# --- Bottom: the weeks around the 2029 pass ------------------------------
unset logscale y
set logscale y
set xrange ["2029-03-30":"2029-04-28"]
set format x "%d %b"
set xtics "2029-03-30", 2 * 86400
set mxtics 2
set ylabel "geocentric distance [thousand km]"
set yrange [10:80000]
set format y "%g"
set y2range [24:0]
set y2tics 2
set key inside top right vertical box opaque
set arrow 1 from "2029-03-30",384.4 to "2029-04-28",384.4 nohead dt 2 lc rgb "#777777"
set label 1 "mean distance of the Moon, 384 400 km" at "2029-04-18",470 font ",10" tc rgb "#555555"
set arrow 2 from "2029-03-30",42.164 to "2029-04-28",42.164 nohead dt 2 lc rgb "#777777"
set label 2 "geostationary orbit, 42 164 km" at "2029-04-18",52 font ",10" tc rgb "#555555"
set title "April 2029: the daily table at 0h UTC misses the hours of the pass" font ",13"
plot daily using (day(1)):($3 / 1000) with linespoints ls 1 pt 6 title "distance, daily at 0h UTC", \
     daily using (day(1)):4 axes x1y2 with linespoints ls 2 pt 4 title "magnitude, daily at 0h UTC", \
     enc using (moment(1)):($4 < 0.001 ? $5 / 1000 : 1/0) with points ls 3 title "minimum (encounters)", \
     enc using (moment(1)):($4 < 0.001 ? $5 / 1000 : 1/0):(sprintf("minimum %s %s UTC\n%.0f km = %.2f Earth radii, %.2f km/s", strcol(1), strcol(2), $5, $6, $7)) \
         with labels right offset -1.5,-1.8 font ",11" notitle, \
     enc using (moment(10)):($4 < 0.001 ? $9 : 1/0) axes x1y2 with points ls 4 title "brightest (encounters)", \
     enc using (moment(10)):($4 < 0.001 ? $9 : 1/0):(sprintf("magnitude %.1f at %s UTC", $9, strcol(11))) \
         axes x1y2 with labels right offset -1.5,0.2 font ",11" notitle
unset multiplot
