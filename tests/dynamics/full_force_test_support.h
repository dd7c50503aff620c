// What the full-force tests share: constants of a DE405-like ephemeris and
// synthetic sources of body states (fixed, or planets on circular orbits).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/common.h"
#include "dynamics/full_force.h"
#include "ephemeris/body_states.h"

namespace apophis::full_force_test {

constexpr double DE405_AU_KM = 149597870.691;
constexpr double C_KM_S = 299792.458;
constexpr double EARTH_GM_KM3_S2 = 398600.4415;
constexpr double EARTH_RADIUS_KM = 6378.137;

// GM in km^3/s^2 to AU^3/day^2 of an AU of au_km.
inline double gm_in_au(double gm_km3_s2, double au_km) {
  return gm_km3_s2 * square(SECONDS_PER_DAY) / (au_km * au_km * au_km);
}

// DE405's constants, rounded (the tests need realistic sizes, not its
// digits).
inline EphemerisConstants de405_like_constants() {
  EphemerisConstants k;
  k.number = 405;
  k.icrf = true;
  k.au_km = DE405_AU_KM;
  k.emrat = 81.30056;
  k.c_km_s = C_KM_S;
  k.gm[SUN] = 2.959122082855911e-4;
  const double ratio[] = {0.0,       6023600.0, 408523.71, 332946.05, 3098708.0, 1047.3486,
                          3497.898,  22902.98,  19412.24,  135200000.0};
  for (int i = 1; i <= PLUTO; ++i) k.gm[i] = k.gm[SUN] / ratio[i];
  k.gm[EARTH] = gm_in_au(EARTH_GM_KM3_S2, DE405_AU_KM);
  k.gm[MOON] = k.gm[EARTH] / k.emrat;
  k.earth_radius_km = EARTH_RADIUS_KM;
  k.j2 = 1.08262668355e-3;
  k.j3 = -2.53265648533e-6;
  k.j4 = -1.61962159137e-6;
  return k;
}

// Bodies held at given barycentric positions, with a coverage in time.
struct FixedBodies {
  BodyStates states{};
  double first = -1e9;
  double last = 1e9;
  int calls = 0;

  static bool fill(void* context, double mjd_tdb, BodyTable<Vec3>& out) {
    auto* self = static_cast<FixedBodies*>(context);
    ++self->calls;
    if (!(mjd_tdb >= self->first && mjd_tdb <= self->last)) return false;
    out = self->states.r;
    return true;
  }
  BodySource source() { return BodySource{&FixedBodies::fill, this}; }
};

// The Sun at rest at the barycentre and each body i with radius[i] > 0 on a
// circular orbit about it in the xy plane, with the mean motion of GM_sun +
// GM_i (the two-body motion about the Sun), phase[i] at t = 0.
struct CircularPlanets {
  BodyTable<double> radius{};
  BodyTable<double> phase{};
  BodyTable<double> gm{};
  double gm_sun = 0.0;

  void state(int i, double t, Vec3& r, Vec3& v) const {
    if (radius[i] <= 0.0) {
      r = Vec3{1e3 + i, 0.0, 0.0};  // far away: any perturber term negligible
      v = Vec3{};
      return;
    }
    const double n = std::sqrt((gm_sun + gm[i]) / (radius[i] * radius[i] * radius[i]));
    const double u = phase[i] + n * t;
    r = Vec3{radius[i] * std::cos(u), radius[i] * std::sin(u), 0.0};
    v = Vec3{-radius[i] * n * std::sin(u), radius[i] * n * std::cos(u), 0.0};
  }

  static bool fill_states(const CircularPlanets& self, double mjd_tdb, BodyStates& out) {
    out.r[SUN] = Vec3{};
    out.v[SUN] = Vec3{};
    for (int i = 1; i < SUN; ++i) self.state(i, mjd_tdb, out.r[i], out.v[i]);
    return true;
  }
  static bool fill(void* context, double mjd_tdb, BodyTable<Vec3>& out) {
    BodyStates s;
    fill_states(*static_cast<const CircularPlanets*>(context), mjd_tdb, s);
    out = s.r;
    return true;
  }
  BodySource source() { return BodySource{&CircularPlanets::fill, this}; }
};

// Names parameterised cases after their table entry.
struct CaseName {
  template <typename P>
  std::string operator()(const ::testing::TestParamInfo<P>& case_info) const {
    return case_info.param.name;
  }
};

inline Vec3 sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(const Vec3& a) { return std::sqrt(dot3(a, a)); }

}  // namespace apophis::full_force_test
