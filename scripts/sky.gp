# The track of a pass across a site's sky; called by sky.sh with track,
# sky, marks, out, term, site and events set.  Left: the whole sky above the
# horizon as seen looking up (zenith at the centre, north at the top, east
# to the left); right: azimuth against altitude, the horizon and below.
if (term eq 'pngcairo') {
  set terminal pngcairo size 1500,700 font 'Sans,10'
} else {
  set terminal png size 1500,700
}
set output out
day = '#f6d67a'; civil = '#f0a35e'; nautical = '#6f93c8'; astro = '#34508f'; night = '#10122e'
# Bright is pale, faint is dark.
set palette defined (0 '#ffffd4', 1 '#fecc5c', 2 '#fd8d3c', 3 '#e31a1c', 4 '#67000d')
set cbrange [2:16]
set cbtics 2
up(alt) = alt >= 0 ? 90 - alt : NaN

set multiplot title sprintf("99942 Apophis, 2029 April 13 16:00 - April 14 04:00 UTC, seen from %s\n%s", site, events)

# --- The sky above the site.
set origin 0, 0
set size 0.42, 0.92
set polar
set angles degrees
set theta top counterclockwise
set rrange [0:90]
set size square
unset border
unset xtics
unset ytics
unset raxis
set rtics ('' 0, '60°' 30, '30°' 60, '' 90) format '' scale 0 font ',8' textcolor rgb '#777777'
set ttics ('N' 0, 'NE' 45, 'E' 90, 'SE' 135, 'S' 180, 'SW' 225, 'W' 270, 'NW' 315)
set grid polar 45 r lc rgb '#bbbbbb'
set object 2 circle at 0,0 size 90 fc rgb '#f4f2ee' fs solid 1.0 border lc rgb '#555555' behind
set xrange [-90:90]
set yrange [-90:90]
unset colorbox
unset key
plot sky using 1:(up($2)):4 with lines lw 12 lc rgb variable, \
     sky using 1:(up($2)):3 with lines lw 3 lc palette, \
     marks using 1:(up($2)) with points pt 7 ps 0.55 lc rgb '#222222', \
     marks using 1:(up($2)):3 with labels offset 0,1.0 font ',9'

# --- Azimuth and altitude.
unset polar
unset object 2
unset grid
unset raxis
unset rtics
unset ttics
set border
set size nosquare
set origin 0.40, 0
set size 0.60, 0.92
set xrange [0:360]
set yrange [-30:90]
set xtics ("N" 0, "NE" 45, "E" 90, "SE" 135, "S" 180, "SW" 225, "W" 270, "NW" 315, "N" 360)
set ytics 15
set mytics 3
set grid xtics ytics lc rgb '#cccccc'
set xlabel 'azimuth (from north through east)'
set ylabel 'altitude [deg] (geometric)'
set object 1 rect from 0,-30 to 360,0 fc rgb '#d9d4cc' fs solid 0.9 border lc rgb '#d9d4cc' behind
set arrow 1 from 0,0 to 360,0 nohead lc rgb '#555555' lw 1.5 front
set label 1 'horizon' at 3,1.8 tc rgb '#555555' front
set colorbox
set cblabel 'apparent magnitude (H-G, topocentric distance)'
set key outside right top box opaque title 'sky (the Sun)'
plot track using 1:2:4 with lines lw 12 lc rgb variable notitle, \
     track using 1:2:3 with lines lw 3 lc palette notitle, \
     marks using 1:2 with points pt 7 ps 0.55 lc rgb '#222222' title 'every 10 min', \
     marks using 1:2:3 with labels offset 0,1.2 font ',9' notitle, \
     NaN with lines lw 9 lc rgb day title 'day', \
     NaN with lines lw 9 lc rgb civil title 'civil twilight', \
     NaN with lines lw 9 lc rgb nautical title 'nautical', \
     NaN with lines lw 9 lc rgb astro title 'astronomical', \
     NaN with lines lw 9 lc rgb night title 'night'
unset multiplot
