// Target-plane (b-plane) coordinates of a close approach, from the osculating
// planetocentric hyperbola at one instant (the minimum of the distance).
//
// Units: km, km/s, km^3/s^2.  Frame: any inertial frame, the same for the
// three input vectors (e.g. geocentric equatorial J2000 for the body,
// heliocentric equatorial J2000 for the planet's velocity); the axes returned
// are in that frame.
//
// The b-plane passes through the planet's centre perpendicular to the
// incoming asymptote.  Its axes are those of Valsecchi, Milani, Gronchi &
// Chesley (2003), "Resonant returns to close approaches: Analytical theory",
// A&A 408, 1179, Sect. 2.2 (after Opik):
//   eta   along U, the incoming asymptotic velocity (planetocentric);
//   zeta  opposite to the projection on the b-plane of the planet's
//         heliocentric velocity V_P;
//   xi    completing the right-handed set (xi, eta, zeta):
//         xi = eta x zeta, parallel to V_P x U.
// The point B where the incoming asymptote pierces the plane has coordinates
// (xi, zeta), |B| = b the impact parameter.  xi is the minimum orbit
// intersection distance's direction: a change of timing leaves it alone.
// zeta is the timing: a body that arrives late by dt finds the planet ahead
// of it, zeta grows by |V_P x eta| dt, so zeta > 0 means late (passing behind
// the planet), zeta < 0 early.
//
// Two-body relations on the hyperbola (q the pericentre distance):
//   b = q sqrt(1 + 2 mu / (q v_inf^2)),
// and the capture radius, the b of a hyperbola that grazes the planet's
// surface (radius R):  b_capture = R sqrt(1 + 2 mu / (R v_inf^2)).
#pragma once

#include "common/common.h"

namespace apophis {

enum class TargetPlaneStatus {
  ok,
  not_hyperbolic,   // planetocentric energy <= 0: captured (e < 1) or parabolic
  frame_undefined,  // V_P is zero or parallel to U: no zeta axis (b, v_inf, q still valid)
  invalid_input,    // non-finite input, r = 0, mu <= 0 or radius <= 0
};

const char* describe(TargetPlaneStatus status);

struct TargetPlane {
  TargetPlaneStatus status = TargetPlaneStatus::invalid_input;
  double eccentricity = 0.0;  // of the osculating conic; set for not_hyperbolic too
  double v_inf_km_s = 0.0;    // hyperbolic excess speed |U|
  Vec3 eta;                   // unit vector of U, the incoming asymptotic velocity
  Vec3 xi_axis;               // unit vectors of the b-plane axes (zero if frame_undefined)
  Vec3 zeta_axis;
  double b_km = 0.0;          // impact parameter |B|
  double xi_km = 0.0;         // coordinates of B on the xi and zeta axes
  double zeta_km = 0.0;
  double pericentre_km = 0.0;      // q, the minimum distance on the osculating hyperbola
  double capture_radius_km = 0.0;  // b of the grazing hyperbola at this v_inf
  double b_radii = 0.0;            // b, xi, zeta in planet radii
  double xi_radii = 0.0;
  double zeta_radii = 0.0;
  // d zeta / d (delay of arrival) = |V_P x eta| [km of zeta per second of delay]:
  // the scale of a timing displacement along zeta.
  double zeta_per_delay_km_s = 0.0;
};

// position_km, velocity_km_s: the body relative to the planet;
// mu_km3_s2: the planet's GM; radius_km: the planet's radius (for the
// capture radius and the columns in radii); planet_velocity_km_s: the
// planet's heliocentric velocity (only its direction matters).
TargetPlane target_plane(const Vec3& position_km, const Vec3& velocity_km_s, double mu_km3_s2,
                         double radius_km, const Vec3& planet_velocity_km_s);

// The same from the integration's units: the geocentric state in AU and
// AU/day, GM in AU^3/day^2, the planet's velocity in AU/day (the radius in
// km); the results in km and km/s as above.
TargetPlane target_plane_au(const Vec3& position_au, const Vec3& velocity_au_day,
                            double gm_au3_day2, double radius_km,
                            const Vec3& planet_velocity_au_day);

// b = q sqrt(1 + 2 mu / (q v_inf^2)) [km], q [km], v_inf [km/s], mu [km^3/s^2].
double impact_parameter_from_pericentre(double q_km, double v_inf_km_s, double mu_km3_s2);

// b_capture = R sqrt(1 + 2 mu / (R v_inf^2)) [km].
double capture_radius(double radius_km, double v_inf_km_s, double mu_km3_s2);

}  // namespace apophis
