/*
 * Supplies groups of uncertainty columns and the cells that fill them, for tables that already
 * have columns of their own. Each column list is paired with an append function that pushes values
 * in the same order, so the two must be edited together. with_columns makes the widened table; a
 * row is then the base table's cells followed by the appended ones. Another function joins two
 * finished tables into one output.
 */
#include "report/uncertainty_columns.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/common.h"
#include "report/run_tables.h"

namespace apophis {

namespace {

constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();
using Style = Column::Style;

}  // namespace

std::vector<Column> position_uncertainty_columns() {
  return {
      {"sigma_x", "km", Style::FIXED, 3},
      {"sigma_y", "km", Style::FIXED, 3},
      {"sigma_z", "km", Style::FIXED, 3},
      {"ellipsoid_1", "km", Style::FIXED, 3},
      {"ellipsoid_2", "km", Style::FIXED, 3},
      {"ellipsoid_3", "km", Style::FIXED, 3},
      {"sigma_v", "m/s", Style::FIXED, 5},
      {"sigma_distance", "km", Style::FIXED, 3},
  };
}

// Both arrays must hold three values each, in the order of the columns, because the loops push
// whatever they contain.
void append_position_uncertainty(std::vector<Cell>& cells, const PositionUncertainty& u) {
  for (const double x : u.sigma_km) cells.emplace_back(x);
  for (const double x : u.semi_axes_km) cells.emplace_back(x);
  cells.emplace_back(u.sigma_velocity_m_s);
  cells.emplace_back(u.sigma_range_km);
}

std::vector<Column> approach_uncertainty_columns() {
  return {
      {"sigma_distance", "km", Style::FIXED, 3},
      {"distance_3sigma_low", "km", Style::FIXED, 3},
      {"distance_3sigma_high", "km", Style::FIXED, 3},
      {"sigma_time", "s", Style::FIXED, 3},
      {"minimum_3sigma_early", "UTC", Style::TEXT, 0},
      {"minimum_3sigma_late", "UTC", Style::TEXT, 0},
      {"ellipse_major", "km", Style::FIXED, 3},
      {"ellipse_minor", "km", Style::FIXED, 3},
      {"ellipse_angle", "deg", Style::FIXED, 3},
      {"sigma_xi", "km", Style::FIXED, 3},
      {"sigma_zeta", "km", Style::FIXED, 3},
  };
}

// Pushes eleven cells whether or not there is a target plane. The distance range is symmetric
// about the minimum: 10000 km with a sigma of 1000 km gives 7000 and 13000.
void append_approach_uncertainty(std::vector<Cell>& cells, const Approach& a, double au_km,
                                 const ApproachUncertainty& u) {
  const double d = a.distance * au_km;
  const double s = u.sigma_distance_km;
  cells.emplace_back(s);
  cells.emplace_back(d - 3.0 * s);
  cells.emplace_back(d + 3.0 * s);
  // The sigma is in seconds but t_min is in days: a sigma of 28.8 s makes t3 86.4 s, or 0.001 day.
  const double t3 = 3.0 * u.sigma_time_s / SECONDS_PER_DAY;
  cells.emplace_back(u.sigma_time_s);
  cells.emplace_back(utc_text_of_tdb(a.t_min - t3, 2));
  cells.emplace_back(utc_text_of_tdb(a.t_min + t3, 2));
  const Ellipse& e = u.plane_ellipse;
  // Without a target plane the ellipse holds nothing to show, and five blanks keep the row as long
  // as the column list.
  cells.emplace_back(u.has_plane ? e.major : NO_VALUE);
  cells.emplace_back(u.has_plane ? e.minor : NO_VALUE);
  cells.emplace_back(u.has_plane ? e.angle * RAD_TO_DEG : NO_VALUE);
  cells.emplace_back(u.has_plane ? e.sigma1 : NO_VALUE);
  cells.emplace_back(u.has_plane ? e.sigma2 : NO_VALUE);
}

// Probabilities can be tiny: 0.000032 would print as 0.00 with two fixed decimals, but keeps its
// digits in scientific style.
std::vector<Column> keyhole_risk_columns() {
  return {
      {"sigma from nominal", "", Style::FIXED, 2},
      {"probability", "", Style::SCIENTIFIC, 2},
  };
}

// A NaN probability marks the whole risk as unknown, so the sigma distance is blanked with it. A
// probability of zero is a known value and is shown.
void append_keyhole_risk(std::vector<Cell>& cells, const KeyholeRisk& r) {
  const bool known = !std::isnan(r.probability);
  cells.emplace_back(known ? r.sigma_from_nominal : NO_VALUE);
  cells.emplace_back(known ? r.probability : NO_VALUE);
}

// Call this only for an encounter that has a target plane, since has_plane is not tested here.
void add_plane_uncertainty_note(Table& table, const ApproachUncertainty& u) {
  char text[240];
  // snprintf cuts the text at the buffer's size, so a longer wording needs a larger buffer.
  std::snprintf(text, sizeof text,
                "1-sigma ellipse %.3f x %.3f km, major axis %.2f deg from xi towards zeta; "
                "sigma_xi %.3f km, sigma_zeta %.3f km (the orbit's covariance mapped linearly)",
                u.plane_ellipse.major, u.plane_ellipse.minor, u.plane_ellipse.angle * RAD_TO_DEG,
                u.plane_ellipse.sigma1, u.plane_ellipse.sigma2);
  table.add_note("uncertainty", text);
}

// JSON carries both tables even when second_apart is set. The two keys must differ, or the second
// table would replace the first.
std::string paired_tables_output(const std::string& key1, const Table& t1, const std::string& key2,
                                 const Table& t2, OutputFormat format, bool second_apart) {
  if (format == OutputFormat::JSON) {
    nlohmann::ordered_json j;
    j[key1] = nlohmann::ordered_json::parse(t1.to_string(format));
    j[key2] = nlohmann::ordered_json::parse(t2.to_string(format));
    return j.dump(2) + "\n";
  }
  if (format == OutputFormat::CSV || second_apart) return t1.to_string(format);
  return t1.to_string(format) + "\n" + t2.to_string(format);
}

std::vector<Column> sky_uncertainty_columns() {
  return {
      {"sky_major", "arcsec", Style::FIXED, 3},
      {"sky_minor", "arcsec", Style::FIXED, 3},
      {"sky_pa", "deg", Style::FIXED, 2},
      {"sigma_distance", "km", Style::FIXED, 3},
  };
}

// The values are passed on unconverted, so they must already be in the units of the columns.
void append_sky_uncertainty(std::vector<Cell>& cells, const SkyUncertainty& s) {
  cells.emplace_back(s.major_arcsec);
  cells.emplace_back(s.minor_arcsec);
  cells.emplace_back(s.position_angle_deg);
  cells.emplace_back(s.sigma_distance);
}

// Only the columns of base are copied; its rows and notes are not, so the caller fills the new
// table from the start.
Table with_columns(const Table& base, const std::vector<Column>& extra) {
  std::vector<Column> columns = base.columns();
  columns.insert(columns.end(), extra.begin(), extra.end());
  return Table{columns};
}

}  // namespace apophis
