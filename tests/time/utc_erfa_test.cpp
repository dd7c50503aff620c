// The complete UTC (leap seconds, UTC <-> TAI <-> TT) and the ISO 8601 text
// against ERFA: eraDat, eraUtctai, eraTaiutc, eraTaitt, eraDtf2d, eraD2dtf.
#include <erfa.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "time/time_text.h"
#include "time/utc.h"

namespace apophis {
namespace {

constexpr double MJD_ZERO_JD = 2400000.5;
constexpr double FIRST_MJD = 41317.0;  // 1972 January 1
constexpr double LAST_MJD = 65380.0;   // 2040 January 1
// Agreement of two MJDs near 2029: a few units in the last place (0.6 us).
constexpr double MJD_TOLERANCE = 3e-11;

// ERFA's status: 0, or +1 ("dubious year") after its table's horizon of
// five years past the last release; both carry the same offset.
void expect_erfa_ok(int status, double mjd) { ASSERT_TRUE(status == 0 || status == 1) << mjd; }

// Fractions of a day, with some next to midnight where the leap seconds act.
constexpr double FRACTIONS[] = {0.0, 0.25, 0.5, 0.999, 0.99999, 0.9999999};

TEST(LeapSecondsVsErfa, TaiMinusUtcEveryDay1972To2040) {
  for (double mjd = FIRST_MJD; mjd < LAST_MJD; mjd += 1.0) {
    int y = 0, m = 0, d = 0;
    double f = 0.0;
    ASSERT_EQ(eraJd2cal(MJD_ZERO_JD, mjd, &y, &m, &d, &f), 0);
    double erfa_dat = 0.0;
    expect_erfa_ok(eraDat(y, m, d, 0.0, &erfa_dat), mjd);
    double ours = 0.0;
    ASSERT_TRUE(tai_minus_utc(mjd, ours)) << mjd;
    ASSERT_EQ(ours, erfa_dat) << y << "-" << m << "-" << d;
  }
}

TEST(LeapSecondsVsErfa, TableRowsAreErfasSteps) {
  // Every row changes ERFA's offset from the day before, and ERFA changes
  // nowhere else (checked day by day above); 2017 January 1 is the last.
  for (const LeapSecondRow& row : LEAP_SECOND_TABLE) {
    int y = 0, m = 0, d = 0;
    double f = 0.0;
    ASSERT_EQ(eraJd2cal(MJD_ZERO_JD, row.mjd, &y, &m, &d, &f), 0);
    EXPECT_EQ(d, 1);
    double dat = 0.0;
    expect_erfa_ok(eraDat(y, m, d, 0.0, &dat), row.mjd);
    EXPECT_EQ(row.tai_minus_utc, dat) << row.mjd;
  }
  EXPECT_EQ(LEAP_SECOND_TABLE.back().mjd, 57754);
  EXPECT_EQ(LEAP_SECOND_TABLE.back().tai_minus_utc, 37.0);
}

TEST(LeapSecondsVsErfa, UtcToTaiAndTtEveryDay1972To2040) {
  for (double mjd = FIRST_MJD; mjd < LAST_MJD; mjd += 1.0) {
    for (double f : FRACTIONS) {
      const double utc = mjd + f;
      double tai1 = 0.0, tai2 = 0.0, tt1 = 0.0, tt2 = 0.0;
      expect_erfa_ok(eraUtctai(MJD_ZERO_JD, utc, &tai1, &tai2), utc);
      ASSERT_EQ(eraTaitt(tai1, tai2, &tt1, &tt2), 0);
      double tai = 0.0, tt = 0.0;
      ASSERT_TRUE(utc_to_tai(utc, tai));
      ASSERT_TRUE(convert_time(utc, TimeScale::UTC, TimeScale::TT, tt));
      ASSERT_NEAR(tai, (tai1 - MJD_ZERO_JD) + tai2, MJD_TOLERANCE) << "utc " << utc;
      ASSERT_NEAR(tt, (tt1 - MJD_ZERO_JD) + tt2, MJD_TOLERANCE) << "utc " << utc;
    }
  }
}

TEST(LeapSecondsVsErfa, TaiToUtcEveryDay1972To2040) {
  for (double mjd = FIRST_MJD + 1.0; mjd < LAST_MJD; mjd += 1.0) {
    for (double f : FRACTIONS) {
      // TAI moments that fall inside the leap seconds' UTC minutes too.
      const double tai = mjd + f;
      double utc1 = 0.0, utc2 = 0.0;
      expect_erfa_ok(eraTaiutc(MJD_ZERO_JD, tai, &utc1, &utc2), tai);
      double utc = 0.0;
      ASSERT_TRUE(tai_to_utc(tai, utc));
      ASSERT_NEAR(utc, (utc1 - MJD_ZERO_JD) + utc2, MJD_TOLERANCE) << "tai " << tai;
    }
  }
}

TEST(LeapSecondsVsErfa, InsideEachLeapSecond) {
  // Tenths of the leap second itself, 23:59:60.0 to 23:59:60.9, both ways.
  for (std::size_t k = 1; k < LEAP_SECOND_TABLE.size(); ++k) {
    const double day = LEAP_SECOND_TABLE[k].mjd - 1.0;
    for (int tenth = 0; tenth < 10; ++tenth) {
      const double utc = day + (86400.0 + 0.1 * tenth) / 86401.0;
      double tai1 = 0.0, tai2 = 0.0;
      ASSERT_EQ(eraUtctai(MJD_ZERO_JD, utc, &tai1, &tai2), 0);
      double tai = 0.0, back = 0.0;
      ASSERT_TRUE(utc_to_tai(utc, tai));
      EXPECT_NEAR(tai, (tai1 - MJD_ZERO_JD) + tai2, MJD_TOLERANCE) << "utc " << utc;
      ASSERT_TRUE(tai_to_utc(tai, back));
      EXPECT_NEAR(back, utc, MJD_TOLERANCE) << "utc " << utc;
    }
  }
}

// ------------------------------------------------------------- ISO text

TEST(CalendarDateVsErfa, EveryDayOfTheFirstFourCenturiesAndSamplesTo9999) {
  auto check = [](int year, int month, int day) {
    double djm0 = 0.0, djm = 0.0;
    ASSERT_EQ(eraCal2jd(year, month, day, &djm0, &djm), 0);
    const int mjd = mjd_from_calendar_date(year, month, day);
    ASSERT_EQ(mjd, djm) << year << "-" << month << "-" << day;
    int y = 0, m = 0, d = 0;
    calendar_date_from_mjd(mjd, y, m, d);
    ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day) << mjd;
  };
  for (int year = 1; year <= 9999; year += year < 401 ? 1 : 7) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= days_in_month(year, month); ++day) check(year, month, day);
    }
  }
}

// A linear congruential generator: the same moments on every run.
struct Lcg {
  std::uint64_t x = 20290413;
  double uniform() {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(x >> 11) / 9007199254740992.0;  // [0, 1)
  }
};

std::string erfa_text(const char* scale, double mjd, int decimals) {
  int y = 0, m = 0, d = 0;
  int hmsf[4] = {};
  const int status = eraD2dtf(scale, decimals, MJD_ZERO_JD, mjd, &y, &m, &d, hmsf);
  EXPECT_TRUE(status == 0 || status == 1) << mjd;
  char buf[64];
  if (decimals == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, hmsf[0], hmsf[1], hmsf[2]);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%0*d", y, m, d, hmsf[0], hmsf[1],
                  hmsf[2], decimals, hmsf[3]);
  }
  return buf;
}

std::string ours(double mjd, TimeScale scale, int decimals) {
  std::string out;
  EXPECT_TRUE(format_iso_time(mjd, scale, decimals, out)) << mjd;
  return out;
}

// True when the seconds of the day lie within 1e-6 of the last decimal of a
// halfway point: there the two roundings may fairly differ by the order of
// their operations.
bool near_tie(double mjd, double day_length, int decimals) {
  const double units = (mjd - std::floor(mjd)) * day_length * std::pow(10.0, decimals);
  return std::fabs(units - std::floor(units) - 0.5) < 1e-6 * std::pow(10.0, decimals);
}

TEST(IsoFormatVsErfa, RandomMomentsOnUtcAndTt) {
  Lcg rng;
  int compared = 0;
  for (int k = 0; k < 4000; ++k) {
    const double mjd = FIRST_MJD + rng.uniform() * (LAST_MJD - FIRST_MJD);
    // Half of them within a second of a midnight, where leap seconds and
    // the carry into the next day act.
    const double t = k % 2 == 0 ? mjd : std::floor(mjd) + 1.0 - rng.uniform() * 1.2e-5;
    double day_length = 86400.0;
    ASSERT_TRUE(utc_day_seconds(t, day_length));
    for (int decimals : {0, 2, 3}) {
      if (!near_tie(t, day_length, decimals)) {
        ASSERT_EQ(ours(t, TimeScale::UTC, decimals), erfa_text("UTC", t, decimals)) << t;
        ++compared;
      }
      if (!near_tie(t, 86400.0, decimals)) {
        ASSERT_EQ(ours(t, TimeScale::TT, decimals), erfa_text("TT", t, decimals)) << t;
      }
    }
  }
  EXPECT_GT(compared, 11000);
}

TEST(IsoFormatVsErfa, TheLastSecondsOfEveryLeapSecondDay) {
  for (std::size_t k = 1; k < LEAP_SECOND_TABLE.size(); ++k) {
    const double day = LEAP_SECOND_TABLE[k].mjd - 1.0;
    for (double s : {86399.0, 86399.995, 86399.996, 86400.0, 86400.25, 86400.994, 86400.996, 86400.9999}) {
      const double t = day + s / 86401.0;
      for (int decimals : {0, 2}) {
        EXPECT_EQ(ours(t, TimeScale::UTC, decimals), erfa_text("UTC", t, decimals)) << day << " + " << s;
      }
    }
  }
}

TEST(IsoParseVsErfa, RandomFieldsAndLeapSeconds) {
  Lcg rng;
  for (int k = 0; k < 3000; ++k) {
    const int year = 1972 + static_cast<int>(rng.uniform() * 68.0);
    const int month = 1 + static_cast<int>(rng.uniform() * 12.0);
    const int day = 1 + static_cast<int>(rng.uniform() * days_in_month(year, month));
    const int hour = static_cast<int>(rng.uniform() * 24.0);
    const int minute = static_cast<int>(rng.uniform() * 60.0);
    const double second = std::floor(rng.uniform() * 6000.0) / 100.0;
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%05.2f", year, month, day, hour, minute, second);
    for (TimeScale scale : {TimeScale::UTC, TimeScale::TT}) {
      double d1 = 0.0, d2 = 0.0;
      const int status = eraDtf2d(scale == TimeScale::UTC ? "UTC" : "TT", year, month, day, hour, minute,
                                  second, &d1, &d2);
      ASSERT_TRUE(status == 0 || status == 1) << text;
      double mjd = 0.0;
      std::string error;
      ASSERT_TRUE(parse_iso_time(text, scale, mjd, error)) << text << ": " << error;
      ASSERT_NEAR(mjd, (d1 - MJD_ZERO_JD) + d2, MJD_TOLERANCE) << text;
    }
  }
  for (std::size_t k = 1; k < LEAP_SECOND_TABLE.size(); ++k) {
    int y = 0, m = 0, d = 0;
    double f = 0.0;
    ASSERT_EQ(eraJd2cal(MJD_ZERO_JD, LEAP_SECOND_TABLE[k].mjd - 1.0, &y, &m, &d, &f), 0);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT23:59:60.5", y, m, d);
    double d1 = 0.0, d2 = 0.0;
    ASSERT_EQ(eraDtf2d("UTC", y, m, d, 23, 59, 60.5, &d1, &d2), 0) << text;
    double mjd = 0.0;
    std::string error;
    ASSERT_TRUE(parse_iso_time(text, TimeScale::UTC, mjd, error)) << text << ": " << error;
    EXPECT_NEAR(mjd, (d1 - MJD_ZERO_JD) + d2, MJD_TOLERANCE) << text;
    // Read back as written.
    EXPECT_EQ(ours(mjd, TimeScale::UTC, 1), text);
  }
}

TEST(IsoParseVsErfa, RefusesSecondSixtyWhereErfaDoes) {
  // ERFA and this parser agree on which minutes have a 60th second.
  struct Case {
    int y, m, d;
  };
  const Case cases[] = {{2016, 12, 31}, {2015, 6, 30}, {2016, 6, 30}, {2029, 4, 13}, {1998, 12, 31}, {2005, 12, 30}};
  for (const Case& c : cases) {
    double d1 = 0.0, d2 = 0.0;
    const bool erfa_ok = eraDtf2d("UTC", c.y, c.m, c.d, 23, 59, 60.2, &d1, &d2) == 0;
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT23:59:60.2", c.y, c.m, c.d);
    double mjd = 0.0;
    std::string error;
    EXPECT_EQ(parse_iso_time(text, TimeScale::UTC, mjd, error), erfa_ok) << text << " " << error;
  }
}

}  // namespace
}  // namespace apophis
