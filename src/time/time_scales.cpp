#include "time/time_scales.h"

#include <cmath>

#include "common/cr_math.h"
#include "common/common.h"

namespace apophis {

// TT-UTC = TAI-UTC + 32.184 s, from 0h UTC of each date on.  The last row is
// the leap second of 2006 January 1; later ones are not known here.
const std::array<LeapRow, 15> TT_UTC_TABLE = {{
    {44239.0, 51.184},  // 1980 January 1
    {44786.0, 52.184},  // 1981 July 1
    {45151.0, 53.184},  // 1982 July 1
    {45516.0, 54.184},  // 1983 July 1
    {46247.0, 55.184},  // 1985 July 1
    {47161.0, 56.184},  // 1988 January 1
    {47892.0, 57.184},  // 1990 January 1
    {48257.0, 58.184},  // 1991 January 1
    {48804.0, 59.184},  // 1992 July 1
    {49169.0, 60.184},  // 1993 July 1
    {49534.0, 61.184},  // 1994 July 1
    {50083.0, 62.184},  // 1996 January 1
    {50630.0, 63.184},  // 1997 July 1
    {51179.0, 64.184},  // 1999 January 1
    {53736.0, 65.184},  // 2006 January 1
}};

namespace {

constexpr double INV_SECONDS_PER_DAY = 1.0 / SECONDS_PER_DAY;
constexpr double INV_JULIAN_CENTURY = 1.0 / 36525.0;

}  // namespace

void utc_to_tt(double t_utc, double& t_tt, double& offset_days) {
  // The offset of the latest row that has begun.  The rows are in time
  // order, so this is the offset of the one half-open interval that holds
  // t_utc (or of the last row from its date on, or 0 before the first row).
  // Scanning from the newest row makes every time after the last leap
  // second, as all of the run's are, cost one comparison; this runs on
  // every force evaluation.
  double offset_s = 0.0;
  for (std::size_t k = TT_UTC_TABLE.size(); k-- > 0;) {
    if (t_utc >= TT_UTC_TABLE[k].mjd) {
      offset_s = TT_UTC_TABLE[k].tt_minus_utc;
      break;
    }
  }
  offset_days = offset_s * INV_SECONDS_PER_DAY;
  t_tt = t_utc + offset_days;
}

void tt_to_tdb(double t_tt, double& t_tdb) {
  // Annual term only: the Earth's mean anomaly, corrected to first order in
  // the eccentricity, drives the 1.658 ms relativistic clock oscillation.
  const double t = (t_tt - J2000_MJD) * INV_JULIAN_CENTURY;
  const double g = (35999.05 * t + 357.528) * DEG_TO_RAD;
  t_tdb = t_tt + 0.001658 * cr::sin(g + 0.0167 * cr::sin(g)) * INV_SECONDS_PER_DAY;
}

}  // namespace apophis
