#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "time/calendar.h"

namespace apophis {
namespace {

TEST(FractionalPart, KeepsTheSignOfItsArgument) {
  struct Case {
    double x;
    double expected;
  };
  constexpr Case cases[] = {
      {0.0, 0.0}, {1.75, 0.75}, {-0.25, -0.25}, {-3.5, -0.5}, {54468.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fractional_part(c.x), c.expected) << "x " << c.x;
  }
  EXPECT_NEAR(fractional_part(54468.0000001), 1e-7, 1e-11);
}

// fmod(x, 1) bit for bit, signs of zero and NaN included, from subnormals
// to values with no fraction bits left.
TEST(FractionalPart, SameBitsAsFmodByOne) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> xs = {0.0,     -0.0,        1.0,     -1.0,       0.5,          -0.5,
                            54468.0, -3.0,        0x1p52,  -0x1p52,    0x1p53 + 2.0, -0x1p60,
                            1e300,   4.9e-324,    -4.9e-324, 0x1.fffffffffffffp-1, 1.0 + 0x1p-52,
                            std::nextafter(54468.0, 0.0), 62239.0000001, inf, -inf,
                            std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const double x = std::bit_cast<double>(rng());
    xs.push_back(x);
    // The same fraction bits near 1 .. 2^59, where the fraction is decided.
    if (std::isfinite(x) && x != 0.0) {
      xs.push_back(std::ldexp(x, -std::ilogb(x) + static_cast<int>(rng() % 64) - 4));
    }
  }
  for (double x : xs) {
    const double expected = std::fmod(x, 1.0);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(fractional_part(x))) << x;
    } else {
      EXPECT_EQ(bits(fractional_part(x)), bits(expected)) << std::hexfloat << x;
    }
  }
}

TEST(SecondsToHms, CarriesAtTheMinuteThresholdButNotIntoTheDate) {
  struct Case {
    double s;
    int hour;
    int minute;
    double seconds;
  };
  constexpr Case cases[] = {
      {0.0, 0, 0, 0.0},
      {45296.5, 12, 34, 56.5},
      {59.9985, 0, 0, 59.9985},    // just below the threshold: unchanged
      {59.9995, 0, 1, 0.0},        // above it: into the next minute
      {3599.9995, 1, 0, 0.0},      // and on into the next hour
      {86399.998, 23, 59, 59.998},
      {86399.9995, 24, 0, 0.0},    // no carry into the next day
  };
  for (const auto& c : cases) {
    int hour = -1;
    int minute = -1;
    double seconds = -1.0;
    seconds_to_hms(c.s, hour, minute, seconds);
    EXPECT_EQ(hour, c.hour) << "s " << c.s;
    EXPECT_EQ(minute, c.minute) << "s " << c.s;
    EXPECT_NEAR(seconds, c.seconds, 1e-8) << "s " << c.s;
  }
}

TEST(MjdToCalendar, FirstReportTime) {
  // The report prints each whole MJD plus 1e-7 day.
  int day = 0, month = 0, year = 0, hour = -1, minute = -1;
  double seconds = -1.0;
  mjd_to_calendar(54468.0000001, day, month, year, hour, minute, seconds);
  EXPECT_EQ(day, 3);
  EXPECT_EQ(month, 1);
  EXPECT_EQ(year, 2008);
  EXPECT_EQ(hour, 0);
  EXPECT_EQ(minute, 0);
  EXPECT_NEAR(seconds, 0.00864, 2e-6);  // the MJD's last bit is 0.63 us
}

TEST(MjdToCalendar, DayZeroBeforeTheBase) {
  int day = -1, month = 0, year = 0, hour = -1, minute = -1;
  double seconds = -1.0;
  mjd_to_calendar(CALENDAR_BASE_MJD, day, month, year, hour, minute, seconds);
  EXPECT_EQ(day, 0);
  EXPECT_EQ(month, 3);
  EXPECT_EQ(year, 1900);
}

TEST(CalendarToMjd, ClockPartAddsTheFractionOfTheDay) {
  EXPECT_DOUBLE_EQ(calendar_to_mjd(1, 1, 2000, 12, 0, 0.0), 51544.5);
  EXPECT_EQ(calendar_to_mjd(1, 1, 0, 0, 0, 0.0), 51544.0);  // year 0 read as 2000
}

}  // namespace
}  // namespace apophis
