// ISO 8601 and Julian Date text: the carries of rounding, leap-second days,
// the refused texts and their messages, and the TDB inverse.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "time/time_scales.h"
#include "time/time_text.h"
#include "time/utc.h"

namespace apophis {
namespace {

// One instant as a calendar date plus seconds elapsed since its 0h, with the text expected at
// `decimals` places. On a day with a leap second seconds_of_day may pass 86400: 86400.5 on 2016
// December 31 is 23:59:60.5.
struct FormatCase {
  int year, month, day;
  double seconds_of_day;
  TimeScale scale;
  int decimals;
  const char* text;
};

// Length in seconds of the given day in the given scale: 86400 unless the scale is UTC, where
// utc_day_seconds supplies it (86401 for 2016 December 31). EXPECT is used because ASSERT's bare
// return does not compile in a function that returns a value.
double day_length(int year, int month, int day, TimeScale scale) {
  double len = 86400.0;
  if (scale == TimeScale::UTC) {
    EXPECT_TRUE(utc_day_seconds(mjd_from_calendar_date(year, month, day), len));
  }
  return len;
}

TEST(FormatIsoTime, RoundsAndCarries) {
  // The same count, 86399.996 s on 2016 December 31, rounds to 86400.00 in both scales: in UTC
  // that is still inside the day, 23:59:60.00, while in TT it is already the next midnight.
  const FormatCase cases[] = {
      {2029, 4, 13, 78278.754, TimeScale::UTC, 2, "2029-04-13T21:44:38.75"},
      {2029, 4, 13, 78278.754, TimeScale::UTC, 0, "2029-04-13T21:44:39"},
      {2029, 4, 13, 45299.996, TimeScale::UTC, 2, "2029-04-13T12:35:00.00"},    // into the next minute
      {2029, 4, 13, 46799.9996, TimeScale::UTC, 3, "2029-04-13T13:00:00.000"},  // and hour
      {2029, 12, 31, 86399.996, TimeScale::UTC, 2, "2030-01-01T00:00:00.00"},   // and day and year
      {2028, 2, 28, 86399.9996, TimeScale::TT, 3, "2028-02-29T00:00:00.000"},   // a leap day
      {2016, 12, 31, 86399.996, TimeScale::UTC, 2, "2016-12-31T23:59:60.00"},   // into the leap second
      {2016, 12, 31, 86400.5, TimeScale::UTC, 1, "2016-12-31T23:59:60.5"},
      {2016, 12, 31, 86400.996, TimeScale::UTC, 2, "2017-01-01T00:00:00.00"},   // out of it
      {2016, 12, 31, 86399.996, TimeScale::TT, 2, "2017-01-01T00:00:00.00"},    // TT has no leap second
      {1972, 6, 30, 86400.0, TimeScale::UTC, 0, "1972-06-30T23:59:60"},
      {1972, 1, 1, 0.0, TimeScale::UTC, 3, "1972-01-01T00:00:00.000"},
  };
  for (const FormatCase& c : cases) {
    // The fraction is of the day's own length, so a leap second stays inside its date: 86400.5 /
    // 86401 is below 1, whereas 86400.5 / 86400 would spill into January 1.
    const double mjd = mjd_from_calendar_date(c.year, c.month, c.day) +
                       c.seconds_of_day / day_length(c.year, c.month, c.day, c.scale);
    std::string out;
    ASSERT_TRUE(format_iso_time(mjd, c.scale, c.decimals, out)) << c.text;
    EXPECT_EQ(out, c.text);
  }
}

TEST(FormatIsoTime, RefusesWhatItCannotWrite) {
  // A refused call must leave the output alone; one check after all five refusals covers them
  // together.
  std::string out = "unchanged";
  EXPECT_FALSE(format_iso_time(41316.9, TimeScale::UTC, 2, out));  // 1971 UTC
  EXPECT_FALSE(format_iso_time(NAN, TimeScale::TT, 2, out));
  EXPECT_FALSE(format_iso_time(INFINITY, TimeScale::TDB, 2, out));
  EXPECT_FALSE(format_iso_time(3.0e6, TimeScale::TT, 2, out));      // year 10072
  EXPECT_FALSE(format_iso_time(51544.0, TimeScale::TT, 10, out));   // too many decimals
  EXPECT_EQ(out, "unchanged");
  EXPECT_TRUE(format_iso_time(41316.9, TimeScale::TT, 0, out));     // other scales have no 1972 limit
  EXPECT_EQ(out, "1971-12-31T21:36:00");
}

// The expected MJD is in the same scale as the text: parsing changes the notation, not the time
// scale.
struct ParseCase {
  const char* text;
  TimeScale scale;
  double mjd;
};

// A UTC clock time is divided by the length of its day, hence the divisor 86401 on 2016 December
// 31. A Julian Date becomes an MJD by subtracting 2400000.5, so 2451545 gives 51544.5.
TEST(ParseTime, AcceptedForms) {
  const ParseCase cases[] = {
      {"2029-04-13", TimeScale::UTC, 62239.0},
      {"2029-04-13T18:00", TimeScale::UTC, 62239.75},
      {"2029-04-13 18:00", TimeScale::UTC, 62239.75},
      {"2029-04-13T18:00:30.5", TimeScale::UTC, 62239.75 + 30.5 / 86400.0},
      {"2029-04-13T18:00:30.500000", TimeScale::TT, 62239.75 + 30.5 / 86400.0},
      {"2016-12-31T23:59:60", TimeScale::UTC, 57753.0 + 86400.0 / 86401.0},
      {"2016-12-31T12:00", TimeScale::UTC, 57753.0 + 43200.0 / 86401.0},  // the long day's noon
      {"1960-01-01", TimeScale::TT, 36934.0},
      {"JD2462240.5", TimeScale::UTC, 62240.0},
      {"2462240.5", TimeScale::TDB, 62240.0},
      {"2451545", TimeScale::TT, 51544.5},
      {"JD2459215.500011574", TimeScale::TDB, 59215.0 + 0.000011574},
  };
  for (const ParseCase& c : cases) {
    double mjd = 0.0;
    std::string error;
    ASSERT_TRUE(parse_time(c.text, c.scale, mjd, error)) << c.text << ": " << error;
    // Doubles near 2.46 million are 4.7e-10 day apart, so a Julian Date read into a single double
    // is too coarse for this bound: the last case would come out 1.5e-11 day off. Near these later
    // MJDs the spacing is 7.3e-12.
    EXPECT_NEAR(mjd, c.mjd, 1e-11) << c.text;
  }
}

// A text to refuse, in a given scale because some refusals depend on it: 23:59:60 on 2016 December
// 31 is refused in TT but accepted in UTC.
struct BadCase {
  const char* text;
  TimeScale scale;
  const char* message;  // a part of the error
};

TEST(ParseTime, RefusedTextsSayWhy) {
  const BadCase cases[] = {
      {"", TimeScale::UTC, "expected an ISO date"},
      {"tomorrow", TimeScale::UTC, "expected an ISO date"},
      {"2029-4-13", TimeScale::UTC, "expected a date as YYYY-MM-DD"},
      {"2029-04-13T18", TimeScale::UTC, "expected a date as YYYY-MM-DD"},
      {"2029-04-13T18:00:3", TimeScale::UTC, "expected a date as YYYY-MM-DD"},
      {"2029-04-13T18:00:30.", TimeScale::UTC, "expected a date as YYYY-MM-DD"},
      {"2029-04-13T18:00Z", TimeScale::UTC, "expected a date as YYYY-MM-DD"},
      {"2029-04-13x", TimeScale::UTC, "expected a date as YYYY-MM-DD"},
      {"2029-13-01", TimeScale::UTC, "no such date"},
      {"2029-02-29", TimeScale::UTC, "no such date"},
      {"2029-04-00", TimeScale::UTC, "no such date"},
      {"2029-04-13T24:00", TimeScale::UTC, "hours run from 00 to 23"},
      {"2029-04-13T18:60", TimeScale::UTC, "minutes from 00 to 59"},
      {"2029-04-13T18:00:60", TimeScale::UTC, "below 60"},
      {"2029-04-13T23:59:60", TimeScale::UTC, "no leap second ends this UTC day"},
      {"2016-12-31T23:59:60", TimeScale::TT, "below 60"},
      {"2016-12-31T23:59:61", TimeScale::UTC, "below 61"},
      {"1971-12-31T23:59:59", TimeScale::UTC, "UTC before 1972 is not supported"},
      {"JD2440000.5", TimeScale::UTC, "UTC before 1972 is not supported"},
      {"JD", TimeScale::TT, "or a Julian Date"},
      {"-2462240.5", TimeScale::TT, "or a Julian Date"},
      {"2462240.5.5", TimeScale::TT, "or a Julian Date"},
      {"2.4622405e6", TimeScale::TT, "or a Julian Date"},
      {"JD 2462240.5", TimeScale::TT, "or a Julian Date"},
  };
  for (const BadCase& c : cases) {
    // -1.0 marks the result as unwritten; a refusal must not change it.
    double mjd = -1.0;
    std::string error;
    EXPECT_FALSE(parse_time(c.text, c.scale, mjd, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
    // The message must also quote the refused text in full, so the user sees which argument was
    // wrong.
    EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
    EXPECT_EQ(mjd, -1.0) << c.text;
  }
}

// TDB and TT differ by up to about 1.7 ms, or 1.9e-8 day, so an inverse that merely returned its
// argument would miss this bound a thousandfold.
TEST(TimeScales, TdbToTtInvertsTtToTdb) {
  for (double t = 41317.0; t < 80000.0; t += 13.37) {
    double tdb = 0.0;
    tt_to_tdb(t, tdb);
    EXPECT_NEAR(tdb_to_tt(tdb), t, 1.5e-11) << t;  // two units in the last place
  }
}

TEST(TimeScales, ConvertTimeRoundTripsAndRefusesEarlyUtc) {
  // The first supported UTC instant, the middle of the 2016 leap second, and an ordinary time in
  // 2029. The second shows whether the way back from a uniform scale finds the 86401 s day again.
  for (double utc : {41317.0, 57753.0 + 86400.5 / 86401.0, 62239.906004}) {
    for (TimeScale via : {TimeScale::TAI, TimeScale::TT, TimeScale::TDB}) {
      double t = 0.0, back = 0.0;
      ASSERT_TRUE(convert_time(utc, TimeScale::UTC, via, t));
      ASSERT_TRUE(convert_time(t, via, TimeScale::UTC, back));
      EXPECT_NEAR(back, utc, 2e-11) << utc << " via " << time_scale_name(via);
    }
  }
  // 2029 April 13: TT - UTC = 69.184 s with the complete table (the seed's
  // stops at 65.184 s).
  double tt = 0.0;
  ASSERT_TRUE(convert_time(62239.0, TimeScale::UTC, TimeScale::TT, tt));
  // 69.184 s is 37 s of TAI - UTC plus the fixed 32.184 s of TT - TAI. The bound leaves room for
  // the MJD's spacing, 0.63 us here.
  EXPECT_NEAR((tt - 62239.0) * 86400.0, 69.184, 1e-6);
  double out = 7.0;
  EXPECT_FALSE(convert_time(41316.99, TimeScale::UTC, TimeScale::TDB, out));
  // The limit applies to the resulting UTC too: TT is some 42 s ahead at that date, so 0h TT on
  // 1972 January 1 still falls in 1971 UTC.
  EXPECT_FALSE(convert_time(41317.0, TimeScale::TT, TimeScale::UTC, out));  // UTC 1971 December 31
  EXPECT_FALSE(convert_time(NAN, TimeScale::UTC, TimeScale::TT, out));
  EXPECT_EQ(out, 7.0);
}

}  // namespace
}  // namespace apophis
