// The table formatter: the same rows as text, CSV and JSON, read back where
// a reader exists (JSON by nlohmann), and the corner cells (no value, texts
// that need quoting).
#include "cli/table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace apophis {
namespace {

// Compares a table's whole output with literal strings, so a changed space, digit or separator
// fails a test. The fixture's table mixes text, fixed and scientific columns, and its second row
// ends in a NaN, the cell without a value. Text, CSV and JSON are all made from those same rows.
// Separate small tables cover quoting, infinity, a row of the wrong width and a table with no
// rows.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// GoogleTest builds a new fixture for each test, so every test starts with exactly these two rows.
class TableTest : public ::testing::Test {
 protected:
  Table table{{
      {"time", "UTC", Column::Style::TEXT, 0},
      {"distance", "km", Column::Style::FIXED, 3},
      {"vx", "au/day", Column::Style::SCIENTIFIC, 4},
      {"mag", "", Column::Style::FIXED, 2},
  }};
  void SetUp() override {
    table.add_note("orbit", "99942 Apophis");
    // Digits beyond the column's precision show the rounding: 38012.34567 prints as 38012.346 and
    // 3.456 as 3.46.
    table.add_row({"2029-04-13T21:46:00", 38012.34567, -1.5075524e-2, 3.456});
    table.add_row({"2029-04-14T00:00:00", 65613.9, 2.0e-3, NaN});
  }
};

// A slash or blank in the unit becomes an underscore, a caret is dropped, and an empty unit adds
// no suffix.
TEST(ColumnKey, NameAndUnit) {
  EXPECT_EQ(column_key({"distance", "km"}), "distance_km");
  EXPECT_EQ(column_key({"v_rel", "km/s"}), "v_rel_km_s");
  EXPECT_EQ(column_key({"A2", "au/day^2"}), "A2_au_day2");
  EXPECT_EQ(column_key({"mag", ""}), "mag");
  EXPECT_EQ(column_key({"time", "TDB JD"}), "time_TDB_JD");
}

// Each column is as wide as its longest label or cell, with two spaces between columns; the
// missing last cell leaves no trailing blanks.
TEST_F(TableTest, TextAlignsUnderLabels) {
  EXPECT_EQ(table.to_string(OutputFormat::TEXT),
            "# orbit: 99942 Apophis\n"
            "# time [UTC]         distance [km]  vx [au/day]   mag\n"
            "2029-04-13T21:46:00      38012.346  -1.5076e-02  3.46\n"
            "2029-04-14T00:00:00      65613.900   2.0000e-03\n");
}

// The note is left out, and the missing last cell still keeps its comma, so the field count stays
// the same.
TEST_F(TableTest, CsvHasUnitsInTheHeaderAndEmptyForNoValue) {
  EXPECT_EQ(table.to_string(OutputFormat::CSV),
            "time_UTC,distance_km,vx_au_day,mag\n"
            "2029-04-13T21:46:00,38012.346,-1.5076e-02,3.46\n"
            "2029-04-14T00:00:00,65613.900,2.0000e-03,\n");
}

TEST_F(TableTest, JsonCarriesThePrintedValues) {
  const auto doc = nlohmann::json::parse(table.to_string(OutputFormat::JSON));
  EXPECT_EQ(doc["notes"]["orbit"], "99942 Apophis");
  ASSERT_EQ(doc["columns"].size(), 4u);
  EXPECT_EQ(doc["columns"][2]["key"], "vx_au_day");
  EXPECT_EQ(doc["columns"][2]["unit"], "au/day");
  ASSERT_EQ(doc["rows"].size(), 2u);
  const auto& r = doc["rows"][0];
  EXPECT_EQ(r["time_UTC"], "2029-04-13T21:46:00");
  EXPECT_EQ(r["distance_km"].get<double>(), 38012.346);  // rounded as in the text
  EXPECT_EQ(r["vx_au_day"].get<double>(), -1.5076e-2);
  EXPECT_EQ(r["mag"].get<double>(), 3.46);
  EXPECT_TRUE(doc["rows"][1]["mag"].is_null());
  // The number's shortest form, not printf's padding.
  EXPECT_NE(table.to_string(OutputFormat::JSON).find("\"distance_km\": 65613.9,"),
            std::string::npos);
}

TEST(Table, CsvQuotesTextsWithSeparators) {
  Table t{{{"name", "", Column::Style::TEXT, 0}, {"x", "au", Column::Style::FIXED, 1}}};
  t.add_row({"Apophis, \"2004 MN4\"", 1.25});
  // Inner quotes are doubled. 1.25 is an exact tie in binary and rounds to the even digit, giving
  // 1.2.
  EXPECT_EQ(t.to_string(OutputFormat::CSV), "name,x_au\n\"Apophis, \"\"2004 MN4\"\"\",1.2\n");
}

TEST(Table, NonFiniteNumbersAndRowWidth) {
  Table t{{{"x", "au", Column::Style::FIXED, 1}}};
  t.add_row({std::numeric_limits<double>::infinity()});
  // Infinity is printed, unlike NaN, which leaves the cell empty; JSON has no number for either
  // and gets null.
  EXPECT_EQ(t.to_string(OutputFormat::CSV), "x_au\ninf\n");
  EXPECT_TRUE(nlohmann::json::parse(t.to_string(OutputFormat::JSON))["rows"][0]["x_au"].is_null());
  EXPECT_THROW(t.add_row({1.0, 2.0}), std::invalid_argument);
  // The refused row must not be stored in part.
  EXPECT_EQ(t.row_count(), 1u);
}

TEST(Table, EmptyTableKeepsItsHeader) {
  Table t{{{"x", "au", Column::Style::FIXED, 1}}};
  EXPECT_EQ(t.to_string(OutputFormat::TEXT), "# x [au]\n");
  EXPECT_EQ(t.to_string(OutputFormat::CSV), "x_au\n");
  const auto doc = nlohmann::json::parse(t.to_string(OutputFormat::JSON));
  EXPECT_TRUE(doc["rows"].is_array());
  EXPECT_TRUE(doc["rows"].empty());
}

}  // namespace
}  // namespace apophis
