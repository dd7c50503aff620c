// The uncertainties as a user meets them, run from build/: propagate
// --uncertainty through the 2029 pass, encounters' and observe's columns by
// default for an orbit with a covariance (and the same other columns as
// without them), keyholes' probabilities, and every refusal with its exit
// status and message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "support/csv.h"
#include "support/project_files.h"
#include "support/run_program.h"

namespace apophis {
namespace {

using test_support::csv_rows;
using test_support::ProgramRun;
using Row = std::map<std::string, std::string>;

const std::string COV = "--orbit ../orbits/apophis-jpl218-cov.orbit ";
const std::string PLAIN = "--orbit ../orbits/apophis-jpl218.orbit ";

ProgramRun run(const char* exe, const std::string& args) { return test_support::run_program(exe, args); }
double num(const Row& r, const std::string& key) { return std::strtod(r.at(key).c_str(), nullptr); }

TEST(UncertaintyPrograms, PropagateShowsThePositionUncertaintyGrowingThroughThePass) {
  const std::string times = "--at 2021-01-01 --at 2029-04-13T12:00 --at 2029-04-20 --at 2036-04-13 ";
  const ProgramRun r = run(PROPAGATE_EXE, COV + times + "--uncertainty --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 4u);
  // At the epoch the illustrative covariance's own 1-sigma axes: 2.0, 0.5, 0.3 km.
  EXPECT_NEAR(num(rows[0], "ellipsoid_1_km"), 2.0, 1e-3);
  EXPECT_NEAR(num(rows[0], "ellipsoid_2_km"), 0.5, 1e-3);
  EXPECT_NEAR(num(rows[0], "ellipsoid_3_km"), 0.3, 1e-3);
  // Tens of km before the pass, tens of times more a week after it, a million km by 2036.
  EXPECT_GT(num(rows[1], "ellipsoid_1_km"), 10.0);
  EXPECT_LT(num(rows[1], "ellipsoid_1_km"), 100.0);
  EXPECT_GT(num(rows[2], "ellipsoid_1_km"), 20.0 * num(rows[1], "ellipsoid_1_km"));
  EXPECT_GT(num(rows[3], "ellipsoid_1_km"), 1e5);
  for (const Row& row : rows) {
    const double s2 = square(num(row, "sigma_x_km")) + square(num(row, "sigma_y_km")) +
                      square(num(row, "sigma_z_km"));
    const double a2 = square(num(row, "ellipsoid_1_km")) + square(num(row, "ellipsoid_2_km")) +
                      square(num(row, "ellipsoid_3_km"));
    EXPECT_NEAR(std::sqrt(s2), std::sqrt(a2), 1e-6 * std::sqrt(a2) + 2e-3);  // the trace, either way
  }
  // The states themselves are those of the run without the option.
  const std::vector<Row> bare = csv_rows(run(PROPAGATE_EXE, COV + times + "--format csv").out);
  ASSERT_EQ(bare.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    for (const auto& [key, value] : bare[k]) EXPECT_EQ(rows[k].at(key), value) << key;
  }
}

TEST(UncertaintyPrograms, EncountersGiveThe2029RangesAndEllipseByDefault) {
  const ProgramRun r = run(ENCOUNTERS_EXE, COV + "--format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 2u);
  const Row& pass = rows[1];
  const double d = num(pass, "distance_km");
  const double s = num(pass, "sigma_distance_km");
  EXPECT_GT(s, 1.0);
  EXPECT_NEAR(num(pass, "distance_3sigma_low_km"), d - 3.0 * s, 2e-3);
  EXPECT_NEAR(num(pass, "distance_3sigma_high_km"), d + 3.0 * s, 2e-3);
  EXPECT_LT(pass.at("minimum_3sigma_early_UTC"), pass.at("minimum_UTC"));
  EXPECT_GT(pass.at("minimum_3sigma_late_UTC"), pass.at("minimum_UTC"));
  // The ellipse lies along zeta (the timing): its major axis is sigma_zeta.
  EXPECT_NEAR(std::fabs(num(pass, "ellipse_angle_deg")), 90.0, 2.0);
  EXPECT_NEAR(num(pass, "ellipse_major_km"), num(pass, "sigma_zeta_km"), 0.01);
  EXPECT_LT(num(pass, "ellipse_minor_km"), num(pass, "sigma_xi_km") + 1e-3);
  // The other columns are those of the orbit without a covariance.
  const std::vector<Row> plain = csv_rows(run(ENCOUNTERS_EXE, PLAIN + "--format csv").out);
  ASSERT_EQ(plain.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    for (const auto& [key, value] : plain[k]) EXPECT_EQ(rows[k].at(key), value) << key;
    EXPECT_EQ(plain[k].count("sigma_distance_km"), 0u);
  }
}

TEST(UncertaintyPrograms, ObserveGivesTheSkyEllipse) {
  const ProgramRun r = run(OBSERVE_EXE, COV + "--site -9.14,38.72,50 --from 2029-04-13T20:00 "
                                              "--to 2029-04-13T22:00 --step 1h --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 3u);
  for (const Row& row : rows) {
    EXPECT_GT(num(row, "sky_major_arcsec"), num(row, "sky_minor_arcsec"));
    EXPECT_GE(num(row, "sky_pa_deg"), 0.0);
    EXPECT_LT(num(row, "sky_pa_deg"), 180.0);
    // Some 30 km across the line of sight at 30,000-50,000 km: minutes of arc at most.
    EXPECT_LT(num(row, "sky_major_arcsec"), 600.0);
    EXPECT_GT(num(row, "sigma_distance_km"), 1.0);
  }
}

TEST(UncertaintyPrograms, KeyholesListTheirSigmaDistanceAndProbability) {
  const std::string impacts_path = "/tmp/apophis-" + std::to_string(::getpid()) + "-impacts.csv";
  const ProgramRun r = run(KEYHOLES_EXE, COV + "--zeta-span 3 --zeta-offset -1243.2 --samples 7 "
                                               "--return-before 2037-01-01 --format csv --impacts " +
                                               impacts_path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> keyholes = csv_rows(r.out);
  const std::vector<Row> impacts = csv_rows(test_support::read_file(impacts_path));
  std::remove(impacts_path.c_str());
  ASSERT_EQ(keyholes.size(), 1u);
  ASSERT_EQ(impacts.size(), 1u);
  EXPECT_LT(num(keyholes[0], "sigma_from_nominal"), -30.0);
  EXPECT_EQ(keyholes[0].at("probability"), impacts[0].at("probability"));
  EXPECT_EQ(impacts[0].at("impact_UTC").substr(0, 10), "2036-04-13");
  EXPECT_NEAR(num(impacts[0], "years_from_epoch"), 15.28, 0.01);
  // 400 m at 12.5 km/s and 2600 kg/m^3: of the order of a thousand megatons.
  EXPECT_GT(num(impacts[0], "energy_Mt"), 500.0);
  EXPECT_LT(num(impacts[0], "energy_Mt"), 5000.0);
}

// Clones along the line of variations: equal steps of sigma_zeta on the
// 2029 plane (the mapping is linear to 1e-3 sigma over +-3 sigma), the
// middle one the nominal orbit itself.
TEST(UncertaintyPrograms, LineOfVariationsClonesStepBySigmaZeta) {
  const std::string span = "--from 2029-04-01 --to 2029-05-01 --format csv ";
  const std::vector<Row> nominal = csv_rows(run(ENCOUNTERS_EXE, COV + span).out);
  ASSERT_EQ(nominal.size(), 1u);
  const ProgramRun r = run(ENCOUNTERS_EXE, COV + span + "--clones 7 --clone-rule lov --threads 2");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> clones = csv_rows(r.out);
  ASSERT_EQ(clones.size(), 7u);
  EXPECT_EQ(clones[3].at("zeta_km"), nominal[0].at("zeta_km"));
  const double sigma = num(nominal[0], "sigma_zeta_km");
  for (std::size_t k = 0; k < 7; ++k) {
    const double s = static_cast<double>(k) - 3.0;
    EXPECT_NEAR(num(clones[k], "zeta_km") - num(nominal[0], "zeta_km"), s * sigma, 1e-3 * sigma) << k;
  }
}

std::string bad_covariance_orbit() {
  std::ifstream in("../orbits/apophis-jpl218-cov.orbit");
  std::string text, line;
  while (std::getline(in, line)) {
    // A negative variance of A2, the last number.
    if (line.rfind("covariance =", 0) == 0) line = line.substr(0, line.rfind(' ')) + " -6.25e-32";
    text += line + "\n";
  }
  const std::string path = "/tmp/apophis-" + std::to_string(::getpid()) + "-bad-cov.orbit";
  std::ofstream(path) << text;
  return path;
}

struct Refusal {
  const char* name;
  const char* exe;
  std::string args;
  int status;
  const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class UncertaintyRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(UncertaintyRefusal, SaysWhyWithItsStatus) {
  const Refusal& c = GetParam();
  const ProgramRun r = run(c.exe, c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

const std::string SITE = "--site -9.14,38.72 --from 2029-04-13T20:00 --to 2029-04-13T21:00 ";

INSTANTIATE_TEST_SUITE_P(
    Cases, UncertaintyRefusal,
    ::testing::Values(
        Refusal{"propagate_without_covariance", PROPAGATE_EXE, PLAIN + "--at 2029-04-13 --uncertainty", 2,
                "apophis-jpl218.orbit has none"},
        Refusal{"encounters_without_covariance", ENCOUNTERS_EXE, PLAIN + "--uncertainty", 2,
                "needs the orbit's covariance"},
        Refusal{"observe_without_covariance", OBSERVE_EXE, PLAIN + SITE + "--uncertainty", 2,
                "needs the orbit's covariance"},
        Refusal{"keyholes_without_covariance", KEYHOLES_EXE, PLAIN + "--zeta-span 3 --uncertainty", 2,
                "needs the orbit's covariance"},
        Refusal{"not_positive_definite", PROPAGATE_EXE,
                "--orbit " + bad_covariance_orbit() + " --at 2029-04-13 --uncertainty", 2,
                "cannot be used: it is not positive definite: the variance of A2"},
        Refusal{"with_clones", PROPAGATE_EXE, COV + "--at 2029-04-13 --uncertainty --clones 3", 1,
                "excludes"},
        Refusal{"lov_without_covariance", ENCOUNTERS_EXE, PLAIN + "--clones 3 --clone-rule lov", 2,
                "needs the orbit's covariance"},
        Refusal{"lov_span_of_zero", ENCOUNTERS_EXE, COV + "--clones 3 --clone-rule lov --clone-sigmas 0", 1,
                "--clone-sigmas"},
        Refusal{"seed_model", ENCOUNTERS_EXE, COV + "--model seed --uncertainty", 2,
                "the seed's model has no variational equations"}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace apophis
