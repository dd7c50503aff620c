// The terms of the full force model, one small function each, on plain
// vectors.  Units: lengths in AU (one AU throughout: the ephemeris's), time
// in days, GM in AU^3/day^2, accelerations in AU/day^2.  Positions r and
// velocities v are the small body's heliocentric ones unless stated; the
// frame is the ephemeris's (equatorial: ICRF for DE405).  Each function
// returns the term; the force object (full_force.h) adds them up.
#pragma once

#include "common/common.h"

namespace apophis {

// The Sun's Newtonian attraction on a massless body at r (heliocentric):
//   a = -GM r / |r|^3
Vec3 central_term(double gm, const Vec3& r);
// The same with 1/|r| given.
Vec3 central_term(double gm, const Vec3& r, double inv_r_norm);

// A perturber of mass GM at the heliocentric position d, on the small body
// at r, in the Sun's frame: its direct pull minus its pull on the Sun,
//   a = GM ((d - r)/|d - r|^3 - d/|d|^3).
// indirect is d/|d|^3 (1/AU^2), which depends on the time alone and so is
// given by the caller.
Vec3 third_body_term(double gm, const Vec3& d, const Vec3& indirect, const Vec3& r);

// The Sun's relativity in the one-body PPN form (beta = gamma = 1) that JPL
// uses for small bodies, heliocentric:
//   a = GM/(c^2 |r|^3) [(4 GM/|r| - v.v) r + 4 (r.v) v]
// c2 is the speed of light squared, (AU/day)^2.
Vec3 solar_relativity_term(double gm, double c2, const Vec3& r, const Vec3& v);
// The same with |r| given (shared with the other terms at r).
Vec3 solar_relativity_term(double gm, double c2, const Vec3& r, const Vec3& v, double r_norm);

// The Earth's zonal harmonics J2, J3, J4 about a pole along the frame's z
// axis, at the geocentric position p of the small body (p = r - d_earth):
// the gradient of
//   U = -(GM/|p|) sum_n J_n (R/|p|)^n P_n(z/|p|),   n = 2, 3, 4,
// with P_n the Legendre polynomials and R the reference radius (AU).  Pass 0
// for a harmonic that is switched off.
Vec3 zonal_harmonics_term(double gm, double radius, double j2, double j3, double j4, const Vec3& p);

// Marsden's non-gravitational acceleration, heliocentric:
//   a = g(r) (A1 r^ + A2 t^ + A3 n^),   g(r) = (r0/|r|)^2
// with r^ = r/|r|, n^ along r x v, t^ = n^ x r^ (in the orbit plane, along
// the motion).  A1..A3 in AU/day^2, r0 the 1 au of the model in AU.
Vec3 marsden_nongrav_term(double a1, double a2, double a3, double r0, const Vec3& r, const Vec3& v);
// The same with |r| given.
Vec3 marsden_nongrav_term(double a1, double a2, double a3, double r0, const Vec3& r, const Vec3& v,
                          double r_norm);

}  // namespace apophis
