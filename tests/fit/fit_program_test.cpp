// fit as a user starts it, on the shipped observations: it converges from
// JPL 218's orbit and from a start 1,000 km and 1 m/s away to the same
// solution, its figures stay where they were measured, its orbit file
// reads back and gives the 2029 pass; a fit that cannot converge says why,
// exits with 4 and writes no orbit file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include <unistd.h>

#include "orbit/orbit_file.h"
#include "support/project_files.h"
#include "support/run_program.h"

namespace apophis {
namespace {

using test_support::run_program;

constexpr double JPL218_A2 = -2.901092102547e-14;  // au/day^2, orbits/apophis-jpl218.orbit

// One name per test process: CTest runs this file's tests as processes of
// their own at the same time, and the suite's set-up of each writes its file.
std::string temporary_path(const char* name) {
  return "/tmp/apophis-fit-test-" + std::to_string(::getpid()) + "-" + name;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// The solution table's rows by parameter name: {value, sigma}.
std::map<std::string, std::pair<double, double>> solution(const nlohmann::json& j) {
  std::map<std::string, std::pair<double, double>> out;
  for (const auto& row : j["solution"]["rows"]) {
    out[row["parameter"].get<std::string>()] = {row["value"].get<double>(), row["sigma"].get<double>()};
  }
  return out;
}

// The start 1,000 km and 1 m/s off JPL 218's state, written as an orbit file.
std::string displaced_start() {
  std::ifstream in(test_support::project_root() + "/orbits/apophis-jpl218.orbit");
  const double km = 1.0 / 149597870.7;
  const double m_s = 86400.0 / 149597870700.0;
  const std::map<std::string, double> shift = {{"x", 600 * km},      {"y", -640 * km},    {"z", 480 * km},
                                               {"vx", -0.6 * m_s},   {"vy", 0.64 * m_s},  {"vz", 0.48 * m_s}};
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    // "x = value" and the like: the key before the '=', blanks trimmed.
    const std::size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? "" : line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (shift.count(key) != 0) {
      char text[80];
      std::snprintf(text, sizeof text, "%s = %.17g", key.c_str(), std::stod(line.substr(eq + 1)) + shift.at(key));
      line = text;
    }
    out << line << "\n";
  }
  const std::string path = temporary_path("displaced.orbit");
  std::ofstream(path) << out.str();
  return path;
}

class ShippedFit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    orbit_ = temporary_path("fitted.orbit");
    std::remove(orbit_.c_str());
    run_ = run_program(FIT_EXE, "--format json --out " + orbit_);
    if (run_.status == 0) json_ = nlohmann::json::parse(run_.out);
  }
  static test_support::ProgramRun run_;
  static nlohmann::json json_;
  static std::string orbit_;
};
test_support::ProgramRun ShippedFit::run_;
nlohmann::json ShippedFit::json_;
std::string ShippedFit::orbit_;

// The figures as measured (README), with margins wide enough for a change
// of integrator settings or of a weight rule's detail (they move the
// solution by a fraction of its sigma and the RMS by a few per cent) and
// narrow enough that a model fault fails them: leaving out the radar, the
// light time or the Yarkovsky term, or weights ten times off.
TEST_F(ShippedFit, TheMeasuredFiguresHold) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  const auto& iterations = json_["iterations"]["rows"];
  ASSERT_FALSE(iterations.empty());
  const auto& last = iterations.back();
  EXPECT_NEAR(last["rms_norm"].get<double>(), 0.301, 0.03);
  const int rejected = last["rejected"].get<int>();
  EXPECT_GE(rejected, 4);
  EXPECT_LE(rejected, 40);
  // A2 is JPL 218's (fitted on DE441 with 16 asteroids) within its sigma:
  // an independent solution of the same data.
  const auto s = solution(json_);
  const auto [a2, a2_sigma] = s.at("A2");
  EXPECT_NEAR(a2, -2.9167e-14, 0.3 * a2_sigma);
  EXPECT_NEAR(a2_sigma, 2.49e-16, 0.25e-16);
  EXPECT_LT(std::fabs(a2 - JPL218_A2), 1.5 * a2_sigma);
  EXPECT_NEAR(s.at("da/dt").first, -200.3, 1.0);
  // The radar agrees with the optical solution: each kind within its
  // sigmas (against JPL 218's orbit on this model the delays are 6 sigma).
  for (const auto& row : json_["residuals"]["rows"]) {
    EXPECT_LT(row["rms_norm"].get<double>(), 0.6) << row["kind"];
  }
}

TEST_F(ShippedFit, TheOrbitFileReadsBackWithItsCovariance) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  OrbitFile f;
  std::string error;
  ASSERT_TRUE(read_orbit_file(orbit_, f, error)) << error;
  EXPECT_EQ(f.epoch_tdb_jd, 2459215.5);
  ASSERT_EQ(f.covariance_size, 7);
  EXPECT_TRUE(f.covariance_a2);
  EXPECT_FALSE(f.covariance_a1);
  const auto s = solution(json_);
  EXPECT_NEAR(f.A2, s.at("A2").first, 1e-14 * std::fabs(f.A2));  // the table prints 16 digits
  EXPECT_NEAR(std::sqrt(f.full_covariance[6][6]), s.at("A2").second, 1e-4 * s.at("A2").second);
  EXPECT_NEAR(std::sqrt(f.full_covariance[0][0]), s.at("x").second, 1e-4 * s.at("x").second);
  // Positive definite: a Cholesky factor exists.
  double l[7][7] = {};
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j <= i; ++j) {
      double x = f.full_covariance[i][j];
      for (int k = 0; k < j; ++k) x -= l[i][k] * l[j][k];
      if (i == j) {
        ASSERT_GT(x, 0.0) << "not positive definite at " << i;
        l[i][i] = std::sqrt(x);
      } else {
        l[i][j] = x / l[j][j];
      }
    }
  }
}

// The 2029 pass from the fitted orbit lies within a few km of JPL 218's
// (38,013 km from the Earth's centre on this model).
TEST_F(ShippedFit, EncountersGivesThe2029PassFromIt) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  const test_support::ProgramRun e = run_program(ENCOUNTERS_EXE, "--orbit " + orbit_ + " --format json");
  ASSERT_EQ(e.status, 0) << e.err;
  const nlohmann::json j = nlohmann::json::parse(e.out);
  bool found = false;
  for (const auto& row : j["rows"]) {
    const double km = row["distance_km"].get<double>();
    if (km < 100000.0) {
      found = true;
      EXPECT_NEAR(km, 38013.0, 10.0);
    }
  }
  EXPECT_TRUE(found) << e.out;
}

TEST(FitProgram, ConvergesFromADisplacedStartToTheSameSolution) {
  const test_support::ProgramRun a = run_program(FIT_EXE, "--format json");
  const test_support::ProgramRun b = run_program(FIT_EXE, "--format json --orbit " + displaced_start());
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const auto sa = solution(nlohmann::json::parse(a.out));
  const auto sb = solution(nlohmann::json::parse(b.out));
  for (const char* p : {"x", "y", "z", "vx", "vy", "vz", "A2"}) {
    EXPECT_NEAR(sb.at(p).first, sa.at(p).first, 0.01 * sa.at(p).second) << p;
  }
}

// The epoch only names where the state is given: at 2013-01-01 the same
// orbit fits the same data with the same chi^2 and A2.
TEST(FitProgram, AnotherEpochGivesTheSameSolution) {
  const test_support::ProgramRun a = run_program(FIT_EXE, "--format json");
  const test_support::ProgramRun b = run_program(FIT_EXE, "--format json --epoch 2013-01-01");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const nlohmann::json ja = nlohmann::json::parse(a.out);
  const nlohmann::json jb = nlohmann::json::parse(b.out);
  EXPECT_NEAR(jb["iterations"]["rows"].back()["chi2"].get<double>(),
              ja["iterations"]["rows"].back()["chi2"].get<double>(), 0.01);
  const auto sa = solution(ja);
  const auto sb = solution(jb);
  EXPECT_NEAR(sb.at("A2").first, sa.at("A2").first, 0.01 * sa.at("A2").second);
  EXPECT_NEAR(sb.at("A2").second, sa.at("A2").second, 1e-3 * sa.at("A2").second);
  EXPECT_NE(sb.at("x").first, sa.at("x").first);  // the state is another epoch's
}

struct Refusal {
  const char* what;
  const char* args;
  int status;
  const char* message;
};

class FitRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(FitRefusals, SayWhyAndWriteNoOrbit) {
  const Refusal& c = GetParam();
  const std::string out = temporary_path("refused.orbit");
  std::remove(out.c_str());
  std::string args = c.args;
  if (args.find("FAR") != std::string::npos) {
    // A start 0.003 au/day (5 km/s) off: the corrections do not settle.
    std::ifstream in(test_support::project_root() + "/orbits/apophis-jpl218.orbit");
    std::ostringstream text;
    for (std::string line; std::getline(in, line);) text << (line.rfind("vx", 0) == 0 ? "vx = -1.8e-02" : line) << "\n";
    std::ofstream(temporary_path("far.orbit")) << text.str();
    args.replace(args.find("FAR"), 3, temporary_path("far.orbit"));
  }
  const test_support::ProgramRun r = run_program(FIT_EXE, args + " --out " + out);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_FALSE(exists(out)) << "an orbit file was written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitRefusals,
    ::testing::Values(
        Refusal{"two_observations", "--from 2004-03-15T02:00 --until 2004-03-15T02:45 --radar none", 4,
                "too few observations"},
        Refusal{"one_night", "--from 2004-03-15 --until 2004-03-16T12:00 --radar none", 4,
                "singular normal matrix"},
        Refusal{"no_observations", "--from 2030-01-01", 4, "no observations to fit"},
        Refusal{"start_too_far", "--orbit FAR", 4, "no convergence"},
        Refusal{"a2_without_nongrav", "--model newtonian", 1, "need the non-gravitational terms"},
        Refusal{"unknown_parameter", "--fit state,a3", 1, "unknown parameter"},
        Refusal{"state_missing", "--fit a2", 1, "the state is always fitted"},
        Refusal{"span_reversed", "--from 2020-01-01 --until 2019-01-01", 1, "before --from"},
        Refusal{"seed_model", "--model seed", 1, "the fit needs the partial derivatives"},
        Refusal{"missing_radar_file", "--radar /nonexistent/radar.txt", 2, "/nonexistent/radar.txt"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return p.param.what; });

}  // namespace
}  // namespace apophis
