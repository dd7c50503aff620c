// Weighted least squares for orbit determination, independent of what is
// observed: the caller's model gives, for the current parameters, the
// residuals O - C of every observation and the partials d C / d p; this unit
// finds the parameters by differential corrections and rejects and recovers
// outliers by the chi^2 of each observation's residual.
//
// Observations: each has 1 (a radar delay or Doppler) or 2 (right ascension
// times cos dec, declination) residual rows, in any unit, with their sigmas
// in the same unit and, for two rows, their correlation.  Residuals are
// whitened by the observation's covariance Gamma_i: xi_i = L_i^-1 (O - C)_i,
// Gamma_i = L_i L_i^T, so the units drop out.
//
// Differential corrections: Gauss-Newton on the normal equations
// N dp = B^T W r (B the partials, W the weights, r the residuals of the
// observations in use), solved by a Householder QR of the whitened design
// matrix with its columns scaled to unit norm (the parameters differ by
// 15 orders of magnitude: au, au/day, au/day^2); its condition number is
// that of the scaled matrix R (the normal matrix's is its square).  A
// Levenberg-Marquardt safeguard damps a step that does not lower chi^2:
// (N + lambda diag N) dp = B^T W r, lambda grown tenfold until chi^2 falls,
// and shrunk again after each good step.  Converged when the correction is
// below `convergence` formal sigmas (sqrt(dp^T N dp / m) for m parameters).
// The covariance of the solution is N^-1.
//
// Rejection (Carpino, Milani & Chesley 2003, Icarus 166, 248): with
// Gamma_X = N^-1 and B_i the observation's whitened partials, its residual
// has the covariance C_i = I - B_i Gamma_X B_i^T when in the fit and
// I + B_i Gamma_X B_i^T when out; chi2_i = xi_i^T C_i^-1 xi_i.  An
// observation in use is rejected when chi2_i > reject_chi2 and one out is
// recovered when chi2_i < recover_chi2 (8 and 7 for two rows; one-row
// thresholds have the same tail probability: 5.57 and 4.70).  Each pass
// converges the corrections on the current set, then changes the flags (at
// most a fraction of the observations newly rejected, the worst first),
// until a pass changes nothing.  A rejection is a flag: the observation's residual is
// still computed and may be recovered.
#pragma once

#include <Eigen/Dense>

#include <string>
#include <vector>

namespace apophis {

struct FitObservation {
  int rows = 2;  // 1 or 2
  double sigma[2] = {1.0, 1.0};
  double correlation = 0.0;  // of the two rows
};

// The caller's side: residuals and partials at the parameters p.
class FitModel {
 public:
  virtual ~FitModel() = default;
  virtual int parameter_count() const = 0;
  virtual std::string parameter_name(int k) const = 0;
  // residual: the rows of all observations in order (O - C); partials: rows
  // x parameters, d C / d p.  Both come sized.  False, with the reason in
  // why, when the model cannot be evaluated at p (a propagation failed).
  virtual bool evaluate(const Eigen::VectorXd& p, Eigen::VectorXd& residual,
                        Eigen::MatrixXd& partials, std::string& why) = 0;
};

struct FitSettings {
  int max_iterations = 25;        // corrections per pass
  double convergence = 1e-4;      // formal sigmas
  bool reject_outliers = true;
  double reject_chi2 = 8.0;       // for two rows; one row by equal tail probability
  double recover_chi2 = 7.0;
  int max_passes = 20;
  // New rejections per pass: at most this fraction of the observations (at
  // least one), the worst first, so that a solution still dragged by gross
  // outliers does not throw out good observations with them (those would
  // need chi2 < recover_chi2 to come back).  1 for no limit.
  double max_rejected_fraction_per_pass = 0.02;
  double max_lambda = 1e8;        // the damping at which a failing step gives up
  double max_condition = 1e13;    // of the scaled design matrix: beyond it, singular
};

enum class FitStatus {
  ok,
  too_few_observations,  // fewer residual rows in use than parameters
  singular,              // the normal matrix cannot be inverted
  no_convergence,        // the corrections or the rejections do not settle
  model_failed,          // the caller's model could not be evaluated
  bad_input,             // sizes, sigmas, or non-finite values
};
const char* fit_status_name(FitStatus status);

struct FitIteration {
  int pass = 0;
  int iteration = 0;
  double chi2 = 0.0;            // of the observations in use
  double normalized_rms = 0.0;  // sqrt(chi2 / rows in use)
  int rejected = 0;
  double lambda = 0.0;          // the damping of the step taken (0: Gauss-Newton)
  double correction = 0.0;      // its size in formal sigmas
};

struct FitResult {
  FitStatus status = FitStatus::bad_input;
  std::string message;  // why, when status is not ok

  Eigen::VectorXd parameters;
  Eigen::MatrixXd covariance;      // N^-1 at the solution
  double condition_number = 0.0;   // of the scaled design matrix
  double chi2 = 0.0;
  double normalized_rms = 0.0;
  int observations_used = 0;
  int rows_used = 0;
  std::vector<char> rejected;      // per observation: 1 when flagged
  std::vector<double> chi2_each;   // per observation, at the solution
  Eigen::VectorXd residual;        // O - C at the solution, the model's units
  std::vector<FitIteration> iterations;

  bool ok() const { return status == FitStatus::ok; }
  Eigen::VectorXd sigmas() const { return covariance.diagonal().cwiseSqrt(); }
};

// The one-row chi^2 with the tail probability of a two-row chi2.
double one_row_threshold(double chi2_two_rows);

// Fits from the start p0; rejected holds the initial flags (empty: none).
FitResult fit_least_squares(FitModel& model, const std::vector<FitObservation>& observations,
                            const Eigen::VectorXd& p0, const FitSettings& settings = {},
                            std::vector<char> rejected = {});

}  // namespace apophis
