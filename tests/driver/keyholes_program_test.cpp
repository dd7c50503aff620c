// keyholes run as a user runs it from build/: the 2036 keyhole of JPL's
// orbit 218 on the 2029 plane, found by a short scan around it; the same
// bytes on one thread and on four, and from four shards merged; the
// refusals of bad options.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace apophis {
namespace {

using test_support::ProgramRun;
using test_support::split_lines;

ProgramRun keyholes(const std::string& args) { return test_support::run_program(KEYHOLES_EXE, args); }

// A zoom of 6 km on the 2036 keyhole, with the returns up to 2037 only, so
// that a run costs a few dozen integrations.
const std::string ZOOM =
    "--orbit ../orbits/apophis-jpl218.orbit --zeta-span 3 --zeta-offset -1243.2 --samples 7 "
    "--return-before 2037-01-01";

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> c;
  std::size_t start = 0;
  for (std::size_t k = 0; k <= line.size(); ++k) {
    if (k == line.size() || line[k] == ',') {
      c.push_back(line.substr(start, k - start));
      start = k + 1;
    }
  }
  return c;
}

class KeyholesZoom : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { single_ = new ProgramRun(keyholes(ZOOM + " --threads 1 --format csv")); }
  static void TearDownTestSuite() {
    delete single_;
    single_ = nullptr;
  }
  static ProgramRun* single_;
};
ProgramRun* KeyholesZoom::single_ = nullptr;

// The 2036 keyhole: a return on 2036-04-13 within b_E from an interval of
// zeta about 0.6 km wide, 1243 km below the nominal zeta of 2029, checked by
// the program itself.
TEST_F(KeyholesZoom, FindsThe2036KeyholeAndChecksIt) {
  ASSERT_EQ(single_->status, 0) << single_->err;
  const std::vector<std::string> lines = split_lines(single_->out);
  ASSERT_EQ(lines.size(), 2u) << single_->out;
  const std::vector<std::string> keys = cells(lines[0]);
  const std::vector<std::string> row = cells(lines[1]);
  ASSERT_EQ(keys.size(), row.size());
  auto at = [&](const std::string& key) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == key) return row[k];
    }
    ADD_FAILURE() << key;
    return std::string();
  };
  const double low = std::stod(at("zeta_low_km"));
  const double high = std::stod(at("zeta_high_km"));
  const double width = std::stod(at("width_m"));
  EXPECT_NEAR(width, (high - low) * 1000.0, 0.2);
  // About 600 m, as the 2036 keyhole was known to be.
  EXPECT_GT(width, 400.0);
  EXPECT_LT(width, 900.0);
  // Inside the scanned 6 km, not cut by its ends.
  EXPECT_GT(low, 47364.376 - 1246.2);
  EXPECT_LT(high, 47364.376 - 1240.2);
  EXPECT_EQ(at("edge"), "");
  // The scan's zeta is the plane's own: the centre, integrated to 2029,
  // crosses it within 50 m of where the scan puts it (measured: 11 m).
  EXPECT_NEAR(std::stod(at("centre_integrated_km")), 0.5 * (low + high), 0.05);
  EXPECT_EQ(at("return_UTC").substr(0, 10), "2036-04-13");
  EXPECT_LT(std::stod(at("b_centre_km")), std::stod(at("b_E_km")));
  EXPECT_EQ(at("selfcheck"), "passed");
}

TEST_F(KeyholesZoom, TheSameBytesOnFourThreads) {
  ASSERT_EQ(single_->status, 0) << single_->err;
  const ProgramRun four = keyholes(ZOOM + " --threads 4 --format csv");
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(four.out, single_->out);
}

TEST_F(KeyholesZoom, FourShardsMergedGiveTheSingleRun) {
  ASSERT_EQ(single_->status, 0) << single_->err;
  char dir_template[] = "/tmp/apophis-shards-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  std::string files;
  // In an order other than 1..4: the merge takes them as given.
  for (const int k : {3, 1, 4, 2}) {
    const ProgramRun shard = keyholes(ZOOM + " --threads 2 --shard " + std::to_string(k) + "/4");
    ASSERT_EQ(shard.status, 0) << shard.err;
    EXPECT_EQ(shard.out.rfind("# shard " + std::to_string(k) + "/4 run ", 0), 0u) << shard.out;
    const std::string path = dir + "/shard" + std::to_string(k) + ".txt";
    std::ofstream(path, std::ios::binary) << shard.out;
    files += " " + path;
  }
  const ProgramRun merged = keyholes(ZOOM + " --format csv --merge" + files);
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, single_->out);

  // Shards of another scan (another span) are refused, as is a missing shard.
  const ProgramRun other = keyholes(
      "--orbit ../orbits/apophis-jpl218.orbit --zeta-span 4 --zeta-offset -1243.2 --samples 7 "
      "--return-before 2037-01-01 --merge" + files);
  EXPECT_NE(other.status, 0);
  EXPECT_NE(other.err.find("other options"), std::string::npos) << other.err;
  const ProgramRun three = keyholes(ZOOM + " --merge " + dir + "/shard1.txt " + dir +
                                    "/shard2.txt " + dir + "/shard3.txt");
  EXPECT_NE(three.status, 0);
  EXPECT_NE(three.err.find("--merge"), std::string::npos) << three.err;
  for (const int k : {1, 2, 3, 4}) std::remove((dir + "/shard" + std::to_string(k) + ".txt").c_str());
  std::remove(dir.c_str());
}

struct Refusal {
  const char* args;
  const char* message;  // a part of the message on standard error
};

TEST(KeyholesOptions, BadOptionsAreRefusedWithAMessage) {
  const std::string orbit = "--orbit ../orbits/apophis-jpl218.orbit ";
  const Refusal cases[] = {
      {"--zeta-span 0", "--zeta-span"},
      {"--zeta-span -5", "--zeta-span"},
      {"--samples 10", "--zeta-span"},  // required
      {"--zeta-span 10 --samples 0", "--samples"},
      {"--zeta-span 10 --samples -3", "--samples"},
      {"--zeta-span 10 --shard 5/4", "--shard"},
      {"--zeta-span 10 --shard 0/4", "--shard"},
      {"--zeta-span 10 --shard 1/0", "--shard"},
      {"--zeta-span 10 --threads -1", "--threads"},
      {"--zeta-span 10 --model seed", "--model"},
      {"--zeta-span 10 --encounter 2030-01-01", "no approach"},
      {"--zeta-span 10 --encounter 2029-04-13 --return-before 2029-05-01", "--return-before"},
      {"--zeta-span 10 --encounter tomorrow", "--encounter"},
      {"--zeta-span 10 --shard 1/2 --merge x", "--merge"},
      {"--zeta-span 10 --merge /nonexistent/shard", "cannot be read"},
  };
  for (const Refusal& c : cases) {
    const ProgramRun r = keyholes(orbit + c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

}  // namespace
}  // namespace apophis
