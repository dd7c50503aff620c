// The library's calls as a caller other than the programs sees them: the
// kind and the text of each refusal (what the programs print after their
// name, and what the Python module turns into ValueError or OSError), and
// the 2029 pass in the result's own units against the published one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "api/encounters.h"
#include "api/keyholes.h"
#include "api/model.h"
#include "api/observe.h"
#include "api/propagate.h"
#include "support/project_files.h"

namespace apophis {
namespace {

using test_support::de405_ephemeris;
using test_support::project_root;

CommonOptions jpl218_options() {
  CommonOptions o;
  o.orbit_path = project_root() + "/orbits/apophis-jpl218.orbit";
  o.ephemeris_path = de405_ephemeris();
  return o;
}

class ApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { model_ = open_model(jpl218_options(), "").release(); }
  static void TearDownTestSuite() {
    delete model_;
    model_ = nullptr;
  }
  static ModelSetup* model_;
};
ModelSetup* ApiTest::model_ = nullptr;

struct RefusalCase {
  const char* name;
  ErrorKind kind;
  const char* message_start;
  std::function<void(ModelSetup&)> call;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ApiRefusalTest : public ApiTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ApiRefusalTest, ThrowsItsKindWithTheProgramsMessage) {
  const RefusalCase& c = GetParam();
  try {
    c.call(*model_);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), c.kind) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
  }
}

const double MJD_2029_04_13 = 62239.0;  // TDB MJD, 0h
const double MJD_2070_01_01 = 76968.0;

INSTANTIATE_TEST_SUITE_P(
    Calls, ApiRefusalTest,
    ::testing::Values(
        RefusalCase{"span_before_epoch", ErrorKind::bad_value, "--to must follow the orbit's epoch",
                    [](ModelSetup& m) {
                      EncountersRequest r;
                      r.to_tdb = 58000.0;  // 2017, before the 2021 epoch
                      find_encounters(m, r);
                    }},
        RefusalCase{"propagation_outside_ephemeris", ErrorKind::ephemeris, "ephemeris fault: ",
                    [](ModelSetup& m) {
                      PropagateRequest r;
                      r.times = r.times_tdb = {MJD_2070_01_01};
                      propagate(m, r);
                    }},
        RefusalCase{"span_outside_ephemeris", ErrorKind::ephemeris,
                    "the span lies outside the ephemeris",
                    [](ModelSetup& m) {
                      ObserveRequest r;
                      r.from_utc = MJD_2070_01_01;
                      r.to_utc = MJD_2070_01_01 + 0.5;
                      r.step_days = 0.1;
                      observe_pass(m, r);
                    }},
        RefusalCase{"encounter_without_approach", ErrorKind::bad_value, "--encounter 2027-01-01: no approach",
                    [](ModelSetup& m) {
                      KeyholeRequest r;
                      r.encounter_tdb = 61406.0;  // 2027-01-01
                      r.encounter_text = "2027-01-01";
                      r.return_tdb = 65000.0;
                      r.half_span_km = 50.0;
                      scan_keyholes(m, r);
                    }},
        RefusalCase{"merge_of_missing_shards", ErrorKind::input, "--merge: /nonexistent: cannot be read",
                    [](ModelSetup& m) {
                      PropagateRequest r;
                      r.times = r.times_tdb = {MJD_2029_04_13};
                      r.clones.count = 2;
                      r.clones.rule = "zeta";
                      r.clones.encounter_tdb = MJD_2029_04_13;
                      r.clones.merge_files = {"/nonexistent"};
                      propagate(m, r);
                    }}),
    [](const ::testing::TestParamInfo<RefusalCase>& param_info) { return std::string(param_info.param.name); });

TEST(ApiModelTest, AnOrbitFileThatCannotBeReadIsAnInputError) {
  CommonOptions o = jpl218_options();
  o.orbit_path = "/nonexistent.orbit";
  try {
    open_model(o, "");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::input);
    EXPECT_EQ(std::string(e.what()), "/nonexistent.orbit: cannot be read: No such file or directory");
  }
}

// JPL's close-approach data for 99942 Apophis (orbit solution 218): the
// 2029 minimum at 2029-04-13 21:46 TDB, 0.000254 au (38 000 km) from the
// Earth's centre at 7.42 km/s.  The result is in the model's AU and per day.
TEST_F(ApiTest, The2029PassInTheResultsUnits) {
  EncountersRequest r;
  r.from_tdb = MJD_2029_04_13 - 5.0;
  r.to_tdb = MJD_2029_04_13 + 5.0;
  const EncountersResult found = find_encounters(*model_, r);
  ASSERT_TRUE(found.completed) << found.stop_reason;
  ASSERT_EQ(found.rows.size(), 1u);
  const EncounterRow& pass = found.rows[0];
  EXPECT_NEAR((pass.approach.t_min - MJD_2029_04_13) * 24.0, 21.0 + 46.0 / 60.0, 2.0 / 60.0);
  EXPECT_NEAR(pass.approach.distance * found.au_km, 38000.0, 100.0);
  EXPECT_NEAR(pass.approach.speed * found.au_km / 86400.0, 7.42, 0.02);
  // The plane is the osculating hyperbola's: its impact parameter and the
  // closest distance q obey b = q sqrt(1 + 2 GM / (q v_inf^2)), GM the
  // Earth's alone, to the Sun's and the Moon's pull at the minimum.
  ASSERT_TRUE(pass.has_plane);
  const double q = pass.approach.distance * found.au_km;
  const double v = pass.plane.v_inf_km_s;
  const double gm_earth = 398600.4415;  // km^3/s^2
  EXPECT_NEAR(pass.plane.b_km, q * std::sqrt(1.0 + 2.0 * gm_earth / (q * v * v)), 1e-3 * q);
}

// Heliocentric rows ask the ephemeris for the Earth's position alone: the
// same bits as the position that comes with its velocity, the velocity
// left NaN, the body's states untouched.
TEST_F(ApiTest, RowsWithoutTheEarthsVelocityKeepItsPositionBitForBit) {
  PropagateRequest r;
  for (double t = MJD_2029_04_13 - 400.0; t < MJD_2029_04_13 + 400.0; t += 37.3) r.times.push_back(t);
  r.times_tdb = r.times;
  const PropagateResult with = propagate(*model_, r);
  r.earth_velocity = false;
  const PropagateResult without = propagate(*model_, r);
  ASSERT_EQ(with.rows.size(), r.times.size());
  ASSERT_EQ(without.rows.size(), r.times.size());
  const auto same = [](const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (std::size_t k = 0; k < r.times.size(); ++k) {
    const BodyAndEarth& a = with.rows[k].state;
    const BodyAndEarth& b = without.rows[k].state;
    EXPECT_TRUE(same(a.earth_r_au, b.earth_r_au)) << "MJD " << r.times[k];
    EXPECT_TRUE(same(a.r_au, b.r_au) && same(a.v_au_per_day, b.v_au_per_day)) << "MJD " << r.times[k];
    EXPECT_TRUE(std::isfinite(a.earth_v_au_per_day.x));
    EXPECT_TRUE(std::isnan(b.earth_v_au_per_day.x) && std::isnan(b.earth_v_au_per_day.y) &&
                std::isnan(b.earth_v_au_per_day.z));
  }
}

}  // namespace
}  // namespace apophis
