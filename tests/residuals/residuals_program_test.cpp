// residuals as a user starts it: the shipped observations against JPL 218's
// orbit on DE405, and every kind of bad input refused with the file, the
// line and the reason, nothing printed as a residual.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/csv.h"
#include "support/project_files.h"
#include "support/run_program.h"

namespace apophis {
namespace {

using test_support::csv_cells;
using test_support::csv_rows;
using test_support::run_program;
using test_support::split_lines;

class ShippedResiduals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const test_support::ProgramRun r = run_program(RESIDUALS_EXE, "--format csv");
    status_ = r.status;
    err_ = r.err;
    text_ = r.out;
  }
  static int status_;
  static std::string err_;
  static std::string text_;
};
int ShippedResiduals::status_ = -1;
std::string ShippedResiduals::err_;
std::string ShippedResiduals::text_;

double number(const std::map<std::string, std::string>& row, const char* key) {
  return std::stod(row.at(key));
}

// CSV is one table: a header and 7,869 rows of as many cells.
TEST_F(ShippedResiduals, CsvIsOneTableOfEveryObservation) {
  ASSERT_EQ(status_, 0) << err_;
  const std::vector<std::string> lines = split_lines(text_);
  ASSERT_EQ(lines.size(), 1u + 7819u + 50u);
  const std::size_t columns = csv_cells(lines[0]).size();
  for (const std::string& line : lines) ASSERT_EQ(csv_cells(line).size(), columns) << line;
  const auto rows = csv_rows(text_);
  std::map<std::string, int> kinds;
  std::map<std::string, int> use;
  for (const auto& r : rows) {
    ++kinds[r.at("kind")];
    ++use[r.at("use")];
  }
  EXPECT_EQ(kinds["optical"], 7819);
  EXPECT_EQ(kinds["delay"], 20);
  EXPECT_EQ(kinds["doppler"], 30);
  // The data's own problems: 1 superseded record (also one of the 6
  // originals of the re-reduced 2004 discovery nights), the 5 other
  // originals and 1 of each near-duplicate pair of 2021.
  EXPECT_EQ(use["superseded"], 1);
  EXPECT_EQ(use["duplicate"], 5 + 2);
}

// JPL 218 was fitted with DE441, 16 asteroid perturbers, Earth J2 and
// debiased catalogues; here DE405 without perturbers and with every
// catalogue as it is.  Measured: RMS 0.385" in RA cos Dec and 0.321" in Dec
// over the 7,811 optical records in use, normalised 0.315 with the Veres
// weights and batch rule.  A model fault shows far above that: a light time
// left out moves the place by up to 40", UT1 = UTC by up to 0.9 s of
// parallax, 0.5" at 0.1 AU.  The bound allows 15 % for a change of the
// propagation's settings or of the data's flags.
TEST_F(ShippedResiduals, OpticalRmsAsMeasured) {
  ASSERT_EQ(status_, 0) << err_;
  double sum_ra = 0.0;
  double sum_dec = 0.0;
  int n = 0;
  int beyond_3_arcsec = 0;
  for (const auto& r : csv_rows(text_)) {
    if (r.at("kind") != "optical" || r.at("use") != "yes") continue;
    const double ra = number(r, "o_c_ra_arcsec");
    const double dec = number(r, "o_c_dec_arcsec");
    sum_ra += ra * ra;
    sum_dec += dec * dec;
    if (std::hypot(ra, dec) > 3.0) ++beyond_3_arcsec;
    ++n;
  }
  EXPECT_EQ(n, 7811);
  const double rms_ra = std::sqrt(sum_ra / n);
  const double rms_dec = std::sqrt(sum_dec / n);
  std::printf("optical RMS: RA cos Dec %.3f\", Dec %.3f\" over %d records\n", rms_ra, rms_dec, n);
  EXPECT_LT(rms_ra, 0.385 * 1.15);
  EXPECT_LT(rms_dec, 0.321 * 1.15);
  EXPECT_GT(rms_ra, 0.2);  // below this the residuals would be fitted, not computed
  EXPECT_LT(beyond_3_arcsec, 40);
}

// Radar in units of its sigma.  The Dopplers (sigma 0.1-0.4 Hz) measure the
// range rate to 2 mm/s, and all 30 lie within 1 sigma (RMS 0.45): the model
// of the echo, the station's turn and the exact derivative hold to a
// fraction of their sigma.  The delays lie at -3 to +17 sigma (RMS 6.1):
// observed minus computed grows from +0.1 us in early 2013 January to
// +4.3 us in February and +5.2 us in March (up to 780 m of range), stays
// the same within each night (the diurnal geometry is right) and is
// -1 to -3 us in 2021: the drift of the trajectory between this DE405
// propagation without asteroid perturbers and JPL's DE441 fit, which the
// delays' 30-40 m sigmas see and the optical places cannot.  Held as
// measured with a margin of 20 %.
TEST_F(ShippedResiduals, RadarInSigmasAsMeasured) {
  ASSERT_EQ(status_, 0) << err_;
  double worst_doppler = 0.0;
  double worst_delay = 0.0;
  double sum_doppler = 0.0;
  int n_doppler = 0;
  for (const auto& r : csv_rows(text_)) {
    const std::string& kind = r.at("kind");
    if (kind == "optical") continue;
    const double xi = number(r, "norm_radar");
    EXPECT_EQ(r.at("radar_unit"), kind == "delay" ? "us" : "Hz");
    if (kind == "doppler") {
      worst_doppler = std::fmax(worst_doppler, std::fabs(xi));
      sum_doppler += xi * xi;
      ++n_doppler;
    } else {
      worst_delay = std::fmax(worst_delay, std::fabs(xi));
    }
  }
  std::printf("radar: Dopplers within %.2f sigma (RMS %.2f), delays within %.1f sigma\n", worst_doppler,
              std::sqrt(sum_doppler / n_doppler), worst_delay);
  EXPECT_LT(worst_doppler, 1.0 * 1.2);
  EXPECT_LT(std::sqrt(sum_doppler / n_doppler), 0.45 * 1.2);
  EXPECT_LT(worst_delay, 17.2 * 1.2);
}

TEST_F(ShippedResiduals, TextEndsWithTheSummary) {
  const test_support::ProgramRun r = run_program(RESIDUALS_EXE, "--radar none");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("# group"), std::string::npos);
  EXPECT_NE(r.out.find("\nkind     optical   7811"), std::string::npos) << r.out.substr(r.out.size() - 3000);
  EXPECT_NE(r.out.find("\nyear     2013"), std::string::npos);
  EXPECT_NE(r.out.find("\nstation  568"), std::string::npos);
}

// A bad input of each kind: the program says which file, which line and
// why, exits with a non-zero status and prints no residual.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/apophis-residuals-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::string dir_;
};

std::string line_of_shipped(int n) {
  std::ifstream in(test_support::project_root() + "/data/observations/99942-optical.mpc80");
  std::string line;
  for (int k = 0; k < n && std::getline(in, line); ++k) {
  }
  return line + "\n";
}

struct BadCase {
  const char* what;
  std::string optical;     // file text ("" for the shipped file)
  const char* radar_text;  // nullptr: --radar none
  int line;                // expected in the message (0: the file as a whole)
  const char* reason;      // a fragment of the message
  int status;
};

TEST_F(BadInput, IsRefusedWithFileLineAndReason) {
  const std::string good = line_of_shipped(1) + line_of_shipped(5000);
  std::string unknown_station = line_of_shipped(5000);
  unknown_station.replace(77, 3, "Q99");
  std::string after_eop = line_of_shipped(5000);
  after_eop.replace(15, 4, "2026");
  std::string after_ephemeris = line_of_shipped(5000);
  after_ephemeris.replace(15, 4, "2070");
  std::string malformed = line_of_shipped(5000);
  malformed[37] = 'x';
  const BadCase cases[] = {
      {"a malformed line", good + malformed, nullptr, 3, "", 2},
      {"an unknown station", good + unknown_station, nullptr, 3, "Q99", 2},
      {"a time after the EOP file", good + after_eop, nullptr, 3, "outside the Earth orientation", 2},
      {"a time after the ephemeris", good + after_ephemeris, nullptr, 3, "outside the ephemeris", 3},
      {"an empty file", "", nullptr, 0, "empty", 2},
      {"a radar value to the peak power", good,
       "99942 Apophis\t2013-01-09 08:00:00\t96451449.73\t0.20\tus\t8560\t253\t253\tP\n", 1, "peak power", 2},
      {"a malformed radar line", good,
       "99942 Apophis\t2013-01-09 08:00:00\t96451449.73\t0.20\tus\t8560\t253\t253\tQ\n", 1, "", 2},
  };
  for (const BadCase& c : cases) {
    const std::string optical = write("optical.mpc80", c.optical);
    std::string args = "--format csv --observations '" + optical + "' --radar ";
    args += c.radar_text == nullptr ? std::string("none") : "'" + write("radar.txt", c.radar_text) + "'";
    const test_support::ProgramRun r = run_program(RESIDUALS_EXE, args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.what << ": printed " << r.out.substr(0, 200);
    const std::string file = c.radar_text != nullptr && c.line == 1 ? "radar.txt" : "optical.mpc80";
    const std::string where = c.line > 0 ? file + ":" + std::to_string(c.line) + ":" : file + ":";
    EXPECT_NE(r.err.find(where), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
  }
}

TEST_F(BadInput, AFifoIsRefusedWithoutWaiting) {
  const std::string fifo = dir_ + "/radar.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const test_support::ProgramRun r = run_program(RESIDUALS_EXE, "--radar '" + fifo + "'");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("radar.fifo"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("FIFO"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace apophis
