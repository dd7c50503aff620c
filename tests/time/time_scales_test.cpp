#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/cr_math.h"
#include "time/time_scales.h"

namespace apophis {
namespace {

constexpr double RECIP_DAY = 1.1574074074074073e-05;  // 1/86400 as a double

struct OffsetCase {
  double t_utc;
  double tt_minus_utc;  // seconds
};

// Steps happen at 0h UTC of a row's date with nothing before the first row
// and the last row holding for ever after.
constexpr OffsetCase OFFSET_CASES[] = {
    {-1.0e5, 0.0},       {15078.0, 0.0},     {44238.9, 0.0},
    {44239.0, 51.184},   {51178.5, 63.184},  {51179.0, 64.184},
    {53735.999, 64.184}, {53736.0, 65.184},  {54468.0, 65.184},
    {65425.0, 65.184},   {1.0e6, 65.184},
};

TEST(UtcToTt, OffsetAtTableEdges) {
  for (const auto& c : OFFSET_CASES) {
    double t_tt = 0.0;
    double offset_days = -1.0;
    utc_to_tt(c.t_utc, t_tt, offset_days);
    EXPECT_EQ(offset_days, c.tt_minus_utc * RECIP_DAY) << "t_utc " << c.t_utc;
    EXPECT_NEAR(t_tt - c.t_utc, offset_days, 1e-10) << "t_utc " << c.t_utc;
  }
}

TEST(UtcToTt, EachRowStartsAtItsMjdAndEndsAtTheNext) {
  // The first and last instants of each interval, to the last bit: the rows'
  // intervals are half-open, [MJD_k, MJD_k+1).
  for (std::size_t k = 0; k < TT_UTC_TABLE.size(); ++k) {
    const double start = TT_UTC_TABLE[k].mjd;
    const double expected = TT_UTC_TABLE[k].tt_minus_utc * RECIP_DAY;
    const double before = k == 0 ? 0.0 : TT_UTC_TABLE[k - 1].tt_minus_utc * RECIP_DAY;
    double t_tt = 0.0;
    double offset_days = 0.0;
    utc_to_tt(start, t_tt, offset_days);
    EXPECT_EQ(offset_days, expected) << "row " << k + 1;
    utc_to_tt(std::nextafter(start, 0.0), t_tt, offset_days);
    EXPECT_EQ(offset_days, before) << "row " << k + 1;
  }
}

TEST(UtcToTt, HoldsThe2006OffsetAfterwards) {
  // ERFA would add the leap seconds of 2009, 2012, 2015 and 2017; this table
  // stops at 2006, so the offset stays 65.184 s for ever.
  for (double mjd = TT_UTC_TABLE.back().mjd; mjd < 88069.0; mjd += 0.5) {
    double t_tt = 0.0;
    double offset_days = 0.0;
    utc_to_tt(mjd, t_tt, offset_days);
    ASSERT_EQ(offset_days, 65.184 * RECIP_DAY) << "mjd " << mjd;
  }
}

TEST(TtToTdb, FollowsTheEarthsEccentricOrbit) {
  // TDB-TT is, to first order, 2 sqrt(GM a) e sin E / c^2, E the Earth's
  // eccentric anomaly.  Solving Kepler's equation exactly leaves a second-order
  // difference of 0.23 us; the difference t_tdb - t_tt carries up to 0.63 us
  // of rounding from the MJD.  A missing or wrong-signed eccentricity term
  // would show 28 us.
  constexpr long double PI = std::numbers::pi_v<long double>;
  double worst = 0.0;
  for (double t = 15020.0; t < 88069.0; t += 0.75) {  // 1900 to 2100
    double t_tdb = 0.0;
    tt_to_tdb(t, t_tdb);
    const double ours = (t_tdb - t) * 86400.0;
    const long double big_t = (static_cast<long double>(t) - 51544.5L) / 36525.0L;
    const long double mean_anomaly = (357.528L + 35999.05L * big_t) * PI / 180.0L;
    long double ecc_anomaly = mean_anomaly;
    for (int i = 0; i < 12; ++i) ecc_anomaly = mean_anomaly + 0.0167L * std::sin(ecc_anomaly);
    const double reference = static_cast<double>(0.001658L * std::sin(ecc_anomaly));
    worst = std::fmax(worst, std::fabs(ours - reference));
    ASSERT_LE(std::fabs(ours), 0.001658 + 1e-6) << "t_tt " << t;
  }
  EXPECT_LT(worst, 1.5e-6);
}

// The plain-double sine that lets TDB skip the correctly rounded ones,
// against MPFR's correctly rounded sine: arguments over its whole range,
// those of the run (the mean anomaly, 56 to 240 rad), and the neighbours of
// multiples of pi/2, where the quadrant changes.  Its stated bound must hold
// with a margin of four.
TEST(RoughSin, WithinAQuarterOfItsBoundOfTheExactSine) {
  using time_detail::ROUGH_SIN_ERROR;
  using time_detail::ROUGH_SIN_LIMIT;
  std::mt19937_64 rng(20291304);
  std::vector<double> xs;
  std::uniform_real_distribution<double> whole(-ROUGH_SIN_LIMIT, ROUGH_SIN_LIMIT);
  std::uniform_real_distribution<double> run(50.0, 250.0);
  for (int i = 0; i < 20000; ++i) {
    xs.push_back(whole(rng));
    xs.push_back(run(rng));
  }
  for (int k = -2600; k <= 2600; k += 7) {
    const double edge = k * (std::numbers::pi / 4.0);
    for (double x = edge, step = 0; step < 3; ++step) {
      xs.push_back(x);
      x = std::nextafter(x, 1e300);
    }
    xs.push_back(std::nextafter(edge, -1e300));
  }
  for (double x : {0.0, -0.0, 1e-300, ROUGH_SIN_LIMIT, -ROUGH_SIN_LIMIT}) xs.push_back(x);
  double worst = 0.0;
  for (double x : xs) {
    double s = 2.0;
    ASSERT_TRUE(time_detail::rough_sin(x, s)) << x;
    const double err = std::fabs(s - cr::exact::sin(x));
    worst = std::fmax(worst, err);
    ASSERT_LE(err, ROUGH_SIN_ERROR / 4) << std::hexfloat << x;
  }
  RecordProperty("worst_error", (testing::Message() << worst).GetString());
  for (double x : {std::nextafter(ROUGH_SIN_LIMIT, 1e300), -5000.0, 1e300,
                   std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    double s = 2.0;
    EXPECT_FALSE(time_detail::rough_sin(x, s)) << x;
    EXPECT_EQ(s, 2.0);
  }
}

// TDB decided from the rough sines is the formula with correctly rounded
// sines, bit for bit: every 0.013 day of 1990-2040 (the argument's
// rounding is left open, and the exact sine computed, a few thousand times
// in these), centuries away, where the rough sine's range ends, and NaN.
TEST(TtToTdb, SameBitsAsTheFormulaWithCorrectlyRoundedSines) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  const auto expect_same = [&](double t) {
    double t_tdb = 0.0;
    tt_to_tdb(t, t_tdb);
    ASSERT_EQ(bits(t_tdb), bits(time_detail::tdb_by_formula(t))) << std::hexfloat << t;
  };
  for (double t = 47892.0; t < 66154.0; t += 0.013) {
    expect_same(t);
    if (HasFatalFailure()) return;
  }
  for (double t : {-1.0e6, -2.0e5, 15020.0, 88069.0, 3.0e5, 4.0e5, 1.0e7, -0.0,
                   std::numeric_limits<double>::quiet_NaN()}) {
    expect_same(t);
  }
}

}  // namespace
}  // namespace apophis
