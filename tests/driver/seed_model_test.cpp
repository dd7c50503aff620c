// The seed's model through the propagation unit: the same force, the same
// ephemeris reader and the same integrator code, so the same steps as
// close_approach, bit for bit, from the 2005 orbit to the end of its run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/close_approach.h"
#include "dynamics/propagation.h"
#include "ephemeris/ephemeris_file.h"
#include "model/run_parameters.h"
#include "support/project_files.h"

namespace apophis {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(const Vec3& a, const Vec3& b) {
  return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}

struct StepEnd {
  double t;
  Vec3 r, v;
};

bool collect(void* context, const PropagationStep& step) {
  static_cast<std::vector<StepEnd>*>(context)->push_back({step.mjd_end, step.r_end, step.v_end});
  return true;
}

TEST(SeedModel, TakesCloseApproachsStepsBitForBit) {
  // close_approach's own schedule, step by step.
  RunState s;
  ASSERT_EQ(set_up_run_quiet(test_support::real_ephemeris().c_str(), s), EPH_OK);
  const OrbitState initial{s.t_start, s.r_start, s.v_start};
  std::vector<StepEnd> reference;
  ASSERT_EQ(start_integration(s), StepStatus::OK);
  reference.push_back({s.t_end, s.r_end, s.v_end});
  while (s.t_end < REPORT_END_MJD + OUTPUT_INTERVAL) {
    ASSERT_EQ(take_step(s), StepStatus::OK);
    reference.push_back({s.t_end, s.r_end, s.v_end});
  }

  Propagator p(seed_model());
  std::vector<StepEnd> steps;
  ASSERT_EQ(p.steps(initial, reference.back().t, StepSink{&collect, &steps}), PropagationStatus::ok)
      << p.fault_message();
  ASSERT_EQ(steps.size(), reference.size());
  for (std::size_t k = 0; k < steps.size(); ++k) {
    ASSERT_TRUE(same_bits(steps[k].t, reference[k].t)) << "step " << k;
    ASSERT_TRUE(same_bits(steps[k].r, reference[k].r)) << "step " << k;
    ASSERT_TRUE(same_bits(steps[k].v, reference[k].v)) << "step " << k;
  }
}

}  // namespace
}  // namespace apophis
