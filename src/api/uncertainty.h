// The orbit file's covariance carried to any time of a span by the
// variational equations of the run's model (dynamics/variational.h,
// analysis/uncertainty.h): the state's covariance, the position's 1-sigma
// ellipsoid, a close approach's sigmas and target-plane ellipse, a line of
// sight's sky-plane ellipse.
//
// The covariance is the orbit file's: the state (x..vz) and, when the file
// names them, A1..A3 (orbit/orbit_file.h); the sensitivities to those
// parameters ride with the state transition matrix.  The mapping is linear:
// good while the 1-sigma region stays small against the scales on which the
// motion bends (tests/analysis compares it with Gaussian clones at 2029 and
// after).
//
// Times TDB MJD; states and covariances heliocentric, equatorial (the
// ephemeris's axes), au and au/day (au of 149 597 870.700 km) unless _km.
//
// Errors (api/error.h, kind input): an orbit file without a covariance,
// one whose covariance is not usable (the reason: not finite, not
// symmetric, not positive definite and which parameter), the seed's model
// (no variational equations); a span outside the ephemeris (ephemeris); an
// integration that fails (integration).  A time outside the mapped span is
// a bad_value.
#pragma once

#include <memory>
#include <string>

#include "analysis/approach_search.h"
#include "analysis/uncertainty.h"
#include "api/error.h"
#include "dynamics/variational.h"
#include "model/model_setup.h"

namespace apophis {

// The orbit file's covariance, checked; throws Error(input) without one or
// with one that cannot be used, naming the file and the reason.
ParameterCovariance orbit_covariance(const ModelSetup& run);

// Throws as CovarianceMapping would before integrating: no usable
// covariance, the seed's model.
void check_uncertainty_model(const ModelSetup& run);

// The message for an orbit file without a covariance, for the programs'
// options that ask for one.
std::string no_covariance_message(const ModelSetup& run, const std::string& what);

struct MappedState {
  OrbitState state;      // heliocentric, au, au/day, TDB MJD
  Matrix6x6 covariance;  // of the state, au^2 ... (au/day)^2
};

class CovarianceMapping {
 public:
  // Integrates the run's orbit and its partials over [from_tdb, to_tdb]
  // (widened to hold the orbit's epoch).  Throws as above.
  CovarianceMapping(ModelSetup& run, double from_tdb, double to_tdb);

  const ParameterCovariance& epoch_covariance() const { return c0_; }
  double first_tdb() const { return vp_->first_mjd(); }
  double last_tdb() const { return vp_->last_mjd(); }

  // The state and its covariance at t; throws Error(bad_value) outside the
  // span.
  MappedState at(double t_tdb) const;
  // The epoch displacement (the covariance's parameters) per unit change of
  // an output w . y(t): C0 J^T w, for the line of variations.
  std::array<double, MAX_FIT_PARAMETERS> epoch_direction(double t_tdb,
                                                         const std::array<double, 6>& w) const;

  // The linear prediction J dp of the state's change at t for a change dp
  // of the epoch's parameters (the covariance's order), au and au/day.
  std::array<double, 6> displacement(double t_tdb, const std::array<double, MAX_FIT_PARAMETERS>& dp) const;

  // A close approach's uncertainty from the state and covariance at its
  // minimum (a.t_min TDB MJD) and the Earth's state there; the target
  // plane's axes as analysis/target_plane.h.
  ApproachUncertainty approach(ModelSetup& run, const Approach& a) const;

 private:
  std::unique_ptr<VariationalPropagator> vp_;
  ParameterCovariance c0_;
};

// The line of variations at an encounter: the direction of the epoch's
// parameters along which the encounter's zeta is worst determined, scaled
// so that one step moves zeta by sigma_zeta: dp = C0 g / sigma_zeta with
// g = d zeta / d p (the conditional mean of the parameters given zeta).
// The clones along it (x_nominal + s dp) sample the plane's weak direction;
// its image on the plane is (C_xi_zeta, C_zeta_zeta) / sigma_zeta.
struct LineOfVariations {
  std::array<double, MAX_FIT_PARAMETERS> epoch_step{};  // per sigma: au, au/day, au/day^2
  double plane_step_km[2] = {};                         // (xi, zeta) per sigma
};

LineOfVariations line_of_variations(ModelSetup& run, const CovarianceMapping& mapping,
                                    const Approach& a, const ApproachUncertainty& u);

// The position's sigmas and 1-sigma ellipsoid in km from a mapped state
// (analysis/uncertainty.h), the range's sigma from a point (au).
PositionUncertainty position_uncertainty(const MappedState& s, const Vec3& from_point_au);

}  // namespace apophis
