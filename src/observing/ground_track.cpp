#include "observing/ground_track.h"

#include <cmath>

#include "earth/earth_rotation.h"
#include "observing/elementary.h"
#include "observing/site.h"

namespace apophis {

GeodeticPoint geodetic_from_earth_fixed(const Vec3& r) {
  const double a = WGS84_EQUATORIAL_RADIUS_M * 1e-3;
  const double e2 = WGS84_FLATTENING * (2.0 - WGS84_FLATTENING);
  const double p = obs::hypot(r.x, r.y);
  GeodeticPoint g;
  g.longitude_rad = p > 0.0 ? obs::atan2(r.y, r.x) : 0.0;
  // phi = atan2(z + e^2 N sin phi, p): a contraction of about e^2 a / |r|.
  double phi = obs::atan2(r.z, p * (1.0 - e2));
  double s = obs::sin(phi);
  for (int k = 0; k < 20; ++k) {
    const double n = a / std::sqrt(1.0 - e2 * s * s);
    const double next = obs::atan2(r.z + e2 * n * s, p);
    const bool settled = std::fabs(next - phi) <= 1e-15;
    phi = next;
    s = obs::sin(phi);
    if (settled) break;
  }
  g.latitude_rad = phi;
  g.height_km = p * obs::cos(phi) + r.z * s - a * std::sqrt(1.0 - e2 * s * s);
  return g;
}

Vec3 earth_fixed_from_j2000(const Vec3& geocentric_au, const EarthOrientation& eo) {
  // The inverse of earth_rotation.h's chain: celestial -> true of date is
  // N P B; true of date -> the true pole's Earth-fixed frame is R3(GAST);
  // that frame -> ITRS is W^T (pom).
  const Vec3 tod = obs::mat_times(eo.npb, obs::scale(AU_KM, geocentric_au));
  const double c = obs::cos(eo.gast_rad);
  const double s = obs::sin(eo.gast_rad);
  const Vec3 e{c * tod.x + s * tod.y, -s * tod.x + c * tod.y, tod.z};
  return eo.polar_motion ? obs::mat_times(eo.pom, e) : e;
}

ObserveStatus geocentric_position(double t_tdb_mjd, BodyStateFunction body,
                                  BodyStatesFunction planets, Vec3& geocentric_au) {
  Vec3 r;
  Vec3 v;
  if (!body(t_tdb_mjd, r, v)) return ObserveStatus::body_unavailable;
  BodyStates b;
  if (!planets(t_tdb_mjd, b)) return ObserveStatus::ephemeris_unavailable;
  geocentric_au = obs::sub(r, b.r[EARTH]);
  return ObserveStatus::ok;
}

ObserveStatus sub_point(const PassSpan& span, double utc_mjd, BodyStateFunction body,
                        BodyStatesFunction planets, double c_au_per_day, SubPoint& out) {
  const ObservationTime now = pass_time(span, utc_mjd);
  Vec3 geo_now;
  ObserveStatus st = geocentric_position(now.tdb_mjd, body, planets, geo_now);
  if (st != ObserveStatus::ok) return st;
  const EarthOrientation eo = earth_orientation(now);
  const double c_km_per_day = c_au_per_day * AU_KM;
  double tau = 0.0;
  Vec3 shift{};  // where the site was at t - tau less where it is at t, Earth-fixed at t
  GeodeticPoint g;
  for (int k = 0; k < LIGHT_TIME_MAX_ITERATIONS; ++k) {
    Vec3 geo;
    st = geocentric_position(pass_time(span, utc_mjd - tau).tdb_mjd, body, planets, geo);
    if (st != ObserveStatus::ok) return st;
    g = geodetic_from_earth_fixed(obs::sub(earth_fixed_from_j2000(geo, eo), shift));
    const double next = std::fmax(0.0, g.height_km) / c_km_per_day;
    // The site turned back by the Earth's rotation over tau.
    const Vec3 site = site_earth_fixed_km({g.longitude_rad, g.latitude_rad, 0.0});
    const double angle = EARTH_ROTATION_RATE_RAD_PER_DAY * next;
    const double ca = obs::cos(angle);
    const double sa = obs::sin(angle);
    shift = {ca * site.x + sa * site.y - site.x, -sa * site.x + ca * site.y - site.y, 0.0};
    const bool settled = std::fabs(next - tau) <= LIGHT_TIME_TOLERANCE_DAYS;
    tau = next;
    if (settled) break;
  }
  out.point = g;
  out.distance_km = obs::norm(geo_now) * AU_KM;
  out.light_time_s = tau * SECONDS_PER_DAY;
  return ObserveStatus::ok;
}

}  // namespace apophis
