# O-C of the shipped observations against time: optical RA x cos Dec and Dec
# (arcsec) and the radar delays and Dopplers (O-C / sigma).  Called by
# residuals.sh with term, dir (the data files), out and title.
if (term eq 'pngcairo') { set terminal pngcairo size 1400,1000 font ',11' } else { set terminal png size 1400,1000 }
set output out
set xdata time
set timefmt '%Y-%m-%dT%H:%M:%S'
set format x '%Y'
set xrange ['2004-01-01T00:00:00':'2021-12-31T00:00:00']
set grid
set key top left
set multiplot layout 3,1 title '99942 Apophis: '.title
set ylabel 'RA cos Dec O-C [arcsec]'
set yrange [-3:3]
plot dir.'/optical.dat' using 1:2 with points pt 7 ps 0.25 lc rgb '#1f77b4' title 'optical'
set ylabel 'Dec O-C [arcsec]'
plot dir.'/optical.dat' using 1:3 with points pt 7 ps 0.25 lc rgb '#2ca02c' title 'optical'
set ylabel 'radar O-C / sigma'
set yrange [-20:20]
plot dir.'/delay.dat' using 1:2 with points pt 5 ps 1.0 lc rgb '#d62728' title 'delay', \
     dir.'/doppler.dat' using 1:2 with points pt 9 ps 1.2 lc rgb '#9467bd' title 'Doppler', \
     0 with lines lc rgb '#888888' notitle
unset multiplot
