// Shifting the time of passage: the state a body on its unperturbed
// heliocentric orbit has dt later (Kepler's two-body motion about the Sun).
//
// A clone started from the shifted state at the same epoch runs dt ahead of
// the nominal body all along its orbit: it reaches a later encounter about dt
// early, which moves it along the target plane's zeta axis by about
// -|V_P x eta| dt (see target_plane.h).  Only the along-track phase changes;
// the orbit's size, shape and plane are those of the nominal state, so the
// displacement is a pure timing one to first order.
//
// Method: Lagrange's f and g functions in the difference of eccentric
// anomaly dE, which hold in any inertial frame and need no elements:
//   n dt = dE - (1 - r0/a) sin dE + (r0.v0 / sqrt(mu a)) (1 - cos dE),
// solved by Newton's method inside a bracket of width 4e that always holds
// the root; then
//   f = 1 - (a/r0)(1 - cos dE),  g = dt - (dE - sin dE)/n,
//   f' = -sqrt(mu a) sin dE / (r r0),  g' = 1 - (a/r)(1 - cos dE),
//   r1 = f r0 + g v0,  v1 = f' r0 + g' v0.
// Elliptic orbits only (the heliocentric orbits followed here); a hyperbolic
// or parabolic state gets a status, not a state.
//
// Units: any consistent set, e.g. AU, AU/day, days and mu = k^2 AU^3/day^2.
#pragma once

#include "common/common.h"

namespace apophis {

enum class TimeShiftStatus {
  ok,
  not_elliptic,   // energy >= 0
  invalid_input,  // non-finite, r = 0 or mu <= 0
};

const char* describe(TimeShiftStatus status);

struct ShiftedState {
  TimeShiftStatus status = TimeShiftStatus::invalid_input;
  Vec3 position;
  Vec3 velocity;
};

ShiftedState shift_along_orbit(const Vec3& position, const Vec3& velocity, double mu, double dt);

}  // namespace apophis
