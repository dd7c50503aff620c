// The orbit fit: the state at an epoch and the non-gravitational
// parameters chosen (A2, optionally A1) found by weighted least squares
// (least_squares.h) on optical and radar observations.
//
// OrbitFitModel is the least-squares core's model: for parameters p it
// integrates the orbit with its variational equations over the
// observations' span (dynamics/variational.h, both sides of the epoch),
// computes every observation from that orbit (observations/residuals.h:
// the same model, weights and residuals as the `residuals` program) and
// chains each observation's geometry (observation_partials.h) with the
// state transition matrix and sensitivities at its emission time.
//
// Parameters, in this order: x, y, z [au], vx, vy, vz [au/day] at the
// epoch (heliocentric, the ephemeris's axes, the orbit file's units), then
// A1, A2 [au/day^2] when fitted.  Residual rows: per optical observation
// RA x cos Dec and Dec [arcsec], per radar one the delay [us] or the
// Doppler shift [Hz], in the order of the input (optical, then radar).
//
// Observations handed in are the ones to fit: the caller leaves out the
// superseded and duplicated records and those outside a chosen span; the
// core flags outliers itself.  The modern (full) model only: the seed's
// has no Jacobian.  One object serves one thread (its ephemeris).
#pragma once

#include <string>
#include <vector>

#include "dynamics/variational.h"
#include "fit/least_squares.h"
#include "model/model_setup.h"
#include "observations/residuals.h"

namespace apophis {

// Which parameters beyond the state: "state", "state,a2", "state,a1,a2"
// (the order and case of the names are free; state is required).
struct FittedParameters {
  bool a1 = false;
  bool a2 = true;
  int count() const { return 6 + int{a1} + int{a2}; }
};
bool parse_fitted_parameters(const std::string& text, FittedParameters& out, std::string& error);
// "state,a2" and the like.
std::string fitted_parameters_text(const FittedParameters& fitted);

struct OrbitFitProblem {
  ModelSetup* run = nullptr;      // the full model (its ephemeris and force terms)
  obs::ResidualInput observations;  // those to fit
  OrbitState start;               // at the epoch, au and au/day
  NonGravParams nongrav;          // the start's A1..A3: the ones not fitted keep their values
  FittedParameters fitted;
};

class OrbitFitModel final : public FitModel {
 public:
  explicit OrbitFitModel(const OrbitFitProblem& problem);

  int parameter_count() const override { return problem_.fitted.count(); }
  std::string parameter_name(int k) const override;
  bool evaluate(const Eigen::VectorXd& p, Eigen::VectorXd& residual, Eigen::MatrixXd& partials,
                std::string& why) override;

  Eigen::VectorXd start_parameters() const;
  OrbitState state_of(const Eigen::VectorXd& p) const;
  NonGravParams nongrav_of(const Eigen::VectorXd& p) const;

  // The residual records of the last evaluation that succeeded.
  const std::vector<obs::Residual>& residuals() const { return residuals_; }
  // The rows and sigmas of each observation (after one evaluation).
  std::vector<FitObservation> fit_observations() const;
  int residual_rows() const;

 private:
  bool body(double t_tdb, Vec3& r, Vec3& v);
  bool planets(double t_tdb, BodyStates& states);
  bool accelerations(const obs::RadarComputed& c, Vec3& body, Vec3& transmitter);

  OrbitFitProblem problem_;
  VariationalPropagator vp_;
  double span_first_ = 0.0;
  double span_last_ = 0.0;
  double scale_ = 1.0;  // the propagator's au in the observation model's AU
  std::vector<obs::Residual> residuals_;
};

// The whole fit: the solution, the residuals at it with the outliers
// flagged (FLAG_REJECTED, not in use), the state and parameters.
struct OrbitFitOutcome {
  FitResult fit;
  std::vector<obs::Residual> residuals;
  OrbitState state;        // at the epoch
  NonGravParams nongrav;
  FittedParameters fitted;
  std::vector<std::string> parameter_names;
  long propagation_steps = 0;
};

// Throws nothing; a fit that fails has fit.status and fit.message set.
OrbitFitOutcome fit_orbit(const OrbitFitProblem& problem, const FitSettings& settings = {});

// The semi-major axis drift of a transverse acceleration A2 (1 au / r)^2
// averaged over the orbit: da/dt = 2 A2 / (n a^2 (1 - e^2)) (a in au), from
// the heliocentric state (au, au/day).  au/day.
double semimajor_axis_drift(const OrbitState& state, double a2);

}  // namespace apophis
