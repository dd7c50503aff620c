# The track of a pass across a site's sky; called by sky.sh with track,
# marks, out, term, site and events set.
if (term eq 'pngcairo') {
  set terminal pngcairo size 1200,650 font 'Sans,10'
} else {
  set terminal png size 1200,650
}
set output out
set title sprintf("99942 Apophis, 2029 April 13 16:00 - April 14 04:00 UTC, seen from %s\n%s", site, events)
set xrange [0:360]
set yrange [-30:90]
set xtics ("N" 0, "NE" 45, "E" 90, "SE" 135, "S" 180, "SW" 225, "W" 270, "NW" 315, "N" 360)
set ytics 15
set mytics 3
set grid xtics ytics lc rgb '#cccccc'
set xlabel 'azimuth (from north through east)'
set ylabel 'altitude [deg] (geometric)'
# Below the horizon.
set object 1 rect from 0,-30 to 360,0 fc rgb '#d9d4cc' fs solid 0.9 border lc rgb '#d9d4cc' behind
set arrow 1 from 0,0 to 360,0 nohead lc rgb '#555555' lw 1.5 front
set label 1 'horizon' at 3,1.8 tc rgb '#555555' front
# Bright is pale, faint is dark.
set palette defined (0 '#ffffd4', 1 '#fecc5c', 2 '#fd8d3c', 3 '#e31a1c', 4 '#67000d')
set cbrange [2:16]
set cblabel 'apparent magnitude (H-G, topocentric distance)'
set cbtics 2
set key outside right top box opaque title 'sky (the Sun)'
plot track using 1:2:4 with lines lw 12 lc rgb variable notitle, \
     track using 1:2:3 with lines lw 3 lc palette notitle, \
     marks using 1:2 with points pt 7 ps 0.55 lc rgb '#222222' title 'every 10 min', \
     marks using 1:2:3 with labels offset 0,1.2 font ',9' notitle, \
     NaN with lines lw 9 lc rgb '#f6d67a' title 'day', \
     NaN with lines lw 9 lc rgb '#f0a35e' title 'civil twilight', \
     NaN with lines lw 9 lc rgb '#6f93c8' title 'nautical', \
     NaN with lines lw 9 lc rgb '#34508f' title 'astronomical', \
     NaN with lines lw 9 lc rgb '#10122e' title 'night'
