/*
 * Loads daily Earth orientation values from a fixed-column file and interpolates them to a given
 * UTC time. read_finals_file checks each line and builds an EopTable, whose at() then takes four
 * neighbouring days and returns UT1-UTC in seconds and the angles in radians. The lookup turns a
 * time directly into a row number, so it depends on the reader's rule that days are consecutive.
 * Both parts work with UT1-TAI, which has no leap-second jumps.
 */
#include "observations/earth_orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/common.h"
#include "observations/bounded_file.h"
#include "observations/data_error.h"
#include "observations/text_fields.h"
#include "time/time_text.h"
#include "time/utc.h"

namespace apophis::obs {

namespace {

constexpr std::size_t MIN_LINE = 125;  // through dEps
constexpr std::size_t LAGRANGE_POINTS = 4;
constexpr double ARCSEC_TO_RAD = DEG_TO_RAD / 3600.0;
constexpr double MAX_UT1_TAI_STEP_S = 0.1;  // a day's change is below 5 ms

// The status of tai_minus_utc is dropped here; the file reader tests it for each day before it
// uses this function on that day.
double tai_utc(int mjd) {
  double s = 0.0;
  tai_minus_utc(static_cast<double>(mjd), s);
  return s;
}

std::string mjd_text(double mjd) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "MJD %.6f", mjd);
  std::string text = buf;
  std::string iso;
  // The calendar form is added only for a finite time that can be converted, so a message can
  // still be made for a NaN.
  if (std::isfinite(mjd) && format_iso_time(mjd, TimeScale::UTC, 0, iso)) text += " (" + iso + " UTC)";
  return text;
}

}  // namespace

EopTable::EopTable(std::string path, std::vector<EopRow> rows) : path_(std::move(path)), rows_(std::move(rows)) {}

double EopTable::first_mjd() const { return rows_.empty() ? 0.0 : rows_.front().mjd; }
double EopTable::last_mjd() const { return rows_.empty() ? 0.0 : rows_.back().mjd; }

bool EopTable::at(double mjd_utc, EopValues& out, std::string& why) const {
  // The negated range test also refuses a NaN. Both ends of the table are included.
  if (rows_.size() < LAGRANGE_POINTS || !(mjd_utc >= first_mjd() && mjd_utc <= last_mjd())) {
    why = "time " + mjd_text(mjd_utc) + " is outside the Earth orientation file " + path_ + ", which covers " +
          mjd_text(first_mjd()) + " to " + mjd_text(last_mjd());
    return false;
  }
  const std::size_t n = rows_.size();
  const auto day = static_cast<std::size_t>(mjd_utc - first_mjd());
  // Takes two days on each side where possible: with the first row at 53400, time 53442.3 gives
  // day 42 and rows 41 to 44. Near the ends the window is shifted inward to stay in the table.
  const std::size_t start = std::min(day > 0 ? day - 1 : 0, n - LAGRANGE_POINTS);
  double weight[LAGRANGE_POINTS];
  for (std::size_t j = 0; j < LAGRANGE_POINTS; ++j) {
    const double tj = rows_[start + j].mjd;
    double w = 1.0;
    for (std::size_t k = 0; k < LAGRANGE_POINTS; ++k) {
      if (k == j) continue;
      const double tk = rows_[start + k].mjd;
      // The cubic Lagrange weight is 1 at its own day and 0 at the other three, so a time exactly
      // on a row returns that row's values.
      w *= (mjd_utc - tk) / (tj - tk);
    }
    weight[j] = w;
  }
  double ut1_tai = 0.0, x = 0.0, y = 0.0, dpsi = 0.0, deps = 0.0;
  for (std::size_t j = 0; j < LAGRANGE_POINTS; ++j) {
    const EopRow& r = rows_[start + j];
    // UT1-UTC jumps by a second at a leap second and a cubic through the jump would be wrong, so
    // TAI-UTC is taken off each day first and that of the requested day is added back below.
    ut1_tai += weight[j] * (r.ut1_utc_s - tai_utc(r.mjd));
    x += weight[j] * r.x_arcsec;
    y += weight[j] * r.y_arcsec;
    dpsi += weight[j] * r.dpsi_mas;
    deps += weight[j] * r.deps_mas;
  }
  out.ut1_utc_s = ut1_tai + tai_utc(static_cast<int>(std::floor(mjd_utc)));
  out.xp = x * ARCSEC_TO_RAD;
  out.yp = y * ARCSEC_TO_RAD;
  out.dpsi = dpsi * 1e-3 * ARCSEC_TO_RAD;
  out.deps = deps * 1e-3 * ARCSEC_TO_RAD;
  return true;
}

EopTable read_finals_file(const std::string& path) {
  const TextFile file = read_text_file(path);
  std::vector<EopRow> rows;
  rows.reserve(file.lines.size());
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const std::string_view line = file.lines[i];
    const int number = static_cast<int>(i + 1);
    auto fail = [&](const std::string& why) { throw DataError(path, number, why); };
    if (const std::string why = unprintable(line); !why.empty()) fail(why);
    // Comes before the column reads and the direct indexing of the flags, which need the full
    // length.
    if (line.size() < MIN_LINE) {
      fail("the line is " + std::to_string(line.size()) + " characters long; the values run to column 125");
    }
    EopRow r;
    double mjd = 0.0;
    int decimals = 0;
    if (!parse_decimal(trim(columns(line, 8, 15)), mjd, decimals) || mjd != std::floor(mjd) || mjd < 0.0 ||
        mjd > 1e6) {
      fail("MJD " + quoted(columns(line, 8, 15)) + " (columns 8-15) is not a whole day");
    }
    r.mjd = static_cast<int>(mjd);
    int yy = 0, mm = 0, dd = 0;
    std::string date(columns(line, 1, 6));
    // Months and days below ten may be padded with a blank: "73 1 2" becomes "730102".
    std::replace(date.begin(), date.end(), ' ', '0');
    // Two-digit years from 73 on belong to the 1900s and the others to the 2000s. The date must
    // give the same day as the MJD, which catches shifted columns.
    if (!parse_digits(std::string_view(date).substr(0, 2), yy) || !parse_digits(std::string_view(date).substr(2, 2), mm) ||
        !parse_digits(std::string_view(date).substr(4, 2), dd) || mm < 1 || mm > 12 || dd < 1 ||
        dd > days_in_month(yy >= 73 ? 1900 + yy : 2000 + yy, mm) ||
        mjd_from_calendar_date(yy >= 73 ? 1900 + yy : 2000 + yy, mm, dd) != r.mjd) {
      fail("date " + quoted(columns(line, 1, 6)) + " (columns 1-6) is not the day of MJD " + std::to_string(r.mjd));
    }
    // EopTable::at finds a row by subtracting the first day, so a gap or a repeated day would
    // select the wrong rows.
    if (!rows.empty() && r.mjd != rows.back().mjd + 1) {
      fail("MJD " + std::to_string(r.mjd) + " does not follow " + std::to_string(rows.back().mjd) +
           ": the days must be consecutive");
    }
    auto value = [&](int first, int last, const char* name, double& v) {
      const std::string_view f = trim(columns(line, first, last));
      int d = 0;
      if (f.empty()) fail(std::string(name) + " (columns " + std::to_string(first) + "-" + std::to_string(last) + ") is blank");
      if (!parse_decimal(f, v, d)) {
        fail(std::string(name) + " " + quoted(f) + " (columns " + std::to_string(first) + "-" + std::to_string(last) +
             ") is not a number");
      }
    };
    value(19, 27, "polar motion x", r.x_arcsec);
    value(38, 46, "polar motion y", r.y_arcsec);
    value(59, 68, "UT1-UTC", r.ut1_utc_s);
    value(98, 106, "dPsi", r.dpsi_mas);
    value(117, 125, "dEps", r.deps_mas);
    if (std::fabs(r.ut1_utc_s) > 1.0) fail("UT1-UTC " + quoted(trim(columns(line, 59, 68))) + " s is beyond 1 s");
    // Indices count from 0, so column 17 is line[16].
    r.polar_flag = line[16];
    r.ut1_flag = line[57];
    r.nutation_flag = line[95];
    for (char flag : {r.polar_flag, r.ut1_flag, r.nutation_flag}) {
      if (flag != 'I' && flag != 'P') fail("a value flag (column 17, 58 or 96) is neither I nor P");
    }
    double check = 0.0;
    if (!tai_minus_utc(static_cast<double>(r.mjd), check)) fail("a day before 1972, outside the UTC of this system");
    // UT1-TAI changes by a few ms a day; a step of a second means the file
    // and the leap-second table (time/utc.h) disagree on a leap second.
    if (!rows.empty()) {
      const EopRow& p = rows.back();
      // At a leap second UT1-UTC may go from -0.6 to 0.4 while TAI-UTC goes from 36 to 37: both
      // differences are -36.6 and the step is 0.
      const double step = (r.ut1_utc_s - tai_utc(r.mjd)) - (p.ut1_utc_s - tai_utc(p.mjd));
      if (std::fabs(step) > MAX_UT1_TAI_STEP_S) {
        fail("UT1-UTC steps by " + std::to_string(r.ut1_utc_s - p.ut1_utc_s) +
             " s from the day before, which the leap-second table does not explain");
      }
    }
    rows.push_back(r);
  }
  if (rows.size() < LAGRANGE_POINTS) {
    throw DataError(path, 0, "holds " + std::to_string(rows.size()) + " days; interpolation needs 4 or more");
  }
  return EopTable(path, std::move(rows));
}

}  // namespace apophis::obs
