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

}  // namespace apophis
