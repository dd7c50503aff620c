// Two-body motion for the propagation tests: a model of the Sun alone with
// GM = k^2 in the unit of JPL's states, so that the orbit module's Kepler
// motion (which uses k^2) is the exact solution, and an Apophis-like orbit.
#pragma once

#include "common/common.h"
#include "dynamics/full_force_test_support.h"
#include "dynamics/propagation.h"
#include "orbit/elements.h"

namespace apophis::full_force_test {

inline PropagationModel kepler_model() {
  PropagationModel m;
  m.constants = de405_like_constants();
  m.constants.au_km = IAU_AU_KM;
  m.constants.gm[SUN] = square(GAUSS_K);
  m.terms.body[SUN] = true;
  return m;
}

constexpr double EPOCH = 59215.0;
constexpr OrbitalElements APOPHIS_LIKE = {{0.9225, 0.1915, 3.3368}, {204.04, 126.65, 127.32}};

inline OrbitState kepler_state(double mjd) {
  OrbitState s;
  s.mjd = mjd;
  elements_to_state(EPOCH, APOPHIS_LIKE.aei, APOPHIS_LIKE.angles, mjd, s.r, s.v);
  return s;
}

}  // namespace apophis::full_force_test
