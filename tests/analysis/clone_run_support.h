// A small clone run for the tests of threads and shards: Gaussian clones of
// an Apophis-like orbit, each carried 3000 days on its two-body orbit and
// reported as two rows (at 1000 and 3000 days), the numbers in hexadecimal
// floating point so that the rows show every bit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/clones.h"
#include "analysis/time_shift.h"
#include "common/common.h"

namespace apophis::test {

inline CloneSetup small_clone_setup(std::uint64_t count) {
  CloneSetup setup;
  setup.rule = CloneRule::gaussian;
  setup.count = count;
  setup.nominal = {-0.9197, 0.2651, 0.0872, -0.0069, -0.0139, -0.0056};
  setup.seed = 99942;
  for (int i = 0; i < 6; ++i) {
    setup.lower[i][i] = i < 3 ? 1e-6 : 1e-8;
    if (i > 0) {
      setup.lower[i][i - 1] = i < 3 ? 3e-7 : 2e-9;
    }
  }
  return setup;
}

// The rows of clone k: "k,day,x,y,z" at two dates.
inline std::vector<std::string> clone_rows(const CloneSetup& setup, std::uint64_t k) {
  const CloneStart start = clone_start(setup, k);
  std::vector<std::string> rows;
  for (const double day : {1000.0, 3000.0}) {
    const auto& x = start.state;
    const ShiftedState s =
        shift_along_orbit({x[0], x[1], x[2]}, {x[3], x[4], x[5]}, GAUSS_K * GAUSS_K, day);
    char line[160];
    std::snprintf(line, sizeof line, "%llu,%.0f,%a,%a,%a", static_cast<unsigned long long>(k), day,
                  s.position.x, s.position.y, s.position.z);
    rows.emplace_back(line);
  }
  return rows;
}

}  // namespace apophis::test
