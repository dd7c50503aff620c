// The linear mapping of a covariance by the integrated state transition
// matrix against the two-body problem's analytic one: in elements, Kepler's
// motion changes only the mean anomaly, M(t) = M0 + n(a) (t - t0), so a
// covariance given in elements is carried to t exactly by
// y(t) = f(elements, t), C(t) = J(t) C_el J(t)^T with J(t) = d f / d
// elements at t; the state covariance at the epoch is J(t0) C_el J(t0)^T.
// The integrated matrix must carry the latter to the former.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/uncertainty.h"
#include "dynamics/kepler_test_support.h"
#include "dynamics/variational.h"
#include "orbit/elements.h"

namespace apophis {
namespace {

using namespace full_force_test;

// d (x..vz at t) / d (a, e, i, node, peri, M0) of the closed form, by
// central differences.
void element_jacobian(double t, double j[6][6]) {
  const double h[6] = {1e-7, 1e-7, 1e-5, 1e-5, 1e-5, 1e-5};
  for (int k = 0; k < 6; ++k) {
    double el_p[6] = {APOPHIS_LIKE.aei[0], APOPHIS_LIKE.aei[1], APOPHIS_LIKE.aei[2],
                      APOPHIS_LIKE.angles[0], APOPHIS_LIKE.angles[1], APOPHIS_LIKE.angles[2]};
    double el_m[6];
    for (int i = 0; i < 6; ++i) el_m[i] = el_p[i];
    el_p[k] += h[k];
    el_m[k] -= h[k];
    Vec3 rp, vp, rm, vm;
    elements_to_state(EPOCH, {el_p[0], el_p[1], el_p[2]}, {el_p[3], el_p[4], el_p[5]}, t, rp, vp);
    elements_to_state(EPOCH, {el_m[0], el_m[1], el_m[2]}, {el_m[3], el_m[4], el_m[5]}, t, rm, vm);
    for (int i = 0; i < 3; ++i) {
      j[i][k] = (rp[i] - rm[i]) / (2.0 * h[k]);
      j[i + 3][k] = (vp[i] - vm[i]) / (2.0 * h[k]);
    }
  }
}

Matrix6x6 congruence(const double j[6][6], const double c[6][6]) {
  Matrix6x6 out{};
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b)
      for (int k = 0; k < 6; ++k)
        for (int m = 0; m < 6; ++m) out[a][b] += j[a][k] * c[k][m] * j[b][m];
  return out;
}

TEST(CovarianceMapping, TwoBodyAgreesWithTheAnalyticTransition) {
  // 1 sigma: a 1e-8 au, e 1e-8, the angles 1e-6 deg; a and M0 correlated -0.6.
  const double s[6] = {1e-8, 1e-8, 1e-6, 1e-6, 1e-6, 1e-6};
  double c_el[6][6] = {};
  for (int i = 0; i < 6; ++i) c_el[i][i] = s[i] * s[i];
  c_el[0][5] = c_el[5][0] = -0.6 * s[0] * s[5];

  double j0[6][6];
  element_jacobian(EPOCH, j0);
  const Matrix6x6 c0 = congruence(j0, c_el);
  ParameterCovariance p;
  p.size = 6;
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 6; ++k) p.c[i][k] = c0[i][k];
  ASSERT_EQ(covariance_problem(p), "");

  VariationalPropagator vp(kepler_model());
  ASSERT_EQ(vp.integrate(kepler_state(EPOCH), EPOCH - 400.0, EPOCH + 6300.0), PropagationStatus::ok)
      << vp.fault_message();
  for (const double t : {EPOCH - 365.25, EPOCH + 100.0, EPOCH + 3000.0, EPOCH + 6200.0}) {
    StateWithPartials sp;
    ASSERT_TRUE(vp.at(t, sp));
    const Matrix6x6 mapped = map_covariance(sp.partials, p);
    double jt[6][6];
    element_jacobian(t, jt);
    const Matrix6x6 analytic = congruence(jt, c_el);
    // Sigmas and correlations of every component.
    double worst_sigma = 0.0;
    double worst_corr = 0.0;
    for (int a = 0; a < 6; ++a) {
      worst_sigma = std::fmax(worst_sigma, std::fabs(std::sqrt(mapped[a][a] / analytic[a][a]) - 1.0));
      for (int b = 0; b < a; ++b) {
        const double rm = mapped[a][b] / std::sqrt(mapped[a][a] * mapped[b][b]);
        const double ra = analytic[a][b] / std::sqrt(analytic[a][a] * analytic[b][b]);
        worst_corr = std::fmax(worst_corr, std::fabs(rm - ra));
      }
    }
    // The position ellipsoid grows along the track by 3/2 n sigma_a (t - t0):
    // after 17 years it is hundreds of times its size at the epoch.
    Matrix3 pos{};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) pos[a][b] = mapped[a][b];
    std::printf("[ figure   ] two-body mapping at %+7.1f d: sigmas within %.1e, correlations "
                "within %.1e; largest semi-axis %.3g km\n",
                t - EPOCH, worst_sigma, worst_corr, ellipsoid_semi_axes(pos)[0] * IAU_AU_KM);
    EXPECT_LT(worst_sigma, 1e-6) << "at " << t;
    EXPECT_LT(worst_corr, 1e-6) << "at " << t;
  }
}

}  // namespace
}  // namespace apophis
