/*
 * Iterates between solving for the parameters and deciding which observations take part. Problem
 * turns the model's residuals and partials into whitened rows for all observations, rejected ones
 * included; gather copies out the rows in use. In fit_least_squares, converge repeats scale, QR
 * and step until the correction is small, then covariance and evaluate_each work from the p, lin
 * and nq it leaves behind, so they must run in that order. The flags then change and the next pass
 * starts from the same p, until no flag changes or a limit is hit.
 */
#include "fit/least_squares.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace apophis {

namespace {

// Both values are doubles, so counts are passed converted and printed with %.0f. A format that
// uses one value leaves b unread, and text beyond 199 characters is cut.
std::string format(const char* fmt, double a, double b = 0.0) {
  char text[200];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

// The lower Cholesky factor of one observation's covariance.
struct Factor {
  // Index of the observation's first row in the stacked residual vector. A one-row observation
  // uses l11 alone.
  int first = 0;
  int rows = 2;
  double l11 = 1.0, l21 = 0.0, l22 = 1.0;
};

// What a call of the model gives, whitened.
struct Linearization {
  // Kept unwhitened because the result reports it as it is; the solution works on xi and a.
  Eigen::VectorXd residual;  // O - C, the model's units
  Eigen::VectorXd xi;        // whitened
  Eigen::MatrixXd a;         // whitened d C / d p
};

// Factors are stored in the order of the observations, so index k means the same observation here,
// in the rejection flags and in chi2_each. The model is held by reference and must outlive this
// object.
class Problem {
 public:
  Problem(FitModel& model, const std::vector<FitObservation>& obs)
      : model_(model), m_(model.parameter_count()) {
    int row = 0;
    for (const FitObservation& o : obs) {
      Factor f;
      f.first = row;
      f.rows = o.rows;
      f.l11 = o.sigma[0];
      if (o.rows == 2) {
        // Sigmas 1 and 2 with correlation 0.6 give l11 = 1, l21 = 1.2, l22 = 1.6; the second row's
        // variance comes back as 1.44 + 2.56 = 4.
        f.l21 = o.correlation * o.sigma[1];
        f.l22 = o.sigma[1] * std::sqrt(1.0 - o.correlation * o.correlation);
      }
      factors_.push_back(f);
      row += o.rows;
    }
    rows_ = row;
  }

  int rows() const { return rows_; }
  int parameters() const { return m_; }
  const std::vector<Factor>& factors() const { return factors_; }

  // Evaluates every observation whatever its flag, so that a rejected one can be tested for
  // recovery. On false, lin may be half filled and must not be used.
  bool evaluate(const Eigen::VectorXd& p, Linearization& lin, std::string& why) {
    lin.residual.setZero(rows_);
    Eigen::MatrixXd partials = Eigen::MatrixXd::Zero(rows_, m_);
    if (!model_.evaluate(p, lin.residual, partials, why)) return false;
    // The model receives resizable matrices, so their sizes are checked again before rows are
    // indexed.
    if (lin.residual.size() != rows_ || partials.rows() != rows_ || partials.cols() != m_) {
      why = "the model gave residuals or partials of the wrong size";
      return false;
    }
    if (!lin.residual.allFinite() || !partials.allFinite()) {
      why = "the model gave residuals or partials that are not finite";
      return false;
    }
    lin.xi.resize(rows_);
    lin.a.resize(rows_, m_);
    for (const Factor& f : factors_) {
      const int i = f.first;
      lin.xi(i) = lin.residual(i) / f.l11;
      lin.a.row(i) = partials.row(i) / f.l11;
      // Forward substitution: the second row needs the first already whitened. With l11 = 1, l21 =
      // 1.2, l22 = 1.6, residuals (1, 2.8) become (1, (2.8 - 1.2) / 1.6) = (1, 1).
      if (f.rows == 2) {
        lin.xi(i + 1) = (lin.residual(i + 1) - f.l21 * lin.xi(i)) / f.l22;
        lin.a.row(i + 1) = (partials.row(i + 1) - f.l21 * lin.a.row(i)) / f.l22;
      }
    }
    return true;
  }

  double chi2(const Linearization& lin, const std::vector<char>& rejected) const {
    double x = 0.0;
    for (std::size_t k = 0; k < factors_.size(); ++k) {
      if (rejected[k]) continue;
      const Factor& f = factors_[k];
      // The squared length of the whitened rows is r^T Gamma^-1 r, correlation included.
      x += lin.xi.segment(f.first, f.rows).squaredNorm();
    }
    return x;
  }

  int rows_in_use(const std::vector<char>& rejected) const {
    int n = 0;
    for (std::size_t k = 0; k < factors_.size(); ++k) n += rejected[k] ? 0 : factors_[k].rows;
    return n;
  }

 private:
  FitModel& model_;
  int m_;
  int rows_ = 0;
  std::vector<Factor> factors_;
};

// The rows in use of the whitened system.
void gather(const Problem& pr, const Linearization& lin, const std::vector<char>& rejected,
            Eigen::MatrixXd& a, Eigen::VectorXd& b) {
  const int n = pr.rows_in_use(rejected);
  a.resize(n, pr.parameters());
  b.resize(n);
  int row = 0;
  for (std::size_t k = 0; k < pr.factors().size(); ++k) {
    if (rejected[k]) continue;
    const Factor& f = pr.factors()[k];
    a.middleRows(row, f.rows) = lin.a.middleRows(f.first, f.rows);
    b.segment(row, f.rows) = lin.xi.segment(f.first, f.rows);
    row += f.rows;
  }
}

// The scaled QR of the rows in use: the Gauss-Newton correction and what the
// covariance and the condition number need.
struct Normal {
  Eigen::VectorXd scale;  // column norms
  Eigen::MatrixXd r;      // m x m upper triangle of the scaled matrix
  // Filled by gather with the unscaled rows, then overwritten with its columns divided by scale.
  Eigen::MatrixXd a_scaled;
  Eigen::VectorXd b;
  double condition = 0.0;
};

}  // namespace

const char* fit_status_name(FitStatus status) {
  switch (status) {
    case FitStatus::ok: return "ok";
    case FitStatus::too_few_observations: return "too few observations";
    case FitStatus::singular: return "singular normal matrix";
    case FitStatus::no_convergence: return "no convergence";
    case FitStatus::model_failed: return "model failed";
    case FitStatus::bad_input: return "bad input";
  }
  return "unknown";
}

double one_row_threshold(double chi2_two_rows) {
  // Two rows: P(chi2 > x) = exp(-x/2); one row: erfc(sqrt(x/2)).
  const double tail = std::exp(-0.5 * chi2_two_rows);
  // Bisection on a falling function: a tail still too large means the root lies higher. For an
  // input of 8 the tail is exp(-4) = 0.018; at mid = 50 erfc(5) is far smaller, so hi drops to 50.
  // Since erfc(sqrt(x/2)) does not exceed exp(-x/2), inputs up to 100 have their root inside the
  // bracket.
  double lo = 0.0;
  double hi = 100.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (std::erfc(std::sqrt(0.5 * mid)) > tail) lo = mid; else hi = mid;
  }
  return 0.5 * (lo + hi);
}

FitResult fit_least_squares(FitModel& model, const std::vector<FitObservation>& observations,
                            const Eigen::VectorXd& p0, const FitSettings& settings,
                            std::vector<char> rejected) {
  FitResult res;
  // Records the failure in res. The early checks return its value directly; inside converge the
  // value is dropped and false tells the caller to stop.
  auto fail = [&](FitStatus status, std::string why) {
    res.status = status;
    res.message = std::move(why);
    return res;
  };
  const int m = model.parameter_count();
  if (m <= 0 || p0.size() != m) return fail(FitStatus::bad_input, "the start has not one value per parameter");
  if (!p0.allFinite()) return fail(FitStatus::bad_input, "the start is not finite");
  if (observations.empty()) return fail(FitStatus::too_few_observations, "no observations");
  for (const FitObservation& o : observations) {
    if (o.rows != 1 && o.rows != 2) return fail(FitStatus::bad_input, "an observation has not 1 or 2 rows");
    for (int k = 0; k < o.rows; ++k) {
      // Whitening divides by these sigmas, so zero, negative, infinite and NaN values have to stop
      // here.
      if (!(std::isfinite(o.sigma[k]) && o.sigma[k] > 0.0)) {
        return fail(FitStatus::bad_input, "an observation's sigma is not a positive number");
      }
    }
    // At a correlation of 1 or -1, l22 would be zero. The negated comparison also catches NaN.
    if (o.rows == 2 && !(std::fabs(o.correlation) < 1.0)) {
      return fail(FitStatus::bad_input, "an observation's correlation is not inside (-1, 1)");
    }
  }
  if (rejected.empty()) rejected.assign(observations.size(), 0);
  if (rejected.size() != observations.size()) {
    return fail(FitStatus::bad_input, "the initial flags are not one per observation");
  }

  Problem pr(model, observations);
  const double reject2 = settings.reject_chi2;
  const double recover2 = settings.recover_chi2;
  const double reject1 = one_row_threshold(reject2);
  const double recover1 = one_row_threshold(recover2);

  Eigen::VectorXd p = p0;
  Linearization lin;
  std::string why;
  // From here on lin belongs to p: the two are replaced together, when a step is accepted.
  if (!pr.evaluate(p, lin, why)) return fail(FitStatus::model_failed, "at the start: " + why);

  Normal nq;
  // Converges the corrections on the current flags: false with res's status set.
  auto converge = [&](int pass) -> bool {
    // Summed afresh in each pass because the flags have changed; lin itself depends on p alone and
    // stays valid.
    double chi2 = pr.chi2(lin, rejected);
    double lambda = 0.0;
    for (int iter = 1;; ++iter) {
      const int used = pr.rows_in_use(rejected);
      // Checked before the QR, whose top m rows are taken below and exist only with at least m
      // rows.
      if (used < m) {
        fail(FitStatus::too_few_observations,
             format("%.0f residual rows in use for %.0f parameters", used, m) +
                 format(" (%.0f observations rejected)",
                        static_cast<double>(std::count(rejected.begin(), rejected.end(), 1))));
        return false;
      }
      gather(pr, lin, rejected, nq.a_scaled, nq.b);
      nq.scale = nq.a_scaled.colwise().norm().transpose();
      // A zero column means that no observation in use responds to this parameter. It would give a
      // division by zero in the scaling, and here the parameter can still be named.
      for (int k = 0; k < m; ++k) {
        if (!(nq.scale(k) > 0.0)) {
          fail(FitStatus::singular, "the normal matrix is singular: the observations in use do not "
                                    "constrain " + model.parameter_name(k));
          return false;
        }
      }
      nq.a_scaled = nq.a_scaled * nq.scale.cwiseInverse().asDiagonal();
      const Eigen::HouseholderQR<Eigen::MatrixXd> qr(nq.a_scaled);
      nq.r = qr.matrixQR().topRows(m).triangularView<Eigen::Upper>();
      // R has the singular values of the whole scaled matrix, since Q is orthogonal, so the
      // decomposition needs just m x m. They come in descending order.
      const Eigen::VectorXd sv = Eigen::JacobiSVD<Eigen::MatrixXd>(nq.r).singularValues();
      nq.condition = sv(m - 1) > 0.0 ? sv(0) / sv(m - 1) : INFINITY;
      res.condition_number = nq.condition;
      // Negated so that a NaN condition number also counts as singular.
      if (!(nq.condition <= settings.max_condition)) {
        fail(FitStatus::singular,
             format("the normal matrix is singular: the condition number of the scaled design "
                    "matrix is %.3g (limit %.3g)", nq.condition, settings.max_condition));
        return false;
      }
      const Eigen::VectorXd step_gn = qr.solve(nq.b);
      // The length of R times the scaled step equals that of the whitened change in the computed
      // values, so this is sqrt(dp^T N dp / m) without forming N.
      const double correction = std::sqrt((nq.r * step_gn).squaredNorm() / m);
      FitIteration it{pass, iter, chi2, std::sqrt(chi2 / used),
                      static_cast<int>(std::count(rejected.begin(), rejected.end(), 1)), 0.0,
                      correction};
      // The small last step is not applied: p, lin and nq stay at one point, which the covariance
      // and the outlier test rely on.
      if (correction < settings.convergence) {
        res.iterations.push_back(it);
        return true;
      }
      // Tested after convergence, so with a limit of 25 the point reached by the 25th correction
      // still gets its check.
      if (iter > settings.max_iterations) {
        fail(FitStatus::no_convergence,
             format("no convergence after %.0f corrections: the last is still %.3g sigma",
                    settings.max_iterations, correction));
        return false;
      }
      // The step, damped until chi^2 falls (or the model fails no longer).
      const Eigen::VectorXd qtb = qr.householderQ().transpose() * nq.b;
      // Each try goes into a separate trial, so a failed one leaves p and lin untouched. The
      // linearization is reused; only lambda changes.
      for (;;) {
        Eigen::VectorXd step_s;
        if (lambda == 0.0) {
          step_s = step_gn;
        } else {
          // (R^T R + lambda I) x = A^T b through the augmented system.
          Eigen::MatrixXd aug(nq.r.rows() + m, m);
          aug.topRows(m) = nq.r;
          aug.bottomRows(m) = std::sqrt(lambda) * Eigen::MatrixXd::Identity(m, m);
          Eigen::VectorXd rhs = Eigen::VectorXd::Zero(2 * m);
          rhs.head(m) = qtb.head(m);
          step_s = aug.householderQr().solve(rhs);
        }
        // The step was solved for scaled columns; dividing by their norms brings it back to the
        // parameters' units.
        const Eigen::VectorXd p_new = p + step_s.cwiseQuotient(nq.scale);
        Linearization trial;
        std::string trial_why;
        const bool ok = pr.evaluate(p_new, trial, trial_why);
        const double chi2_new = ok ? pr.chi2(trial, rejected) : INFINITY;
        // Equality is accepted, so a step that leaves chi^2 unchanged is not damped further.
        if (ok && chi2_new <= chi2) {
          it.lambda = lambda;
          it.correction = std::sqrt((nq.r * step_s).squaredNorm() / m);
          res.iterations.push_back(it);
          p = p_new;
          lin = std::move(trial);
          chi2 = chi2_new;
          // Damping carries over to the next correction at a tenth, 1e-3 becoming 1e-4, and drops
          // to plain Gauss-Newton once the tenth is below 1e-6.
          lambda = lambda * 0.1 < 1e-6 ? 0.0 : lambda * 0.1;
          break;
        }
        lambda = lambda == 0.0 ? 1e-3 : lambda * 10.0;
        if (lambda > settings.max_lambda) {
          fail(FitStatus::no_convergence,
               ok ? format("no convergence: chi^2 %.6g does not fall even along a step damped by "
                           "lambda %.3g", chi2, lambda)
                  : "no convergence: the model fails along every damped step (" + trial_why + ")");
          return false;
        }
      }
    }
  };

  // chi^2 of each observation's residual with the residual's covariance.
  Eigen::MatrixXd cov;
  auto covariance = [&]() {
    // With N = S R^T R S, S the column norms, the inverse is S^-1 R^-1 R^-T S^-1. It needs the R
    // that a successful converge leaves.
    const Eigen::MatrixXd rinv =
        nq.r.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(m, m));
    const Eigen::MatrixXd cs = rinv * rinv.transpose();
    const Eigen::VectorXd inv = nq.scale.cwiseInverse();
    cov = inv.asDiagonal() * cs * inv.asDiagonal();
  };
  std::vector<double> chi2_each(observations.size(), 0.0);
  auto evaluate_each = [&]() {
    for (std::size_t k = 0; k < observations.size(); ++k) {
      const Factor& f = pr.factors()[k];
      const Eigen::MatrixXd b = lin.a.middleRows(f.first, f.rows);
      const Eigen::VectorXd x = lin.xi.segment(f.first, f.rows);
      const Eigen::MatrixXd q = b * cov * b.transpose();
      // An observation in use has pulled the fit towards itself, so its residual varies less than
      // its noise; one left out adds the solution's uncertainty. For one row with xi = 2 and q =
      // 0.5, chi^2 is 4 / 0.5 = 8 in use but 4 / 1.5 = 2.67 when out.
      const double sign = rejected[k] ? 1.0 : -1.0;
      const Eigen::MatrixXd c = Eigen::MatrixXd::Identity(f.rows, f.rows) + sign * q;
      const Eigen::LLT<Eigen::MatrixXd> llt(c);
      // An observation that alone fixes a direction of the solution
      // (C_i singular) has no residual to test.
      chi2_each[k] = llt.info() == Eigen::Success ? x.dot(llt.solve(x)) : 0.0;
    }
  };

  for (int pass = 1;; ++pass) {
    // The failure status is already set; the last accepted point is still reported below.
    if (!converge(pass)) break;
    covariance();
    evaluate_each();
    // Flags passed in by the caller stay in force; there is a single pass.
    if (!settings.reject_outliers) {
      res.status = FitStatus::ok;
      break;
    }
    std::vector<std::size_t> out;
    std::vector<std::size_t> back;
    for (std::size_t k = 0; k < observations.size(); ++k) {
      const bool one = observations[k].rows == 1;
      // The gap between the two thresholds keeps flags from flipping back and forth: with 8 and 7,
      // a two-row observation at 7.5 stays as it is.
      if (!rejected[k] && chi2_each[k] > (one ? reject1 : reject2)) out.push_back(k);
      if (rejected[k] && chi2_each[k] < (one ? recover1 : recover2)) back.push_back(k);
    }
    if (out.empty() && back.empty()) {
      res.status = FitStatus::ok;
      break;
    }
    // Tested before the flags change, so those returned are the ones the last solution was
    // computed with.
    if (pass >= settings.max_passes) {
      fail(FitStatus::no_convergence,
           format("the rejections do not settle after %.0f passes (%.0f observations would "
                  "change)", pass, static_cast<double>(out.size() + back.size())));
      break;
    }
    // The worst first, when the number per pass is limited.
    std::sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return chi2_each[a] > chi2_each[b]; });
    // With a fraction of 0.02, 120 observations allow 2 rejections and 30 allow 1, since 0.6
    // rounds down to 0 and is raised. Recoveries have no such limit.
    const auto cap = static_cast<std::size_t>(std::max(
        1.0, std::floor(settings.max_rejected_fraction_per_pass * static_cast<double>(observations.size()))));
    if (out.size() > cap) out.resize(cap);
    for (std::size_t k : out) rejected[k] = 1;
    for (std::size_t k : back) rejected[k] = 0;
  }

  // Filled on failure too, once the start has been evaluated; the statistics and covariance below
  // are set for a settled fit alone.
  res.parameters = p;
  res.residual = lin.residual;
  res.rejected = rejected;
  if (res.status == FitStatus::ok) {
    res.covariance = cov;
    res.chi2 = pr.chi2(lin, rejected);
    res.rows_used = pr.rows_in_use(rejected);
    // rows_used is at least the parameter count, as converge checked, so it is not zero.
    res.normalized_rms = std::sqrt(res.chi2 / res.rows_used);
    res.observations_used = static_cast<int>(std::count(rejected.begin(), rejected.end(), 0));
    res.chi2_each = chi2_each;
  }
  return res;
}

}  // namespace apophis
