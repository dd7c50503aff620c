// The printed UTC moments against ERFA's date-and-time formatting, which
// rounds a two-part Julian Date to the nearest second the same way.
#include <gtest/gtest.h>

#include <erfa.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "driver/seed_encounters.h"

namespace apophis {
namespace {

std::string ours(double mjd) {
  char buf[UTC_TEXT_SIZE];
  format_utc(mjd, buf);
  return buf;
}

std::string erfa(double mjd) {
  int y = 0, m = 0, d = 0;
  int hmsf[4] = {0, 0, 0, 0};
  // Scale "TT": days of 86400 s; the run's UTC days have no leap seconds
  // after 2006 (its table ends there).
  EXPECT_EQ(eraD2dtf("TT", 0, 2400000.5, mjd, &y, &m, &d, hmsf), 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hmsf[0], hmsf[1],
                hmsf[2]);
  return buf;
}

TEST(FormatUtc, NamedMoments) {
  struct Case {
    double mjd;
    const char* text;
  };
  const Case cases[] = {
      {53442.0, "2005-03-13 00:00:00"},          // the epoch
      {53442.5, "2005-03-13 12:00:00"},
      {62239.906004, "2029-04-13 21:44:39"},     // 21:44:38.75 rounds up
      {62239.9999999, "2029-04-14 00:00:00"},    // 0.009 s before midnight: the next day
      {62260.99999, "2029-05-04 23:59:59"},      // 0.86 s before midnight stays
      {62256.9999999, "2029-05-01 00:00:00"},    // the month rolls over
      {65423.999995, "2038-01-01 00:00:00"},     // and the year
      {62239.0 + 1.4 / 86400.0, "2029-04-13 00:00:01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ours(c.mjd), c.text) << c.mjd;
    EXPECT_EQ(erfa(c.mjd), c.text) << c.mjd;
  }
}

// Moments spread over the span, and moments a hair before midnight.
TEST(FormatUtc, AgreesWithErfaOverTheSpan) {
  unsigned long long x = 12345;
  for (int k = 0; k < 2000; ++k) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(x >> 11) / 9007199254740992.0;  // [0, 1)
    const double mjd = 53442.0 + u * (65425.0 - 53442.0);
    EXPECT_EQ(ours(mjd), erfa(mjd)) << mjd;
    const double near_midnight = std::floor(mjd) + 1.0 - u * 1e-5;
    EXPECT_EQ(ours(near_midnight), erfa(near_midnight)) << near_midnight;
  }
}

}  // namespace
}  // namespace apophis
