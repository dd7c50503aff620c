/*
 * Finds when the light now reaching an observer left a body, by fixed-point iteration on the light
 * time, optionally lengthened by the Sun's delay, and derives the rates from the converged state.
 */
#include "observing/light_time.h"

#include <cmath>

#include "common/cr_math.h"
#include "observing/elementary.h"

namespace apophis {

// The triangle inequality keeps the logarithm's argument at 1 or more, so the delay is not
// negative, and swapping the ends changes nothing. For r1 = r2 = r12 it is scale_days * ln 3.
double shapiro_delay_days(const ShapiroTerm& term, const Vec3& a_au, const Vec3& b_au) {
  const double r1 = obs::norm(obs::sub(a_au, term.sun_r_au));
  const double r2 = obs::norm(obs::sub(b_au, term.sun_r_au));
  const double r12 = obs::norm(obs::sub(a_au, b_au));
  return term.scale_days * cr::log((r1 + r2 + r12) / (r1 + r2 - r12));
}

// Starts from tau = 0 and feeds each new light time back into the time at which the body is read.
// On failure no field of out but iterations has changed.
LightTimeStatus solve_light_time(BodyStateFunction body, double t_tdb_mjd, const Vec3& observer_r_au,
                                 const Vec3& observer_v_au_per_day, double c_au_per_day,
                                 LightTimeSolution& out, const ShapiroTerm* shapiro) {
  double tau = 0.0;
  Vec3 r;
  Vec3 v;
  Vec3 rho;
  double distance = 0.0;
  for (int k = 1; k <= LIGHT_TIME_MAX_ITERATIONS; ++k) {
    if (!body(t_tdb_mjd - tau, r, v)) return LightTimeStatus::state_unavailable;
    rho = obs::sub(r, observer_r_au);
    distance = obs::norm(rho);
    // A NaN distance could not meet the tolerance and would end as not_converged, hiding the real
    // cause.
    if (!std::isfinite(distance)) return LightTimeStatus::state_unavailable;
    const double extra = shapiro != nullptr ? shapiro_delay_days(*shapiro, r, observer_r_au) : 0.0;
    const double next = distance / c_au_per_day + extra;
    out.iterations = k;
    if (std::fabs(next - tau) <= LIGHT_TIME_TOLERANCE_DAYS) {
      // The state was taken at tau, which agrees with |rho| / c to the
      // tolerance: keep the pair as it was evaluated.
      const Vec3 e = obs::scale(1.0 / distance, rho);
      // rho(t) = r_body(t - tau(t)) - r_obs(t) with tau = |rho| / c:
      // d|rho|/dt (1 + e.v_body / c) = e.(v_body - v_obs).
      const double range_rate = dot3(e, obs::sub(v, observer_v_au_per_day)) /
                                (1.0 + dot3(e, v) / c_au_per_day);
      const double tau_dot = range_rate / c_au_per_day;
      out.rho_au = rho;
      // The emission time t - tau advances by 1 - tau_dot per day of t, hence the factor on the
      // body's velocity but not on the observer's.
      out.rho_dot_au_per_day = obs::sub(obs::scale(1.0 - tau_dot, v), observer_v_au_per_day);
      out.distance_au = distance;
      out.range_rate_au_per_day = range_rate;
      out.tau_days = tau;
      out.shapiro_days = extra;
      out.body_r_au = r;
      out.body_v_au_per_day = v;
      return LightTimeStatus::ok;
    }
    tau = next;
  }
  return LightTimeStatus::not_converged;
}

}  // namespace apophis
