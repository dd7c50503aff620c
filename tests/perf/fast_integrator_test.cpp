// The integrator's position at its nodes (position only, the force needs no
// velocity) against the full interpolation, bit for bit, for random
// coefficients, states and offsets of both signs.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "dynamics/radau.h"
#include "dynamics/radau_steps.h"

namespace apophis {
namespace {

TEST(NodePosition, SameBitsAsTheFullInterpolation) {
  std::mt19937_64 rng(62240);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-30, 2);
  radau_init_constants();
  radau_reset();
  for (int trial = 0; trial < 2000; ++trial) {
    for (int k = 1; k <= RADAU_NODES; ++k) {
      for (int c = 1; c <= 3; ++c) radau.b[k][c] = unit(rng) * std::ldexp(1.0, scale(rng));
    }
    const Vec3 r{unit(rng), unit(rng), unit(rng)};
    const Vec3 v{unit(rng) * 0.02, unit(rng) * 0.02, unit(rng) * 0.02};
    const double dt = trial == 0 ? 0.0 : unit(rng) * std::ldexp(1.0, scale(rng) / 8);
    Vec3 r_full;
    Vec3 v_full;
    radau_position_at(dt, r, v, r_full, v_full);
    const Vec3 r_node = radau_detail::node_position(dt, r, v);
    for (int j = 0; j < 3; ++j) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(r_node[j]), std::bit_cast<std::uint64_t>(r_full[j]))
          << "trial " << trial << " component " << j << " dt " << dt;
    }
  }
}

}  // namespace
}  // namespace apophis
