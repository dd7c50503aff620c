#include "time/utc.h"

#include <cmath>

#include "common/common.h"
#include "time/time_scales.h"

namespace apophis {

// TAI - UTC from 0h UTC of each date on.  1972 January 1 starts UTC with
// whole SI seconds; every later row is one leap second (all positive so far).
const std::array<LeapSecondRow, LEAP_SECOND_ROWS> LEAP_SECOND_TABLE = {{
    {41317, 10.0},  // 1972 January 1
    {41499, 11.0},  // 1972 July 1
    {41683, 12.0},  // 1973 January 1
    {42048, 13.0},  // 1974 January 1
    {42413, 14.0},  // 1975 January 1
    {42778, 15.0},  // 1976 January 1
    {43144, 16.0},  // 1977 January 1
    {43509, 17.0},  // 1978 January 1
    {43874, 18.0},  // 1979 January 1
    {44239, 19.0},  // 1980 January 1
    {44786, 20.0},  // 1981 July 1
    {45151, 21.0},  // 1982 July 1
    {45516, 22.0},  // 1983 July 1
    {46247, 23.0},  // 1985 July 1
    {47161, 24.0},  // 1988 January 1
    {47892, 25.0},  // 1990 January 1
    {48257, 26.0},  // 1991 January 1
    {48804, 27.0},  // 1992 July 1
    {49169, 28.0},  // 1993 July 1
    {49534, 29.0},  // 1994 July 1
    {50083, 30.0},  // 1996 January 1
    {50630, 31.0},  // 1997 July 1
    {51179, 32.0},  // 1999 January 1
    {53736, 33.0},  // 2006 January 1
    {54832, 34.0},  // 2009 January 1
    {56109, 35.0},  // 2012 July 1
    {57204, 36.0},  // 2015 July 1
    {57754, 37.0},  // 2017 January 1
}};

namespace {

constexpr double INV_DAY = 1.0 / SECONDS_PER_DAY;

// Index of the last row that has begun by 0h of `mjd_day`, or -1 before 1972.
int row_for_day(double mjd_day) {
  for (int k = LEAP_SECOND_ROWS - 1; k >= 0; --k) {
    if (mjd_day >= LEAP_SECOND_TABLE[k].mjd) return k;
  }
  return -1;
}

// The jump at the end of the day `mjd_day` that lies in row k: the next
// row's step if it begins the following day, else 0.
double leap_at_end_of_day(int k, double mjd_day) {
  if (k + 1 < LEAP_SECOND_ROWS && LEAP_SECOND_TABLE[k + 1].mjd == mjd_day + 1.0) {
    return LEAP_SECOND_TABLE[k + 1].tai_minus_utc - LEAP_SECOND_TABLE[k].tai_minus_utc;
  }
  return 0.0;
}

}  // namespace

bool tai_minus_utc(double mjd_day, double& seconds) {
  const int k = row_for_day(std::floor(mjd_day));
  if (k < 0) return false;
  seconds = LEAP_SECOND_TABLE[k].tai_minus_utc;
  return true;
}

bool utc_day_seconds(double mjd_day, double& seconds) {
  const double day = std::floor(mjd_day);
  const int k = row_for_day(day);
  if (k < 0) return false;
  seconds = SECONDS_PER_DAY + leap_at_end_of_day(k, day);
  return true;
}

bool utc_to_tai(double t_utc, double& t_tai) {
  if (!(t_utc >= FIRST_UTC_MJD)) return false;  // also refuses NaN
  const double day = std::floor(t_utc);
  const int k = row_for_day(day);
  const double fraction = t_utc - day;  // exact
  // On a day that ends in a leap second the fraction spans 86401 s: the
  // part of the extra second already elapsed is fraction x leap.
  const double offset_s = LEAP_SECOND_TABLE[k].tai_minus_utc + fraction * leap_at_end_of_day(k, day);
  t_tai = t_utc + offset_s * INV_DAY;
  return true;
}

bool tai_to_utc(double t_tai, double& t_utc) {
  // Row k holds from TAI = mjd_k + dat_k on; the last UTC day of the row
  // (if a leap second ends it) is stretched over 86400 + leap SI seconds.
  int k = LEAP_SECOND_ROWS - 1;
  while (k >= 0 && !(t_tai >= LEAP_SECOND_TABLE[k].mjd + LEAP_SECOND_TABLE[k].tai_minus_utc * INV_DAY)) {
    --k;
  }
  if (k < 0) return false;  // before 1972, or NaN
  const double dat = LEAP_SECOND_TABLE[k].tai_minus_utc;
  if (k + 1 < LEAP_SECOND_ROWS) {
    const double last_day = LEAP_SECOND_TABLE[k + 1].mjd - 1.0;
    const double last_day_start_tai = last_day + dat * INV_DAY;
    if (t_tai >= last_day_start_tai) {
      const double leap = LEAP_SECOND_TABLE[k + 1].tai_minus_utc - dat;
      const double fraction = (t_tai - last_day_start_tai) * (SECONDS_PER_DAY / (SECONDS_PER_DAY + leap));
      t_utc = last_day + fraction;
      return true;
    }
  }
  t_utc = t_tai - dat * INV_DAY;
  return true;
}

double tai_to_tt(double t_tai) { return t_tai + TT_MINUS_TAI_S * INV_DAY; }

double tt_to_tai(double t_tt) { return t_tt - TT_MINUS_TAI_S * INV_DAY; }

double tdb_to_tt(double t_tdb) {
  // Each pass is a function of the last pass's TT alone: one that leaves it
  // unchanged would leave it so in every pass after it.
  double t_tt = t_tdb;
  for (int pass = 0; pass < 3; ++pass) {
    double t = 0.0;
    tt_to_tdb(t_tt, t);
    const double next = t_tdb - (t - t_tt);
    if (next == t_tt) break;
    t_tt = next;
  }
  return t_tt;
}

namespace {

// Every conversion passes through TT.
bool to_tt(double t, TimeScale from, double& t_tt) {
  double t_tai = 0.0;
  switch (from) {
    case TimeScale::UTC:
      if (!utc_to_tai(t, t_tai)) return false;
      t_tt = tai_to_tt(t_tai);
      return true;
    case TimeScale::TAI:
      t_tt = tai_to_tt(t);
      return true;
    case TimeScale::TT:
      t_tt = t;
      return true;
    case TimeScale::TDB:
      t_tt = tdb_to_tt(t);
      return true;
  }
  return false;
}

bool from_tt(double t_tt, TimeScale to, double& out) {
  switch (to) {
    case TimeScale::UTC:
      return tai_to_utc(tt_to_tai(t_tt), out);
    case TimeScale::TAI:
      out = tt_to_tai(t_tt);
      return true;
    case TimeScale::TT:
      out = t_tt;
      return true;
    case TimeScale::TDB:
      tt_to_tdb(t_tt, out);
      return true;
  }
  return false;
}

}  // namespace

bool convert_time(double t, TimeScale from, TimeScale to, double& out) {
  if (from == to) {
    out = t;
    return true;
  }
  double t_tt = 0.0;
  double result = 0.0;
  if (!to_tt(t, from, t_tt) || !from_tt(t_tt, to, result)) return false;
  out = result;
  return true;
}

const char* time_scale_name(TimeScale scale) {
  switch (scale) {
    case TimeScale::UTC:
      return "utc";
    case TimeScale::TAI:
      return "tai";
    case TimeScale::TT:
      return "tt";
    case TimeScale::TDB:
      return "tdb";
  }
  return "?";
}

}  // namespace apophis
