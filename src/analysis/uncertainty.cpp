/*
 * Carries the covariance of an orbit fit (six state components plus up to three extra parameters)
 * through to the quantities reported from it. covariance_problem vets the input, and
 * map_covariance moves it to another time through the partial derivatives. The position, approach
 * and sky functions then each project such a covariance onto their own axes, sharing the small
 * eigenvalue and ellipse helpers. The last part takes a Gaussian on the target plane, integrates
 * it over a strip and combines the probability with an impact energy into a hazard rating. No
 * function keeps state between calls.
 */
#include "analysis/uncertainty.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace apophis {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double ARCSEC_PER_RAD = 180.0 * 3600.0 / PI;

// Takes three neighbouring entries of row i, so first = 0 gives its covariances with position and
// first = 3 those with velocity; first must not exceed 3.
Vec3 row3(const Matrix6x6& c, int i, int first) {
  return {c[i][first], c[i][first + 1], c[i][first + 2]};
}

}  // namespace

// The extra parameters are packed without gaps after the state, so an index above 5 depends on the
// flags. The short circuit in c.a1 && k++ advances k for enabled parameters alone: with a1 off and
// a2 and a3 on, index 6 is A2 and index 7 is A3. The index must not be negative.
const char* parameter_name(const ParameterCovariance& c, int index) {
  static const char* const STATE[] = {"x", "y", "z", "vx", "vy", "vz"};
  if (index < 6) return STATE[index];
  int k = 6;
  if (c.a1 && k++ == index) return "A1";
  if (c.a2 && k++ == index) return "A2";
  if (c.a3 && k++ == index) return "A3";
  return "?";
}

// Returns an empty string for a usable matrix, otherwise the first problem found. The size is
// tested first because it bounds the loops that follow.
std::string covariance_problem(const ParameterCovariance& c) {
  const int n = c.size;
  if (n < 6 || n > MAX_FIT_PARAMETERS || n != 6 + int{c.a1} + int{c.a2} + int{c.a3}) {
    return "its size does not match its parameters";
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (!std::isfinite(c.c[i][j])) return "a value is not a finite number";
      // The tolerance is relative to the two entries, so it suits variances of very different
      // size, and a pair of zeros passes. A NaN in the mirrored entry makes this comparison false,
      // but it is caught when the loops reach that entry.
      if (std::fabs(c.c[i][j] - c.c[j][i]) > 1e-12 * (std::fabs(c.c[i][j]) + std::fabs(c.c[j][i]))) {
        return std::string("it is not symmetric (") + parameter_name(c, i) + ", " +
               parameter_name(c, j) + ")";
      }
    }
  }
  // Cholesky: a pivot not > 0 is a direction of zero or negative variance.
  ParameterMatrix l{};
  for (int j = 0; j < n; ++j) {
    double d = c.c[j][j];
    for (int k = 0; k < j; ++k) d -= l[j][k] * l[j][k];
    // Written as a negation so that a NaN pivot is rejected too. Two unit variances with
    // covariance 1 give l[1][0] = 1 and d = 1 - 1 = 0 for the second parameter, which is the one
    // then named.
    if (!(d > 0.0)) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "it is not positive definite: the variance of %s left after the parameters "
                    "before it is %.3g, not > 0 (a variance of zero or below, or a correlation "
                    "of 1 or more)",
                    parameter_name(c, j), d);
      return text;
    }
    l[j][j] = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      double s = c.c[i][j];
      for (int k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
      l[i][j] = s / l[j][j];
    }
  }
  return "";
}

// Forms J C0 J^T, with J the partials of the six state components (rows) by the n fitted
// parameters (columns). The columns must follow the same packed order as c0.
Matrix6x6 map_covariance(const double partials[6][MAX_FIT_PARAMETERS],
                         const ParameterCovariance& c0) {
  const int n = c0.size;
  double jc[6][MAX_FIT_PARAMETERS] = {};
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < n; ++k) {
      double s = 0.0;
      for (int m = 0; m < n; ++m) s += partials[i][m] * c0.c[m][k];
      jc[i][k] = s;
    }
  }
  Matrix6x6 out{};
  for (int i = 0; i < 6; ++i) {
    // Computing one triangle and mirroring it makes the result exactly symmetric, which two
    // separately rounded sums would not guarantee.
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += jc[i][k] * partials[j][k];
      out[i][j] = s;
      out[j][i] = s;
    }
  }
  return out;
}

// Cyclic Jacobi iteration: plane rotations drive the off-diagonal entries of a to zero while v
// collects their product. On return values runs from largest to smallest and column i of vectors
// is the unit eigenvector of values[i]. The input must be symmetric, as the convergence test and
// the angles read the upper triangle alone.
void symmetric_eigen3(const Matrix3& m, std::array<double, 3>& values, Matrix3& vectors) {
  Matrix3 a = m;
  Matrix3 v{};
  for (int i = 0; i < 3; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    const double diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
    // Both sums are of squares, so 1e-34 means off-diagonal entries about 1e-17 of the diagonal,
    // below double rounding.
    if (off <= 1e-34 * diag || off == 0.0) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        // The rotation that zeroes a[p][q] (Golub & Van Loan, the symmetric Schur step).
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        // The smaller root of t^2 + 2 theta t - 1 = 0, which keeps the rotation within 45 degrees.
        // For diagonal entries 2 and 2 with 1 between them, theta = 0 and t = 1, and the diagonal
        // becomes 1 and 3.
        const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                         (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (int k = 0; k < 3; ++k) {
          const double akp = a[k][p];
          const double akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        // The row pass must work on the output of the column pass: together they form R^T A R,
        // which keeps the eigenvalues. The vectors below take the column pass alone.
        for (int k = 0; k < 3; ++k) {
          const double apk = a[p][k];
          const double aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p];
          const double vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  // Sorting indices instead of values keeps each eigenvalue tied to its column of v.
  int order[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (a[order[j]][order[j]] > a[order[i]][order[i]]) std::swap(order[i], order[j]);
    }
  }
  for (int i = 0; i < 3; ++i) {
    values[i] = a[order[i]][order[i]];
    for (int k = 0; k < 3; ++k) vectors[k][i] = v[k][order[i]];
  }
}

std::array<double, 3> ellipsoid_semi_axes(const Matrix3& position_covariance) {
  std::array<double, 3> values{};
  Matrix3 vectors{};
  symmetric_eigen3(position_covariance, values, vectors);
  std::array<double, 3> axes{};
  // An eigenvalue of a flat ellipsoid can round to just below zero; it counts as a zero axis
  // instead of giving NaN.
  for (int i = 0; i < 3; ++i) axes[i] = values[i] > 0.0 ? std::sqrt(values[i]) : 0.0;
  return axes;
}

// Takes a covariance in AU and AU/day and reports km and m/s. The range sigma is along the line
// from from_au to r_au.
PositionUncertainty position_uncertainty(const Matrix6x6& covariance_au, const Vec3& r_au,
                                         const Vec3& from_au) {
  PositionUncertainty u;
  const double km = 149597870.700;
  Matrix3 p{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) p[i][j] = covariance_au[i][j] * km * km;
    u.sigma_km[i] = std::sqrt(std::fmax(p[i][i], 0.0));
  }
  const std::array<double, 3> axes = ellipsoid_semi_axes(p);
  for (int i = 0; i < 3; ++i) u.semi_axes_km[i] = axes[i];
  const double m_s = km * 1000.0 / SECONDS_PER_DAY;
  // The trace is the summed variance of the three velocity components, so its root does not depend
  // on the orientation of the axes.
  const double trace_v = covariance_au[3][3] + covariance_au[4][4] + covariance_au[5][5];
  u.sigma_velocity_m_s = std::sqrt(std::fmax(trace_v, 0.0)) * m_s;
  Vec3 d{r_au.x - from_au.x, r_au.y - from_au.y,
         r_au.z - from_au.z};
  const double n = norm3(d);
  // d is not normalised, so the quadratic form carries |d|^2 and its root is divided by n.
  // Coincident points have no direction, and sigma_range_km keeps its initial value.
  if (n > 0.0) {
    double var = 0.0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) var += d[i] * p[i][j] * d[j];
    }
    u.sigma_range_km = std::sqrt(std::fmax(var, 0.0)) / n;
  }
  return u;
}

// Closed-form eigenvalues of the 2x2 covariance, mean + r and mean - r; the angle runs from the
// first axis to the major axis. With c11 = c22 = 2 and c12 = 1, r = 1, the squared semi-axes are 3
// and 1, the angle is 45 degrees and the correlation 0.5.
Ellipse ellipse_of(double c11, double c12, double c22) {
  Ellipse e;
  const double mean = 0.5 * (c11 + c22);
  const double half = 0.5 * (c11 - c22);
  const double r = std::hypot(half, c12);
  const double big = mean + r;
  const double small = mean - r;
  e.major = big > 0.0 ? std::sqrt(big) : 0.0;
  e.minor = small > 0.0 ? std::sqrt(small) : 0.0;
  e.angle = 0.5 * std::atan2(2.0 * c12, c11 - c22);
  // atan2 gives -pi for a negative zero c12 with c11 < c22; this folds the result into (-pi/2,
  // pi/2], so one axis has one angle.
  if (e.angle <= -0.5 * PI) e.angle += PI;
  e.sigma1 = c11 > 0.0 ? std::sqrt(c11) : 0.0;
  e.sigma2 = c22 > 0.0 ? std::sqrt(c22) : 0.0;
  e.correlation = e.sigma1 > 0.0 && e.sigma2 > 0.0 ? c12 / (e.sigma1 * e.sigma2) : 0.0;
  return e;
}

// Expects the state and its covariance at the minimum distance, in km and km/s, with r_km
// non-zero. The distance and time sigmas are filled first and remain valid when the target plane
// is undefined; the plane fields are to be read only if has_plane is set.
ApproachUncertainty approach_uncertainty(const Vec3& r_km, const Vec3& v_km_s, const Vec3& a_km_s2,
                                         const Matrix6x6& c, double mu_km3_s2, double radius_km,
                                         const Vec3& planet_velocity_km_s) {
  ApproachUncertainty u;
  const double d = norm3(r_km);
  const Vec3 rhat{r_km.x / d, r_km.y / d, r_km.z / d};
  // sigma of the distance: r^ . C_rr r^.
  double var_d = 0.0;
  for (int i = 0; i < 3; ++i) var_d += rhat[i] * dot3(row3(c, i, 0), rhat);
  u.sigma_distance_km = std::sqrt(std::fmax(var_d, 0.0));
  // dt = -g . dy with g = (v, r) / (v.v + r.a).
  const double denom = dot3(v_km_s, v_km_s) + dot3(r_km, a_km_s2);
  // At the minimum r.v = 0. Varying that condition gives v.dr + r.dv + (v.v + r.a) dt = 0, hence
  // g. Its sign drops out of the variance.
  double g[6];
  for (int i = 0; i < 3; ++i) {
    g[i] = v_km_s[i] / denom;
    g[i + 3] = r_km[i] / denom;
  }
  double var_t = 0.0;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) var_t += g[i] * c[i][j] * g[j];
  }
  u.sigma_time_s = std::sqrt(std::fmax(var_t, 0.0));

  // The B-vector's Jacobian by central differences of the osculating
  // hyperbola: steps of 1e-5 of the distance and of the speed, where its
  // truncation (relative h^2) and rounding (1e-16 / 1e-5) are both far
  // below the digits printed.
  const TargetPlane nominal = target_plane(r_km, v_km_s, mu_km3_s2, radius_km, planet_velocity_km_s);
  if (nominal.status != TargetPlaneStatus::ok) return u;
  const double hr = 1e-5 * d;
  const double hv = 1e-5 * norm3(v_km_s);
  for (int j = 0; j < 6; ++j) {
    Vec3 rp = r_km, rm = r_km, vp = v_km_s, vm = v_km_s;
    const double h = j < 3 ? hr : hv;
    if (j < 3) {
      rp[j] += h;
      rm[j] -= h;
    } else {
      vp[j - 3] += h;
      vm[j - 3] -= h;
    }
    const TargetPlane p = target_plane(rp, vp, mu_km3_s2, radius_km, planet_velocity_km_s);
    const TargetPlane m = target_plane(rm, vm, mu_km3_s2, radius_km, planet_velocity_km_s);
    // Columns already written to plane_partials stay there on this exit, while has_plane is not
    // set.
    if (p.status != TargetPlaneStatus::ok || m.status != TargetPlaneStatus::ok) return u;
    u.plane_partials[0][j] = (p.xi_km - m.xi_km) / (2.0 * h);
    u.plane_partials[1][j] = (p.zeta_km - m.zeta_km) / (2.0 * h);
  }
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      double s = 0.0;
      for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) s += u.plane_partials[a][i] * c[i][j] * u.plane_partials[b][j];
      }
      u.plane_covariance[a][b] = s;
    }
  }
  // The first axis is xi and the second zeta, so the ellipse's angle is measured from xi towards
  // zeta.
  u.plane_ellipse = ellipse_of(u.plane_covariance[0][0], u.plane_covariance[0][1],
                               u.plane_covariance[1][1]);
  u.has_plane = true;
  return u;
}

// Projects a position covariance onto the sky for a unit direction n. distance must be non-zero
// and in the length unit of c, which is also the unit of sigma_distance.
SkyUncertainty sky_uncertainty(const Vec3& n, double distance, const Matrix3& c) {
  // East and north on the sky at the direction n (the frame's pole is north).
  const double cosd = std::hypot(n.x, n.y);
  // At the pole east has no direction, so the y axis stands in; the axis lengths do not depend on
  // this choice, but the position angle does.
  const Vec3 east = cosd > 0.0 ? Vec3{-n.y / cosd, n.x / cosd, 0.0} : Vec3{0.0, 1.0, 0.0};
  const Vec3 north = cross3(n, east);
  auto quad = [&](const Vec3& a, const Vec3& b) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) s += a[i] * c[i][j] * b[j];
    }
    return s;
  };
  const double scale = ARCSEC_PER_RAD / distance;
  const double cee = quad(east, east) * scale * scale;
  const double cen = quad(east, north) * scale * scale;
  const double cnn = quad(north, north) * scale * scale;
  // The ellipse with north as the first axis and east as the second: its
  // angle is the position angle.
  const Ellipse e = ellipse_of(cnn, cen, cee);
  SkyUncertainty s;
  s.major_arcsec = e.major;
  s.minor_arcsec = e.minor;
  double pa = e.angle * 180.0 / PI;
  if (pa < 0.0) pa += 180.0;
  // A tiny negative angle plus 180 can round to exactly 180, so this second fold is needed to keep
  // the result in [0, 180). An angle of -30 degrees becomes 150.
  if (pa >= 180.0) pa -= 180.0;
  s.position_angle_deg = pa;
  s.sigma_distance = std::sqrt(std::fmax(quad(n, n), 0.0));
  return s;
}

// erfc keeps the digits of a small tail: the upper tail at x = 10 is about 8e-24, where 1 -
// normal_cdf(10) would be 0.
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double normal_upper_tail(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

namespace {

// Phi(b) - Phi(a) for a < b without cancellation in either tail.
double normal_interval(double a, double b) {
  if (a >= 0.0) return normal_upper_tail(a) - normal_upper_tail(b);
  if (b <= 0.0) return normal_cdf(b) - normal_cdf(a);
  return 1.0 - normal_cdf(a) - normal_upper_tail(b);
}

}  // namespace

// Probability that the point falls in the rectangle zeta_low to zeta_high, xi within
// xi_half_length of xi_centre. It integrates the density of zeta times the chance of xi given
// zeta. An empty or reversed strip, or a c_zz that is not positive, gives 0.
double strip_probability(const PlaneGaussian& g, double zeta_low, double zeta_high,
                         double xi_centre, double xi_half_length) {
  const double sz = std::sqrt(g.c_zz);
  if (!(zeta_high > zeta_low) || !(sz > 0.0)) return 0.0;
  // Without a limit in xi the integral reduces to the one-dimensional normal in zeta, so no
  // quadrature is needed.
  if (std::isinf(xi_half_length)) {
    return normal_interval((zeta_low - g.zeta0) / sz, (zeta_high - g.zeta0) / sz);
  }
  // xi given zeta: mean xi0 + c_xz / c_zz (zeta - zeta0), variance c_xx - c_xz^2 / c_zz.
  const double slope = g.c_xz / g.c_zz;
  const double s_cond = std::sqrt(std::fmax(g.c_xx - g.c_xz * slope, 0.0));
  // 8-point Gauss-Legendre on panels of at most sigma_zeta / 8.
  static const double X[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                              0.9602898564975363};
  static const double W[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                              0.1012285362903763};
  const double width = zeta_high - zeta_low;
  const double panels_wanted = std::ceil(width / (sz / 8.0));
  // The cap is compared as a double, before the cast, so a huge ratio cannot overflow int. A strip
  // 4 sigma wide gets 32 panels and a very narrow one gets 1; beyond 512 sigma the panels become
  // wider than sigma / 8.
  const int panels = panels_wanted > 4096.0 ? 4096 : static_cast<int>(std::fmax(panels_wanted, 1.0));
  const double h = width / panels;
  double sum = 0.0;
  for (int p = 0; p < panels; ++p) {
    const double mid = zeta_low + (p + 0.5) * h;
    for (int k = 0; k < 8; ++k) {
      // k = 0..3 takes the nodes left of the middle and 4..7 their mirror images, so k and k + 4
      // share a weight.
      const double zeta = mid + (k < 4 ? -X[k] : X[k - 4]) * 0.5 * h;
      const double w = W[k % 4] * 0.5 * h;
      const double u = (zeta - g.zeta0) / sz;
      const double density = std::exp(-0.5 * u * u) / (sz * std::sqrt(2.0 * PI));
      const double m = g.xi0 + slope * (zeta - g.zeta0);
      double inside = 0.0;
      if (s_cond > 0.0) {
        inside = normal_interval((xi_centre - xi_half_length - m) / s_cond,
                                 (xi_centre + xi_half_length - m) / s_cond);
      } else {
        // With full correlation xi is fixed by zeta, so the conditional probability becomes a
        // yes-or-no test.
        inside = std::fabs(m - xi_centre) <= xi_half_length ? 1.0 : 0.0;
      }
      sum += w * density * inside;
    }
  }
  return sum;
}

// H = 20 with albedo 0.25 gives 1329 / 0.5 * 1e-4 = 0.266 km; five magnitudes more make the body
// ten times smaller. The albedo must be positive.
double diameter_km(double H, double albedo) {
  return 1329.0 / std::sqrt(albedo) * std::pow(10.0, -H / 5.0);
}

// Kinetic energy of a uniform sphere in megatons of TNT (4.184e15 J each). Energy conservation
// adds the squares of the speeds: 6 km/s at infinity and an escape speed of 8 km/s give 10 km/s at
// impact.
double impact_energy_mt(double H, double v_inf_km_s, const ImpactAssumptions& a) {
  const double d_m = diameter_km(H, a.albedo) * 1000.0;
  const double mass = a.density_kg_m3 * PI * d_m * d_m * d_m / 6.0;
  const double v_m_s = 1000.0 * std::sqrt(v_inf_km_s * v_inf_km_s +
                                          a.escape_speed_km_s * a.escape_speed_km_s);
  return 0.5 * mass * v_m_s * v_m_s / 4.184e15;
}

double background_impact_frequency(double energy_mt) { return 0.03 * std::pow(energy_mt, -0.8); }

// Base-10 logarithm of the probability over the background expected in the same time. At 1 Mt the
// background is 0.03 per year, so a probability of 0.003 ten years ahead gives log10(0.003 / 0.3)
// = -2. A zero probability or a date not in the future gives minus infinity.
double palermo_scale(double probability, double energy_mt, double years_to_impact) {
  if (!(probability > 0.0) || !(years_to_impact > 0.0)) {
    return -std::numeric_limits<double>::infinity();
  }
  return std::log10(probability / (background_impact_frequency(energy_mt) * years_to_impact));
}

// Inverts capture_radius for the speed. It needs a capture radius larger than the planet's: equal
// radii divide by zero, and a smaller one puts a negative number under the root.
double v_inf_from_capture_radius(double capture_radius_km, double radius_km, double mu_km3_s2) {
  const double q = capture_radius_km / radius_km;
  return std::sqrt(2.0 * mu_km3_s2 / (radius_km * (q * q - 1.0)));
}

// The speed comes from the capture radius at the return, not from the encounter that g describes.
// The order matters: the energy needs that speed, and the rating needs both probability and
// energy.
KeyholeRisk keyhole_risk(double zeta_low_km, double zeta_high_km, const PlaneGaussian& g,
                         double xi_half_length_km, double return_capture_radius_km,
                         double radius_km, double mu_km3_s2, double years_to_impact, double H,
                         const ImpactAssumptions& assumptions) {
  KeyholeRisk r;
  r.sigma_from_nominal = (0.5 * (zeta_low_km + zeta_high_km) - g.zeta0) / std::sqrt(g.c_zz);
  // The strip is centred on the nominal xi0, so the half length bounds the offset from the nominal
  // point, not from the plane's origin.
  r.probability = strip_probability(g, zeta_low_km, zeta_high_km, g.xi0, xi_half_length_km);
  r.v_inf_km_s = v_inf_from_capture_radius(return_capture_radius_km, radius_km, mu_km3_s2);
  r.energy_mt = impact_energy_mt(H, r.v_inf_km_s, assumptions);
  r.years_to_impact = years_to_impact;
  r.palermo = palermo_scale(r.probability, r.energy_mt, years_to_impact);
  return r;
}

}  // namespace apophis
