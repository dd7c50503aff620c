// Cost of one adaptive Gauss-Radau step (two passes, 15 force evaluations):
// with the run's force model on the real ephemeris, and with a bare two-body
// force, which leaves the integrator's own bookkeeping.
//
// Every iteration repeats the same step from a saved state, so the ephemeris
// record in memory stays the same and the timings do not drift with the orbit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/common.h"
#include "dynamics/radau.h"
#include "dynamics/radau_steps.h"
#include "ephemeris/ephemeris_file.h"
#include "model/run_parameters.h"
#include "orbit/elements.h"

namespace {

using namespace apophis;

struct TwoBodyForce {
  void operator()(double /*t*/, const Vec3& r, Vec3& acc) const {
    const double rho = 1.0 / std::sqrt((square(r.x) + square(r.y)) + square(r.z));
    const double w = ((-square(GAUSS_K) * rho) * rho) * rho;
    acc.x = r.x * w;
    acc.y = r.y * w;
    acc.z = r.z * w;
  }
};

// The integrator and the caller's triples after the run's opening steps.
struct Saved {
  RadauState integrator;
  double step;
  double t;
  Vec3 r;
  Vec3 v;
  double t_new;
  Vec3 r_new;
  Vec3 v_new;
};

// From the run's initial state: the fixed step and the first (six-pass)
// adaptive step, so that the timed steps are ordinary two-pass steps.
template <typename Step>
Saved warm_up(Step take_adaptive, void (*take_fixed)(double, double&, Vec3&, Vec3&, double&, Vec3&,
                                                     Vec3&)) {
  Saved s{};
  s.t_new = EPOCH_MJD;
  elements_to_state(EPOCH_MJD, INITIAL_ELEMENTS.aei, INITIAL_ELEMENTS.angles, EPOCH_MJD, s.r_new,
                    s.v_new);
  radau_init_constants();
  radau_reset();
  s.step = INITIAL_STEP;
  take_fixed(s.step, s.t, s.r, s.v, s.t_new, s.r_new, s.v_new);
  take_adaptive(s.step, s.t, s.r, s.v, s.t_new, s.r_new, s.v_new);
  s.integrator = radau;
  return s;
}

template <typename Step>
void repeat_step(benchmark::State& state, const Saved& saved, Step take_adaptive) {
  for (auto _ : state) {
    radau = saved.integrator;
    Saved s = saved;
    take_adaptive(s.step, s.t, s.r, s.v, s.t_new, s.r_new, s.v_new);
    benchmark::DoNotOptimize(s.r_new);
    benchmark::DoNotOptimize(s.v_new);
    benchmark::DoNotOptimize(s.step);
  }
  state.counters["force_evaluations"] =
      benchmark::Counter(15.0, benchmark::Counter::kIsIterationInvariantRate);
}

std::string ephemeris_path() {
  const char* root = std::getenv("APOPHIS_ROOT");
  if (root == nullptr) {
    return EPHEMERIS_PATH;
  }
  return std::string(root) + "/thouseph/ephtheo.dat";
}

void BM_AdaptiveStepForceModel(benchmark::State& state) {
  init_body_gm();
  const std::string path = ephemeris_path();
  if (open_ephemeris(path.c_str()) != EPH_OK) {
    state.SkipWithError(("cannot open " + path).c_str());
    return;
  }
  auto adaptive = [](double& step, double& t, Vec3& r, Vec3& v, double& t_new, Vec3& r_new,
                     Vec3& v_new) { radau_step_adaptive(step, t, r, v, t_new, r_new, v_new); };
  const Saved saved = warm_up(adaptive, radau_step_fixed);
  repeat_step(state, saved, adaptive);
}
BENCHMARK(BM_AdaptiveStepForceModel);

void BM_AdaptiveStepTwoBody(benchmark::State& state) {
  auto adaptive = [](double& step, double& t, Vec3& r, Vec3& v, double& t_new, Vec3& r_new,
                     Vec3& v_new) {
    radau_step_adaptive_with(TwoBodyForce{}, step, t, r, v, t_new, r_new, v_new);
  };
  auto fixed = [](double step, double& t, Vec3& r, Vec3& v, double& t_new, Vec3& r_new,
                  Vec3& v_new) {
    radau_step_fixed_with(TwoBodyForce{}, step, t, r, v, t_new, r_new, v_new);
  };
  const Saved saved = warm_up(adaptive, fixed);
  repeat_step(state, saved, adaptive);
}
BENCHMARK(BM_AdaptiveStepTwoBody);

}  // namespace

BENCHMARK_MAIN();
