// The clones' random deviates: the generators against the reference
// outputs published with them, the normal deviates by their moments, and
// the independence of a clone's deviates from the order they are drawn in.
#include "analysis/deviates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace apophis {
namespace {

TEST(Generators, ReproduceTheReferenceOutputs) {
  // splitmix64 from state 0, and xoshiro256** from the state {1, 2, 3, 4}:
  // the first outputs of the authors' reference code.
  std::uint64_t state = 0;
  EXPECT_EQ(splitmix64_next(state), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(splitmix64_next(state), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(splitmix64_next(state), 0x06c45d188009454fULL);

  Xoshiro256 g{{1, 2, 3, 4}};
  const std::uint64_t expected[] = {11520ULL, 0ULL, 1509978240ULL, 1215971899390074240ULL,
                                    1216172134540287360ULL, 607988272756665600ULL};
  for (const std::uint64_t value : expected) {
    EXPECT_EQ(next_u64(g), value);
  }
}

TEST(Generators, UniformDeviatesAreTheTop53BitsInUnitInterval) {
  Xoshiro256 a = clone_generator(7, 3);
  Xoshiro256 b = a;
  for (int i = 0; i < 1000; ++i) {
    const double u = next_uniform(a);
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    EXPECT_EQ(u, static_cast<double>(next_u64(b) >> 11) / 9007199254740992.0);
  }
}

TEST(NormalDeviates, HaveTheMomentsOfTheStandardNormal) {
  NormalStream stream{clone_generator(20290413, 0)};
  constexpr int COUNT = 400000;
  double m1 = 0.0;
  double m2 = 0.0;
  double m3 = 0.0;
  double m4 = 0.0;
  int beyond_196 = 0;
  for (int i = 0; i < COUNT; ++i) {
    const double z = next_normal(stream);
    m1 += z;
    m2 += z * z;
    m3 += z * z * z;
    m4 += z * z * z * z;
    beyond_196 += std::fabs(z) > 1.959963984540054 ? 1 : 0;
  }
  m1 /= COUNT;
  m2 /= COUNT;
  m3 /= COUNT;
  m4 /= COUNT;
  // Five standard errors of each estimate: sqrt(Var/n) with Var(z) = 1,
  // Var(z^2) = 2, Var(z^3) = 15, Var(z^4) = 96; the tail is binomial, p = 0.05.
  const double n = COUNT;
  EXPECT_NEAR(m1, 0.0, 5.0 * std::sqrt(1.0 / n));
  EXPECT_NEAR(m2, 1.0, 5.0 * std::sqrt(2.0 / n));
  EXPECT_NEAR(m3, 0.0, 5.0 * std::sqrt(15.0 / n));
  EXPECT_NEAR(m4, 3.0, 5.0 * std::sqrt(96.0 / n));
  EXPECT_NEAR(beyond_196 / n, 0.05, 5.0 * std::sqrt(0.05 * 0.95 / n));
}

TEST(CloneDeviates, DependOnlyOnSeedAndIndex) {
  constexpr std::uint64_t SEED = 42;
  std::vector<std::array<double, 6>> forward;
  for (std::uint64_t k = 0; k < 50; ++k) {
    forward.push_back(clone_deviates(SEED, k));
  }
  // Drawn backwards, and with other streams drawn in between: the same bits.
  for (std::uint64_t k = 50; k-- > 0;) {
    (void)clone_deviates(SEED + 1, k);
    const auto again = clone_deviates(SEED, k);
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(again[j], forward[k][j]) << "clone " << k << " component " << j;
    }
  }
  // Neighbouring indices and seeds give unrelated streams.
  EXPECT_NE(clone_deviates(SEED, 0)[0], clone_deviates(SEED, 1)[0]);
  EXPECT_NE(clone_deviates(SEED, 0)[0], clone_deviates(SEED + 1, 0)[0]);
}

TEST(CloneDeviates, AcrossClonesAreUncorrelated) {
  // The first deviate of consecutive clones, which come from consecutive
  // keys: their correlation is that of independent draws.
  constexpr int COUNT = 20000;
  double sxy = 0.0;
  double sxx = 0.0;
  for (int k = 0; k < COUNT; ++k) {
    const double x = clone_deviates(1, static_cast<std::uint64_t>(k))[0];
    const double y = clone_deviates(1, static_cast<std::uint64_t>(k) + 1)[0];
    sxy += x * y;
    sxx += x * x;
  }
  EXPECT_NEAR(sxy / sxx, 0.0, 5.0 / std::sqrt(static_cast<double>(COUNT)));
}

}  // namespace
}  // namespace apophis
