/*
 * Lays out one keyhole per row and writes the time of its return. keyhole_table fixes the columns,
 * keyhole_cells makes the cells in that same order, and add_keyhole_row joins the two; a change to
 * one list needs the same change in the other.
 */
#include "report/keyhole_table.h"

#include <cmath>
#include <cstdio>

#include "common/common.h"
#include "report/run_tables.h"

namespace apophis {

// An empty UTC text is the signal to fall back: MJD 41317.5 then gives "JD 2441318 TDB". decimals
// acts on the UTC form only.
std::string tdb_date_text(double t_tdb, int decimals) {
  std::string text = utc_text_of_tdb(t_tdb, decimals);
  if (!text.empty()) return text;
  char jd[40];
  std::snprintf(jd, sizeof jd, "%.17g", t_tdb + MJD_TO_JD);
  return "JD " + std::string(jd) + " TDB";
}

Table keyhole_table() {
  using Style = Column::Style;
  return Table{{
      {"zeta low", "km", Style::FIXED, 4},
      {"zeta high", "km", Style::FIXED, 4},
      {"width", "m", Style::FIXED, 1},
      {"centre integrated", "km", Style::FIXED, 4},
      {"return", "UTC", Style::TEXT, 0},
      {"return", "TDB JD", Style::FIXED, 5},
      {"b centre", "km", Style::FIXED, 1},
      {"b centre", "Earth radii", Style::FIXED, 4},
      {"b_E", "km", Style::FIXED, 1},
      {"edge", "", Style::TEXT, 0},
      {"self-check", "", Style::TEXT, 0},
  }};
}

void add_keyhole_row(Table& table, const Keyhole& k, double centre_zeta_km) {
  table.add_row(keyhole_cells(k, centre_zeta_km));
}

std::vector<Cell> keyhole_cells(const Keyhole& k, double centre_zeta_km) {
  // A capture radius of zero, or NaN, counts as no return and blanks all five return cells
  // together.
  const bool centre_returns = k.capture_radius_km > 0.0;
  const char* edge = k.clipped_low && k.clipped_high ? "both cut"
                     : k.clipped_low                 ? "low cut"
                     : k.clipped_high                ? "high cut"
                                                     : "";
  return {
      k.zeta_low_km,
      k.zeta_high_km,
      k.width_m,
      centre_zeta_km,
      // Blank when the centre gave no approach of the return at all.
      centre_returns ? Cell(tdb_date_text(k.return_time, 0)) : Cell(""),
      centre_returns ? k.return_time + MJD_TO_JD : std::nan(""),
      centre_returns ? k.centre_b_km : std::nan(""),
      centre_returns ? k.centre_b_km / EARTH_RADIUS_KM : std::nan(""),
      centre_returns ? k.capture_radius_km : std::nan(""),
      edge,
      k.checked ? "passed" : "FAILED",
  };
}

}  // namespace apophis
