#include "observing/shadow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/cr_math.h"
#include "observing/elementary.h"

namespace apophis {

namespace {

// acos from the correctly rounded atan2, accurate over the whole range.
double arc_cosine(double x) {
  x = std::clamp(x, -1.0, 1.0);
  return obs::atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

// The uncovered part of a disc of radius a by a disc of radius b, centres c
// apart (plane circles, angles in radians).
double uncovered_fraction(double a, double b, double c) {
  if (c >= a + b) return 1.0;
  if (c <= b - a) return 0.0;
  if (c <= a - b) return 1.0 - (b * b) / (a * a);
  // The lens of two intersecting circles.
  const double alpha = arc_cosine((c * c + a * a - b * b) / (2.0 * c * a));
  const double beta = arc_cosine((c * c + b * b - a * a) / (2.0 * c * b));
  const double k = (-c + a + b) * (c + a - b) * (c - a + b) * (c + a + b);
  const double overlap = a * a * alpha + b * b * beta - 0.5 * std::sqrt(std::max(0.0, k));
  return std::clamp(1.0 - overlap / (obs::PI * a * a), 0.0, 1.0);
}

double angular_radius(double radius_au, double distance_au) {
  return radius_au >= distance_au ? 0.5 * obs::PI : obs::asin(radius_au / distance_au);
}

}  // namespace

const char* shadow_zone_name(ShadowZone z) {
  switch (z) {
    case ShadowZone::lit: return "lit";
    case ShadowZone::penumbra: return "penumbra";
    case ShadowZone::umbra: return "umbra";
    case ShadowZone::antumbra: return "antumbra";
  }
  return "?";
}

ShadowGeometry shadow_geometry(const Vec3& body_au, const Vec3& sun_au, const Vec3& earth_au,
                               const ShadowModel& model) {
  const Vec3 to_sun = obs::sub(sun_au, body_au);
  const Vec3 to_earth = obs::sub(earth_au, body_au);
  ShadowGeometry g;
  const double a = angular_radius(model.sun_radius_km / AU_KM, obs::norm(to_sun));
  const double b = angular_radius(model.earth_radius_km * model.enlargement / AU_KM, obs::norm(to_earth));
  const double c = obs::angle_between(to_sun, to_earth);
  g.sun_radius_rad = a;
  g.earth_radius_rad = b;
  g.separation_rad = c;
  g.penumbra_margin_rad = a + b - c;
  g.umbra_margin_rad = b - a - c;
  g.antumbra_margin_rad = a - b - c;
  g.lit_fraction = uncovered_fraction(a, b, c);
  if (g.umbra_margin_rad >= 0.0) {
    g.zone = ShadowZone::umbra;
    g.lit_fraction = 0.0;
  } else if (g.antumbra_margin_rad >= 0.0) {
    g.zone = ShadowZone::antumbra;
  } else if (g.penumbra_margin_rad > 0.0) {
    g.zone = ShadowZone::penumbra;
  } else {
    g.zone = ShadowZone::lit;
    g.lit_fraction = 1.0;
  }
  return g;
}

bool shadow_at(double t_tdb_mjd, const Vec3& body_au, BodyStatesFunction planets,
               const ShadowModel& model, ShadowGeometry& out) {
  BodyStates now;
  if (!planets(t_tdb_mjd, now)) return false;
  return shadow_at(t_tdb_mjd, body_au, now, planets, model, out);
}

bool shadow_at(double t_tdb_mjd, const Vec3& body_au, const BodyStates& now,
               BodyStatesFunction planets, const ShadowModel& model, ShadowGeometry& out) {
  // The light times turn the Sun's and the Earth's directions by at most
  // their speeds over c (1e-4 rad for the Earth's 30 km/s): a body farther
  // than that outside the penumbra is lit whatever they are.
  const ShadowGeometry quick = shadow_geometry(body_au, now.r[SUN], now.r[EARTH], model);
  const double turn = 2.0 * (obs::norm(now.v[SUN]) + obs::norm(now.v[EARTH])) / model.c_au_per_day;
  if (quick.penumbra_margin_rad < -turn) {
    out = quick;
    return true;
  }
  // The body is the observer; its own velocity does not enter the geometry.
  Vec3 retarded[2];
  const int ids[2] = {SUN, EARTH};
  for (int i = 0; i < 2; ++i) {
    const int id = ids[i];
    LightTimeSolution s;
    const LightTimeStatus st = solve_light_time(
        [&](double tb, Vec3& r, Vec3& v) {
          BodyStates b;
          if (!planets(tb, b)) return false;
          r = b.r[id];
          v = b.v[id];
          return true;
        },
        t_tdb_mjd, body_au, Vec3{}, model.c_au_per_day, s);
    if (st != LightTimeStatus::ok) return false;
    retarded[i] = s.body_r_au;
  }
  out = shadow_geometry(body_au, retarded[0], retarded[1], model);
  return true;
}

double shadow_magnitude_loss(double lit_fraction) {
  if (!(lit_fraction > 0.0)) return std::numeric_limits<double>::infinity();
  if (lit_fraction >= 1.0) return 0.0;
  return -2.5 * cr::log10(lit_fraction);
}

}  // namespace apophis
