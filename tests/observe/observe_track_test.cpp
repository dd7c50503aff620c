// The kept steps of one propagation give the propagator's own dense output
// anywhere in the span, on both sides of the orbit's epoch; and the seed's
// model time of a TDB instant inverts the seed's own UTC -> TDB.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/observe_sources.h"
#include "api/observe_track.h"
#include "model/model_setup.h"
#include "support/project_files.h"
#include "time/time_scales.h"

namespace apophis {
namespace {

using test_support::de405_ephemeris;
using test_support::project_root;

bool set_up(ModelSetup& run, ForceModelChoice model) {
  CommonOptions o;
  o.model = model;
  if (model == ForceModelChoice::SEED) {
    o.orbit_path = project_root() + "/orbits/apophis-2005.orbit";
    o.ephemeris_path = test_support::real_ephemeris();
  } else {
    o.orbit_path = project_root() + "/orbits/apophis-jpl218.orbit";
    o.ephemeris_path = de405_ephemeris();
  }
  std::string error;
  const bool ok = set_up_model(o, "", run, error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

double km_apart(const Vec3& a, const Vec3& b, double au_km) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)) * au_km;
}

struct Span {
  const char* what;
  double from;  // TDB MJD
  double to;
};

class Track : public ::testing::TestWithParam<Span> {};

// Times spread over the span (not on step ends) against states_at of a
// fresh propagator, which serves each from the step that holds it.
TEST_P(Track, AgreesWithThePropagatorsDenseOutput) {
  ModelSetup run;
  ASSERT_TRUE(set_up(run, ForceModelChoice::FULL));
  const Span s = GetParam();
  StepTrack track;
  std::string error;
  ASSERT_TRUE(track.build(run, s.from, s.to, error)) << error;
  EXPECT_GT(track.step_count(), 0u);
  std::vector<double> times;
  for (int k = 0; k <= 40; ++k) times.push_back(s.from + (s.to - s.from) * (k + 0.37) / 41.0);
  std::vector<OrbitState> expect(times.size());
  Propagator p(run.model);
  ASSERT_EQ(p.states_at(run.initial, times, expect), PropagationStatus::ok) << p.fault_message();
  double worst_km = 0.0;
  for (std::size_t k = 0; k < times.size(); ++k) {
    Vec3 r;
    Vec3 v;
    ASSERT_TRUE(track.state_at(times[k], r, v)) << times[k];
    worst_km = std::fmax(worst_km, km_apart(ephemeris_to_au(r, run.au_km), expect[k].r, IAU_AU_KM));
  }
  // Rounding only: the same polynomial from the same start.
  EXPECT_LT(worst_km, 1e-6);
  // Outside the kept steps there is no state.
  Vec3 r;
  Vec3 v;
  EXPECT_FALSE(track.state_at(s.from - 30.0, r, v));
  EXPECT_FALSE(track.state_at(s.to + 30.0, r, v));
  EXPECT_FALSE(track.state_at(std::nan(""), r, v));
}

// JPL 218's epoch is 2021-01-01 0h TDB (MJD 59215).
INSTANTIATE_TEST_SUITE_P(Spans, Track,
                         ::testing::Values(Span{"the_2029_night", 62239.70, 62240.15},
                                           Span{"before_the_epoch", 59100.0, 59101.0},
                                           Span{"across_the_epoch", 59214.0, 59216.5}),
                         [](const auto& p) { return std::string(p.param.what); });

TEST(SeedTime, TheModelTimeInvertsTheSeedsUtcToTdb) {
  ModelSetup run;
  ASSERT_TRUE(set_up(run, ForceModelChoice::SEED));
  for (double t_tdb : {53442.0, 56000.25, 62239.906, 65000.5}) {
    double u = 0.0;
    ASSERT_TRUE(model_time_from_tdb(run, t_tdb, u));
    double tt = 0.0;
    double offset = 0.0;
    utc_to_tt(u, tt, offset);
    double back = 0.0;
    tt_to_tdb(tt, back);
    EXPECT_NEAR((back - t_tdb) * 86400.0, 0.0, 1e-6) << t_tdb;
    // The seed's UTC runs behind TDB by its TT-UTC and 32.184 s, more
    // than a minute.
    EXPECT_GT((t_tdb - u) * 86400.0, 60.0);
  }
  double u = 0.0;
  EXPECT_FALSE(model_time_from_tdb(run, 41000.0, u));
}

}  // namespace
}  // namespace apophis
