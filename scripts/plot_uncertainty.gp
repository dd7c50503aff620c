# The uncertainty pictures (plot_uncertainty.sh): the 2029 target plane
# about the nominal point, and the position uncertainty against time.
# Variables: clones, keyholes, growth (CSV files); xi0, zeta0 (km), the
# 1-sigma ellipse's major, minor (km) and angle (deg, from xi towards
# zeta); lov_xi, lov_zeta (the line of variations per sigma, km); span
# (km); plane_out, growth_out, term.
set datafile separator ','
set datafile columnheaders
t = angle * pi / 180.0
ex(s, u) = s * (major * cos(u) * cos(t) - minor * sin(u) * sin(t))
ez(s, u) = s * (major * cos(u) * sin(t) + minor * sin(u) * cos(t))

set terminal term size 1400,700 noenhanced
set output plane_out
set multiplot layout 1,2 title "99942 Apophis: the 2029 April 13 target plane about the nominal point (linear mapping of the orbit's covariance)"
set grid
set key inside left top opaque box
set xlabel 'xi - xi_nominal [km]'
set ylabel 'zeta - zeta_nominal [km]'
set title sprintf('1 sigma: %.3f x %.3f km, major axis %.2f deg from xi', major, minor, angle)
set xrange [-4 * minor - 3 * abs(lov_xi) - 0.5 : 4 * minor + 3 * abs(lov_xi) + 0.5]
set yrange [-4 * major : 4 * major]
set parametric
set trange [0 : 2 * pi]
set samples 400
plot clones using (column('xi_km') - xi0):(column('zeta_km') - zeta0) \
       with points pt 7 ps 0.4 lc rgb '#999999' title 'Gaussian clones (300)', \
     ex(1, t), ez(1, t) with lines lw 2 lc rgb '#4477aa' title '1 sigma', \
     ex(3, t), ez(3, t) with lines lw 2 dt 2 lc rgb '#4477aa' title '3 sigma', \
     (t / pi - 1) * 4 * lov_xi, (t / pi - 1) * 4 * lov_zeta with lines lw 1.5 lc rgb '#cc3311' \
       title 'line of variations (+-4 sigma)', \
     0, 0 with points pt 4 ps 1.5 lc rgb 'black' title 'nominal'
unset parametric
set title sprintf('the keyholes within +-%.0f km of zeta and their distance in sigma', span)
set xrange [-5 : 5]
set yrange [-span * 1.05 : span * 1.05]
set parametric
plot ex(3, t), ez(3, t) with lines lw 2 lc rgb '#4477aa' title '3-sigma ellipse', \
     keyholes using (0):(column('zeta_low_km') - zeta0) \
       with points pt 9 ps 2.0 lc rgb '#cc3311' title 'keyholes (impact before 2060)', \
     keyholes using (0):(column('zeta_low_km') - zeta0): \
       (sprintf('  %s, %.0f m, %.0f sigma, P %.1e', substr(strcol('return_UTC'), 1, 4), \
                column('width_m'), column('sigma_from_nominal'), column('probability'))) \
       with labels left offset 1,0 font ',9' notitle
unset parametric
unset multiplot

set terminal term size 1000,600 noenhanced
set output growth_out
set title "99942 Apophis: 1-sigma position uncertainty from the orbit's covariance (linear mapping)"
set xdata time
set timefmt '%Y-%m-%dT%H:%M:%S'
set format x '%Y'
set xlabel 'UTC'
set ylabel 'km'
set logscale y
set autoscale
set key inside left top opaque box
plot growth using 1:(column('ellipsoid_1_km')) with lines lw 2 lc rgb '#4477aa' \
       title 'largest semi-axis of the 1-sigma ellipsoid', \
     growth using 1:(column('ellipsoid_2_km')) with lines lw 1.5 lc rgb '#66aa55' title 'second semi-axis', \
     growth using 1:(column('sigma_distance_km')) with lines lw 1 lc rgb '#cc3311' \
       title 'sigma of the distance from the Earth'
