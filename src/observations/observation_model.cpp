/*
 * Computes what a station should observe of a body: its apparent RA and Dec, or the round-trip
 * delay of a radar echo and the rate of that delay. Both start from the station's position and
 * velocity at a UTC instant and then solve for light time backwards from reception. Radar does so
 * twice, first to the bounce and then to the transmission. Planets and body come from callbacks in
 * ModelSources, and their failures are returned as a ModelStatus. Outputs are complete only when
 * the status is ok.
 */
#include "observations/observation_model.h"

#include <cmath>
#include <string>

#include "observing/elementary.h"
#include "observing/sky.h"
#include "time/time_scales.h"
#include "time/utc.h"

namespace apophis::obs {

namespace {

// A heliocentric distance's rate along the unit vector u from the Sun.
double radial_rate(const Vec3& r, const Vec3& v, const Vec3& sun_r, const Vec3& sun_v) {
  // The derivative of |d| is d.d'/|d|, so the point must not coincide with the Sun.
  const Vec3 d = sub(r, sun_r);
  return dot3(d, sub(v, sun_v)) / norm(d);
}

// The partial derivatives of ln[(s + r12) / (s - r12)], s = r1 + r2.
struct ShapiroSlopes {
  double ds = 0.0;
  double dr12 = 0.0;
};

ShapiroSlopes shapiro_slopes(const Vec3& a, const Vec3& b, const Vec3& sun) {
  const double s = norm(sub(a, sun)) + norm(sub(b, sun));
  const double r12 = norm(sub(a, b));
  // q is (s + r12)(s - r12), positive unless the Sun lies on the line between the two points. With
  // s = 3 and r12 = 1, q is 8 and the slopes are -0.25 and 0.75.
  const double q = s * s - r12 * r12;
  return {-2.0 * r12 / q, 2.0 * s / q};
}

}  // namespace

EarthOrientationParameters earth_orientation_parameters(const EopValues& v) {
  // The values are matched by position, so their order must follow the fields of
  // EarthOrientationParameters.
  return {v.ut1_utc_s, v.xp, v.yp, v.dpsi, v.deps};
}

// The table is passed untyped and must really point to an EopTable. On failure `out` is left
// untouched and the reason text is dropped.
bool eop_table_values(const void* table, double utc_mjd, EarthOrientationParameters& out) {
  EopValues v;
  std::string why;
  if (!static_cast<const EopTable*>(table)->at(utc_mjd, v, why)) return false;
  out = earth_orientation_parameters(v);
  return true;
}

const char* model_status_text(ModelStatus s) {
  switch (s) {
    case ModelStatus::ok: return "ok";
    case ModelStatus::before_1972: return "the time lies before 1972, where UTC is not modelled";
    case ModelStatus::ephemeris_unavailable: return "the planetary ephemeris does not cover the time";
    case ModelStatus::body_unavailable: return "the propagation does not cover the time";
    case ModelStatus::light_time_failed: return "the light-time iteration did not converge";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

// State of a station dt_days after the given instant; a negative dt gives an earlier state, as the
// up leg of a radar echo needs. `out` is written only on success.
ModelStatus station_state(const ModelSources& sources, const StationPosition& station,
                          const ObservingInstant& instant, double dt_days, StationState& out) {
  double tai = 0.0;
  if (!utc_to_tai(instant.utc_mjd, tai)) return ModelStatus::before_1972;
  // The shift is added after the conversion to TT, so UTC is converted only at the instant itself.
  // The orientation parameters of that instant are used for the shifted time as well.
  const double tt = tai_to_tt(tai) + dt_days;
  double tdb = 0.0;
  tt_to_tdb(tt, tdb);
  const EarthRotation rotation =
      earth_rotation(instant.utc_mjd + dt_days, tt, tdb, instant.eop, sources.icrf);
  Vec3 r;
  Vec3 v;
  // The station vector is converted from km to AU first, so that r and v can be added to the
  // Earth's state in AU and AU per day.
  terrestrial_to_celestial(rotation, scale(1.0 / AU_KM, station.itrs_km), r, v);
  BodyStates planets;
  if (!sources.planets(tdb, planets)) return ModelStatus::ephemeris_unavailable;
  out.tdb_mjd = tdb;
  out.r_au = add(planets.r[EARTH], r);
  out.v_au_per_day = add(planets.v[EARTH], v);
  return ModelStatus::ok;
}

ModelStatus compute_optical(const ModelSources& sources, const StationPosition& station,
                            const ObservingInstant& at, OpticalComputed& out) {
  const ModelStatus st = station_state(sources, station, at, 0.0, out.observer);
  if (st != ModelStatus::ok) return st;
  LightTimeSolution sol;
  bool body_failed = false;
  const LightTimeStatus lt = solve_light_time(
      [&](double t, Vec3& r, Vec3& v) {
        // Remembers whether the latest call failed, so that a gap in the propagation can be told
        // from an iteration that did not converge.
        body_failed = !sources.body(t, r, v);
        return !body_failed;
      },
      out.observer.tdb_mjd, out.observer.r_au, out.observer.v_au_per_day, sources.c_au_per_day, sol);
  if (lt != LightTimeStatus::ok) {
    return body_failed ? ModelStatus::body_unavailable : ModelStatus::light_time_failed;
  }
  const RaDec place = ra_dec(sol.rho_au);
  out.ra_rad = place.ra_rad;
  out.dec_rad = place.dec_rad;
  out.t_observed_tdb = out.observer.tdb_mjd;
  // The light left the body tau earlier than it was observed; body_r_au and body_v_au_per_day come
  // from the same solution.
  out.t_emitted_tdb = out.observer.tdb_mjd - sol.tau_days;
  out.rho_au = sol.rho_au;
  out.body_r_au = sol.body_r_au;
  out.body_v_au_per_day = sol.body_v_au_per_day;
  return ModelStatus::ok;
}

// Works backwards in time: receiver at t_r, body at the bounce, transmitter at the sending. Each
// leg needs the end point found by the one before.
ModelStatus compute_radar(const ModelSources& sources, const StationPosition& receiver,
                          const StationPosition& transmitter, const ObservingInstant& received,
                          RadarComputed& out) {
  const double c = sources.c_au_per_day;
  ModelStatus st = station_state(sources, receiver, received, 0.0, out.receiver);
  if (st != ModelStatus::ok) return st;
  const double t_r = out.receiver.tdb_mjd;
  BodyStates at_receipt;
  if (!sources.planets(t_r, at_receipt)) return ModelStatus::ephemeris_unavailable;
  // The Sun moves 3 km in an echo: one position serves both legs.
  const ShapiroTerm shapiro{at_receipt.r[SUN]};
  const Vec3& sun_r = at_receipt.r[SUN];
  const Vec3& sun_v = at_receipt.v[SUN];

  // Down leg: the body at the bounce seen from the receiver.
  LightTimeSolution down;
  bool body_failed = false;
  LightTimeStatus lt = solve_light_time(
      [&](double t, Vec3& r, Vec3& v) {
        body_failed = !sources.body(t, r, v);
        return !body_failed;
      },
      t_r, out.receiver.r_au, out.receiver.v_au_per_day, c, down, &shapiro);
  if (lt != LightTimeStatus::ok) {
    return body_failed ? ModelStatus::body_unavailable : ModelStatus::light_time_failed;
  }
  // This time and the body state after it become the fixed end of the up leg.
  out.t_bounce_tdb = t_r - down.tau_days;
  out.body_r_au = down.body_r_au;
  out.body_v_au_per_day = down.body_v_au_per_day;

  // Up leg: the transmitter, turning with the Earth, seen from the body.
  LightTimeSolution up;
  ModelStatus station_failed = ModelStatus::ok;
  lt = solve_light_time(
      [&](double t, Vec3& r, Vec3& v) {
        StationState s;
        // Here the transmitter plays the part of the moving body. t - t_r is negative, since the
        // signal was sent before it was received. The status is kept so that a station failure is
        // reported as such.
        station_failed = station_state(sources, transmitter, received, t - t_r, s);
        r = s.r_au;
        v = s.v_au_per_day;
        return station_failed == ModelStatus::ok;
      },
      out.t_bounce_tdb, out.body_r_au, out.body_v_au_per_day, c, up, &shapiro);
  if (lt != LightTimeStatus::ok) {
    return station_failed != ModelStatus::ok ? station_failed : ModelStatus::light_time_failed;
  }
  out.transmitter.tdb_mjd = out.t_bounce_tdb - up.tau_days;
  // In this solution the "body" is the transmitter, because the callback supplied its state.
  out.transmitter.r_au = up.body_r_au;
  out.transmitter.v_au_per_day = up.body_v_au_per_day;

  // The legs' lengths from their final geometry (the iterations' last step
  // is below 1e-12 day, the length consistent with it to micrometres).
  out.down_au = down.rho_au;
  // Points from the transmitter to the body, the sense that the rate formulas below take for n_u.
  out.up_au = sub(out.body_r_au, out.transmitter.r_au);
  const double l_down = norm(out.down_au);
  const double l_up = norm(out.up_au);
  out.shapiro_down_s = shapiro_delay_days(shapiro, out.body_r_au, out.receiver.r_au) * SECONDS_PER_DAY;
  out.shapiro_up_s = shapiro_delay_days(shapiro, out.body_r_au, out.transmitter.r_au) * SECONDS_PER_DAY;
  // Geometric time and both Shapiro terms, in seconds. Two legs of 0.1 AU alone give 0.2 AU / c,
  // about 99.8 s.
  out.delay_s = (l_down + l_up) / c * SECONDS_PER_DAY + out.shapiro_down_s + out.shapiro_up_s;

  // d tau / d t_r from the two light-time equations, differentiated:
  //   b' = dt_b/dt_r = 1 - L_d'/c - S_d',  L_d' = n_d.(v_A b' - v_R)
  //   t' = dt_t/dt_r = b' - L_u'/c - S_u', L_u' = n_u.(v_A b' - v_T t')
  // with S' = k [dS/ds (r1' + r2') + dS/dr12 L'], each linear in b' and t'.
  const double k = shapiro.scale_days;
  const Vec3& v_a = out.body_v_au_per_day;
  const Vec3 n_d = scale(1.0 / l_down, out.down_au);
  const Vec3 n_u = scale(1.0 / l_up, out.up_au);
  // Has to be multiplied by b' to become a rate per unit of reception time; this is why it stands
  // in the denominator of b_dot and inside the factor of b_dot in t_dot.
  const double rate_body = radial_rate(out.body_r_au, v_a, sun_r, sun_v);  // per unit of t_b

  const ShapiroSlopes sd = shapiro_slopes(out.body_r_au, out.receiver.r_au, sun_r);
  const double a_d = dot3(n_d, v_a);
  const double b_d = dot3(n_d, out.receiver.v_au_per_day);
  const double q_d = radial_rate(out.receiver.r_au, out.receiver.v_au_per_day, sun_r, sun_v);
  // The down-leg equation solved for b': terms with the body's motion are collected in the
  // denominator, those with the receiver's in the numerator.
  const double b_dot = (1.0 + b_d / c - k * sd.ds * q_d + k * sd.dr12 * b_d) /
                       (1.0 + a_d / c + k * sd.ds * rate_body + k * sd.dr12 * a_d);

  const ShapiroSlopes su = shapiro_slopes(out.body_r_au, out.transmitter.r_au, sun_r);
  const double a_u = dot3(n_u, v_a);
  const double b_u = dot3(n_u, out.transmitter.v_au_per_day);
  const double q_u = radial_rate(out.transmitter.r_au, out.transmitter.v_au_per_day, sun_r, sun_v);
  // The same for the up leg. Here t' belongs to the transmitter, so its terms form the
  // denominator, and b_dot must be known first.
  const double t_dot = b_dot * (1.0 - a_u / c - k * su.ds * rate_body - k * su.dr12 * a_u) /
                       (1.0 - b_u / c + k * su.ds * q_u - k * su.dr12 * b_u);
  // The delay is t_r - t_t, hence 1 - t'. With stations at rest, no Shapiro term and a body
  // receding at 1e-4 c, b' = 1/1.0001 and t' = 0.9999/1.0001, so the rate is about +2e-4: positive
  // when the delay grows.
  out.dtau_dt = 1.0 - t_dot;
  return ModelStatus::ok;
}

}  // namespace apophis::obs
