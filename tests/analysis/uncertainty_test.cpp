// The uncertainty arithmetic on cases with known answers: ellipses and
// ellipsoids of covariances built by hand from their axes, the refusals of
// covariances that cannot be used, a flyby's sigmas of distance and time,
// the sky-plane ellipse, and a strip's probability against direct
// integration of the Gaussian.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/uncertainty.h"

namespace apophis {
namespace {

constexpr double PI = 3.14159265358979323846;

// --- Ellipses and ellipsoids from their axes ---------------------------------

struct EllipseCase {
  const char* name;
  double major, minor, angle_deg;
};

void PrintTo(const EllipseCase& c, std::ostream* os) { *os << c.name; }

class HandBuiltEllipse : public ::testing::TestWithParam<EllipseCase> {};

// C = R diag(a^2, b^2) R^T: the ellipse gives back a, b and the angle.
TEST_P(HandBuiltEllipse, GivesBackItsAxesAndAngle) {
  const EllipseCase& c = GetParam();
  const double t = c.angle_deg * PI / 180.0;
  const double ct = std::cos(t), st = std::sin(t);
  const double a2 = c.major * c.major, b2 = c.minor * c.minor;
  const double c11 = a2 * ct * ct + b2 * st * st;
  const double c22 = a2 * st * st + b2 * ct * ct;
  const double c12 = (a2 - b2) * ct * st;
  const Ellipse e = ellipse_of(c11, c12, c22);
  EXPECT_NEAR(e.major, c.major, 1e-12 * c.major);
  EXPECT_NEAR(e.minor, c.minor, 1e-9 * c.major);
  EXPECT_NEAR(e.angle * 180.0 / PI, c.angle_deg, 1e-9);
  EXPECT_NEAR(e.sigma1, std::sqrt(c11), 1e-12 * c.major);
  EXPECT_NEAR(e.sigma2, std::sqrt(c22), 1e-12 * c.major);
  EXPECT_NEAR(e.correlation, c12 / std::sqrt(c11 * c22), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandBuiltEllipse,
    ::testing::Values(EllipseCase{"along_the_first_axis", 3.0, 1.0, 0.0},
                      EllipseCase{"tilted", 33.0, 0.46, 89.67},
                      EllipseCase{"tilted_back", 5.0, 2.0, -30.0},
                      EllipseCase{"along_the_second_axis", 2.0, 1.0, 90.0},
                      EllipseCase{"needle", 1e4, 1e-2, 45.0}),
    [](const ::testing::TestParamInfo<EllipseCase>& i) { return std::string(i.param.name); });

TEST(Ellipsoid, RotatedDiagonalGivesItsSemiAxesAndDirections) {
  // R = rotation by 30 deg about z, then 50 deg about x; C = R diag(9, 4, 1) R^T.
  const double a = 30.0 * PI / 180.0, b = 50.0 * PI / 180.0;
  const double rz[3][3] = {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
  const double rx[3][3] = {{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
  double r[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += rx[i][k] * rz[k][j];
  const double d[3] = {9.0, 4.0, 1.0};
  Matrix3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += r[i][k] * d[k] * r[j][k];
  const std::array<double, 3> axes = ellipsoid_semi_axes(c);
  EXPECT_NEAR(axes[0], 3.0, 1e-13);
  EXPECT_NEAR(axes[1], 2.0, 1e-13);
  EXPECT_NEAR(axes[2], 1.0, 1e-13);
  std::array<double, 3> values{};
  Matrix3 vectors{};
  symmetric_eigen3(c, values, vectors);
  for (int k = 0; k < 3; ++k) {
    // Each eigenvector is the rotated axis k, up to its sign.
    double dot = 0.0;
    for (int i = 0; i < 3; ++i) dot += vectors[i][k] * r[i][k];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-13) << "axis " << k;
  }
}

// --- Covariances that cannot be used ------------------------------------------

ParameterCovariance diagonal_state(double variance) {
  ParameterCovariance c;
  c.size = 6;
  for (int i = 0; i < 6; ++i) c.c[i][i] = variance;
  return c;
}

TEST(CovarianceProblem, NamesTheReasonAndTheParameter) {
  ParameterCovariance good = diagonal_state(1e-16);
  good.size = 7;
  good.a2 = true;
  good.c[6][6] = 1e-32;
  good.c[6][4] = good.c[4][6] = 0.5e-24;  // correlation 0.5
  EXPECT_EQ(covariance_problem(good), "");

  ParameterCovariance nan = good;
  nan.c[2][2] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(covariance_problem(nan).find("not a finite number"), std::string::npos);

  ParameterCovariance asym = good;
  asym.c[1][0] = 1e-17;
  EXPECT_NE(covariance_problem(asym).find("not symmetric (x, y)"), std::string::npos);

  ParameterCovariance negative = good;
  negative.c[3][3] = -1e-20;
  EXPECT_NE(covariance_problem(negative).find("not positive definite: the variance of vx"),
            std::string::npos)
      << covariance_problem(negative);

  // A correlation just above 1 between vy and A2: the last pivot is negative.
  ParameterCovariance singular = good;
  singular.c[6][4] = singular.c[4][6] = 1.001e-24;
  EXPECT_NE(covariance_problem(singular).find("the variance of A2"), std::string::npos)
      << covariance_problem(singular);

  ParameterCovariance mislabelled = good;
  mislabelled.a2 = false;
  EXPECT_NE(covariance_problem(mislabelled).find("size"), std::string::npos);
}

// --- A flyby's sigmas --------------------------------------------------------

// A straight-line flyby (no planet's pull): at the minimum r = d x^, v = u y^.
// A position error along y moves the minimum by -dy / u in time and not in
// distance; one along x moves the distance by dx and not the time.
TEST(ApproachUncertainty, StraightFlybyTimeAndDistance) {
  const double d = 40000.0, u = 7.0;
  Matrix6x6 c{};
  c[0][0] = 4.0;    // sigma_x 2 km
  c[1][1] = 49.0;   // sigma_y 7 km
  c[2][2] = 1.0;
  c[4][4] = 1e-6;   // sigma_vy 1 m/s
  const ApproachUncertainty a =
      approach_uncertainty({d, 0, 0}, {0, u, 0}, {0, 0, 0}, c, 1e-9, 6378.137, {0, 0, 30.0});
  EXPECT_NEAR(a.sigma_distance_km, 2.0, 1e-12);
  EXPECT_NEAR(a.sigma_time_s, 7.0 / u, 1e-12);
  // With the Earth's pull the minimum's time moves by dt = -(dr.v + r.dv) / (v.v + r.a).
  const double mu = 398600.4418;
  const Vec3 acc{-mu / (d * d), 0, 0};
  const ApproachUncertainty pulled = approach_uncertainty({d, 0, 0}, {0, u, 0}, acc, c, mu, 6378.137,
                                                         {0, 0, 30.0});
  EXPECT_NEAR(pulled.sigma_time_s, 7.0 * u / (u * u - mu / d), 1e-9);
  // The target plane of a flyby with no pull: B is the position, so the
  // plane's sigmas are the position's across the path (x and z).
  ASSERT_TRUE(a.has_plane);
  const double sx = a.plane_ellipse.sigma1, sz = a.plane_ellipse.sigma2;
  EXPECT_NEAR(std::hypot(sx, sz), std::hypot(2.0, 1.0), 1e-5);
  EXPECT_NEAR(a.plane_ellipse.major, 2.0, 1e-5);
  EXPECT_NEAR(a.plane_ellipse.minor, 1.0, 1e-5);
}

// --- The sky-plane ellipse ------------------------------------------------------

// Looking along +x (RA 0, Dec 0): east is +y, north +z.
TEST(SkyUncertainty, EastNorthAxesAndPositionAngle) {
  Matrix3 c{};
  c[1][1] = 4.0;  // 2 units east
  c[2][2] = 1.0;  // 1 unit north
  c[0][0] = 9.0;  // 3 along the line of sight
  const double distance = 1e5;
  const SkyUncertainty s = sky_uncertainty({1, 0, 0}, distance, c);
  const double arcsec = 180.0 * 3600.0 / PI / distance;
  EXPECT_NEAR(s.major_arcsec, 2.0 * arcsec, 1e-9);
  EXPECT_NEAR(s.minor_arcsec, 1.0 * arcsec, 1e-9);
  EXPECT_NEAR(s.position_angle_deg, 90.0, 1e-9);
  EXPECT_NEAR(s.sigma_distance, 3.0, 1e-12);
  // Turned 30 degrees from north towards east: position angle 30.
  const double t = 30.0 * PI / 180.0;
  Matrix3 r{};
  const double n[2] = {std::cos(t), std::sin(t)};  // (north, east) of the major axis
  r[2][2] = 4.0 * n[0] * n[0] + 1.0 * n[1] * n[1];
  r[1][1] = 4.0 * n[1] * n[1] + 1.0 * n[0] * n[0];
  r[1][2] = r[2][1] = 3.0 * n[0] * n[1];
  EXPECT_NEAR(sky_uncertainty({1, 0, 0}, distance, r).position_angle_deg, 30.0, 1e-9);
}

// --- Probability of a strip ---------------------------------------------------

// The bivariate density integrated by the midpoint rule on a fine grid.
double direct_integral(const PlaneGaussian& g, double z0, double z1, double x0, double x1) {
  const double det = g.c_xx * g.c_zz - g.c_xz * g.c_xz;
  const int n = 1500;
  const double hz = (z1 - z0) / n, hx = (x1 - x0) / n;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double dz = z0 + (i + 0.5) * hz - g.zeta0;
    for (int j = 0; j < n; ++j) {
      const double dx = x0 + (j + 0.5) * hx - g.xi0;
      const double q = (g.c_zz * dx * dx - 2.0 * g.c_xz * dx * dz + g.c_xx * dz * dz) / det;
      sum += std::exp(-0.5 * q);
    }
  }
  return sum * hz * hx / (2.0 * PI * std::sqrt(det));
}

struct StripCase {
  const char* name;
  double zeta_low, zeta_high, half_length;  // about xi0 = 100, zeta0 = 2000
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class StripProbability : public ::testing::TestWithParam<StripCase> {};

// A correlated plane Gaussian (sigma_xi 3 km, sigma_zeta 40 km, rho -0.6).
TEST_P(StripProbability, AgreesWithDirectIntegration) {
  const StripCase& c = GetParam();
  PlaneGaussian g;
  g.xi0 = 100.0;
  g.zeta0 = 2000.0;
  g.c_xx = 9.0;
  g.c_zz = 1600.0;
  g.c_xz = -0.6 * 3.0 * 40.0;
  const double p = strip_probability(g, c.zeta_low, c.zeta_high, g.xi0, c.half_length);
  const double x_extent = std::isinf(c.half_length) ? 10.0 * 3.0 : c.half_length;
  const double direct = direct_integral(g, c.zeta_low, c.zeta_high, g.xi0 - x_extent, g.xi0 + x_extent);
  EXPECT_NEAR(p, direct, 2e-6 * direct + 1e-12) << "p " << p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StripProbability,
    ::testing::Values(
        StripCase{"one_sigma_strip", 1960.0, 2040.0, std::numeric_limits<double>::infinity()},
        StripCase{"keyhole_of_600_m_below", 1950.0, 1950.6, std::numeric_limits<double>::infinity()},
        StripCase{"short_keyhole", 1950.0, 1950.6, 2.0},
        StripCase{"wide_and_short", 1900.0, 2100.0, 1.5},
        StripCase{"tail_at_4_sigma", 2160.0, 2200.0, 4.0}),
    [](const ::testing::TestParamInfo<StripCase>& i) { return std::string(i.param.name); });

TEST(StripProbabilityTail, NoCancellationFarOut) {
  PlaneGaussian g;
  g.c_xx = 1.0;
  g.c_zz = 1.0;
  // 20 sigma out: 0.5 erfc(20 / sqrt 2) - 0.5 erfc(21 / sqrt 2), about 2.7e-89.
  const double p = strip_probability(g, 20.0, 21.0, 0.0, std::numeric_limits<double>::infinity());
  const double expected = 0.5 * std::erfc(20.0 / std::sqrt(2.0)) - 0.5 * std::erfc(21.0 / std::sqrt(2.0));
  EXPECT_NEAR(p, expected, 1e-12 * expected);
  EXPECT_GT(p, 0.0);
}

}  // namespace
}  // namespace apophis
