// The modern programs on a copy of DE405 with one record damaged (a word of
// the record that holds the 2029 pass made NaN, as a failing disk would):
// the records are checked as they are first used, so a run that never needs
// that record is untouched, and a run that does stops before any line that
// depends on it, naming the record, its date and the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "ephemeris/ephemeris_format.h"
#include "support/project_files.h"
#include "support/run_program.h"

namespace apophis {
namespace {

namespace fmt = eph_format;
using test_support::ProgramRun;

constexpr double PASS_JD = 2462240.4;  // 2029-04-13, TDB

class DamagedDe405 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/apophis-damaged-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    std::string bytes = test_support::read_file(test_support::de405_ephemeris());
    fmt::Header h;
    std::string why;
    ASSERT_TRUE(fmt::decode_header(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size(), h, why))
        << why;
    record_ = static_cast<std::uint64_t>((PASS_JD - h.first_jd) / h.span_days);
    start_jd_ = h.first_jd + h.span_days * static_cast<double>(record_);
    const std::size_t word = h.header_bytes + 8 * (record_ * h.record_words + 100);
    fmt::put_double(std::numeric_limits<double>::quiet_NaN(),
                    reinterpret_cast<unsigned char*>(&bytes[word]));
    path_ = dir_ + "/de405-damaged.eph";
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  static void TearDownTestSuite() {
    std::remove(path_.c_str());
    std::remove(dir_.c_str());
  }

  static std::string dir_;
  static std::string path_;
  static std::uint64_t record_;
  static double start_jd_;
};

std::string DamagedDe405::dir_;
std::string DamagedDe405::path_;
std::uint64_t DamagedDe405::record_ = 0;
double DamagedDe405::start_jd_ = 0.0;

TEST_F(DamagedDe405, ARunThatNeedsTheRecordStopsBeforeAnyLineThatDependsOnIt) {
  char says[128];
  std::snprintf(says, sizeof says, "record %llu (start JD %.1f): word 100 is not finite",
                static_cast<unsigned long long>(record_), start_jd_);
  const std::string span = " --scale tdb --from 2021-01-01 --to 2038-01-01 --ephemeris " + path_;
  // The 2021 approach is complete before the integration reaches the record;
  // the 2029 one is not printed.
  const ProgramRun enc = test_support::run_program(ENCOUNTERS_EXE, span.substr(1));
  EXPECT_EQ(enc.status, 3) << enc.err;
  EXPECT_NE(enc.err.find(path_ + ": " + says), std::string::npos) << enc.err;
  EXPECT_NE(enc.out.find("2021-03-06"), std::string::npos) << enc.out;
  EXPECT_EQ(enc.out.find("2029-04-13"), std::string::npos) << enc.out;

  const ProgramRun prop =
      test_support::run_program(PROPAGATE_EXE, "--step 1d --format csv" + span);
  EXPECT_EQ(prop.status, 3) << prop.err;
  EXPECT_NE(prop.err.find(says), std::string::npos) << prop.err;
  EXPECT_EQ(prop.out, "");
}

TEST_F(DamagedDe405, ARunThatNeverNeedsTheRecordIsThatOfTheSoundFile) {
  const std::string args = "--scale tdb --from 2022-01-01 --to 2023-01-01 --step 5d --format csv";
  const ProgramRun damaged = test_support::run_program(PROPAGATE_EXE, args + " --ephemeris " + path_);
  const ProgramRun sound = test_support::run_program(PROPAGATE_EXE, args);
  ASSERT_EQ(damaged.status, 0) << damaged.err;
  ASSERT_EQ(sound.status, 0) << sound.err;
  EXPECT_EQ(damaged.out, sound.out);
}

}  // namespace
}  // namespace apophis
