// The plain-double exp and log against MPFR's correctly rounded values:
// their stated bounds must hold with a margin of four, over their whole
// ranges and where their reductions turn; beyond the ranges they decline.
#include "common/rough_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/cr_math.h"

namespace apophis {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(RoughExp, WithinAQuarterOfItsBound) {
  std::mt19937_64 rng(1985);
  std::vector<double> xs = {0.0, -0.0, 1e-300, -1e-300, 0.5, -0.5, rough::EXP_LIMIT, -rough::EXP_LIMIT};
  std::uniform_real_distribution<double> whole(-rough::EXP_LIMIT, rough::EXP_LIMIT);
  // Half of the random arguments come from this narrower interval, because draws over the whole
  // range would seldom land in it.
  std::uniform_real_distribution<double> used(-120.0, 5.0);  // the phase law's arguments
  for (int i = 0; i < 30000; ++i) {
    xs.push_back(whole(rng));
    xs.push_back(used(rng));
  }
  for (int k = -1000; k <= 1000; k += 3) {  // where k turns: (k + 1/2) ln 2
    const double edge = (k + 0.5) * 0.6931471805599453;
    // The doubles on both sides of each edge are tried, since rounding may put the computed edge
    // itself on either side of the turn.
    xs.push_back(std::nextafter(edge, -INF));
    xs.push_back(std::nextafter(edge, INF));
  }
  for (double x : xs) {
    // Edges past the limit are dropped here, because a refusal would fail the assertion below.
    if (!(std::fabs(x) <= rough::EXP_LIMIT)) continue;
    double e = 0.0;
    ASSERT_TRUE(rough::exp(x, e)) << x;
    const double exact = cr::exact::exp(x);
    // The bound is relative: at x = 0 the exact value is 1, so the error may be at most EXP_ERROR
    // / 4.
    ASSERT_LE(std::fabs(e - exact), rough::EXP_ERROR / 4 * exact) << std::hexfloat << x;
  }
  for (double x : {std::nextafter(rough::EXP_LIMIT, INF), -800.0, INF, -INF, NaN}) {
    // The preset 7.0 shows that a refused call leaves its output untouched.
    double e = 7.0;
    EXPECT_FALSE(rough::exp(x, e)) << x;
    EXPECT_EQ(e, 7.0);
  }
}

TEST(RoughLog, WithinAQuarterOfItsBound) {
  std::mt19937_64 rng(1222);
  std::vector<double> xs = {1.0, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0), 2.0, 0.5,
                            0x1.6a09e667f3bcdp+0, 0x1.6a09e667f3bcep+0, rough::LOG_MIN, rough::LOG_MAX};
  // Drawing the logarithm uniformly spreads the arguments evenly over magnitudes; uniform draws of
  // x would almost all be huge.
  std::uniform_real_distribution<double> exponent(std::log(rough::LOG_MIN), std::log(rough::LOG_MAX));
  std::uniform_real_distribution<double> near_one(0.9, 1.1);
  for (int i = 0; i < 30000; ++i) {
    xs.push_back(std::exp(exponent(rng)));
    xs.push_back(near_one(rng));
  }
  for (double x : xs) {
    // Rounding in std::log and std::exp can carry a draw just outside the limits.
    if (!(x >= rough::LOG_MIN && x <= rough::LOG_MAX)) continue;
    double l = 0.0;
    ASSERT_TRUE(rough::log(x, l)) << x;
    const double exact = cr::exact::log(x);
    // The added 1 keeps the bound from vanishing near x = 1, where the log goes to 0; at |log x| =
    // 99 it allows 25 LOG_ERROR.
    ASSERT_LE(std::fabs(l - exact), rough::LOG_ERROR / 4 * (1.0 + std::fabs(exact)))
        << std::hexfloat << x;
  }
  for (double x : {0.0, -1.0, 1e-310, 2e300, INF, NaN}) {
    double l = 7.0;
    EXPECT_FALSE(rough::log(x, l)) << x;
    EXPECT_EQ(l, 7.0);
  }
}

}  // namespace
}  // namespace apophis
