/*
 * Turns the barycentric states of a body, the Sun, the Moon and the Earth into what one site sees
 * at one instant. observe() chains prepare_instant, which does the work common to all sites, and
 * observe_at, so a caller with many sites can prepare once and reuse the instant. In observe_at
 * the body, the Sun and the Moon each go through solve_light_time and then apparent_place, while
 * phase, magnitude and shadow use the Sun's position at the time the light left the body. A status
 * other than ok ends the work at once, and the output may then be partly filled.
 */
#include "observing/observation.h"

#include <cmath>
#include <limits>

#include "observing/elementary.h"
#include "orbit/magnitude.h"

namespace apophis {

namespace {

// A day has 1440 minutes, so 1 rad/day is about 0.0398 degrees per minute.
constexpr double RAD_PER_DAY_TO_DEG_PER_MIN = RAD_TO_DEG / 1440.0;

struct Apparent {
  Vec3 of_date;  // unit, true equator and equinox of date
  RaDec place;
  Horizontal horizontal;
};

// Aberration comes before the rotation because v_obs is given on the same J2000 axes as rho; after
// eo.npb the two would no longer share a frame. rho may have any length, since only its direction
// is used. sun_distance is the observer's distance from the Sun, so it is the same whatever the
// target.
Apparent apparent_place(const Vec3& rho, const Vec3& v_obs, double sun_distance,
                        const EarthOrientation& eo, const Observer& observer, double c) {
  Apparent a;
  a.of_date = obs::mat_times(eo.npb, aberrate(obs::unit(rho), v_obs, sun_distance, c));
  a.place = ra_dec(a.of_date);
  a.horizontal = horizontal(a.place, eo.gast_rad, observer.site.longitude_rad,
                            observer.site.latitude_rad);
  return a;
}

}  // namespace

// Each limit belongs to the brighter class: exactly -6 degrees is still civil. The tests must run
// from high to low, as each relies on the earlier ones having failed: -10 degrees fails -0.833 and
// -6, passes -12 and is nautical. A NaN fails them all and gives night.
Twilight twilight_from_sun_altitude(double sun_altitude_rad) {
  const double deg = sun_altitude_rad * RAD_TO_DEG;
  if (deg >= -0.833) return Twilight::day;
  if (deg >= -6.0) return Twilight::civil;
  if (deg >= -12.0) return Twilight::nautical;
  if (deg >= -18.0) return Twilight::astronomical;
  return Twilight::night;
}

const char* twilight_name(Twilight t) {
  switch (t) {
    case Twilight::day: return "day";
    case Twilight::civil: return "civil";
    case Twilight::nautical: return "nautical";
    case Twilight::astronomical: return "astronomical";
    case Twilight::night: return "night";
  }
  return "?";
}

const char* observe_status_text(ObserveStatus s) {
  switch (s) {
    case ObserveStatus::ok: return "ok";
    case ObserveStatus::body_unavailable: return "the body's state is not available at that time";
    case ObserveStatus::ephemeris_unavailable:
      return "the planetary ephemeris does not cover that time";
    case ObserveStatus::light_time_failed: return "the light-time iteration did not converge";
  }
  return "?";
}

Observer make_observer(const GeodeticSite& site) { return {site, site_earth_fixed_km(site)}; }

ObserveStatus observe(const Observer& observer, const ObservationTime& time,
                      BodyStateFunction body, BodyStatesFunction planets,
                      const ObservingOptions& options, Observation& out) {
  ObservingInstant instant;
  const ObserveStatus st = prepare_instant(time, planets, instant);
  if (st != ObserveStatus::ok) return st;
  return observe_at(observer, instant, body, planets, options, out);
}

ObserveStatus prepare_instant(const ObservationTime& time, BodyStatesFunction planets,
                              ObservingInstant& out) {
  out.time = time;
  // On failure out.time is already set but out.eo is not, so the instant must not be passed on to
  // observe_at.
  if (!planets(time.tdb_mjd, out.planets)) return ObserveStatus::ephemeris_unavailable;
  out.eo = earth_orientation(time);
  return ObserveStatus::ok;
}

ObserveStatus observe_at(const Observer& observer, const ObservingInstant& instant,
                         BodyStateFunction body, BodyStatesFunction planets,
                         const ObservingOptions& options, Observation& out) {
  const double c = options.c_au_per_day;
  const double t = instant.time.tdb_mjd;
  const EarthOrientation& eo = instant.eo;
  const SiteState site = site_state(observer.earth_fixed_km, eo);
  const BodyStates& now = instant.planets;
  // The observer is the Earth's centre plus the site's offset, both at t, since light time applies
  // to the targets and not to the receiver. The velocity likewise adds the site's own motion to
  // the Earth's, and serves both the light-time solutions and the aberration.
  const Vec3 r_obs = obs::add(now.r[EARTH], site.r_au);
  const Vec3 v_obs = obs::add(now.v[EARTH], site.v_au_per_day);
  const double sun_distance = obs::norm(obs::sub(r_obs, now.r[SUN]));

  LightTimeSolution target;
  // Holds the result of the latest call to body, so that a state_unavailable status can be traced
  // to the body's own source or else reported as a light-time failure.
  bool body_failed = false;
  const LightTimeStatus status = solve_light_time(
      [&](double tb, Vec3& r, Vec3& v) {
        body_failed = !body(tb, r, v);
        return !body_failed;
      },
      t, r_obs, v_obs, c, target);
  if (status == LightTimeStatus::state_unavailable) {
    return body_failed ? ObserveStatus::body_unavailable : ObserveStatus::light_time_failed;
  }
  if (status != LightTimeStatus::ok) return ObserveStatus::light_time_failed;

  // The Sun and the Moon, light-time corrected like the body.
  LightTimeSolution sun;
  LightTimeSolution moon;
  // Each needs its own solution because the light times differ. Every trial time reads the whole
  // set of planet states into at and picks out one id.
  for (const int id : {static_cast<int>(SUN), static_cast<int>(MOON)}) {
    BodyStates at;
    const LightTimeStatus s = solve_light_time(
        [&](double tb, Vec3& r, Vec3& v) {
          if (!planets(tb, at)) return false;
          r = at.r[id];
          v = at.v[id];
          return true;
        },
        t, r_obs, v_obs, c, id == SUN ? sun : moon);
    if (s == LightTimeStatus::state_unavailable) return ObserveStatus::ephemeris_unavailable;
    if (s != LightTimeStatus::ok) return ObserveStatus::light_time_failed;
  }

  // The Sun where the body was when it sent the light, for the phase.
  BodyStates then;
  // These states are also handed to shadow_at below, which wants them at this same instant and so
  // need not read them again for its quick test.
  if (!planets(t - target.tau_days, then)) return ObserveStatus::ephemeris_unavailable;
  const Vec3 heliocentric = obs::sub(target.body_r_au, then.r[SUN]);

  const Apparent a = apparent_place(target.rho_au, v_obs, sun_distance, eo, observer, c);
  const Apparent s = apparent_place(sun.rho_au, v_obs, sun_distance, eo, observer, c);
  const Apparent m = apparent_place(moon.rho_au, v_obs, sun_distance, eo, observer, c);

  // Taken from the light-time vector before aberration and rotation, unlike the apparent place.
  out.astrometric = ra_dec(target.rho_au);
  out.apparent = a.place;
  out.horizontal = a.horizontal;
  out.observed_altitude_rad =
      options.refraction ? refracted_altitude(a.horizontal.altitude_rad, options.refraction_constants)
                         : a.horizontal.altitude_rad;
  out.distance_au = target.distance_au;
  // AU per day to km/s: 1 AU per day is about 1731 km/s. Positive means receding.
  out.range_rate_km_s = target.range_rate_au_per_day * AU_KM / SECONDS_PER_DAY;
  out.light_time_s = target.tau_days * SECONDS_PER_DAY;
  out.heliocentric_distance_au = obs::norm(heliocentric);
  // Both vectors are reversed so that they start at the body. With the observer exactly between
  // the Sun and the body they coincide and the angle is 0.
  out.phase_angle_rad = obs::angle_between(obs::scale(-1.0, heliocentric),
                                           obs::scale(-1.0, target.rho_au));
  out.solar_elongation_rad = obs::angle_between(s.of_date, a.of_date);
  out.magnitude =
      apparent_magnitude(options.h_magnitude, options.g_slope, heliocentric, target.rho_au);
  // These values stand when the shadow option is off, so the body then reads as fully lit.
  out.shadow = ShadowZone::lit;
  out.lit_fraction = 1.0;
  if (options.shadow) {
    ShadowGeometry g;
    if (!shadow_at(t - target.tau_days, target.body_r_au, then, planets, options.shadow_model, g)) {
      return ObserveStatus::ephemeris_unavailable;
    }
    out.shadow = g.zone;
    out.lit_fraction = g.lit_fraction;
    // The test is on the fraction and not the zone, so the antumbra dims as the penumbra does. A
    // fraction of 0.1 adds 2.5 magnitudes; at 0 the loss would be infinite, and NaN is stored
    // instead.
    if (g.lit_fraction < 1.0) {
      out.magnitude = g.lit_fraction > 0.0 ? out.magnitude + shadow_magnitude_loss(g.lit_fraction)
                                           : std::numeric_limits<double>::quiet_NaN();
    }
  }

  // Motion across the line of sight: omega = rho x rho_dot / |rho|^2, and
  // its components along the east and north of the J2000 place.
  const Vec3& rho = target.rho_au;
  const Vec3& rho_dot = target.rho_dot_au_per_day;
  const double d = target.distance_au;
  const Vec3 e = obs::scale(1.0 / d, rho);
  // Removing the part along the line of sight leaves only the motion that shifts the body on the
  // sky.
  const Vec3 transverse = obs::sub(rho_dot, obs::scale(dot3(e, rho_dot), e));
  const double ra = out.astrometric.ra_rad;
  const double dec = out.astrometric.dec_rad;
  // east and north are unit vectors at right angles to each other and to the line of sight, so the
  // squares of the two component rates add up to the square of the total. The east rate already
  // contains cos(dec); the change of RA itself is that rate divided by cos(dec).
  const Vec3 east{-obs::sin(ra), obs::cos(ra), 0.0};
  const Vec3 north{-obs::sin(dec) * obs::cos(ra), -obs::sin(dec) * obs::sin(ra), obs::cos(dec)};
  // Transverse speed over distance is in radians per day: 0.004 AU/day at 0.00025 AU is 16
  // rad/day, or about 0.64 degrees per minute.
  out.rate_deg_per_min = obs::norm(transverse) / d * RAD_PER_DAY_TO_DEG_PER_MIN;
  out.rate_ra_cos_dec_deg_per_min = dot3(transverse, east) / d * RAD_PER_DAY_TO_DEG_PER_MIN;
  out.rate_dec_deg_per_min = dot3(transverse, north) / d * RAD_PER_DAY_TO_DEG_PER_MIN;

  out.sun_altitude_rad = s.horizontal.altitude_rad;
  out.twilight = twilight_from_sun_altitude(out.sun_altitude_rad);
  out.moon_distance_rad = obs::angle_between(m.of_date, a.of_date);
  out.topocentric_au = target.rho_au;
  return ObserveStatus::ok;
}

}  // namespace apophis
