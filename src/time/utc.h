// The complete UTC of the modern path: the leap-second table from 1972 on and
// the conversions UTC <-> TAI <-> TT <-> TDB.  (The seed's run keeps its own
// table in time_scales.h, which ends in 2006 on purpose.)
//
// Times are Modified Julian Dates held in one double: near 2029 its unit in
// the last place is 7e-12 day (0.6 us), far below the 1 ms the outputs show.
//
// UTC days that end in a leap second are 86401 SI seconds long.  A UTC MJD
// counts that day's fraction over all of them, as ERFA's quasi-JD does:
// 23:59:60.5 of 2016 December 31 is MJD 57753 + 86400.5/86401.  The mapping
// is continuous and increasing, so every UTC instant from 1972 on has one MJD.
//
// Before 1972 January 1 (MJD 41317) UTC ran on rubber seconds with
// fractional steps; this system does not model it and refuses such times:
// the UTC functions return false there.  After the last leap second of the
// table (2017 January 1, TAI - UTC = 37 s) none has been announced, and the
// last offset holds for ever.
//
// TT = TAI + 32.184 s exactly; TDB - TT by the one-term formula of
// time_scales.h (tt_to_tdb, about 1.7 ms at most) and its inverse.
#pragma once

#include <array>

namespace apophis {

enum class TimeScale { UTC, TAI, TT, TDB };

struct LeapSecondRow {
  int mjd;               // 0h UTC of the day from which the offset holds
  double tai_minus_utc;  // seconds
};
constexpr int LEAP_SECOND_ROWS = 28;  // 1972 January 1 and the 27 leap seconds after it
extern const std::array<LeapSecondRow, LEAP_SECOND_ROWS> LEAP_SECOND_TABLE;

constexpr double FIRST_UTC_MJD = 41317.0;  // 1972 January 1: earlier UTC is refused
constexpr double TT_MINUS_TAI_S = 32.184;

// TAI - UTC in seconds at 0h UTC of the day `mjd_day` (a whole MJD); false
// before 1972.
bool tai_minus_utc(double mjd_day, double& seconds);

// Length of the UTC day that begins at 0h of `mjd_day`, in SI seconds: 86401
// on the last day before a leap second, otherwise 86400.  False before 1972.
bool utc_day_seconds(double mjd_day, double& seconds);

// UTC MJD <-> TAI MJD.  False (output untouched) before 1972.
bool utc_to_tai(double t_utc, double& t_tai);
bool tai_to_utc(double t_tai, double& t_utc);

// TAI <-> TT (always succeed).
double tai_to_tt(double t_tai);
double tt_to_tai(double t_tt);

// TDB -> TT, the inverse of tt_to_tdb (time_scales.h) by fixed-point
// iteration: three passes, converged to rounding since d(TDB-TT)/dt is
// below 4e-10.
double tdb_to_tt(double t_tdb);

// Any scale to any other; false when UTC is involved and the time is before
// 1972 (on either side of the conversion).
bool convert_time(double t, TimeScale from, TimeScale to, double& out);

// "utc", "tai", "tt", "tdb".
const char* time_scale_name(TimeScale scale);

}  // namespace apophis
