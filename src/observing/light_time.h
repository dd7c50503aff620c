// Light-time solution: where a body was when the light that reaches the
// observer at t left it.
//
// Positions are barycentric in AU, velocities in AU/day, times TDB MJDs, all
// in the frame of the ephemeris (J2000 mean equator for DE200, ICRF for
// DE405).  The light time tau solves tau = |r_body(t - tau) - r_obs(t)| / c
// by fixed-point iteration (contraction v/c, about 1e-4): three to four
// passes reach the tolerance of 1e-12 days (0.1 microsecond).  The result is
// the astrometric topocentric vector: geometric, no aberration, no
// deflection.
#pragma once

#include "common/common.h"
#include "ephemeris/body_states.h"
#include "observing/function_ref.h"

namespace apophis {

// 299792.458 km/s in AU/day of the library's AU.
constexpr double SPEED_OF_LIGHT_KM_S = 299792.458;
constexpr double SPEED_OF_LIGHT_AU_PER_DAY = SPEED_OF_LIGHT_KM_S * SECONDS_PER_DAY / AU_KM;

// A body's barycentric state at a TDB MJD: writes r (AU) and v (AU/day) and
// returns false when it cannot (a time outside the ephemeris or the
// integration).
using BodyStateFunction = FunctionRef<bool(double t_tdb_mjd, Vec3& r_au, Vec3& v_au_per_day)>;

// The planets' barycentric states at a TDB MJD (the Earth 3, the Moon 10 and
// the Sun 11 are read); false when unavailable.
using BodyStatesFunction = FunctionRef<bool(double t_tdb_mjd, BodyStates& states)>;

// The Sun's Shapiro delay on a light path, for radar (a few microseconds a
// leg; below a milliarcsecond for optical places, where it is left out):
// S = (1 + gamma) GM / c^3 ln[(r1 + r2 + r12) / (r1 + r2 - r12)], gamma = 1,
// r1 and r2 the ends' distances from the Sun, r12 the path's length.
constexpr double GM_SUN_KM3_S2 = 1.32712440018e11;
constexpr double SHAPIRO_SCALE_S = 2.0 * GM_SUN_KM3_S2 / (SPEED_OF_LIGHT_KM_S * SPEED_OF_LIGHT_KM_S *
                                                          SPEED_OF_LIGHT_KM_S);  // 9.85 us
struct ShapiroTerm {
  Vec3 sun_r_au;              // the Sun's barycentric position (it moves 3 km in a 4-minute echo)
  double scale_days = SHAPIRO_SCALE_S / SECONDS_PER_DAY;  // (1 + gamma) GM / c^3
};
// S in days for a path between two points (AU).
double shapiro_delay_days(const ShapiroTerm& term, const Vec3& a_au, const Vec3& b_au);

struct LightTimeSolution {
  Vec3 rho_au;               // observer at t -> body at t - tau
  Vec3 rho_dot_au_per_day;   // d(rho)/dt = v_body (1 - dtau/dt) - v_obs
  double distance_au = 0.0;  // |rho|
  double range_rate_au_per_day = 0.0;  // d|rho|/dt, with the change of tau
  double tau_days = 0.0;      // |rho| / c plus the Shapiro delay when asked for
  double shapiro_days = 0.0;  // that delay (0 without a ShapiroTerm)
  Vec3 body_r_au;            // the body's barycentric state at t - tau
  Vec3 body_v_au_per_day;
  int iterations = 0;
};

enum class LightTimeStatus { ok, state_unavailable, not_converged };

constexpr double LIGHT_TIME_TOLERANCE_DAYS = 1e-12;
constexpr int LIGHT_TIME_MAX_ITERATIONS = 20;

// Solves the light time for a body seen at t_tdb from an observer at
// observer_r (AU) moving at observer_v (AU/day), both barycentric at t_tdb.
// With a ShapiroTerm the light time is |rho| / c + S (the range rate stays
// that of |rho| alone).  The roles may be swapped: for the up leg of a radar
// echo the "body" is the transmitting station and the "observer" the
// target at the bounce.
LightTimeStatus solve_light_time(BodyStateFunction body, double t_tdb_mjd, const Vec3& observer_r_au,
                                 const Vec3& observer_v_au_per_day, double c_au_per_day,
                                 LightTimeSolution& out, const ShapiroTerm* shapiro = nullptr);

}  // namespace apophis
