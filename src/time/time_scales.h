// UTC -> TT by the leap-second table, TT -> TDB by the one-term periodic
// formula.  All times are MJDs.
#pragma once

#include <array>

namespace apophis {

struct LeapRow {
  double mjd;         // MJD (0h UTC) from which the offset holds
  double tt_minus_utc;  // seconds
};
extern const std::array<LeapRow, 15> TT_UTC_TABLE;

// Writes the TT time and the TT-UTC offset (days) that was added.
void utc_to_tt(double t_utc, double& t_tt, double& offset_days);
void tt_to_tdb(double t_tt, double& t_tdb);

namespace time_detail {
// sin(x) in plain double arithmetic, for |x| <= ROUGH_SIN_LIMIT: within
// ROUGH_SIN_ERROR of the exact sine (some five times the analysed worst
// case); false, with s untouched, beyond that or for NaN.  tt_to_tdb uses it
// to decide its rounding without the correctly rounded sines.
constexpr double ROUGH_SIN_LIMIT = 4096.0;
constexpr double ROUGH_SIN_ERROR = 1e-15;
bool rough_sin(double x, double& s);
// TDB from TT by the formula itself, with correctly rounded sines: what
// tt_to_tdb gives, bit for bit.
double tdb_by_formula(double t_tt);
}  // namespace time_detail

}  // namespace apophis
