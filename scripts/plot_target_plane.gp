# The 2029 target plane of JPL 218 (xi, zeta in Earth radii): the Earth's
# capture disc, the nominal point, clones along zeta and the keyholes found.
# Variables from plot_target_plane.sh: clones, keyholes (CSV files),
# nominal_xi, nominal_zeta, capture (Earth radii), span (km), out, term.
set terminal term size 900,800
set output out
set datafile separator ','
set datafile columnheaders
set size ratio -1
set xlabel 'xi [Earth radii]'
set ylabel 'zeta [Earth radii]'
set title "99942 Apophis (JPL 218, full model, DE405): the 2029 April 13 target plane"
set grid
set key inside left top opaque box
set xrange [-6:6]
set yrange [-3:10]
set object 1 circle at 0,0 size capture fc rgb '#4477aa' fs transparent solid 0.35 noborder
set object 2 circle at 0,0 size 1 fc rgb '#224466' fs solid 1.0 noborder
set label 1 'Earth' at 0,0 center front tc rgb 'white'
set label 2 sprintf('capture disc b_E = %.2f', capture) at 0,-capture-0.4 center
plot clones using (column('xi_Earth_radii')):(column('zeta_Earth_radii')) \
       with points pt 7 ps 0.5 lc rgb '#999999' title sprintf('clones along zeta (+-%.0f km)', span), \
     keyholes using (nominal_xi):(column('zeta_low_km')/6378.137) \
       with points pt 9 ps 2.0 lc rgb '#cc3311' title 'keyholes (returns within b_E before 2060)', \
     keyholes using (nominal_xi):(column('zeta_low_km')/6378.137): \
       (column(3) > 100 ? sprintf('  %s, %.0f m', substr(strcol(5), 1, 4), column(3)) : '') \
       with labels left offset 1,0 font ',9' notitle, \
     '+' using (nominal_xi):(nominal_zeta) every ::0::0 with points pt 4 ps 1.4 lc rgb 'black' title 'nominal'
