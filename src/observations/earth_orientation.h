// Earth orientation parameters from the IERS finals file (IAU 1980 nutation
// series, "finals.all" layout: fixed columns, one line a day at 0h UTC):
// polar motion x, y (arcsec), UT1-UTC (s), LOD (ms), dPsi, dEps (mas, the
// corrections to the IAU 1976/1980 precession-nutation), each with its flag
// (I IERS, P prediction).  Every line must give polar motion, UT1-UTC and
// dPsi, dEps (the shipped file does, to its last line); a line without one
// of them is refused, so that every row holds all five quantities.  LOD and
// the Bulletin B columns are not read.
//
// Interpolation: 4-point Lagrange (cubic) over the nearest days (the window
// is shifted inwards on the first and last interval), on UT1-TAI rather
// than UT1-UTC so that a leap second is not smeared over the neighbouring
// days; TAI-UTC of the requested instant is added back.  Times outside
// [first day, last day] of the file are refused with the time and the span.
#pragma once

#include <string>
#include <vector>

namespace apophis::obs {

struct EopRow {
  int mjd = 0;                 // MJD of 0h UTC
  double x_arcsec = 0;         // polar motion x, arcsec
  double y_arcsec = 0;         // polar motion y, arcsec
  double ut1_utc_s = 0;        // UT1-UTC, s
  double dpsi_mas = 0;         // dPsi, mas
  double deps_mas = 0;         // dEps, mas
  char polar_flag = ' ';       // 'I' or 'P'
  char ut1_flag = ' ';
  char nutation_flag = ' ';
};

// Interpolated values, angles in radians.
struct EopValues {
  double ut1_utc_s = 0;   // UT1-UTC, s
  double xp = 0;          // polar motion x, rad
  double yp = 0;          // polar motion y, rad
  double dpsi = 0;        // nutation correction in longitude, rad
  double deps = 0;        // nutation correction in obliquity, rad
};

class EopTable {
 public:
  EopTable() = default;
  EopTable(std::string path, std::vector<EopRow> rows);  // consecutive days, checked by the reader

  // Values at a UTC MJD (time/utc.h's count on leap-second days).  False, with
  // the time and the file's span in `why`, outside the file.
  bool at(double mjd_utc, EopValues& out, std::string& why) const;

  double first_mjd() const;  // MJD of the first row (0h UTC)
  double last_mjd() const;   // MJD of the last row (0h UTC)
  const std::vector<EopRow>& rows() const { return rows_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<EopRow> rows_;
};

// Throws DataError for a malformed line, a gap or repeat in the days, a
// missing polar motion, UT1-UTC or nutation value, or a step of UT1-UTC that
// the leap-second table of time/utc.h does not explain.
EopTable read_finals_file(const std::string& path);

}  // namespace apophis::obs
