// The partial derivatives of the computed observations with respect to the
// body's barycentric state at the emission (optical) or bounce (radar)
// time, from the geometry that observation_model.h keeps with each result.
// An orbit fit chains them with the state transition matrix and the
// sensitivities at that time (dynamics/variational.h):
//   d C / d p = H(t_e) . d y(t_e) / d p,   y = (r, v) barycentric.
//
// Optical (astrometric place, rows RA x cos Dec and Dec): the direction of
// rho = r_A(t_e) - r_obs(t_o) with t_e = t_o - |rho| / c, so a shift of the
// orbit moves the emission time too:
//   d rho = (I + v_A rho^T / (c |rho|))^-1 d r_A = (I - v_A u^T / (c + u.v_A)) d r_A,
// u = rho / |rho| (the velocity enters at order v/c only through t_e, so
// its columns are zero).
// Delay: tau = (|down| + |up|) / c with both legs' times moving (the bounce
// time with the down leg, the transmit time with the up leg); the Shapiro
// terms' partials (1e-9 of the delay's) are left out.
// Doppler: f_D = -f_T d tau / d t_r to first order in v/c,
//   d tau / d t_r ~ [n_d . (v_A - v_R) + n_u . (v_A - v_T)] / c,
// differentiated in r_A (through the unit vectors) and v_A, and through the
// times that a shift of the orbit moves: the body's velocity changes by its
// acceleration times the shift of the bounce time, the transmitter's by its
// own (the Earth's turning, 0.03 m/s^2) times the shift of the transmit
// time; without these the position partials are 1e-3 off.  The terms of
// order v/c left out move the partials by 1e-4 of themselves, which changes
// a Gauss-Newton step's size, not the solution.
//
// Units: positions au, velocities au/day (the model's), c in au/day;
// optical rows arcsec per au, delay microseconds per au, Doppler hertz per
// au and per au/day.  Columns: x, y, z, vx, vy, vz.
#pragma once

#include "observations/observation_model.h"

namespace apophis {

struct ObservationPartials {
  int rows = 2;
  double d[2][6] = {};
};

ObservationPartials optical_partials(const obs::OpticalComputed& c, double c_au_per_day);
ObservationPartials delay_partials(const obs::RadarComputed& c, double c_au_per_day);
// Accelerations barycentric, au/day^2: the body's at the bounce, the
// transmitter's at the transmit time.
ObservationPartials doppler_partials(const obs::RadarComputed& c, double transmitter_hz,
                                     double c_au_per_day, const Vec3& body_acceleration,
                                     const Vec3& transmitter_acceleration);

}  // namespace apophis
