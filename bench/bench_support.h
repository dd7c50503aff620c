// What the benchmarks share: the real ephemeris file, and a spread of times
// inside one record, so that every sub-interval of every body is visited
// while the record in memory stays the same (no file reads in the timings).
#pragma once

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/common.h"
#include "dynamics/full_force.h"
#include "dynamics/propagation.h"
#include "ephemeris/body_positions.h"
#include "ephemeris/body_states.h"
#include "ephemeris/ephemeris_file.h"

namespace apophis::bench {

inline std::string ephemeris_path() {
  const char* root = std::getenv("APOPHIS_ROOT");
  if (root == nullptr) return EPHEMERIS_PATH;
  return std::string(root) + "/thouseph/ephtheo.dat";
}

// The self-describing DE405 file made by the set-up.
inline std::string de405_path() {
  const char* root = std::getenv("APOPHIS_ROOT");
  return std::string(root != nullptr ? root : "..") + "/thouseph/de405.eph";
}

// JPL's solution 218 at its epoch, 2021-01-01 0h TDB (orbits/apophis-jpl218.orbit).
constexpr double SOLUTION_218_MJD = 59215.0;
inline const OrbitState SOLUTION_218{
    SOLUTION_218_MJD,
    {-4.098530837957945e-01, 9.070198867765817e-01, 3.267919471926086e-01},
    {-1.507552412223498e-02, -3.713559924880165e-03, -1.761867984500986e-03}};
constexpr NonGravParams SOLUTION_218_NONGRAV{4.999999873689e-13, -2.901092102547e-14, 0.0};

// A time in the record of the 2029 April 13 encounter.
constexpr double RECORD_MIDDLE_TDB = 62240.0;

// Opens the real file and loads the record that holds the 2029 encounter.
inline bool open_real_ephemeris(std::string& why) {
  init_body_gm();
  const std::string path = ephemeris_path();
  if (open_ephemeris(path.c_str()) != EPH_OK) {
    why = "cannot open " + path;
    return false;
  }
  load_ephemeris_record(RECORD_MIDDLE_TDB);
  return true;
}

// TDB times spread over the 32 days of the record in memory, an irrational
// stride apart so that the sub-intervals mix; kept 1e-3 day from its ends so
// that the same times on the UTC scale stay inside it too.
constexpr int TIME_COUNT = 1024;
inline std::array<double, TIME_COUNT> times_in_one_record() {
  const double start = ephemeris.current_record[0];
  std::array<double, TIME_COUNT> t{};
  for (int k = 0; k < TIME_COUNT; ++k) {
    t[k] = start + 1e-3 + std::fmod(0.6180339887 * 31.9 * k, 31.99);
  }
  return t;
}

// The Sun, the Earth and the Moon from the seed's reader (the record of the
// encounter in memory), for the observer geometry.
inline bool seed_planets(double t, BodyStates& s) {
  body_state(SUN, t, s.r[SUN], s.v[SUN]);
  earth_and_moon(t, s.r[EARTH], s.v[EARTH], s.r[MOON], s.v[MOON]);
  return true;
}

// The asteroid on the straight line of its 2029 flyby (closest at 21:46 TDB,
// 38000 km, 7.4 km/s), standing in for the propagation, whose cost is not
// the geometry's.
struct StraightFlyby {
  static constexpr double CLOSEST_TDB = 62239.9072;  // 2029 April 13, 21:46
  Vec3 r0;  // at CLOSEST_TDB, AU
  Vec3 v;   // AU/day

  StraightFlyby() {
    BodyStates s;
    seed_planets(CLOSEST_TDB, s);
    const double km = 1.0 / AU_KM;
    const double kmps = SECONDS_PER_DAY / AU_KM;
    r0 = {s.r[EARTH].x - 19000.0 * km, s.r[EARTH].y + 13300.0 * km, s.r[EARTH].z + 30000.0 * km};
    v = {s.v[EARTH].x + 5.9 * kmps, s.v[EARTH].y + 3.7 * kmps, s.v[EARTH].z - 2.2 * kmps};
  }
  bool body(double t, Vec3& r, Vec3& velocity) const {
    const double dt = t - CLOSEST_TDB;
    r = {r0.x + dt * v.x, r0.y + dt * v.y, r0.z + dt * v.z};
    velocity = v;
    return true;
  }
};

}  // namespace apophis::bench
