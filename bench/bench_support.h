// What the benchmarks share: the real ephemeris file, and a spread of times
// inside one record, so that every sub-interval of every body is visited
// while the record in memory stays the same (no file reads in the timings).
#pragma once

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ephemeris/ephemeris_file.h"

namespace apophis::bench {

inline std::string ephemeris_path() {
  const char* root = std::getenv("APOPHIS_ROOT");
  if (root == nullptr) return EPHEMERIS_PATH;
  return std::string(root) + "/thouseph/ephtheo.dat";
}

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

}  // namespace apophis::bench
