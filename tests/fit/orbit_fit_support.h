// The shipped data and JPL 218's orbit on DE405, opened once for the orbit
// fit's tests.
#pragma once

#include <memory>
#include <string>

#include "api/model.h"
#include "api/residuals.h"
#include "support/project_files.h"

namespace apophis::test_support {

inline std::unique_ptr<ModelSetup> jpl218_model() {
  CommonOptions o;
  o.orbit_path = project_root() + "/orbits/apophis-jpl218.orbit";
  o.ephemeris_path = de405_ephemeris();
  return open_model(o, "");
}

inline ResidualsRequest shipped_files() {
  const std::string d = project_root() + "/data/";
  ResidualsRequest q;
  q.observation_paths = {d + "observations/99942-optical.mpc80"};
  q.reductions_path = d + "observations/99942-tholen2013.mpc80";
  q.reduction_sigmas_path = d + "observations/99942-tholen2013-sigmas.csv";
  q.radar_path = d + "observations/99942-radar.txt";
  q.observatories_path = d + "observatories.txt";
  q.eop_path = d + "eop/finals-1980.txt";
  return q;
}

}  // namespace apophis::test_support
