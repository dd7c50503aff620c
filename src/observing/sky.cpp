#include "observing/sky.h"

#include <cmath>

#include "observing/elementary.h"

namespace apophis {

RaDec ra_dec(const Vec3& p) {
  const double rxy = obs::hypot(p.x, p.y);
  return {rxy == 0.0 ? 0.0 : obs::wrap_positive(obs::atan2(p.y, p.x)), obs::atan2(p.z, rxy)};
}

Vec3 aberrate(const Vec3& p_unit, const Vec3& v_obs_au_per_day, double sun_distance_au,
              double c_au_per_day) {
  const Vec3 beta = obs::scale(1.0 / c_au_per_day, v_obs_au_per_day);
  const double inv_gamma = std::sqrt(1.0 - dot3(beta, beta));
  const double p_beta = dot3(p_unit, beta);
  const double w1 = 1.0 + p_beta / (1.0 + inv_gamma);
  // The Sun's potential at the observer scales the apparent velocity.
  const double w2 = SUN_SCHWARZSCHILD_RADIUS_AU / sun_distance_au;
  Vec3 q;
  for (int j = 0; j < 3; ++j) {
    q[j] = inv_gamma * p_unit[j] + w1 * beta[j] + w2 * (beta[j] - p_beta * p_unit[j]);
  }
  return obs::unit(q);
}

Horizontal horizontal(const RaDec& apparent_of_date, double gast_rad, double longitude_rad,
                      double latitude_rad) {
  Horizontal h;
  h.hour_angle_rad = obs::wrap_signed(gast_rad + longitude_rad - apparent_of_date.ra_rad);
  const double sh = obs::sin(h.hour_angle_rad);
  const double ch = obs::cos(h.hour_angle_rad);
  const double sd = obs::sin(apparent_of_date.dec_rad);
  const double cd = obs::cos(apparent_of_date.dec_rad);
  const double sp = obs::sin(latitude_rad);
  const double cp = obs::cos(latitude_rad);
  // The direction in the local frame: north, east, up.
  const double north = -ch * cd * sp + sd * cp;
  const double east = -sh * cd;
  const double up = ch * cd * cp + sd * sp;
  const double horizontal_part = obs::hypot(north, east);
  h.azimuth_rad = horizontal_part == 0.0 ? 0.0 : obs::wrap_positive(obs::atan2(east, north));
  h.altitude_rad = obs::atan2(up, horizontal_part);
  return h;
}

const char* atmosphere_error(const Atmosphere& a) {
  if (!std::isfinite(a.temperature_c) || a.temperature_c < -150.0 || a.temperature_c > 200.0) {
    return "temperature must lie within -150 ... 200 degrees Celsius";
  }
  if (!std::isfinite(a.pressure_hpa) || a.pressure_hpa < 0.0 || a.pressure_hpa > 2000.0) {
    return "pressure must lie within 0 ... 2000 hPa";
  }
  if (!std::isfinite(a.relative_humidity) || a.relative_humidity < 0.0 ||
      a.relative_humidity > 1.0) {
    return "relative humidity must lie within 0 ... 1";
  }
  if (!std::isfinite(a.wavelength_um) || a.wavelength_um < 0.1 || a.wavelength_um > 100.0) {
    return "wavelength must lie within 0.1 ... 100 micrometres (optical and infrared)";
  }
  return nullptr;
}

RefractionConstants refraction_constants(const Atmosphere& a) {
  const double t = a.temperature_c;
  const double p = a.pressure_hpa;
  // Saturation vapour pressure over water (hPa), with its small pressure
  // dependence, and the partial pressure of the water vapour.
  double pw = 0.0;
  if (p > 0.0) {
    const double ps = obs::pow(10.0, (0.7859 + 0.03477 * t) / (1.0 + 0.00412 * t)) *
                      (1.0 + p * (4.5e-6 + 6e-10 * t * t));
    pw = a.relative_humidity * ps / (1.0 - (1.0 - a.relative_humidity) * ps / p);
  }
  // Refractivity n - 1 at the site (optical dispersion of dry air, the
  // water vapour's reduction) and the homogeneous atmosphere's height over
  // the Earth's radius.
  const double tk = t + 273.15;
  const double wl2 = a.wavelength_um * a.wavelength_um;
  const double gamma = ((77.53484e-6 + (4.39108e-7 + 3.666e-9 / wl2) / wl2) * p - 11.2684e-6 * pw) / tk;
  const double beta = 4.4474e-6 * tk;
  return {gamma * (1.0 - beta), -gamma * (beta - gamma / 2.0)};
}

double refracted_altitude(double altitude_rad, const RefractionConstants& k) {
  // Solve z_t = z + A tan z + B tan^3 z for z, in the cosine of z (the sine
  // of the altitude) and tan z, from z = z_t.
  const double floor_alt = obs::asin(REFRACTION_FLOOR_SIN_ALTITUDE);
  const double alt_t = std::fmax(altitude_rad, floor_alt);
  const double z_t = 0.5 * obs::PI - alt_t;
  double z = z_t;
  for (int k_iter = 0; k_iter < 8; ++k_iter) {
    const double tz = obs::tan(z);
    const double cz = obs::cos(z);
    const double f = z + (k.a_rad + k.b_rad * tz * tz) * tz - z_t;
    const double df = 1.0 + (k.a_rad + 3.0 * k.b_rad * tz * tz) / (cz * cz);
    const double step = f / df;
    z -= step;
    if (std::fabs(step) < 1e-15) break;
  }
  return altitude_rad + (z_t - z);
}

}  // namespace apophis
