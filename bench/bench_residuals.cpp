// residuals' own path on the shipped data, in its parts: reading the files
// (7,819 optical records with the 432 re-reductions, 50 radar lines, 2,701
// observatory codes, 9,484 days of EOP), the one propagation of JPL 218 from
// its 2021 epoch back to 2004 that keeps every step, the 7,869 computed
// values from those steps and DE405, the weights, and the text of the report.
// The whole process is timed with farm-bench (README).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "api/observe_sources.h"
#include "api/observe_track.h"
#include "model/model_setup.h"
#include "report/residual_tables.h"
#include "observations/earth_orientation.h"
#include "observations/high_precision.h"
#include "observations/observatories.h"
#include "observations/radar.h"
#include "observations/weights.h"

namespace {

using namespace apophis;

// Times the stages of a residual computation one by one, from reading the files to writing the
// text. The two reading benchmarks parse afresh in each iteration and need no shared state; the
// others call data(), which builds one Data for the process, outside the timed loops, and returns
// null after marking the benchmark skipped if its set-up failed. The kept steps reach
// compute_residuals through ObserveSources and two lambdas. Paths start at APOPHIS_ROOT, or at the
// parent directory when it is not set.
std::string root_file(const char* relative) {
  const char* root = std::getenv("APOPHIS_ROOT");
  return std::string(root != nullptr ? root : "..") + "/" + relative;
}

struct Data {
  obs::OpticalSet optical;
  std::vector<obs::RadarObservation> radar;
  obs::ObservatoryTable observatories;
  obs::EopTable eop;
  ModelSetup run;
  StepTrack track;
  std::string why;
  bool ok = false;

  Data() {
    try {
      // An exception from a reader becomes a text in why with ok left false, the same form in
      // which a failed model set-up ends, so data() has one case to handle.
      read(*this);
    } catch (const std::exception& e) {
      why = e.what();
      return;
    }
    CommonOptions o;
    o.orbit_path = root_file("orbits/apophis-jpl218.orbit");
    o.ephemeris_path = root_file("thouseph/de405.eph");
    // The limits are the MJDs of 2004 March 14 and 2021 April 19. The epoch, 59215, lies 6137 days
    // after the first and 108 before the second, so the steps have to reach both ways.
    ok = set_up_model(o, "", run, why) && track.build(run, 53078.0, 59323.0, why);
  }
  static void read(Data& d) {
    d.optical = obs::read_optical_set(root_file("data/observations/99942-optical.mpc80"),
                                      root_file("data/observations/99942-tholen2013.mpc80"),
                                      root_file("data/observations/99942-tholen2013-sigmas.csv"));
    d.radar = obs::read_radar_file(root_file("data/observations/99942-radar.txt"), 2);
    d.observatories = obs::read_observatories_file(root_file("data/observatories.txt"));
    d.eop = obs::read_finals_file(root_file("data/eop/finals-1980.txt"));
  }
  // The result only points at members of this object, so it is valid while the object lives and
  // stays in place; data() never deletes it.
  obs::ResidualInput input() const {
    obs::ResidualInput in;
    in.optical = &optical.observations;
    in.radar = &radar;
    in.observatories = &observatories;
    in.eop = &eop;
    return in;
  }
};

Data* data(benchmark::State& state) {
  static Data* d = new Data();
  if (!d->ok) state.SkipWithError(d->why.c_str());
  return d->ok ? d : nullptr;
}

void BM_ReadOpticalSet(benchmark::State& state) {
  for (auto _ : state) {
    obs::OpticalSet s = obs::read_optical_set(root_file("data/observations/99942-optical.mpc80"),
                                              root_file("data/observations/99942-tholen2013.mpc80"),
                                              root_file("data/observations/99942-tholen2013-sigmas.csv"));
    benchmark::DoNotOptimize(s);
  }
}

void BM_ReadEop(benchmark::State& state) {
  for (auto _ : state) {
    obs::EopTable t = obs::read_finals_file(root_file("data/eop/finals-1980.txt"));
    benchmark::DoNotOptimize(t);
  }
}

void BM_PropagateKeepingSteps(benchmark::State& state) {
  Data* d = data(state);
  if (d == nullptr) return;
  for (auto _ : state) {
    StepTrack t;
    std::string why;
    // Same limits as in Data's constructor. The steps counter below is read from the shared track,
    // so it describes this work only while the two pairs agree.
    if (!t.build(d->run, 53078.0, 59323.0, why)) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(t);
  }
  state.counters["steps"] = static_cast<double>(d->track.step_count());
}

void BM_ComputeAll(benchmark::State& state) {
  Data* d = data(state);
  if (d == nullptr) return;
  ObserveSources sources(d->run, d->track);
  const auto body = [&sources](double t, Vec3& r, Vec3& v) { return sources.body(t, r, v); };
  const auto planets = [&sources](double t, BodyStates& s) { return sources.planets(t, s); };
  const obs::ModelSources model{body, planets, true};
  const obs::ResidualInput in = d->input();
  for (auto _ : state) {
    std::vector<obs::Residual> r = obs::compute_residuals(in, model);
    benchmark::DoNotOptimize(r);
  }
  // kIsRate divides the count by the time and kInvert turns that over, which leaves seconds per
  // observation: 10 iterations in 7.869 s give 7.869 / 78690 = 0.0001 s. The 7869 is 7819 optical
  // plus 50 radar observations and has to follow the data files.
  state.counters["per_observation_us"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 7869.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Weights(benchmark::State& state) {
  // The weights take no propagated step, yet data() sets up everything, so a failed propagation
  // skips this benchmark too.
  Data* d = data(state);
  if (d == nullptr) return;
  for (auto _ : state) {
    std::vector<obs::OpticalWeight> w = obs::optical_weights(d->optical.observations, d->observatories);
    benchmark::DoNotOptimize(w);
  }
}

void BM_ReportText(benchmark::State& state) {
  Data* d = data(state);
  if (d == nullptr) return;
  ObserveSources sources(d->run, d->track);
  const auto body = [&sources](double t, Vec3& r, Vec3& v) { return sources.body(t, r, v); };
  const auto planets = [&sources](double t, BodyStates& s) { return sources.planets(t, s); };
  // Computed once before the loop, so that only the formatting is timed.
  const std::vector<obs::Residual> residuals =
      obs::compute_residuals(d->input(), obs::ModelSources{body, planets, true});
  const obs::ResidualSummary summary = obs::summarise(residuals);
  ResidualNotes notes;
  notes.paths = {"optical", "reductions", "radar"};
  for (auto _ : state) {
    std::string text = residuals_output(residuals, summary, notes, static_cast<OutputFormat>(state.range(0)));
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

BENCHMARK(BM_ReadOpticalSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropagateKeepingSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Weights)->Unit(benchmark::kMillisecond);
// Each Arg registers a run of its own; the format travels as an integer and BM_ReportText casts it
// back from range(0).
BENCHMARK(BM_ReportText)->Arg(static_cast<int>(apophis::OutputFormat::TEXT))->Arg(static_cast<int>(apophis::OutputFormat::CSV))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
