// encounters with target planes and clones, run as a user runs it from
// build/: the 2029 pass of JPL 218 on its b-plane against the two-body
// relations, clones along zeta landing where they were put, Gaussian clones
// from an orbit file's covariance, the same bytes on any thread count and
// from shards merged, and the refused options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace apophis {
namespace {

using test_support::ProgramRun;
using test_support::split_lines;

constexpr double EARTH_GM_KM3_S2 = 398600.4418;  // IERS; DE405's is 398600.436
constexpr double EARTH_RADIUS = 6378.137;

ProgramRun encounters(const std::string& args) { return test_support::run_program(ENCOUNTERS_EXE, args); }

using Row = std::map<std::string, std::string>;

std::vector<Row> csv_rows(const std::string& text) {
  std::vector<Row> rows;
  const std::vector<std::string> lines = split_lines(text);
  auto cells = [](const std::string& line) {
    std::vector<std::string> c;
    std::size_t start = 0;
    for (std::size_t k = 0; k <= line.size(); ++k) {
      if (k == line.size() || line[k] == ',') {
        c.push_back(line.substr(start, k - start));
        start = k + 1;
      }
    }
    return c;
  };
  if (lines.empty()) return rows;
  const std::vector<std::string> keys = cells(lines[0]);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> c = cells(lines[k]);
    EXPECT_EQ(c.size(), keys.size());
    Row r;
    for (std::size_t j = 0; j < keys.size() && j < c.size(); ++j) r[keys[j]] = c[j];
    rows.push_back(r);
  }
  return rows;
}

double num(const Row& r, const std::string& key) {
  const auto it = r.find(key);
  if (it == r.end() || it->second.empty()) {
    ADD_FAILURE() << "no " << key;
    return NAN;
  }
  return std::stod(it->second);
}

const std::string ORBIT = "--orbit ../orbits/apophis-jpl218.orbit ";
const std::string YEAR_2029 = "--from 2029-01-01 --to 2030-01-01 ";

// The 2029 pass on its b-plane: b from xi and zeta, b from the minimum
// distance and v_inf on the hyperbola, b_E from R and v_inf, and the columns
// in Earth radii.  The minimum of the integrated path is not exactly the
// osculating hyperbola's pericentre (the Sun's and the Moon's pulls across
// the pass), hence 2 km on the second relation.
TEST(EncounterPlanes, The2029PassOnItsTargetPlane) {
  const ProgramRun r = encounters(ORBIT + "--format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = csv_rows(r.out);
  const Row* pass = nullptr;
  for (const Row& row : rows) {
    if (row.at("minimum_UTC").rfind("2029-04-13", 0) == 0) pass = &row;
  }
  ASSERT_NE(pass, nullptr) << r.out;
  const Row& p = *pass;
  const double v = num(p, "v_inf_km_s");
  const double b = num(p, "b_km");
  EXPECT_NEAR(v, 5.841, 0.01);
  EXPECT_NEAR(std::hypot(num(p, "xi_km"), num(p, "zeta_km")), b, 0.002);
  const double q = num(p, "distance_km");
  EXPECT_NEAR(q * std::sqrt(1.0 + 2.0 * EARTH_GM_KM3_S2 / (q * v * v)), b, 2.0);
  EXPECT_NEAR(EARTH_RADIUS * std::sqrt(1.0 + 2.0 * EARTH_GM_KM3_S2 / (EARTH_RADIUS * v * v)),
              num(p, "b_E_km"), 0.15);  // v_inf printed to 5e-5 km/s moves b_E by 0.1 km
  EXPECT_NEAR(num(p, "b_Earth_radii") * EARTH_RADIUS, b, 0.001 * EARTH_RADIUS);
  EXPECT_NEAR(num(p, "zeta_Earth_radii") * EARTH_RADIUS, num(p, "zeta_km"), 0.001 * EARTH_RADIUS);
  // A miss: b well outside the capture radius, and zeta > 0 (JPL 218 passes
  // behind the Earth, as the published b-plane has it).
  EXPECT_GT(b, 3.0 * num(p, "b_E_km"));
  EXPECT_GT(num(p, "zeta_km"), 0.0);
}

// Five clones over +-1000 km along zeta: each clone's 2029 zeta lies at its
// offset from the nominal one (the first-order rule, with its rate measured
// over the span: within 0.1 km), xi stays.
TEST(EncounterPlanes, ZetaClonesLandAtTheirOffsets) {
  const std::string args = ORBIT + YEAR_2029 + "--clones 5 --clone-span 1000 --format csv";
  const ProgramRun one = encounters(args + " --threads 1");
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<Row> rows = csv_rows(one.out);
  ASSERT_EQ(rows.size(), 5u) << one.out;
  const double zeta0 = num(rows[2], "zeta_km");
  const double xi0 = num(rows[2], "xi_km");
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(num(rows[k], "clone"), static_cast<double>(k));
    EXPECT_NEAR(num(rows[k], "zeta_km") - zeta0, -1000.0 + 500.0 * static_cast<double>(k), 0.1) << k;
    EXPECT_NEAR(num(rows[k], "xi_km"), xi0, 2.0) << k;
  }
  const ProgramRun three = encounters(args + " --threads 3");
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(three.out, one.out);
}

// A clone put in the 2036 keyhole (1,243.17 km below the nominal zeta, the
// keyhole being 0.6 km wide there) enters the Earth on 2036 April 13: its
// last row is the impact, inside the Earth's radius with b < b_E, and the
// integration ends there; the clone on the other side passes far away.
TEST(EncounterPlanes, AKeyholeCloneEndsInAnImpact) {
  const ProgramRun r = encounters(ORBIT + "--from 2036-01-01 --to 2037-01-01 --clones 2 "
                                          "--clone-span 1243.17 --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 1u) << r.out;
  const Row& hit = rows[0];
  EXPECT_EQ(hit.at("clone"), "0");
  EXPECT_EQ(hit.at("minimum_UTC").substr(0, 10), "2036-04-13");
  EXPECT_LT(num(hit, "distance_km"), EARTH_RADIUS);
  EXPECT_GT(num(hit, "distance_km"), 0.9 * EARTH_RADIUS);  // found at its entry, not at the centre
  EXPECT_LT(num(hit, "b_km"), num(hit, "b_E_km"));
}

std::string write_temp(const std::string& name, const std::string& text) {
  const std::string path = std::string("/tmp/apophis-") + std::to_string(::getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// JPL 218's state with an invented covariance (km-sized in position,
// mm/s in velocity, one correlation), for the Gaussian rule.
std::string covariance_orbit() {
  std::string text =
      "name = Apophis with a test covariance\nepoch = 2459215.5\n"
      "x = -4.098530837957945e-01\ny = 9.070198867765817e-01\nz = 3.267919471926086e-01\n"
      "vx = -1.507552412223498e-02\nvy = -3.713559924880165e-03\nvz = -1.761867984500986e-03\n"
      "A1 = 4.999999873689e-13\nA2 = -2.901092102547e-14\nH = 19.09\nG = 0.24\ncovariance =";
  const double p = 1e-16;  // (1.5 km)^2 in au^2
  const double v = 1e-22;  // (1.7 mm/s)^2 in (au/day)^2
  const double c[21] = {p, 0.5 * p, p, 0, 0, p, 0, 0, 0, v, 0, 0, 0, 0, v, 0, 0, 0, 0, 0, v};
  for (const double x : c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %.3g", x);
    text += buf;
  }
  return text + "\n";
}

TEST(EncounterPlanes, GaussianClonesFromTheCovarianceShardedAndMerged) {
  const std::string orbit = write_temp("cov.orbit", covariance_orbit());
  const std::string args = "--orbit " + orbit + " " + YEAR_2029 + "--clones 6 --seed 7";
  const ProgramRun single = encounters(args + " --threads 2");
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_NE(single.out.find("6 Gaussian clones from the orbit's covariance, seed 7"), std::string::npos)
      << single.out;
  const ProgramRun csv = encounters(args + " --format csv");
  const std::vector<Row> rows = csv_rows(csv.out);
  ASSERT_EQ(rows.size(), 6u);
  // Km-sized scatter at the epoch grows to tens of km at the 2029 pass;
  // no two clones alike.
  for (std::size_t k = 1; k < rows.size(); ++k) {
    EXPECT_NE(rows[k].at("zeta_km"), rows[k - 1].at("zeta_km"));
    EXPECT_LT(std::fabs(num(rows[k], "zeta_km") - num(rows[0], "zeta_km")), 2000.0);
  }
  // Another seed, other clones.
  const ProgramRun other = encounters("--orbit " + orbit + " " + YEAR_2029 + "--clones 6 --seed 8");
  EXPECT_NE(other.out, single.out);

  std::string files;
  for (const int k : {2, 4, 1, 3}) {
    const ProgramRun shard = encounters(args + " --shard " + std::to_string(k) + "/4");
    ASSERT_EQ(shard.status, 0) << shard.err;
    files += ' ';
    files += write_temp("shard" + std::to_string(k), shard.out);
  }
  const ProgramRun merged = encounters(args + " --merge" + files);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, single.out);
  const ProgramRun mismatched = encounters("--orbit " + orbit + " " + YEAR_2029 +
                                           "--clones 6 --seed 9 --merge" + files);
  EXPECT_NE(mismatched.status, 0);
  EXPECT_NE(mismatched.err.find("other options"), std::string::npos) << mismatched.err;
  std::remove(orbit.c_str());
  for (const int k : {1, 2, 3, 4}) std::remove(write_temp("shard" + std::to_string(k), "").c_str());
}

ProgramRun propagate(const std::string& args) { return test_support::run_program(PROPAGATE_EXE, args); }

// propagate --clones: the middle clone of an odd zeta run is the nominal
// orbit (its row matches propagate without clones, cell for cell), and
// three shards merged are the single run on any thread count.
TEST(EncounterPlanes, PropagateClonesShardedAndMerged) {
  const std::string times = "--center earth --at 2029-04-13T21:45 --at 2036-04-13 ";
  const std::string args = ORBIT + times + "--clones 3 --clone-span 500";
  const ProgramRun single = propagate(args + " --threads 1 --format csv");
  ASSERT_EQ(single.status, 0) << single.err;
  const std::vector<Row> rows = csv_rows(single.out);
  ASSERT_EQ(rows.size(), 6u);
  const std::vector<Row> nominal = csv_rows(propagate(ORBIT + times + "--format csv").out);
  ASSERT_EQ(nominal.size(), 2u);
  for (std::size_t j = 0; j < 2; ++j) {
    Row middle = rows[2 + j];
    EXPECT_EQ(middle.at("clone"), "1");
    middle.erase("clone");
    EXPECT_EQ(middle, nominal[j]) << j;
  }
  // Clones 250 km apart on the 2029 plane pass some 250 km apart in distance.
  EXPECT_GT(std::fabs(num(rows[0], "distance_km") - num(rows[2], "distance_km")), 100.0);

  std::string files;
  for (const int k : {3, 1, 2}) {
    const ProgramRun shard = propagate(args + " --format csv --shard " + std::to_string(k) + "/3");
    ASSERT_EQ(shard.status, 0) << shard.err;
    files += ' ';
    files += write_temp("pshard" + std::to_string(k), shard.out);
  }
  const ProgramRun merged = propagate(args + " --threads 3 --format csv --merge" + files);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, single.out);
  for (const int k : {1, 2, 3}) std::remove(write_temp("pshard" + std::to_string(k), "").c_str());
}

struct Refusal {
  const char* args;
  const char* message;
};

TEST(EncounterPlanes, BadCloneOptionsAreRefused) {
  const Refusal cases[] = {
      {"--clones 0", "--clones"},
      {"--clones -3", "--clones"},
      {"--clones 4 --shard 5/4", "--shard"},
      {"--clones 4 --shard 0/4", "--shard"},
      {"--shard 1/4", "--clones N"},
      {"--clone-span 10", "--clones N"},
      {"--clones 4 --clone-span 0", "--clone-span"},
      {"--clones 4 --threads -2", "--threads"},
      {"--clones 4 --model seed", "--model"},
      {"--clones 4 --clone-rule wild", "--clone-rule"},
      {"--clones 4 --clone-rule gaussian", "no covariance"},
      {"--clones 4 --clone-encounter 2030-06-01", "no approach"},
  };
  for (const Refusal& c : cases) {
    const ProgramRun r = encounters(ORBIT + c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

}  // namespace
}  // namespace apophis
