// The fit's partial derivatives d C / d p (observation geometry chained with
// the variational equations) against central differences of the whole
// model: the orbit re-integrated from a shifted start (or with a shifted
// A1, A2), every observation computed again.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/fit.h"
#include "fit/orbit_fit_support.h"

namespace apophis {
namespace {

struct Columns {
  const char* what;
  FittedParameters fitted;
};

class PartialsAgainstDifferences : public ::testing::TestWithParam<Columns> {};

TEST_P(PartialsAgainstDifferences, EveryKindOfObservation) {
  const std::unique_ptr<ModelSetup> run = test_support::jpl218_model();
  const ObservationFiles files = read_observation_files(test_support::shipped_files());
  // A few optical positions across the arc (2004 to 2021), and every radar
  // measurement (delays and Dopplers of 2005-2013 and 2021).
  std::vector<obs::OpticalObservation> optical;
  for (std::size_t k = 0; k < files.optical.size(); k += 397) {
    if (files.optical[k].in_use()) optical.push_back(files.optical[k]);
  }
  OrbitFitModel model(fit_problem(*run, files, optical, files.radar, GetParam().fitted));
  const int rows = model.residual_rows();
  const int m = model.parameter_count();
  const Eigen::VectorXd p0 = model.start_parameters();
  Eigen::VectorXd r0(rows);
  Eigen::MatrixXd partials(rows, m);
  std::string why;
  ASSERT_TRUE(model.evaluate(p0, r0, partials, why)) << why;

  // Steps: 1e-6 au (150 km), 1e-8 au/day, 1e-14 au/day^2 (a third of A2):
  // large enough that the integration's noise (other step sizes for
  // another orbit) stays below the differences' own error.
  Eigen::MatrixXd diff(rows, m);
  Eigen::MatrixXd scratch(rows, m);
  for (int j = 0; j < m; ++j) {
    const double h = j < 3 ? 1e-6 : j < 6 ? 1e-8 : 1e-14;
    Eigen::VectorXd plus = p0;
    Eigen::VectorXd minus = p0;
    plus(j) += h;
    minus(j) -= h;
    Eigen::VectorXd rp(rows);
    Eigen::VectorXd rm(rows);
    ASSERT_TRUE(model.evaluate(plus, rp, scratch, why)) << why;
    ASSERT_TRUE(model.evaluate(minus, rm, scratch, why)) << why;
    // Residuals are O - C: d C = -d residual.
    diff.col(j) = -(rp - rm) / (2.0 * h);
  }
  // Row by row, relative to the row's size over the columns (each column
  // scaled by a typical parameter change, so that all count alike).
  Eigen::VectorXd typical(m);
  for (int j = 0; j < m; ++j) typical(j) = j < 3 ? 1e-7 : j < 6 ? 1e-9 : 1e-15;
  double worst = 0.0;
  for (int i = 0; i < rows; ++i) {
    const Eigen::VectorXd a = partials.row(i).transpose().cwiseProduct(typical);
    const Eigen::VectorXd b = diff.row(i).transpose().cwiseProduct(typical);
    const double e = (a - b).norm() / b.norm();
    worst = std::max(worst, e);
    // The v/c terms left out of the partials are 1e-4 of them; the
    // differences' own truncation is below that at these steps.
    EXPECT_LT(e, 1e-3) << "row " << i << " of " << rows << "\n" << a.transpose() << "\n" << b.transpose();
  }
  RecordProperty("worst_relative_difference", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Parameters, PartialsAgainstDifferences,
                         ::testing::Values(Columns{"state_a2", {false, true}},
                                           Columns{"state_a1_a2", {true, true}}),
                         [](const ::testing::TestParamInfo<Columns>& p) { return p.param.what; });

}  // namespace
}  // namespace apophis
