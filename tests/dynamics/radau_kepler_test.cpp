// A Keplerian orbit over a hundred revolutions with adaptive steps, against
// the analytic two-body propagation.
#include <cmath>
#include <string>
#include <vector>

#include "dynamics/radau_test_support.h"
#include "orbit/elements.h"

namespace apophis::radau_test {
namespace {

constexpr double T0 = 53442.0;
const ElementTriple AEI = {0.92, 0.19, 6.3};
const ElementTriple ANGLES = {204.5, 126.4, 40.0};

struct KeplerCase {
  const char* name;
  double direction;
  int revolutions;
};

class KeplerTest : public RadauTest, public ::testing::WithParamInterface<KeplerCase> {};

TEST_P(KeplerTest, FollowsTheAnalyticOrbit) {
  const KeplerCase& kc = GetParam();
  const double period = 2.0 * M_PI / mean_motion(AEI[0]);
  const double t_end = T0 + kc.direction * kc.revolutions * period;

  TwoBodyForce force;
  double t = 0.0;
  double t_new = T0;
  Vec3 r;
  Vec3 v;
  Vec3 r_new;
  Vec3 v_new;
  elements_to_state(T0, AEI, ANGLES, T0, r_new, v_new);

  // Largest position error in each revolution, at step ends and at the whole
  // days inside the steps (as the daily report interpolates).
  std::vector<double> worst(kc.revolutions + 1, 0.0);
  long steps = 0;
  auto record = [&](double time, const Vec3& pos) {
    Vec3 ref_r;
    Vec3 ref_v;
    elements_to_state(T0, AEI, ANGLES, time, ref_r, ref_v);
    const int rev = static_cast<int>(std::fabs(time - T0) / period);
    const double err = norm(diff(pos, ref_r));
    if (rev <= kc.revolutions) {
      worst[rev] = std::fmax(worst[rev], err);
    }
  };

  double step = kc.direction * 1.0;
  radau_step_fixed_with(force, step, t, r, v, t_new, r_new, v_new);
  ++steps;
  record(t_new, r_new);
  while (kc.direction * (t_end - t_new) > 1e-8) {
    radau_step_adaptive_with(force, step, t, r, v, t_new, r_new, v_new);
    ++steps;
    record(t_new, r_new);
    EXPECT_EQ(std::signbit(step), kc.direction < 0.0);
    for (double day = std::ceil(std::fmin(t, t_new)); day < std::fmax(t, t_new); day += 1.0) {
      Vec3 r_at;
      Vec3 v_at;
      radau_position_at(day - t, r, v, r_at, v_at);
      record(day, r_at);
    }
  }

  // With the 1e-10 criterion the rule settles near one-day steps here, where
  // the truncation error of the fifteenth-order fit is far below rounding:
  // what remains is the round-off walk of the energy, seen as an along-track
  // drift that grows roughly linearly in time (a few 1e-11 AU after a
  // hundred revolutions).  The envelope leaves a margin of four or more.
  for (int rev = 0; rev < kc.revolutions; ++rev) {
    const double envelope = 5e-12 + 2e-12 * rev;  // AU
    EXPECT_LT(worst[rev], envelope) << "revolution " << rev;
  }
  RecordProperty("worst_error_last_revolution_au", std::to_string(worst[kc.revolutions - 1]));
  RecordProperty("steps", std::to_string(steps));
}

INSTANTIATE_TEST_SUITE_P(Cases, KeplerTest,
                         ::testing::Values(KeplerCase{"forward", 1.0, 100},
                                           KeplerCase{"backward", -1.0, 100}),
                         CaseName());

}  // namespace
}  // namespace apophis::radau_test
