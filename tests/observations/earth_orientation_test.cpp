// The IERS finals reader and its interpolation: exact on a cubic (the
// Lagrange scheme's own analytic case), the file's values on its days, the
// rate of UT1 against the file's independent length-of-day column, a leap
// second not smeared, and times outside the file refused.
#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/common.h"
#include "observations/data_error.h"
#include "observations/earth_orientation.h"
#include "observations/text_fields.h"
#include "support/project_files.h"
#include "reader_support.h"

namespace apophis::obs {
namespace {

constexpr double MAS_TO_RAD = DEG_TO_RAD / 3600.0 / 1000.0;

// One line of the finals layout (187 columns) with the given values.
std::string finals_line(int mjd, double x, double y, double ut1, double dpsi, double deps, char flag = 'I') {
  int year = 0, month = 0, day = 0;
  double fd = 0;
  eraJd2cal(2400000.5, mjd, &year, &month, &day, &fd);
  std::string line(187, ' ');
  auto put = [&](int column, const char* text) { line.replace(static_cast<std::size_t>(column - 1), std::string(text).size(), text); };
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d%2d%2d", year % 100, month, day);
  put(1, buf);
  std::snprintf(buf, sizeof buf, "%8.2f", static_cast<double>(mjd));
  put(8, buf);
  put(17, std::string(1, flag).c_str());
  std::snprintf(buf, sizeof buf, "%9.6f", x);
  put(19, buf);
  std::snprintf(buf, sizeof buf, "%9.6f", y);
  put(38, buf);
  put(58, "I");
  std::snprintf(buf, sizeof buf, "%10.7f", ut1);
  put(59, buf);
  put(96, "I");
  std::snprintf(buf, sizeof buf, "%9.3f", dpsi);
  put(98, buf);
  std::snprintf(buf, sizeof buf, "%9.3f", deps);
  put(117, buf);
  return line;
}

class FinalsFile : public test::TempFiles {};

// Cubics in the day offset d whose tabulated values are exact in the file's
// decimals: the interpolation must reproduce them anywhere in the table,
// including the first and last intervals where the window is shifted.
TEST_F(FinalsFile, ACubicIsReproducedEverywhere) {
  const int first = 58000;  // 2017-09-04, no leap second for years around
  auto ut1 = [](double d) { return 0.1 - 0.0021 * d + 1.5e-5 * d * d - 2e-7 * d * d * d; };
  auto x = [](double d) { return 0.05 + 0.001 * d - 3e-5 * d * d + 1e-6 * d * d * d; };
  auto dpsi = [](double d) { return -100.0 + 0.5 * d + 0.25 * d * d - 0.002 * d * d * d; };
  std::string text;
  for (int d = 0; d < 8; ++d) text += finals_line(first + d, x(d), -x(d), ut1(d), dpsi(d), 0.5 * dpsi(d)) + "\n";
  const EopTable table = read_finals_file(write("cubic.txt", text));
  for (double d : {0.0, 0.3, 0.99, 1.0, 3.5, 5.25, 6.2, 6.999, 7.0}) {
    SCOPED_TRACE(d);
    EopValues v;
    std::string why;
    ASSERT_TRUE(table.at(first + d, v, why)) << why;
    EXPECT_NEAR(v.ut1_utc_s, ut1(d), 1e-12);
    EXPECT_NEAR(v.xp, x(d) * 1000.0 * MAS_TO_RAD, 1e-17);
    EXPECT_NEAR(v.yp, -x(d) * 1000.0 * MAS_TO_RAD, 1e-17);
    EXPECT_NEAR(v.dpsi, dpsi(d) * MAS_TO_RAD, 1e-17);
    EXPECT_NEAR(v.deps, 0.5 * dpsi(d) * MAS_TO_RAD, 1e-17);
  }
}

TEST_F(FinalsFile, DamagedFilesAreRefusedWithTheLine) {
  const std::string a = finals_line(58000, 0.1, 0.2, 0.3, -1.0, -2.0);
  const std::string b = finals_line(58001, 0.1, 0.2, 0.3, -1.0, -2.0);
  const std::string c = finals_line(58002, 0.1, 0.2, 0.3, -1.0, -2.0);
  const std::string d = finals_line(58003, 0.1, 0.2, 0.3, -1.0, -2.0);
  auto blank = [](std::string line, int first, int last) {
    line.replace(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1),
                 static_cast<std::size_t>(last - first + 1), ' ');
    return line;
  };
  const struct {
    const char* what;
    std::string text;
    int line;
    const char* reason;
  } cases[] = {
      {"a missing day", a + "\n" + c + "\n" + d + "\n", 2, "consecutive"},
      {"a repeated day", a + "\n" + a + "\n", 2, "consecutive"},
      {"date and MJD disagree", a + "\n" + b.substr(0, 5) + "9" + b.substr(6) + "\n", 2, "is not the day of MJD"},
      {"blank UT1-UTC", a + "\n" + blank(b, 59, 68) + "\n", 2, "UT1-UTC (columns 59-68) is blank"},
      {"blank dPsi", a + "\n" + blank(b, 98, 106) + "\n", 2, "dPsi"},
      {"UT1-UTC beyond a second", a + "\n" + finals_line(58001, 0.1, 0.2, 1.3, -1.0, -2.0) + "\n", 2, "beyond 1 s"},
      {"a leap second the table does not know", a + "\n" + finals_line(58001, 0.1, 0.2, -0.7, -1.0, -2.0) + "\n", 2,
       "which the leap-second table does not explain"},
      {"an unknown flag", a + "\n" + finals_line(58001, 0.1, 0.2, 0.3, -1.0, -2.0, 'Q') + "\n", 2, "flag"},
      {"a truncated line", a + "\n" + b.substr(0, 110) + "\n", 2, "characters long"},
      {"three days only", a + "\n" + b + "\n" + c + "\n", 0, "interpolation needs 4"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string path = write("bad.txt", k.text);
    test::expect_refusal([&] { read_finals_file(path); }, path, k.line, k.reason);
  }
}

class ShippedFinals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = test_support::project_root() + "/data/eop/finals-1980.txt";
    table_ = new EopTable(read_finals_file(path_));
  }
  static void TearDownTestSuite() { delete table_; }
  static std::string path_;
  static EopTable* table_;
};
std::string ShippedFinals::path_;
EopTable* ShippedFinals::table_ = nullptr;

TEST_F(ShippedFinals, SpanAndTheValuesOfItsDays) {
  EXPECT_EQ(table_->rows().size(), 9484u);
  EXPECT_EQ(table_->first_mjd(), 51544.0);
  EXPECT_EQ(table_->last_mjd(), 61027.0);
  // Lines of the file, as printed there (2000-01-01, 2014-02-06, 2024-06-05).
  const struct {
    int mjd;
    double x, y, ut1;
  } days[] = {{51544, 0.043301, 0.377867, 0.3554779},
              {56694, 0.024283, 0.353745, -0.1357755},
              {60466, 0.036698, 0.457729, -0.0219394}};
  for (const auto& d : days) {
    EopValues v;
    std::string why;
    ASSERT_TRUE(table_->at(d.mjd, v, why)) << why;
    EXPECT_NEAR(v.ut1_utc_s, d.ut1, 1e-12);
    EXPECT_NEAR(v.xp, d.x * 1000.0 * MAS_TO_RAD, 1e-18);
    EXPECT_NEAR(v.yp, d.y * 1000.0 * MAS_TO_RAD, 1e-18);
  }
  EopValues v;
  std::string why;
  ASSERT_TRUE(table_->at(51544.0, v, why));
  EXPECT_NEAR(v.dpsi, -50.607 * MAS_TO_RAD, 1e-18);
  EXPECT_NEAR(v.deps, -2.585 * MAS_TO_RAD, 1e-18);
}

// The rate of UT1 between the tabulated days must match the file's
// length-of-day column (columns 80-86, ms): d(UT1-UTC)/dt = -LOD, an
// independent measurement of the same rotation.  The two agree to a few
// hundredths of a millisecond a day; a wrong window or weight shows as
// tenths and more.
TEST_F(ShippedFinals, RateOfUt1MatchesTheLengthOfDay) {
  const std::string text = test_support::read_file(path_);
  const auto lines = test_support::split_lines(text);
  int checked = 0;
  double worst = 0.0;
  for (std::size_t k = 3; k + 3 < lines.size(); k += 37) {
    const std::string lod_field = lines[k].substr(79, 7);
    double lod_ms = 0;
    int decimals = 0;
    if (!parse_decimal(trim(lod_field), lod_ms, decimals)) continue;
    const double mjd = table_->rows()[k].mjd;
    EopValues before, after;
    std::string why;
    ASSERT_TRUE(table_->at(mjd - 0.5, before, why));
    ASSERT_TRUE(table_->at(mjd + 0.5, after, why));
    const double rate_ms = (after.ut1_utc_s - before.ut1_utc_s) * 1000.0;
    if (std::fabs(rate_ms) > 500.0) continue;  // a leap second inside the day
    worst = std::fmax(worst, std::fabs(rate_ms + lod_ms));
    ++checked;
  }
  EXPECT_GT(checked, 200);
  EXPECT_LT(worst, 0.1) << "ms per day";
}

// 2016 December 31 ended in a leap second: UT1-UTC jumps by +1 s at 0h of
// 2017 January 1.  Halfway through the last day it must follow that day's
// trend (-0.4078 s at 0h, about -0.8 ms a day), not be pulled halfway up.
TEST_F(ShippedFinals, ALeapSecondIsNotSmeared) {
  EopValues v;
  std::string why;
  ASSERT_TRUE(table_->at(57753.5, v, why));
  EXPECT_NEAR(v.ut1_utc_s, -0.4082, 0.0005);
  ASSERT_TRUE(table_->at(57754.5, v, why));
  EXPECT_NEAR(v.ut1_utc_s, 0.5907, 0.0005);
}

TEST_F(ShippedFinals, TimesOutsideTheFileAreRefusedWithTheSpan) {
  for (double t : {51543.999, 61027.001, 40000.0, std::nan("")}) {
    SCOPED_TRACE(t);
    EopValues v;
    v.ut1_utc_s = 123.0;
    std::string why;
    EXPECT_FALSE(table_->at(t, v, why));
    EXPECT_EQ(v.ut1_utc_s, 123.0);
    EXPECT_NE(why.find("outside the Earth orientation file"), std::string::npos) << why;
    EXPECT_NE(why.find("MJD 51544.000000 (2000-01-01T00:00:00 UTC) to MJD 61027.000000 (2025-12-18T00:00:00 UTC)"),
              std::string::npos)
        << why;
  }
}

}  // namespace
}  // namespace apophis::obs
