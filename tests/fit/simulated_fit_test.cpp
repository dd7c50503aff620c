// The orbit fit on simulated observations of a known orbit: JPL 218's
// state and A2, observed at the real stations and times with the real
// sigmas, plus Gaussian noise of those sigmas.  The fit must find the true
// parameters within its stated uncertainties (over several seeds the
// Mahalanobis distances of the solutions add up to a chi^2 of 7 x seeds
// degrees of freedom), reject outliers planted among them, and give
// smaller uncertainties with the radar than without.  A subset of the
// optical records (one in 8) keeps each fit short.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "api/fit.h"
#include "fit/orbit_fit_support.h"

namespace apophis {
namespace {

constexpr double ARCSEC = 4.84813681109536e-6;  // rad

// Gaussian deviates by Box-Muller on a fixed generator: the same numbers
// with any standard library.
class Gauss {
 public:
  explicit Gauss(std::uint64_t seed) : engine_(seed) {}
  double next() {
    const double u1 = (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53;
    const double u2 = (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937_64 engine_;
};

class SimulatedFit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = test_support::jpl218_model().release();
    files_ = new ObservationFiles(read_observation_files(test_support::shipped_files()));
    for (std::size_t k = 0; k < files_->optical.size(); k += 8) {
      if (files_->optical[k].in_use()) optical_.push_back(files_->optical[k]);
    }
    // The true values: the model at JPL 218's orbit.
    OrbitFitModel truth(problem(optical_, files_->radar, {false, true}));
    Eigen::VectorXd r(truth.residual_rows());
    Eigen::MatrixXd a(truth.residual_rows(), truth.parameter_count());
    std::string why;
    ASSERT_TRUE(truth.evaluate(truth.start_parameters(), r, a, why)) << why;
    true_values_ = truth.residuals();
    true_p_ = truth.start_parameters();
  }
  static void TearDownTestSuite() {
    delete run_;
    delete files_;
  }

  static OrbitFitProblem problem(const std::vector<obs::OpticalObservation>& optical,
                                 const std::vector<obs::RadarObservation>& radar, FittedParameters fitted) {
    return fit_problem(*run_, *files_, optical, radar, fitted);
  }

  // The true values plus noise of each record's sigma; `outliers` records
  // (every 37th optical one) moved by 30 sigma in both coordinates.
  static void simulate(std::uint64_t seed, int outliers, std::vector<obs::OpticalObservation>& optical,
                       std::vector<obs::RadarObservation>& radar) {
    Gauss g(seed);
    optical = optical_;
    radar = files_->radar;
    for (std::size_t k = 0; k < optical.size(); ++k) {
      const obs::Residual& t = true_values_[k];
      double n_ra = g.next();
      double n_dec = g.next();
      if (static_cast<int>(k / 37) < outliers && k % 37 == 0) {
        n_ra = 30.0;
        n_dec = -30.0;
      }
      optical[k].dec = t.dec_computed + n_dec * t.sigma_dec_arcsec * ARCSEC;
      optical[k].ra = t.ra_computed + n_ra * t.sigma_ra_arcsec * ARCSEC / std::cos(optical[k].dec);
    }
    for (std::size_t k = 0; k < radar.size(); ++k) {
      const obs::Residual& t = true_values_[optical.size() + k];
      radar[k].value = t.computed + g.next() * t.sigma;
    }
  }

  // A start 1,000 km and 1 m/s off the truth.
  static OrbitFitProblem displaced(OrbitFitProblem p) {
    const double km = 1.0 / 149597870.7;
    p.start.r = {p.start.r.x + 600.0 * km, p.start.r.y - 640.0 * km, p.start.r.z + 480.0 * km};
    const double m_s = 86400.0 / 149597870700.0;
    p.start.v = {p.start.v.x - 0.6 * m_s, p.start.v.y + 0.64 * m_s, p.start.v.z + 0.48 * m_s};
    p.nongrav.a2 *= 1.2;
    return p;
  }

  static ModelSetup* run_;
  static ObservationFiles* files_;
  static std::vector<obs::OpticalObservation> optical_;
  static std::vector<obs::Residual> true_values_;
  static Eigen::VectorXd true_p_;
};
ModelSetup* SimulatedFit::run_ = nullptr;
ObservationFiles* SimulatedFit::files_ = nullptr;
std::vector<obs::OpticalObservation> SimulatedFit::optical_;
std::vector<obs::Residual> SimulatedFit::true_values_;
Eigen::VectorXd SimulatedFit::true_p_;

// chi^2 of k degrees of freedom at the lower and upper tail probability q,
// by Wilson and Hilferty's cube-root normal approximation.
double chi2_quantile(double k, double z) {
  const double s = 2.0 / (9.0 * k);
  const double c = 1.0 - s + z * std::sqrt(s);
  return k * c * c * c;
}

// Without rejection: the statistics of the least-squares estimate itself
// (with it, pure Gaussian noise puts a few observations near the 7-8
// thresholds, and the flags of some seeds keep changing: that case is the
// core's, least_squares_test.cpp).
TEST_F(SimulatedFit, RecoversTheTrueOrbitWithinItsUncertainties) {
  constexpr int SEEDS = 6;
  FitSettings settings = orbit_fit_settings();
  settings.reject_outliers = false;
  double sum_d2 = 0.0;
  int dof = 0;
  for (int seed = 1; seed <= SEEDS; ++seed) {
    std::vector<obs::OpticalObservation> optical;
    std::vector<obs::RadarObservation> radar;
    simulate(static_cast<std::uint64_t>(seed), 0, optical, radar);
    const OrbitFitOutcome out = fit_orbit(displaced(problem(optical, radar, {false, true})), settings);
    ASSERT_TRUE(out.fit.ok()) << out.fit.message;
    const Eigen::VectorXd d = out.fit.parameters - true_p_;
    const double d2 = d.dot(out.fit.covariance.ldlt().solve(d));
    sum_d2 += d2;
    dof += static_cast<int>(d.size());
    // Each parameter within 4 sigma.
    for (int k = 0; k < d.size(); ++k) {
      EXPECT_LT(std::fabs(d(k)) / std::sqrt(out.fit.covariance(k, k)), 4.0) << "seed " << seed << " parameter " << k;
    }
    // The noise is what the sigmas say: a normalised RMS near 1.
    EXPECT_NEAR(out.fit.normalized_rms, 1.0, 0.05) << "seed " << seed;
  }
  RecordProperty("chi2_of_the_solutions", std::to_string(sum_d2) + " for " + std::to_string(dof));
  // The sum of the seeds' chi^2 inside its two-sided 99.8 % range.
  EXPECT_GT(sum_d2, chi2_quantile(dof, -3.09)) << "uncertainties too large for the scatter";
  EXPECT_LT(sum_d2, chi2_quantile(dof, 3.09)) << "the solutions scatter more than their uncertainties";
}

TEST_F(SimulatedFit, RejectsPlantedOutliers) {
  constexpr int OUTLIERS = 6;
  std::vector<obs::OpticalObservation> optical;
  std::vector<obs::RadarObservation> radar;
  simulate(11, OUTLIERS, optical, radar);
  const OrbitFitOutcome out = fit_orbit(displaced(problem(optical, radar, {false, true})), orbit_fit_settings());
  ASSERT_TRUE(out.fit.ok()) << out.fit.message;
  int good_rejected = 0;
  for (std::size_t k = 0; k < optical.size(); ++k) {
    const bool planted = static_cast<int>(k / 37) < OUTLIERS && k % 37 == 0;
    if (planted) {
      EXPECT_TRUE(out.fit.rejected[k]) << "planted outlier " << k << " kept";
    } else if (out.fit.rejected[k]) {
      ++good_rejected;
    }
  }
  // chi2 > 8 of two rows has the tail probability exp(-4) = 1.8 %.
  EXPECT_LT(good_rejected, static_cast<int>(0.05 * static_cast<double>(optical.size())));
  const Eigen::VectorXd d = out.fit.parameters - true_p_;
  EXPECT_LT(d.dot(out.fit.covariance.ldlt().solve(d)), chi2_quantile(7, 3.09));
}

TEST_F(SimulatedFit, RadarShrinksTheUncertainty) {
  std::vector<obs::OpticalObservation> optical;
  std::vector<obs::RadarObservation> radar;
  simulate(5, 0, optical, radar);
  const std::vector<obs::RadarObservation> none;
  const OrbitFitOutcome with = fit_orbit(problem(optical, radar, {false, true}), orbit_fit_settings());
  const OrbitFitOutcome without = fit_orbit(problem(optical, none, {false, true}), orbit_fit_settings());
  ASSERT_TRUE(with.fit.ok()) << with.fit.message;
  ASSERT_TRUE(without.fit.ok()) << without.fit.message;
  const Eigen::VectorXd s_with = with.fit.sigmas();
  const Eigen::VectorXd s_without = without.fit.sigmas();
  // The position at the epoch and A2: the delays fix the range to tens of
  // metres, which the optical positions alone give to kilometres.
  const double pos_with = s_with.head(3).norm();
  const double pos_without = s_without.head(3).norm();
  EXPECT_LT(pos_with, 0.8 * pos_without);
  EXPECT_LT(s_with(6), s_without(6));
}

}  // namespace
}  // namespace apophis
