#include "time/time_scales.h"

#include <cmath>

#include "common/avx_clones.h"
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

namespace {

// The Earth's mean anomaly (radians) and the annual term's two constants.
double mean_anomaly(double t_tt) {
  const double t = (t_tt - J2000_MJD) * INV_JULIAN_CENTURY;
  return (35999.05 * t + 357.528) * DEG_TO_RAD;
}
constexpr double ECCENTRICITY_TERM = 0.0167;
constexpr double AMPLITUDE_S = 0.001658;

// The two roundings that follow each sine in the formula.
double argument_of(double g, double sin_g) { return g + ECCENTRICITY_TERM * sin_g; }
double tdb_of(double t_tt, double sin_arg) {
  return t_tt + AMPLITUDE_S * sin_arg * INV_SECONDS_PER_DAY;
}

}  // namespace

namespace time_detail {

APOPHIS_AVX_CLONES bool rough_sin(double x, double& s) {
  if (!(std::fabs(x) <= ROUGH_SIN_LIMIT)) return false;
  // x = k pi/2 + r, |r| <= pi/4 (a hair more).  P1 and P2 hold 33 bits of
  // pi/2 each, so k P1 and k P2 are exact for |k| < 2^20, x - k P1 is exact
  // (Sterbenz), and only the second subtraction rounds (2^-54 |r|); pi/2 -
  // P1 - P2 is 2.0e-21, k times that below 1e-17.
  constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
  constexpr double P1 = 0x1.921fb544p+0;
  constexpr double P2 = 0x1.0b4611a6p-34;
  constexpr double SHIFTER = 0x1.8p52;  // adding it rounds to an integer
  const double k = (x * TWO_OVER_PI + SHIFTER) - SHIFTER;
  const double r = (x - k * P1) - k * P2;
  const double z = r * r;
  // Taylor series to r^15 and r^16: truncation below 5e-17 and 2e-18 at
  // |r| = 0.786; Horner's roundings add a few 1e-17, the last addition at
  // most 5.6e-17.  Analysed worst case about 2e-16 in all.
  const auto quadrant = static_cast<long>(k) & 3;
  double v = 0.0;
  if ((quadrant & 1) == 0) {
    const double p =
        -0x1.5555555555555p-3 +
        z * (0x1.1111111111111p-7 +
             z * (-0x1.a01a01a01a01ap-13 +
                  z * (0x1.71de3a556c734p-19 +
                       z * (-0x1.ae64567f544e4p-26 +
                            z * (0x1.6124613a86d09p-33 + z * -0x1.ae7f3e733b81fp-41)))));
    v = r + (r * z) * p;
  } else {
    const double p =
        0x1.5555555555555p-5 +
        z * (-0x1.6c16c16c16c17p-10 +
             z * (0x1.a01a01a01a01ap-16 +
                  z * (-0x1.27e4fb7789f5cp-22 +
                       z * (0x1.1eed8eff8d898p-29 +
                            z * (-0x1.93974a8c07c9dp-37 + z * 0x1.ae7f3e733b81fp-45)))));
    v = 1.0 + z * (-0.5 + z * p);
  }
  s = quadrant >= 2 ? -v : v;
  return true;
}

double tdb_by_formula(double t_tt) {
  const double g = mean_anomaly(t_tt);
  return tdb_of(t_tt, cr::sin(argument_of(g, cr::sin(g))));
}

}  // namespace time_detail

APOPHIS_AVX_CLONES void tt_to_tdb(double t_tt, double& t_tdb) {
  // Annual term only: the Earth's mean anomaly, corrected to first order in
  // the eccentricity, drives the 1.658 ms relativistic clock oscillation:
  //   TDB = TT + 0.001658 s sin(g + 0.0167 sin g).
  // Each sine's result goes through roundings that are monotonic in it and
  // far coarser than it (the argument keeps sin g to about 1e-14, TDB keeps
  // the outer sine to about 1e-4), so the correctly rounded sine, which lies
  // within the rough sine's bound, gives the same double as both ends of
  // that bound whenever the two ends agree; only when they do not (about 1
  // time in 200 for the argument) is the correctly rounded sine computed.
  using time_detail::ROUGH_SIN_ERROR;
  using time_detail::rough_sin;
  const double g = mean_anomaly(t_tt);
  double s = 0.0;
  double arg = 0.0;
  bool decided = false;
  if (rough_sin(g, s)) {
    arg = argument_of(g, s - ROUGH_SIN_ERROR);
    decided = arg == argument_of(g, s + ROUGH_SIN_ERROR);
  }
  if (!decided) arg = argument_of(g, cr::sin(g));
  if (rough_sin(arg, s)) {
    const double low = tdb_of(t_tt, s - ROUGH_SIN_ERROR);
    if (low == tdb_of(t_tt, s + ROUGH_SIN_ERROR)) {
      t_tdb = low;
      return;
    }
  }
  t_tdb = tdb_of(t_tt, cr::sin(arg));
}

}  // namespace apophis
