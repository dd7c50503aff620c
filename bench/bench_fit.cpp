// The orbit fit on the shipped data, in-process: one evaluation of the fit's
// model (the orbit with its variational equations over 2004-2021, the
// 7,869 computed observations and their partials) and the whole fit from
// JPL 218's orbit with rejection.  The whole process is timed from outside
// (README: 0.4 s).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "api/fit.h"
#include "api/model.h"

namespace {

using namespace apophis;

std::string root_file(const char* relative) {
  const char* root = std::getenv("APOPHIS_ROOT");
  return std::string(root != nullptr ? root : "..") + "/" + relative;
}

ResidualsRequest shipped_files() {
  ResidualsRequest q;
  q.observation_paths = {root_file("data/observations/99942-optical.mpc80")};
  q.reductions_path = root_file("data/observations/99942-tholen2013.mpc80");
  q.reduction_sigmas_path = root_file("data/observations/99942-tholen2013-sigmas.csv");
  q.radar_path = root_file("data/observations/99942-radar.txt");
  q.observatories_path = root_file("data/observatories.txt");
  q.eop_path = root_file("data/eop/finals-1980.txt");
  return q;
}

std::unique_ptr<ModelSetup> jpl218() {
  CommonOptions o;
  o.orbit_path = root_file("orbits/apophis-jpl218.orbit");
  o.ephemeris_path = root_file("thouseph/de405.eph");
  return open_model(o, "");
}

void BM_FitModelEvaluation(benchmark::State& state) {
  const std::unique_ptr<ModelSetup> run = jpl218();
  const ObservationFiles files = read_observation_files(shipped_files());
  std::vector<obs::OpticalObservation> optical;
  for (const obs::OpticalObservation& o : files.optical) {
    if (o.in_use()) optical.push_back(o);
  }
  OrbitFitModel model(fit_problem(*run, files, optical, files.radar, FittedParameters{}));
  Eigen::VectorXd r(model.residual_rows());
  Eigen::MatrixXd a(model.residual_rows(), model.parameter_count());
  const Eigen::VectorXd p0 = model.start_parameters();
  std::string why;
  for (auto _ : state) {
    if (!model.evaluate(p0, r, a, why)) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_FitModelEvaluation)->Unit(benchmark::kMillisecond);

void BM_WholeFit(benchmark::State& state) {
  const std::unique_ptr<ModelSetup> run = jpl218();
  FitRequest q;
  q.files = shipped_files();
  for (auto _ : state) {
    const FitOrbitResult r = fit_orbit(*run, q);
    if (!r.ok()) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(r.outcome.fit.chi2);
  }
}
BENCHMARK(BM_WholeFit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
