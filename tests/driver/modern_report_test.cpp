// The rows of the modern tables: centre, elements, units and blanks, read
// back from the CSV that a user's script would read.
#include "report/run_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "orbit/elements.h"
#include "orbit/magnitude.h"
#include "support/csv.h"

namespace apophis {
namespace {

constexpr double IAU_AU_KM = 149597870.700;

// The cells of the CSV's data line `row` (1 = first after the header).
std::vector<std::string> csv_cells(const Table& t, int row) {
  std::istringstream in(t.to_string(OutputFormat::CSV));
  std::string line;
  for (int k = 0; k <= row; ++k) std::getline(in, line);
  return test_support::csv_cells(line);
}

int column(const Table& t, const std::string& key) {
  for (std::size_t k = 0; k < t.columns().size(); ++k) {
    if (column_key(t.columns()[k]) == key) return static_cast<int>(k);
  }
  ADD_FAILURE() << "no column " << key;
  return 0;
}

// Apophis-like elements in 2029 and an Earth 0.001 au away.
BodyAndEarth sample_state() {
  BodyAndEarth s;
  s.t_tdb_mjd = 62239.75;
  elements_to_state(s.t_tdb_mjd, {0.9225, 0.1915, 3.3368}, {204.04, 126.65, 10.0}, s.t_tdb_mjd,
                    s.r_au, s.v_au_per_day);
  s.earth_r_au = {s.r_au.x + 0.0006, s.r_au.y - 0.0008, s.r_au.z};
  s.earth_v_au_per_day = {s.v_au_per_day.x + 1e-3, s.v_au_per_day.y, s.v_au_per_day.z - 2e-3};
  return s;
}

TEST(StateTable, CentreElementsDistanceAndMagnitude) {
  const BodyAndEarth s = sample_state();
  Table t = state_table();
  add_state_row(t, s, Center::SUN, {true, 19.09, 0.24});
  add_state_row(t, s, Center::EARTH, {false, 0.0, 0.15});
  const auto helio = csv_cells(t, 1);
  const auto geo = csv_cells(t, 2);
  ASSERT_EQ(helio.size(), t.columns().size());
  ASSERT_EQ(geo.size(), t.columns().size());

  // 18:00 TDB less TT - UTC = 69.184 s and TDB - TT = 1.6 ms (April 2029).
  EXPECT_EQ(helio[column(t, "time_UTC")], "2029-04-13T17:58:50.814");
  EXPECT_EQ(helio[column(t, "time_TDB_JD")], "2462240.250000000");
  EXPECT_NEAR(std::stod(helio[column(t, "x_au")]), s.r_au.x, 1e-15);
  EXPECT_NEAR(std::stod(geo[column(t, "x_au")]), -0.0006, 1e-15);
  EXPECT_NEAR(std::stod(geo[column(t, "y_au")]), 0.0008, 1e-15);
  EXPECT_NEAR(std::stod(geo[column(t, "vz_au_day")]), 2e-3, 1e-15);
  // The elements are heliocentric whatever the centre.
  for (const char* key : {"a_au", "e", "i_deg", "node_deg", "peri_deg", "M_deg"}) {
    EXPECT_EQ(helio[column(t, key)], geo[column(t, key)]) << key;
  }
  EXPECT_NEAR(std::stod(helio[column(t, "a_au")]), 0.9225, 1e-9);
  EXPECT_NEAR(std::stod(helio[column(t, "M_deg")]), 10.0, 1e-7);
  EXPECT_EQ(helio[column(t, "distance_au")], "0.001000000000");
  EXPECT_EQ(helio[column(t, "distance_km")], "149597.871");
  const Vec3 d{-0.0006, 0.0008, 0.0};
  char mag[16];
  std::snprintf(mag, sizeof mag, "%.2f", apparent_magnitude(19.09, 0.24, s.r_au, d));
  EXPECT_EQ(helio[column(t, "mag")], mag);
  EXPECT_EQ(geo[column(t, "mag")], "");  // no H, no magnitude
}

TEST(StateTable, AnUnboundOrbitLeavesItsElementsBlank) {
  BodyAndEarth s = sample_state();
  s.v_au_per_day = {0.05, 0.0, 0.0};  // far above the escape speed at 1 au
  Table t = state_table();
  add_state_row(t, s, Center::SUN, {});
  const auto cells = csv_cells(t, 1);
  EXPECT_EQ(cells[column(t, "a_au")], "");
  EXPECT_EQ(cells[column(t, "M_deg")], "");
  EXPECT_GT(std::stod(cells[column(t, "e")]), 1.0);
}

TEST(EncounterTable, UnitsOfTheMinimum) {
  Approach a;
  a.t_min = 62239.906;  // TDB
  a.distance = 38000.0 / 149597870.691;  // in an AU of the seed's length
  a.speed = 7.4 * 86400.0 / 149597870.691;
  a.magnitude = 3.1;
  a.brightest = 3.04;
  a.t_brightest = 62239.85;
  Table t = encounter_table();
  add_encounter_row(t, a, 149597870.691, {true, 19.09, 0.24});
  const auto cells = csv_cells(t, 1);
  EXPECT_EQ(cells[column(t, "minimum_TDB_JD")], "2462240.40600000");
  // 0.906 day = 21:44:38.40 TDB, less 69.184 s and 1.6 ms.
  EXPECT_EQ(cells[column(t, "minimum_UTC")], "2029-04-13T21:43:29.21");
  EXPECT_EQ(cells[column(t, "distance_km")], "38000.000");
  char au[32];
  std::snprintf(au, sizeof au, "%.12f", 38000.0 / IAU_AU_KM);  // in the IAU's au
  EXPECT_EQ(cells[column(t, "distance_au")], au);
  EXPECT_EQ(cells[column(t, "distance_Earth_radii")], "5.958");
  EXPECT_EQ(cells[column(t, "v_rel_km_s")], "7.4000");
  EXPECT_EQ(cells[column(t, "mag")], "3.10");
  EXPECT_EQ(cells[column(t, "brightest")], "3.04");
  EXPECT_EQ(cells[column(t, "brightest_at_UTC")], "2029-04-13T20:22:51");  // 20:24:00 TDB
}

TEST(UtcText, BlankWhereUtcIsNotDefined) {
  EXPECT_EQ(utc_text_of_tdb(40000.0, 0), "");  // 1968
  EXPECT_NE(utc_text_of_tdb(41317.5, 0), "");  // 1972
}

}  // namespace
}  // namespace apophis
