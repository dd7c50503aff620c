// Orbit files: the shipped orbits against their sources, the format's
// defaults and comments, and every refused file with its line and reason.
#include "orbit/orbit_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>

#include "model/run_parameters.h"
#include "support/project_files.h"

namespace apophis {
namespace {

// Exercises orbit-file reading through its two entry points: read_orbit_file for files on disk and
// parse_orbit_text for texts built in memory. A test passes in an OrbitFile and an error string,
// checks the returned bool first, and only then looks at the fields or at the message. Refused
// texts are rows of a table, and each row runs as a test of its own. The tests share only
// constants, so they can run in any order.
constexpr double AU_IAU_KM = 149597870.700;

std::string orbit_path(const char* name) {
  return test_support::project_root() + "/orbits/" + name;
}

double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt(square(a.x - b.x) + square(a.y - b.y) + square(a.z - b.z));
}

// JPL gives solution 218 both as ecliptic elements and as an ICRF state at
// the same epoch; the elements, turned into a state by the project's
// two-body conversion and the J2000 obliquity, must land on JPL's state.
// Measured: 0.69 m and 1.4e-7 m/s apart (JPL's GM of the Sun against k^2
// and the rounding of the printed digits); the bounds leave a factor of
// about three.
TEST(OrbitFile, TheTwoFormsOfJpl218Agree) {
  OrbitFile from_elements, from_state;
  std::string error;
  ASSERT_TRUE(read_orbit_file(orbit_path("apophis-jpl218-elements.orbit"), from_elements, error)) << error;
  ASSERT_TRUE(read_orbit_file(orbit_path("apophis-jpl218.orbit"), from_state, error))
      << error;
  EXPECT_TRUE(from_elements.from_elements);
  EXPECT_FALSE(from_state.from_elements);
  // Exact comparison is sound here because a Julian date ending in .5 is a binary fraction that a
  // double holds without rounding.
  EXPECT_EQ(from_elements.epoch_tdb_jd, 2459215.5);
  EXPECT_EQ(from_state.epoch_tdb_jd, from_elements.epoch_tdb_jd);

  const double dr_km = distance(from_elements.position_au, from_state.position_au) * AU_IAU_KM;
  // au/day times km/au times 1000 m/km, divided by 86400 s/day: 1 au/day is about 1.73e6 m/s, so
  // the measured 1.4e-7 m/s is only about 8e-14 au/day.
  const double dv_m_s = distance(from_elements.velocity_au_per_day,
                                 from_state.velocity_au_per_day) * AU_IAU_KM * 1000.0 / 86400.0;
  RecordProperty("position_difference_m", std::to_string(dr_km * 1000.0));
  // std::to_string prints six decimals, so 1.4e-7 m/s would be recorded as 0.000000; scaled to
  // micrometres per second it reads 0.140000.
  RecordProperty("velocity_difference_um_s", std::to_string(dv_m_s * 1e6));
  // The bound is in kilometres: 0.002 km is 2 m.
  EXPECT_LT(dr_km, 0.002);
  EXPECT_LT(dv_m_s, 1e-6);

  // Both files must carry the same non-gravitational parameters and magnitude. Equality with the
  // literals also requires the reader to turn the decimal text into the same double as the
  // compiler does.
  for (const OrbitFile* o : {&from_elements, &from_state}) {
    EXPECT_EQ(o->A1, 4.999999873689e-13);
    EXPECT_EQ(o->A2, -2.901092102547e-14);
    EXPECT_EQ(o->A3, 0.0);
    EXPECT_TRUE(o->has_magnitude);
    EXPECT_EQ(o->H, 19.09);
    EXPECT_EQ(o->G, 0.24);
  }
}

// The shipped 2005 orbit is the seed's, digit for digit.
TEST(OrbitFile, The2005FileHoldsTheSeedsOrbit) {
  OrbitFile o;
  std::string error;
  ASSERT_TRUE(read_orbit_file(orbit_path("apophis-2005.orbit"), o, error)) << error;
  // The file gives a full Julian date and the seed a modified one, so the offset comes off before
  // the exact comparison.
  EXPECT_EQ(o.epoch_tdb_jd - MJD_TO_JD, EPOCH_MJD);
  EXPECT_EQ(o.elements.aei, INITIAL_ELEMENTS.aei);
  EXPECT_EQ(o.elements.angles, INITIAL_ELEMENTS.angles);
  EXPECT_EQ(o.H, ABSOLUTE_MAGNITUDE_H);
  EXPECT_EQ(o.G, SLOPE_PARAMETER_G);
  EXPECT_EQ(o.A1, 0.0);
  EXPECT_EQ(o.A2, 0.0);
}

TEST(OrbitFile, CommentsBlanksAndDefaults) {
  // One text mixes both line endings, tabs, leading blanks, trailing comments and a single plus
  // sign, all of which must be accepted; a doubled sign such as +-1 is refused in the table below.
  const char* text =
      "# a comment line\r\n"
      "\n"
      "  epoch\t=  2451545.0   # J2000\r\n"
      "x = 1\ny = 0\nz = 0\n"
      "vx = 0\nvy = +0.0172\nvz = 0   # au/day\n";
  OrbitFile o;
  std::string error;
  ASSERT_TRUE(parse_orbit_text(text, o, error)) << error;
  EXPECT_EQ(o.name, "unnamed");
  EXPECT_EQ(o.epoch_tdb_jd, 2451545.0);
  EXPECT_EQ(o.position_au.x, 1.0);
  EXPECT_EQ(o.velocity_au_per_day.y, 0.0172);
  EXPECT_EQ(o.A1, 0.0);
  EXPECT_FALSE(o.has_magnitude);
  // G gets its default even though the text has no H and has_magnitude stays false.
  EXPECT_EQ(o.G, 0.15);

  // Parsed into the same OrbitFile, so the elements must replace the earlier state. This text also
  // has no blanks around most equals signs and no newline at its end, and the name keeps its inner
  // blanks and parentheses.
  ASSERT_TRUE(parse_orbit_text("name = 2004 MN4 (first)\nepoch=2453442.5\n"
                               "a=1\ne=0\ni=0\nnode=0\nperi=0\nM=0",
                               o, error))
      << error;
  EXPECT_EQ(o.name, "2004 MN4 (first)");
  // A circular orbit of 1 au at M = 0 sits on the x axis at k au/day.
  EXPECT_EQ(o.position_au.x, 1.0);
  // At M = 0 the ecliptic velocity points along y; turning it about the x axis by the obliquity
  // leaves the cosine part in y, about 0.01578. Doubles of that size lie about 3.5e-18 apart, so a
  // tolerance of 1e-18 in effect demands the identical value.
  EXPECT_NEAR(o.velocity_au_per_day.y, GAUSS_K * std::cos(OBLIQUITY_J2000), 1e-18);
}

// The covariance key: the lower triangle row by row, mirrored above the
// diagonal; blanks and commas both separate.
TEST(OrbitFile, ACovarianceFillsTheSymmetricMatrix) {
  std::string text = "epoch = 2459215.5\nx = 1\ny = 0\nz = 0\nvx = 0\nvy = 0.0172\nvz = 0\ncovariance =";
  // Each number equals its position in the list, so a wrong matrix entry shows which number landed
  // there. Even ones follow a comma and odd ones a blank: " 1e-16, 2e-16 3e-16, 4e-16".
  for (int n = 1; n <= 21; ++n) text += (n % 2 == 0 ? ", " : " ") + std::to_string(n) + "e-16";
  OrbitFile o;
  std::string error;
  ASSERT_TRUE(parse_orbit_text(text, o, error)) << error;
  ASSERT_TRUE(o.has_covariance);
  // Row r holds entries r(r+1)/2 + 1 .. r(r+1)/2 + r + 1.
  EXPECT_EQ(o.covariance[0][0], 1e-16);
  EXPECT_EQ(o.covariance[1][0], 2e-16);
  EXPECT_EQ(o.covariance[0][1], 2e-16);
  EXPECT_EQ(o.covariance[2][2], 6e-16);
  EXPECT_EQ(o.covariance[5][0], 16e-16);
  // Above the diagonal, so it mirrors [5][3]: 5*6/2 + 3 + 1 = 19.
  EXPECT_EQ(o.covariance[3][5], 19e-16);
  EXPECT_EQ(o.covariance[5][5], 21e-16);
  OrbitFile without;
  ASSERT_TRUE(parse_orbit_text("epoch = 2459215.5\nx = 1\ny = 0\nz = 0\nvx = 0\nvy = 0.0172\nvz = 0\n", without, error));
  EXPECT_FALSE(without.has_covariance);
}

// With covariance_parameters the covariance spans the state and the
// non-gravitational parameters named: 28 numbers for seven.
TEST(OrbitFile, ACovarianceOverTheStateAndA2) {
  std::string text =
      "epoch = 2459215.5\nx = 1\ny = 0\nz = 0\nvx = 0\nvy = 0.0172\nvz = 0\nA2 = -3e-14\n"
      "covariance_parameters = x, y, z, vx, vy, vz, A2\ncovariance =";
  // Seven parameters need 7*8/2 = 28 numbers, here separated by blanks alone.
  for (int n = 1; n <= 28; ++n) {
    text += ' ';
    text += std::to_string(n);
    text += "e-16";
  }
  OrbitFile o;
  std::string error;
  ASSERT_TRUE(parse_orbit_text(text, o, error)) << error;
  ASSERT_TRUE(o.has_covariance);
  EXPECT_EQ(o.covariance_size, 7);
  EXPECT_FALSE(o.covariance_a1);
  EXPECT_TRUE(o.covariance_a2);
  EXPECT_EQ(covariance_parameter_names(o), "x y z vx vy vz A2");
  // A2 is the seventh parameter and so row 6, which starts at 6*7/2 + 1 = 22; [4][6] mirrors
  // [6][4], number 26.
  EXPECT_EQ(o.full_covariance[6][0], 22e-16);
  EXPECT_EQ(o.full_covariance[4][6], 26e-16);
  EXPECT_EQ(o.full_covariance[6][6], 28e-16);
  // The state block is the 6x6 covariance of the older form.
  EXPECT_EQ(o.covariance[5][5], 21e-16);
  // A2 comes last, so the first 21 numbers fill the state block just as they would without it:
  // [3][1] is 3*4/2 + 1 + 1 = 8.
  EXPECT_EQ(o.covariance[3][1], 8e-16);
}

// One refused text and the error expected for it. The description also becomes the test's name, so
// it must stay unique after every character other than a letter or digit has turned into an
// underscore.
struct BadFile {
  const char* what;
  const char* text;
  // Counted from 1, with blank lines included. An absent key has no line of its own: a missing
  // epoch is reported on the last line (6 for ELEMENTS, 1 for an empty text), an incomplete state
  // or set of elements on the first line of that form.
  int line;
  const char* message;  // a part of the error
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in BadFile's namespace;
// without it a failure would show the struct as raw bytes.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.what; }

// A complete set of elements without an epoch, so that the epoch is the only thing missing.
constexpr const char* ELEMENTS = "a = 0.92\ne = 0.19\ni = 3.3\nnode = 204\nperi = 126\nM = 127\n";

class BadOrbitFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadOrbitFile, IsRefusedWithItsLineAndReason) {
  const BadFile& c = GetParam();
  OrbitFile o;
  // A marker that a successful parse would overwrite, with "unnamed" if the text has no name;
  // finding it intact shows that a refusal left the caller's name alone.
  o.name = "untouched";
  std::string error;
  ASSERT_FALSE(parse_orbit_text(c.text, o, error)) << c.what;
  EXPECT_EQ(o.name, "untouched") << c.what;
  const std::string prefix = "line " + std::to_string(c.line) + ": ";
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << c.what << ": " << error;
  EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
}

// Texts with a later fault are otherwise well formed up to it, so a new row should hold a single
// fault, or the error may name another line.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOrbitFile,
    ::testing::Values(
        BadFile{"unknown key", "epoch = 2459215.5\nfoo = 1\n", 2, "unknown key 'foo'"},
        BadFile{"keys are case-sensitive", "Epoch = 2459215.5\n", 1, "unknown key 'Epoch'"},
        BadFile{"no equals sign", "epoch 2459215.5\n", 1, "expected 'key = value'"},
        BadFile{"empty value", "epoch =   # none\n", 1, "no value for 'epoch'"},
        BadFile{"duplicate key", "epoch = 1\n\nepoch = 2\n", 3, "duplicate key 'epoch' (first on line 1)"},
        BadFile{"not a number", "epoch = 2459215.5\na = 0.92x\n", 2, "'a' is not a finite number"},
        BadFile{"a word", "epoch = soon\n", 1, "'epoch' is not a finite number"},
        BadFile{"infinity", "epoch = 2459215.5\ne = inf\n", 2, "'e' is not a finite number"},
        BadFile{"nan", "epoch = nan\n", 1, "not a finite number"},
        BadFile{"two signs", "epoch = +-1\n", 1, "not a finite number"},
        BadFile{"missing epoch", ELEMENTS, 6, "missing 'epoch'"},
        BadFile{"empty file", "", 1, "missing 'epoch'"},
        BadFile{"neither form", "epoch = 2459215.5\nH = 19\n", 2, "neither a state"},
        BadFile{"both forms", "epoch = 2459215.5\nx = 1\na = 1\n", 3, "both a state"},
        BadFile{"state incomplete", "epoch = 2459215.5\nH = 1\nx = 1\ny = 0\nz = 0\nvx = 0\nvy = 0\n",
                3, "state without 'vz'"},
        BadFile{"elements incomplete", "epoch = 2459215.5\na = 1\ne = 0.1\n", 2,
                "elements without 'i'"},
        BadFile{"e = 1", "epoch = 2459215.5\na = 1\ne = 1\ni = 0\nnode = 0\nperi = 0\nM = 0\n", 3,
                "e must be in [0, 1)"},
        BadFile{"hyperbolic e", "epoch = 2459215.5\na = 1\ne = 1.5\ni = 0\nnode = 0\nperi = 0\nM = 0\n",
                3, "e must be in [0, 1)"},
        BadFile{"negative e", "epoch = 2459215.5\na = 1\ne = -0.1\ni = 0\nnode = 0\nperi = 0\nM = 0\n",
                3, "e must be in [0, 1)"},
        BadFile{"a = 0", "epoch = 2459215.5\na = 0\ne = 0.1\ni = 0\nnode = 0\nperi = 0\nM = 0\n", 2,
                "a must be positive"},
        BadFile{"negative a", "epoch = 2459215.5\ni = 0\na = -1\ne = 0.1\nnode = 0\nperi = 0\nM = 0\n",
                3, "a must be positive"},
        BadFile{"covariance short", "epoch = 2459215.5\nx = 1\ny = 0\nz = 0\nvx = 0\nvy = 0.0172\nvz = 0\ncovariance = 1 0 1\n", 8,
                "21 numbers of the lower triangle, got 3"},
        BadFile{"covariance word", "epoch = 2459215.5\nx = 1\ny = 0\nz = 0\nvx = 0\nvy = 0.0172\nvz = 0\ncovariance = 1 0 x\n", 8,
                "'covariance' has a value that is not a finite number: \"x\""},
        BadFile{"covariance of seven short", "epoch = 2459215.5\nx = 1\ny = 0\nz = 0\nvx = 0\nvy = 0.0172\nvz = 0\ncovariance_parameters = x y z vx vy vz A2\ncovariance = 1 0 1\n", 9,
                "28 numbers of the lower triangle of its 7 parameters, got 3"},
        BadFile{"covariance parameters out of order", "epoch = 2459215.5\nx = 1\ny = 0\nz = 0\nvx = 0\nvy = 0.0172\nvz = 0\ncovariance_parameters = x y z vx vy vz A2 A1\ncovariance = 1\n", 8,
                "then any of A1 A2 A3 in that order; \"A1\" does not fit"},
        BadFile{"covariance parameters without the state", "epoch = 2459215.5\nx = 1\ny = 0\nz = 0\nvx = 0\nvy = 0.0172\nvz = 0\ncovariance_parameters = A2\ncovariance = 1\n", 8,
                "must be x y z vx vy vz in that order"},
        BadFile{"covariance parameters alone", "epoch = 2459215.5\nx = 1\ny = 0\nz = 0\nvx = 0\nvy = 0.0172\nvz = 0\ncovariance_parameters = x y z vx vy vz\n", 8,
                "'covariance_parameters' without a 'covariance'"},
        BadFile{"state at the Sun", "epoch = 2459215.5\nx = 0\ny = 0\nz = 0\nvx = 0\nvy = 0\nvz = 0\n",
                2, "the Sun's centre"}),
    [](const ::testing::TestParamInfo<BadFile>& param) {
      std::string name;
      for (const char* p = param.param.what; *p != '\0'; ++p) {
        // GoogleTest accepts only letters, digits and underscores here, so "e = 1" becomes
        // "e___1". The cast matters because isalnum is undefined for a negative char.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(OrbitFile, AFileThatCannotBeReadIsNamed) {
  OrbitFile o;
  std::string error;
  EXPECT_FALSE(read_orbit_file("/nonexistent/x.orbit", o, error));
  // With no line to point at, the message starts with the path instead, and it ends with the
  // system's text for a missing file. The whole string is compared, so any change of wording fails
  // here.
  EXPECT_EQ(error, "/nonexistent/x.orbit: cannot be read: No such file or directory");
}

}  // namespace
}  // namespace apophis
