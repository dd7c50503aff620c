// The leap-second table, TDB-TT and the calendar against ERFA.
#include <erfa.h>

#include <cmath>

#include <gtest/gtest.h>

#include "time/calendar.h"
#include "time/time_scales.h"

namespace apophis {
namespace {

constexpr double MJD_ZERO_JD = 2400000.5;
constexpr double TT_MINUS_TAI = 32.184;  // seconds

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  double fraction = 0.0;
};

Date erfa_date(double mjd) {
  Date d;
  EXPECT_EQ(eraJd2cal(MJD_ZERO_JD, mjd, &d.year, &d.month, &d.day, &d.fraction), 0);
  return d;
}

double erfa_mjd(int year, int month, int day) {
  double djm0 = 0.0;
  double djm = 0.0;
  EXPECT_EQ(eraCal2jd(year, month, day, &djm0, &djm), 0);
  return djm;
}

// TT-UTC in seconds for a UTC date and fraction of day.
double erfa_tt_minus_utc(const Date& d, double fraction) {
  double tai_minus_utc = 0.0;
  EXPECT_EQ(eraDat(d.year, d.month, d.day, fraction, &tai_minus_utc), 0);
  return tai_minus_utc + TT_MINUS_TAI;
}

double our_tt_minus_utc(double t_utc) {
  double t_tt = 0.0;
  double offset_days = 0.0;
  utc_to_tt(t_utc, t_tt, offset_days);
  return offset_days * 86400.0;
}

// ---------------------------------------------------------------- UTC to TT

// The table's first row is 1980 January 1 and no leap second came between
// 2006 January 1 and 2009 January 1 (MJD 54832), so up to then the table and
// ERFA must agree at every instant.  From 2009 ERFA knows leap seconds that
// the table does not.
constexpr double FIRST_ROW_MJD = 44239.0;
constexpr double FIRST_UNKNOWN_LEAP_MJD = 54832.0;

TEST(UtcToTtVsErfa, EveryDayFrom1980To2008) {
  constexpr double fractions[] = {0.0, 0.3, 0.75, 0.999999};
  for (double mjd = FIRST_ROW_MJD; mjd < FIRST_UNKNOWN_LEAP_MJD; mjd += 1.0) {
    const Date d = erfa_date(mjd);
    for (double f : fractions) {
      ASSERT_NEAR(our_tt_minus_utc(mjd + f), erfa_tt_minus_utc(d, f), 1e-9)
          << d.year << "-" << d.month << "-" << d.day << " + " << f;
    }
  }
}

TEST(UtcToTtVsErfa, RowsAreTheLeapSecondsAndStepAtMidnight) {
  for (std::size_t k = 0; k < TT_UTC_TABLE.size(); ++k) {
    const double mjd = TT_UTC_TABLE[k].mjd;
    const Date d = erfa_date(mjd);
    EXPECT_EQ(d.day, 1) << "row " << k + 1;
    EXPECT_TRUE(d.month == 1 || d.month == 7) << "row " << k + 1;
    EXPECT_NEAR(TT_UTC_TABLE[k].tt_minus_utc, erfa_tt_minus_utc(d, 0.0), 1e-12);
    EXPECT_NEAR(our_tt_minus_utc(mjd), erfa_tt_minus_utc(d, 0.0), 1e-9) << "row " << k + 1;
    if (k > 0) {
      // The last representable instant of the day before.
      const double just_before = std::nextafter(mjd, 0.0);
      const Date prev = erfa_date(mjd - 1.0);
      EXPECT_NEAR(our_tt_minus_utc(just_before),
                  erfa_tt_minus_utc(prev, just_before - (mjd - 1.0)), 1e-9)
          << "row " << k + 1;
    }
  }
}

// -------------------------------------------------------------- TT to TDB

TEST(TtToTdbVsErfa, OneTermFormulaAgainstTheFullSeries1900To2100) {
  // Geocentric observer: the topocentric terms vanish with u = v = 0.  The
  // largest omitted terms (the second harmonic, Jupiter's and the Moon's
  // terms, and the annual term's secular growth) add up to 39.05 us at
  // worst over these two centuries, measured on a 0.1-day grid, near 1902.
  // The tolerance leaves 6 us of margin for the coarser grid here.
  constexpr double tolerance_s = 45e-6;
  double worst = 0.0;
  for (double t = 15020.0; t < 88069.0; t += 0.75) {
    double t_tdb = 0.0;
    tt_to_tdb(t, t_tdb);
    const double full = eraDtdb(MJD_ZERO_JD, t, t - std::floor(t), 0.0, 0.0, 0.0);
    const double diff = std::fabs((t_tdb - t) * 86400.0 - full);
    worst = std::fmax(worst, diff);
    ASSERT_LT(diff, tolerance_s) << "t_tt " << t;
  }
  // The one-term formula is not perfect: ERFA's other terms must show.
  EXPECT_GT(worst, 20e-6);
}

// --------------------------------------------------------------- calendar

constexpr double FIRST_VALID_MJD = 15079.0;  // 1900 March 1
constexpr double LAST_VALID_MJD = 88127.0;   // 2100 February 28

// A clock time for each day: whole seconds plus a quarter, so that ERFA's
// rounding to 1e-6 s and the 59.999 s carry never come into play.
double clock_fraction(double mjd) {
  const double s = std::fmod(mjd * 7919.0, 86400.0) + 0.25;
  return s / 86400.0;
}

TEST(MjdToCalendarVsErfa, EveryDayOfTheValidRange) {
  for (double mjd = FIRST_VALID_MJD; mjd <= LAST_VALID_MJD; mjd += 1.0) {
    for (double f : {1e-7, clock_fraction(mjd)}) {
      const double t = mjd + f;
      const Date e = erfa_date(t);
      char sign = 0;
      int hmsf[4] = {};
      eraD2tf(6, e.fraction, &sign, hmsf);
      int day = 0, month = 0, year = 0, hour = -1, minute = -1;
      double seconds = -1.0;
      mjd_to_calendar(t, day, month, year, hour, minute, seconds);
      ASSERT_EQ(year, e.year) << "mjd " << t;
      ASSERT_EQ(month, e.month) << "mjd " << t;
      ASSERT_EQ(day, e.day) << "mjd " << t;
      ASSERT_EQ(hour, hmsf[0]) << "mjd " << t;
      ASSERT_EQ(minute, hmsf[1]) << "mjd " << t;
      ASSERT_NEAR(seconds, hmsf[2] + hmsf[3] * 1e-6, 1e-5) << "mjd " << t;
    }
  }
}

TEST(MjdToCalendarVsErfa, TreatsTheYear2100AsALeapYear) {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0;
  double seconds = 0.0;
  mjd_to_calendar(LAST_VALID_MJD + 1.0, day, month, year, hour, minute, seconds);
  EXPECT_EQ(day, 29);
  EXPECT_EQ(month, 2);
  EXPECT_EQ(year, 2100);
  // From then on one day behind, for the next ten years.
  for (double mjd = LAST_VALID_MJD + 2.0; mjd < LAST_VALID_MJD + 3653.0; mjd += 1.0) {
    const Date e = erfa_date(mjd - 1.0 + 1e-7);
    mjd_to_calendar(mjd + 1e-7, day, month, year, hour, minute, seconds);
    ASSERT_EQ(year, e.year) << "mjd " << mjd;
    ASSERT_EQ(month, e.month) << "mjd " << mjd;
    ASSERT_EQ(day, e.day) << "mjd " << mjd;
  }
}

TEST(CalendarToMjdVsErfa, EveryDayFrom1900To2103) {
  // Correct from 1900 January 1 (Y = -1 in January and February 1900, whose
  // truncated quarter is 0) to 2100 February 28, then one day ahead.
  for (int year = 1900; year <= 2103; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        double djm0 = 0.0;
        double djm = 0.0;
        if (eraCal2jd(year, month, day, &djm0, &djm) != 0) continue;  // no such day
        const double ahead = djm > LAST_VALID_MJD ? 1.0 : 0.0;
        ASSERT_EQ(calendar_to_mjd(day, month, year, 0, 0, 0.0), djm + ahead)
            << year << "-" << month << "-" << day;
      }
    }
  }
}

TEST(CalendarToMjdVsErfa, ClockTime) {
  struct Case {
    int hour;
    int minute;
    double seconds;
  };
  constexpr Case cases[] = {
      {0, 0, 0.0}, {12, 0, 0.0}, {6, 30, 15.5}, {18, 45, 0.125}, {23, 59, 59.999},
  };
  const double midnight = erfa_mjd(2029, 4, 13);
  for (const auto& c : cases) {
    double fraction = 0.0;
    ASSERT_EQ(eraTf2d('+', c.hour, c.minute, c.seconds, &fraction), 0);
    EXPECT_NEAR(calendar_to_mjd(13, 4, 2029, c.hour, c.minute, c.seconds), midnight + fraction,
                2e-11)  // a few units in the last place of the MJD
        << c.hour << ":" << c.minute << ":" << c.seconds;
  }
}

TEST(CalendarToMjdVsErfa, TwoDigitYearsAndUncheckedMonths) {
  struct Case {
    int day, month, year;          // as passed
    int e_year, e_month, e_day;    // the date meant
  };
  constexpr Case cases[] = {
      {1, 1, 0, 2000, 1, 1},    {1, 1, 8, 2008, 1, 1},    {29, 2, 8, 2008, 2, 29},
      {1, 1, 84, 2084, 1, 1},   {1, 1, 85, 1985, 1, 1},   {31, 12, 99, 1999, 12, 31},
      {1, 13, 2000, 2001, 1, 1}, {1, 0, 2000, 1999, 12, 1}, {1, 14, 2007, 2008, 2, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calendar_to_mjd(c.day, c.month, c.year, 0, 0, 0.0),
              erfa_mjd(c.e_year, c.e_month, c.e_day))
        << c.day << "/" << c.month << "/" << c.year;
  }
}

}  // namespace
}  // namespace apophis
