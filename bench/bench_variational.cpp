// The orbit with its variational equations against the orbit alone, over
// the observed arc: JPL's solution 218 from its 2021 January 1 epoch back to
// 2004 March 15 and on to 2022 January 1 (TDB), the full model on DE405.
// The partials: the 6x6 state transition matrix alone, with A2 (the fit of
// the state and A2), and with A1, A2 and A3.  The ephemeris is opened once,
// outside the timing; the variational object is reused, as in the
// iterations of a fit (its store of steps is then already grown).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "dynamics/body_source.h"
#include "dynamics/propagation.h"
#include "dynamics/variational.h"
#include "ephemeris/jpl_ephemeris.h"

namespace {

using namespace apophis;

constexpr double FIRST_MJD = 53079.0;  // 2004-03-15
constexpr double LAST_MJD = 59580.0;   // 2022-01-01
constexpr NonGravParams NONGRAV = bench::SOLUTION_218_NONGRAV;
const OrbitState& SOLUTION_218 = bench::SOLUTION_218;

bool open(benchmark::State& state, JplEphemeris& eph) {
  const EphemerisError e = eph.open(bench::de405_path());
  if (!e.ok()) state.SkipWithError(e.message.c_str());
  return e.ok();
}

void BM_ArcOrbitAlone(benchmark::State& state) {
  JplEphemeris eph;
  if (!open(state, eph)) return;
  long steps = 0;
  for (auto _ : state) {
    Propagator p(modern_model(eph, all_force_terms(), NONGRAV));
    if (p.steps(SOLUTION_218, FIRST_MJD, {}) != PropagationStatus::ok) {
      state.SkipWithError(p.fault_message());
      return;
    }
    steps = p.step_count();
    if (p.steps(SOLUTION_218, LAST_MJD, {}) != PropagationStatus::ok) {
      state.SkipWithError(p.fault_message());
      return;
    }
    steps += p.step_count();
  }
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_ArcOrbitAlone)->Unit(benchmark::kMillisecond);

void arc_with_partials(benchmark::State& state, SensitivityParameters parameters) {
  JplEphemeris eph;
  if (!open(state, eph)) return;
  VariationalPropagator vp(modern_model(eph, all_force_terms(), NONGRAV), {}, parameters);
  for (auto _ : state) {
    if (vp.integrate(SOLUTION_218, FIRST_MJD, LAST_MJD) != PropagationStatus::ok) {
      state.SkipWithError(vp.fault_message());
      return;
    }
  }
  state.counters["steps"] = static_cast<double>(vp.step_count());
  state.counters["columns"] = vp.columns();
}

void BM_ArcWithStateTransitionMatrix(benchmark::State& state) { arc_with_partials(state, {}); }
BENCHMARK(BM_ArcWithStateTransitionMatrix)->Unit(benchmark::kMillisecond);

void BM_ArcWithStmAndA2(benchmark::State& state) { arc_with_partials(state, {.a2 = true}); }
BENCHMARK(BM_ArcWithStmAndA2)->Unit(benchmark::kMillisecond);

void BM_ArcWithStmAndA1A2A3(benchmark::State& state) {
  arc_with_partials(state, {.a1 = true, .a2 = true, .a3 = true});
}
BENCHMARK(BM_ArcWithStmAndA1A2A3)->Unit(benchmark::kMillisecond);

// The orbit alone and with partials alternately in one loop, so that a
// changing load on the machine meets both alike: the ratio of their summed
// times.  Argument: 0 the matrix alone, 1 with A2, 3 with A1, A2, A3.
void BM_ArcPartialsOverOrbitAlone(benchmark::State& state) {
  JplEphemeris eph;
  if (!open(state, eph)) return;
  const PropagationModel model = modern_model(eph, all_force_terms(), NONGRAV);
  const int k = static_cast<int>(state.range(0));
  VariationalPropagator vp(model, {}, {.a1 = k == 3, .a2 = k >= 1, .a3 = k == 3});
  using clock = std::chrono::steady_clock;
  double alone = 0.0;
  double with = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    Propagator p(model);
    const bool ok = p.steps(SOLUTION_218, FIRST_MJD, {}) == PropagationStatus::ok &&
                    p.steps(SOLUTION_218, LAST_MJD, {}) == PropagationStatus::ok;
    const auto t1 = clock::now();
    const bool ok_vp = vp.integrate(SOLUTION_218, FIRST_MJD, LAST_MJD) == PropagationStatus::ok;
    const auto t2 = clock::now();
    if (!ok || !ok_vp) {
      state.SkipWithError("a propagation failed");
      return;
    }
    alone += std::chrono::duration<double>(t1 - t0).count();
    with += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = with / alone;
}
BENCHMARK(BM_ArcPartialsOverOrbitAlone)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
