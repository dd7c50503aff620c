// A small world for the observer-geometry tests: the Sun, the Earth, the
// Moon and a body on straight lines near the Earth of 2029 April 13.  Every
// light time has a closed form there and every rate an exact numerical
// derivative; the chain under test does not care whether the states come
// from an orbit or a line.
#pragma once

#include "common/common.h"
#include "ephemeris/body_states.h"
#include "observing/elementary.h"

namespace apophis::line_world {

constexpr double EPOCH_TDB = 62240.0;  // 2029 April 13
constexpr double TT_MINUS_UTC_S = 69.184;
constexpr double KM = 1.0 / AU_KM;     // AU

struct Line {
  Vec3 r0;  // AU at EPOCH_TDB, barycentric
  Vec3 v;   // AU/day
  Vec3 at(double t) const { return obs::add(r0, obs::scale(t - EPOCH_TDB, v)); }
};

// The Sun near the barycentre, the Earth where it is in mid-April, the
// Moon 0.0026 AU from it.
inline const Line SUN_LINE{{-0.0031, 0.0042, 0.0001}, {1.2e-6, -2.1e-6, 0.0}};
inline const Line EARTH_LINE{{-0.9324, -0.3348, -0.1452}, {0.0060, -0.0148, -0.0064}};
inline const Line MOON_LINE{obs::add(EARTH_LINE.r0, {0.0016, -0.0018, -0.0009}),
                            obs::add(EARTH_LINE.v, {0.00045, 0.00038, 0.00012})};

// A body passing the Earth's centre at miss_km, closest at t_closest (TDB),
// at speed_km_s relative to the Earth along (the part of) direction that is
// square to the miss vector.
inline Line flyby(double t_closest, double miss_km, const Vec3& miss_direction,
                  double speed_km_s, const Vec3& direction) {
  const Vec3 m = obs::unit(miss_direction);
  const Vec3 u = obs::unit(obs::sub(direction, obs::scale(dot3(direction, m), m)));
  const Vec3 v_rel = obs::scale(speed_km_s * SECONDS_PER_DAY * KM, u);
  const Vec3 at_closest = obs::add(EARTH_LINE.at(t_closest), obs::scale(miss_km * KM, m));
  const Vec3 v = obs::add(EARTH_LINE.v, v_rel);
  return {obs::sub(at_closest, obs::scale(t_closest - EPOCH_TDB, v)), v};
}

// The planets' states as an ephemeris gives them (BodyStates numbering).
inline bool planets(double t, BodyStates& s) {
  s = BodyStates{};
  s.r[SUN] = SUN_LINE.at(t);
  s.v[SUN] = SUN_LINE.v;
  s.r[EARTH] = EARTH_LINE.at(t);
  s.v[EARTH] = EARTH_LINE.v;
  s.r[MOON] = MOON_LINE.at(t);
  s.v[MOON] = MOON_LINE.v;
  return true;
}

}  // namespace apophis::line_world
