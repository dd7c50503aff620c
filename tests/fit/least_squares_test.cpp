// The least-squares core on problems with known answers: a linear model
// whose fitted values scatter about the truth as the covariance says (the
// pulls over many noise draws have unit variance), correlated two-row
// observations, a classic non-linear case that plain Gauss-Newton steps
// overshoot (Rosenbrock's, from Moré, Garbow & Hillstrom 1981), a model that
// fails beyond a boundary, planted outliers rejected and good observations
// recovered, and the failures with their reasons.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fit/least_squares.h"

namespace apophis {
namespace {

// A model given by C(p) at each row's abscissa and its partials, with
// observed values O; residual O - C.
class FunctionModel : public FitModel {
 public:
  using Predict = std::function<bool(const Eigen::VectorXd& p, int row, double& c, Eigen::RowVectorXd& dc)>;
  FunctionModel(int m, std::vector<double> observed, Predict predict)
      : m_(m), observed_(std::move(observed)), predict_(std::move(predict)) {}
  int parameter_count() const override { return m_; }
  std::string parameter_name(int k) const override { return "p" + std::to_string(k); }
  bool evaluate(const Eigen::VectorXd& p, Eigen::VectorXd& residual, Eigen::MatrixXd& partials,
                std::string& why) override {
    ++calls;
    for (int i = 0; i < static_cast<int>(observed_.size()); ++i) {
      double c = 0.0;
      Eigen::RowVectorXd dc(m_);
      if (!predict_(p, i, c, dc)) {
        why = "outside the model's domain";
        return false;
      }
      residual(i) = observed_[i] - c;
      partials.row(i) = dc;
    }
    return true;
  }
  std::vector<double>& observed() { return observed_; }
  int calls = 0;

 private:
  int m_;
  std::vector<double> observed_;
  Predict predict_;
};

// --- A linear model ------------------------------------------------------------

// A quadratic in t on 40 two-row observations: row 0 is c0 + c1 t + c2 t^2,
// row 1 is c1 + 2 c2 t (the rate), with correlated errors.
constexpr int N_OBS = 40;
const Eigen::Vector3d TRUTH{2.0, -0.5, 0.03};
constexpr double SIGMA[2] = {0.1, 0.02};
constexpr double CORRELATION = 0.6;

double abscissa(int obs) { return -5.0 + 0.25 * obs; }

bool quadratic(const Eigen::VectorXd& p, int row, double& c, Eigen::RowVectorXd& dc) {
  const double t = abscissa(row / 2);
  if (row % 2 == 0) {
    c = p(0) + p(1) * t + p(2) * t * t;
    dc << 1.0, t, t * t;
  } else {
    c = p(1) + 2.0 * p(2) * t;
    dc << 0.0, 1.0, 2.0 * t;
  }
  return true;
}

std::vector<FitObservation> correlated_pairs(int n) {
  std::vector<FitObservation> obs(n);
  for (auto& o : obs) o = FitObservation{2, {SIGMA[0], SIGMA[1]}, CORRELATION};
  return obs;
}

// Observations of the truth with correlated Gaussian errors.
std::vector<double> draw(std::mt19937_64& rng, int n) {
  std::normal_distribution<double> unit;
  std::vector<double> o(2 * n);
  for (int k = 0; k < n; ++k) {
    double c;
    Eigen::RowVectorXd dc(3);
    const double z0 = unit(rng);
    const double z1 = unit(rng);
    quadratic(TRUTH, 2 * k, c, dc);
    o[2 * k] = c + SIGMA[0] * z0;
    quadratic(TRUTH, 2 * k + 1, c, dc);
    o[2 * k + 1] = c + SIGMA[1] * (CORRELATION * z0 + std::sqrt(1 - CORRELATION * CORRELATION) * z1);
  }
  return o;
}

TEST(LinearFit, RecoversExactDataInOneCorrection) {
  std::vector<double> o(2 * N_OBS);
  for (int i = 0; i < 2 * N_OBS; ++i) {
    Eigen::RowVectorXd dc(3);
    quadratic(TRUTH, i, o[i], dc);
  }
  FunctionModel model(3, o, quadratic);
  const FitResult r = fit_least_squares(model, correlated_pairs(N_OBS), Eigen::Vector3d{0, 0, 0});
  ASSERT_TRUE(r.ok()) << r.message;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.parameters(k), TRUTH(k), 1e-12);
  EXPECT_LT(r.chi2, 1e-20);
  EXPECT_EQ(r.iterations.size(), 2u);  // one step, then a correction below the limit
  EXPECT_GT(r.condition_number, 1.0);
  EXPECT_LT(r.condition_number, 100.0);
}

// Over 400 noise draws the errors divided by the stated sigmas have mean 0
// and variance 1, and chi^2 averages its degrees of freedom (2 x 40 - 3):
// a covariance wrong by a factor, or a correlation ignored in the whitening,
// fails this (the rate row's correlation with the value row changes the
// sigmas by some 20 %).
TEST(LinearFit, PullsAreUnitNormalAndChi2MatchesItsDegreesOfFreedom) {
  std::mt19937_64 rng(20210101);
  const int draws = 400;
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  Eigen::Vector3d sum2 = Eigen::Vector3d::Zero();
  double chi2 = 0.0;
  FitSettings no_rejection;
  no_rejection.reject_outliers = false;
  for (int d = 0; d < draws; ++d) {
    FunctionModel model(3, draw(rng, N_OBS), quadratic);
    const FitResult r = fit_least_squares(model, correlated_pairs(N_OBS), Eigen::Vector3d{0, 0, 0},
                                          no_rejection);
    ASSERT_TRUE(r.ok()) << r.message;
    const Eigen::Vector3d pull = (r.parameters - TRUTH).cwiseQuotient(r.sigmas());
    sum += pull;
    sum2 += pull.cwiseProduct(pull);
    chi2 += r.chi2;
  }
  const Eigen::Vector3d mean = sum / draws;
  const Eigen::Vector3d var = sum2 / draws - mean.cwiseProduct(mean);
  for (int k = 0; k < 3; ++k) {
    // 400 draws: the mean within 4/sqrt(400) = 0.2, the variance within
    // 4 sqrt(2/400) = 0.28.
    EXPECT_LT(std::fabs(mean(k)), 0.2) << k;
    EXPECT_NEAR(var(k), 1.0, 0.28) << k;
  }
  const double dof = 2.0 * N_OBS - 3.0;
  EXPECT_NEAR(chi2 / draws, dof, 4.0 * std::sqrt(2.0 * dof / draws));
}

// Two correlated measurements of one quantity: the best linear unbiased
// estimate and its variance in closed form,
//   p = [(s2^2 - r s1 s2) y1 + (s1^2 - r s1 s2) y2] / D,
//   var = s1^2 s2^2 (1 - r^2) / D,   D = s1^2 + s2^2 - 2 r s1 s2.
TEST(LinearFit, WeighsCorrelatedRowsAsTheClosedForm) {
  const double s1 = 0.3, s2 = 0.5, y1 = 1.0, y2 = 1.6;
  for (const double rho : {-0.7, 0.0, 0.4, 0.9}) {
    FunctionModel m(1, {y1, y2}, [](const Eigen::VectorXd& p, int, double& c, Eigen::RowVectorXd& dc) {
      c = p(0);
      dc << 1.0;
      return true;
    });
    FitSettings s;
    s.reject_outliers = false;
    const FitResult r = fit_least_squares(m, {FitObservation{2, {s1, s2}, rho}}, Eigen::VectorXd::Zero(1), s);
    ASSERT_TRUE(r.ok()) << r.message;
    const double d = s1 * s1 + s2 * s2 - 2 * rho * s1 * s2;
    EXPECT_NEAR(r.parameters(0), ((s2 * s2 - rho * s1 * s2) * y1 + (s1 * s1 - rho * s1 * s2) * y2) / d, 1e-12) << rho;
    EXPECT_NEAR(r.covariance(0, 0), s1 * s1 * s2 * s2 * (1 - rho * rho) / d, 1e-14) << rho;
  }
}

// --- Non-linear models -------------------------------------------------------

// Rosenbrock's function as residuals, r = (10 (p1 - p0^2), 1 - p0), from
// the standard start (-1.2, 1): the Gauss-Newton step from there raises
// chi^2, and only the damped steps reach the minimum at (1, 1).
bool rosenbrock(const Eigen::VectorXd& p, int row, double& c, Eigen::RowVectorXd& dc) {
  // O = 0, C = -r.
  if (row == 0) {
    c = -10.0 * (p(1) - p(0) * p(0));
    dc << 20.0 * p(0), -10.0;
  } else {
    c = -(1.0 - p(0));
    dc << 1.0, 0.0;
  }
  return true;
}

TEST(NonLinearFit, DampedStepsReachRosenbrocksMinimum) {
  FunctionModel model(2, {0.0, 0.0}, rosenbrock);
  std::vector<FitObservation> obs(2, FitObservation{1, {1.0, 1.0}, 0.0});
  FitSettings s;
  s.reject_outliers = false;
  s.convergence = 1e-10;
  const FitResult r = fit_least_squares(model, obs, Eigen::Vector2d{-1.2, 1.0}, s);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_NEAR(r.parameters(0), 1.0, 1e-10);
  EXPECT_NEAR(r.parameters(1), 1.0, 1e-10);
  bool damped = false;
  for (const FitIteration& it : r.iterations) damped = damped || it.lambda > 0.0;
  EXPECT_TRUE(damped);
  for (std::size_t k = 1; k < r.iterations.size(); ++k) {
    EXPECT_LE(r.iterations[k].chi2, r.iterations[k - 1].chi2);
  }
}

// An exponential decay A exp(-k t) from k three times too small, with a
// model that cannot be evaluated for k beyond 1 (a propagation that fails
// for a wild start): the steps into that region are damped back, and the
// fit ends at the truth within its sigmas.
TEST(NonLinearFit, StepsIntoAFailingRegionAreDampedBack) {
  const double a = 5.0, k = 0.4;
  std::mt19937_64 rng(7);
  std::normal_distribution<double> unit;
  std::vector<double> o(30);
  for (int i = 0; i < 30; ++i) o[i] = a * std::exp(-k * 0.5 * i) + 0.01 * unit(rng);
  FunctionModel model(2, o, [](const Eigen::VectorXd& p, int i, double& c, Eigen::RowVectorXd& dc) {
    if (p(1) > 1.0 || p(1) < 0.0) return false;
    const double t = 0.5 * i;
    const double e = std::exp(-p(1) * t);
    c = p(0) * e;
    dc << e, -p(0) * t * e;
    return true;
  });
  std::vector<FitObservation> obs(30, FitObservation{1, {0.01, 1.0}, 0.0});
  const FitResult r = fit_least_squares(model, obs, Eigen::Vector2d{1.0, 0.13});
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_NEAR(r.parameters(0), a, 4.0 * r.sigmas()(0));
  EXPECT_NEAR(r.parameters(1), k, 4.0 * r.sigmas()(1));
}

// --- Outliers ------------------------------------------------------------------

class Outliers : public ::testing::Test {
 protected:
  // 40 observations of the quadratic, exact or with noise, with the
  // planted ones displaced by `size` sigmas in both rows.
  FunctionModel model(bool noise, double size) {
    std::vector<double> o(2 * n_);
    std::mt19937_64 rng(99942);
    if (noise) {
      o = draw(rng, n_);
    } else {
      for (int i = 0; i < 2 * n_; ++i) {
        Eigen::RowVectorXd dc(3);
        quadratic(TRUTH, i, o[i], dc);
      }
    }
    for (int k : planted_) {
      o[2 * k] += size * SIGMA[0];
      o[2 * k + 1] -= size * SIGMA[1];
    }
    return FunctionModel(3, o, quadratic);
  }
  static double abscissa_of(int obs) { return abscissa(obs); }
  const int n_ = N_OBS;
  const std::vector<int> planted_ = {3, 11, 20, 34, 39};
};

TEST_F(Outliers, PlantedOnesAreRejectedAndTheRestKept) {
  FunctionModel m = model(true, 12.0);
  const FitResult r = fit_least_squares(m, correlated_pairs(n_), Eigen::Vector3d{0, 0, 0});
  ASSERT_TRUE(r.ok()) << r.message;
  for (int k : planted_) EXPECT_TRUE(r.rejected[k]) << k;
  // A good observation exceeds chi^2 = 8 with probability exp(-4) = 1.8 %:
  // 0.6 of the 35 expected, a few at most.
  int others = 0;
  for (int k = 0; k < n_; ++k) others += r.rejected[k] ? 1 : 0;
  others -= static_cast<int>(planted_.size());
  EXPECT_LE(others, 3);
  EXPECT_EQ(r.observations_used, n_ - static_cast<int>(planted_.size()) - others);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.parameters(k), TRUTH(k), 4.0 * r.sigmas()(k));
  // The residuals of rejected observations are still there.
  EXPECT_NEAR(r.residual(2 * planted_[0]), 12.0 * SIGMA[0], 4.0 * SIGMA[0]);
}

// Outliers of 300 sigma drag the first solution so far that good
// observations fail the test too; with up to 8 rejections a pass some of
// those go out with the outliers, and once the outliers are out they are
// recovered: exact data end with exactly the planted ones rejected.  (The
// default of 2 % a pass would have rejected the outliers alone.)
TEST_F(Outliers, GoodObservationsRejectedEarlyAreRecovered) {
  FunctionModel m = model(false, 300.0);
  FitSettings s;
  s.max_rejected_fraction_per_pass = 0.2;
  const FitResult r = fit_least_squares(m, correlated_pairs(n_), Eigen::Vector3d{0, 0, 0}, s);
  ASSERT_TRUE(r.ok()) << r.message;
  std::vector<char> want(n_, 0);
  for (int k : planted_) want[k] = 1;
  EXPECT_EQ(r.rejected, want);
  int most = 0;
  for (const FitIteration& it : r.iterations) most = std::max(most, it.rejected);
  EXPECT_GT(most, static_cast<int>(planted_.size()));  // some good ones were out for a while
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.parameters(k), TRUTH(k), 1e-9);
}

TEST_F(Outliers, InitialFlagsAreRevisedAndOneRowThresholdsHaveTheSameTail) {
  FunctionModel m = model(false, 20.0);
  std::vector<char> flags(n_, 0);
  flags[0] = flags[1] = flags[2] = 1;  // good ones flagged by the caller
  const FitResult r = fit_least_squares(m, correlated_pairs(n_), Eigen::Vector3d{0, 0, 0}, {}, flags);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_FALSE(r.rejected[0] || r.rejected[1] || r.rejected[2]);
  for (int k : planted_) EXPECT_TRUE(r.rejected[k]) << k;
  // Tails exp(-4) = 0.01832 and exp(-3.5) = 0.03020 with one degree of
  // freedom: |z| beyond 2.3592 and 2.1675 (normal tables), z^2 = 5.566 and
  // 4.698.
  EXPECT_NEAR(one_row_threshold(8.0), 5.566, 0.001);
  EXPECT_NEAR(one_row_threshold(7.0), 4.698, 0.001);
}

// --- Failures ------------------------------------------------------------------

TEST(FitFailures, SayWhy) {
  const std::vector<FitObservation> one_row(2, FitObservation{1, {0.1, 1.0}, 0.0});
  {
    FunctionModel m(3, {1.0, 2.0}, [](const Eigen::VectorXd&, int i, double& c, Eigen::RowVectorXd& dc) {
      c = 0;
      dc << 1.0, i, i * i;
      return true;
    });
    const FitResult r = fit_least_squares(m, one_row, Eigen::Vector3d{0, 0, 0});
    EXPECT_EQ(r.status, FitStatus::too_few_observations);
    EXPECT_NE(r.message.find("2 residual rows in use for 3 parameters"), std::string::npos) << r.message;
  }
  {
    // Two parameters that the data see only as their sum.
    FunctionModel m(2, {1.0, 2.0}, [](const Eigen::VectorXd& p, int, double& c, Eigen::RowVectorXd& dc) {
      c = p(0) + p(1);
      dc << 1.0, 1.0;
      return true;
    });
    const FitResult r = fit_least_squares(m, one_row, Eigen::Vector2d{0, 0});
    EXPECT_EQ(r.status, FitStatus::singular);
    EXPECT_NE(r.message.find("condition number"), std::string::npos) << r.message;
  }
  {
    // A parameter the data do not see at all is named.
    FunctionModel m(2, {1.0, 2.0}, [](const Eigen::VectorXd& p, int i, double& c, Eigen::RowVectorXd& dc) {
      c = p(0) * i;
      dc << i, 0.0;
      return true;
    });
    const FitResult r = fit_least_squares(m, one_row, Eigen::Vector2d{0, 0});
    EXPECT_EQ(r.status, FitStatus::singular);
    EXPECT_NE(r.message.find("constrain p1"), std::string::npos) << r.message;
  }
  {
    FunctionModel m(2, {0.0, 0.0}, rosenbrock);
    FitSettings s;
    s.max_iterations = 2;
    const FitResult r = fit_least_squares(m, std::vector<FitObservation>(2, FitObservation{1, {1, 1}, 0}),
                                          Eigen::Vector2d{-1.2, 1.0}, s);
    EXPECT_EQ(r.status, FitStatus::no_convergence);
    EXPECT_NE(r.message.find("after 2 corrections"), std::string::npos) << r.message;
  }
  {
    FunctionModel m(1, {1.0, 2.0}, [](const Eigen::VectorXd&, int, double&, Eigen::RowVectorXd&) { return false; });
    const FitResult r = fit_least_squares(m, one_row, Eigen::VectorXd::Zero(1));
    EXPECT_EQ(r.status, FitStatus::model_failed);
    EXPECT_NE(r.message.find("outside the model's domain"), std::string::npos) << r.message;
  }
  {
    FunctionModel m(1, {1.0, 2.0}, [](const Eigen::VectorXd& p, int, double& c, Eigen::RowVectorXd& dc) {
      c = p(0);
      dc << 1.0;
      return true;
    });
    std::vector<FitObservation> bad = one_row;
    bad[1].sigma[0] = 0.0;
    EXPECT_EQ(fit_least_squares(m, bad, Eigen::VectorXd::Zero(1)).status, FitStatus::bad_input);
    EXPECT_EQ(fit_least_squares(m, {}, Eigen::VectorXd::Zero(1)).status, FitStatus::too_few_observations);
    EXPECT_EQ(fit_least_squares(m, one_row, Eigen::VectorXd::Zero(2)).status, FitStatus::bad_input);
  }
}

}  // namespace
}  // namespace apophis
