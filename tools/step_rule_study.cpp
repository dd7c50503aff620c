// The step rules side by side on JPL 218 with the full model on DE405: steps
// taken, the 2029 minimum (time, distance, b-plane xi and zeta) and the
// heliocentric position on 2036 and 2038 January 1, for the seed's rule at
// several tolerances and the global rule at several epsilons, each against
// the first reference (the seed's rule at 1e-14).  Run from build/ (the
// programs' default paths):
//
//   ./tools/step_rule_study
//
// The minimum's time is printed as seconds after 2029-04-13T21:46 TDB, the
// distance in km: the IAS15 peer's (/work/shared/peer) are to be set beside.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/plane_approaches.h"
#include "model/model_setup.h"

using namespace apophis;

namespace {

constexpr double MJD_2021 = 59215.0;  // 2021-01-01 TDB
constexpr double MJD_2029_APR_14 = 62240.0;
constexpr double MJD_2036 = 64693.0;
constexpr double MJD_2038 = 65424.0;

// The IAS15 peer's heliocentric positions (au) on those dates, epsilon
// 1e-11 (`modern_ias15_rows case=jpl218 eps=1e-11 t1=... out=none ca=0`;
// at 1e-9 they are within 0.1 km of these).
constexpr Vec3 PEER_2036{-8.7868598374683304e-01, 8.2460085556707985e-01, 3.0859078692661152e-01};
constexpr Vec3 PEER_2038{5.3970101029471751e-01, 1.0689714898758467e+00, 4.2791872658521241e-01};

struct Figures {
  long steps_2029 = 0;
  long steps_2038 = 0;
  double t_min = 0.0;  // TDB MJD
  double distance_km = 0.0;
  double xi_km = 0.0;
  double zeta_km = 0.0;
  Vec3 r2036{}, r2038{};
};

bool run_case(ModelSetup& run, const PropagationSettings& settings, Figures& f, std::string& why) {
  run.propagation = settings;
  Propagator p(run.model, settings);
  if (p.steps(run.initial, MJD_2029_APR_14, {}) != PropagationStatus::ok) {
    why = p.fault_message();
    return false;
  }
  f.steps_2029 = p.step_count();
  const double times[] = {MJD_2036, MJD_2038};
  OrbitState out[2];
  if (p.states_at(run.initial, times, out) != PropagationStatus::ok) {
    why = p.fault_message();
    return false;
  }
  f.steps_2038 = p.step_count();
  f.r2036 = out[0].r;
  f.r2038 = out[1].r;
  const ApproachRun a = find_plane_approaches(run, run.initial, MJD_2029_APR_14);
  if (!a.error.empty() || a.approaches.empty()) {
    why = a.error.empty() ? "no approach" : a.error;
    return false;
  }
  const PlaneApproach& m = a.approaches.back();
  f.t_min = m.approach.t_min;
  f.distance_km = m.approach.distance * run.au_km;
  f.xi_km = m.plane.xi_km;
  f.zeta_km = m.plane.zeta_km;
  return true;
}

double km_between(const Vec3& a, const Vec3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) * IAU_AU_KM;
}

}  // namespace

int main() {
  CommonOptions options;
  options.orbit_path = DEFAULT_ORBIT_PATH;
  options.ephemeris_path = DEFAULT_EPHEMERIS_PATH;
  ModelSetup run;
  std::string error;
  if (!set_up_model(options, "", run, error)) {
    std::fprintf(stderr, "step_rule_study: %s\n", error.c_str());
    return 2;
  }
  if (run.initial.mjd != MJD_2021) {
    std::fprintf(stderr, "step_rule_study: the orbit's epoch is not 2021-01-01 TDB\n");
    return 2;
  }
  struct Case {
    const char* name;
    PropagationSettings settings;
  };
  std::vector<Case> cases = {
      {"seed 1e-14 (reference)", {.rule = StepRule::seed, .tolerance = 1e-14}},
      {"seed 1e-13", {.rule = StepRule::seed, .tolerance = 1e-13}},
      {"seed 1e-12", {.rule = StepRule::seed, .tolerance = 1e-12}},
      {"seed 1e-10 (before)", {.rule = StepRule::seed, .tolerance = 1e-10}},
      {"global 1e-12", {.rule = StepRule::global, .epsilon = 1e-12}},
      {"global 1e-11", {.rule = StepRule::global, .epsilon = 1e-11}},
      {"global 1e-10", {.rule = StepRule::global, .epsilon = 1e-10}},
      {"global 1e-9 (now)", {.rule = StepRule::global, .epsilon = 1e-9}},
      {"global 1e-8", {.rule = StepRule::global, .epsilon = 1e-8}},
  };
  std::printf("%-24s %7s %7s  %-16s %-16s %9s %9s %9s %9s %10s %10s\n", "rule", "to 2029",
              "to 2038", "minimum [TDB s]", "distance [km]", "dt [ms]", "d [m]", "xi [m]",
              "zeta [m]", "2036 [km]", "2038 [km]");
  std::printf("(dt .. zeta against the first case; 2036, 2038: from the IAS15 peer's position)\n");
  Figures ref;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Figures f;
    if (!run_case(run, cases[i].settings, f, error)) {
      std::printf("%-24s failed: %s\n", cases[i].name, error.c_str());
      continue;
    }
    if (i == 0) ref = f;
    // The minimum's time as seconds after 2029-04-13T21:46 TDB.
    const double seconds = (f.t_min - 62239.0) * 86400.0 - (21.0 * 3600.0 + 46.0 * 60.0);
    std::printf("%-24s %7ld %7ld  %16.5f %16.6f %9.4f %9.4f %9.4f %9.4f %10.6f %10.6f\n",
                cases[i].name, f.steps_2029, f.steps_2038, seconds, f.distance_km,
                (f.t_min - ref.t_min) * 86400e3,
                (f.distance_km - ref.distance_km) * 1e3, (f.xi_km - ref.xi_km) * 1e3,
                (f.zeta_km - ref.zeta_km) * 1e3, km_between(f.r2036, PEER_2036),
                km_between(f.r2038, PEER_2038));
  }
  return 0;
}
