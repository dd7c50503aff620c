/*
 * Defines the columns of the state and encounter tables and computes the cells of their rows. The
 * cell functions convert times, distances and speeds to the units of the columns and return the
 * values in column order; the add functions only pass them to the table. Callers with extra
 * columns can take the cells, append to them and add the row themselves. Values that are unknown
 * or undefined become NaN or empty text, so a row keeps its full number of cells.
 */
#include "report/run_tables.h"

#include <cmath>
#include <limits>

#include "orbit/elements.h"
#include "orbit/magnitude.h"
#include "time/time_text.h"
#include "time/utc.h"

namespace apophis {

namespace {

constexpr double IAU_AU = 149597870.700;  // km
constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

using Style = Column::Style;

Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double norm(const Vec3& a) { return std::sqrt(dot3(a, a)); }

// Infinity is blanked as well as NaN.
double finite_or_blank(double x) { return std::isfinite(x) ? x : NO_VALUE; }

}  // namespace

// The conversion must come first, since it sets t_utc for the formatting. If either step fails the
// result is empty and any partial text is dropped.
std::string utc_text_of_tdb(double t_tdb_mjd, int decimals) {
  double t_utc = 0.0;
  std::string text;
  if (!convert_time(t_tdb_mjd, TimeScale::TDB, TimeScale::UTC, t_utc) ||
      !format_iso_time(t_utc, TimeScale::UTC, decimals, text)) {
    return "";
  }
  return text;
}

// Used to reserve space for the cells; it should follow the number of columns in state_table.
constexpr std::size_t STATE_COLUMNS = 17;

Table state_table() {
  return Table{{
      {"time", "UTC", Style::TEXT, 0},
      {"time", "TDB JD", Style::FIXED, 9},  // 0.1 ms
      {"x", "au", Style::FIXED, 15},        // 0.15 mm
      {"y", "au", Style::FIXED, 15},
      {"z", "au", Style::FIXED, 15},
      {"vx", "au/day", Style::FIXED, 15},
      {"vy", "au/day", Style::FIXED, 15},
      {"vz", "au/day", Style::FIXED, 15},
      {"a", "au", Style::FIXED, 10},
      {"e", "", Style::FIXED, 10},
      {"i", "deg", Style::FIXED, 8},
      {"node", "deg", Style::FIXED, 8},
      {"peri", "deg", Style::FIXED, 8},
      {"M", "deg", Style::FIXED, 8},
      {"distance", "au", Style::FIXED, 12},
      {"distance", "km", Style::FIXED, 3},
      {"mag", "", Style::FIXED, 2},
  }};
}

// The center affects only the position and velocity cells. The elements stay heliocentric and the
// distance stays measured from the Earth whichever center is chosen.
std::vector<Cell> state_cells(const BodyAndEarth& s, Center center, const Photometry& p) {
  Vec3 r = s.r_au;
  Vec3 v = s.v_au_per_day;
  // Position and velocity are shifted together, so both are relative to the same body.
  if (center == Center::EARTH) {
    r = minus(s.r_au, s.earth_r_au);
    v = minus(s.v_au_per_day, s.earth_v_au_per_day);
  }
  ElementTriple aei{};
  ElementTriple angles{};
  // Takes the heliocentric vectors from s, not r and v, which may be geocentric by now.
  state_to_elements(s.t_tdb_mjd, s.r_au, s.v_au_per_day, s.t_tdb_mjd, aei, angles);
  const Vec3 d = minus(s.r_au, s.earth_r_au);
  const double delta = norm(d);
  // For an open orbit, say e = 1.2, a and M are left blank while e, i, node and peri are still
  // shown. NaN elements fail both comparisons and count as not bound.
  const bool bound = aei[1] < 1.0 && aei[0] > 0.0;  // the elements describe an ellipse
  const double mag = p.known ? apparent_magnitude(p.H, p.G, s.r_au, d) : NO_VALUE;
  // Built in place (a braced list would copy every cell, the time's text too).
  std::vector<Cell> cells;
  cells.reserve(STATE_COLUMNS);
  cells.emplace_back(utc_text_of_tdb(s.t_tdb_mjd, 3));
  // The order must match state_table after its first column. The angles are node, peri and M in
  // turn.
  for (const double x : {s.t_tdb_mjd + MJD_TO_JD, r.x, r.y, r.z, v.x, v.y, v.z,
                         bound ? aei[0] : NO_VALUE,
                         finite_or_blank(aei[1]),
                         finite_or_blank(aei[2]),
                         finite_or_blank(angles[0]),
                         finite_or_blank(angles[1]),
                         bound ? finite_or_blank(angles[2]) : NO_VALUE,
                         delta,
                         delta * IAU_AU,
                         finite_or_blank(mag)}) {
    cells.emplace_back(x);
  }
  return cells;
}

void add_state_row(Table& table, const BodyAndEarth& s, Center center, const Photometry& p) {
  table.add_row(state_cells(s, center, p));
}

Table encounter_table() {
  return Table{{
      {"minimum", "TDB JD", Style::FIXED, 8},
      {"minimum", "UTC", Style::TEXT, 0},
      {"distance", "au", Style::FIXED, 12},
      {"distance", "km", Style::FIXED, 3},
      {"distance", "Earth radii", Style::FIXED, 3},
      {"v_rel", "km/s", Style::FIXED, 4},
      {"mag", "", Style::FIXED, 2},
      {"brightest", "", Style::FIXED, 2},
      {"brightest at", "UTC", Style::TEXT, 0},
  }};
}

// The approach is measured in an AU of au_km kilometres, which need not equal IAU_AU, so the
// distance goes through km before it is given in au. Speed goes from AU per day to km/s: 0.01 with
// an au_km of 149597870.7 gives about 17.3146. Without known photometry both magnitudes and the
// time of the brightest are blank.
std::vector<Cell> encounter_cells(const Approach& a, double au_km, const Photometry& p) {
  const double km = a.distance * au_km;
  return {
      a.t_min + MJD_TO_JD,
      utc_text_of_tdb(a.t_min, 2),
      km / IAU_AU,
      km,
      km / EARTH_RADIUS_KM,
      a.speed * au_km / SECONDS_PER_DAY,
      p.known ? a.magnitude : NO_VALUE,
      p.known ? a.brightest : NO_VALUE,
      p.known ? utc_text_of_tdb(a.t_brightest, 0) : std::string(),
  };
}

void add_encounter_row(Table& table, const Approach& a, double au_km, const Photometry& p) {
  table.add_row(encounter_cells(a, au_km, p));
}

}  // namespace apophis
