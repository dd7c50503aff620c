// Uncertainties of an orbit's predictions from the covariance of its fitted
// parameters, mapped linearly: C(t) = J C0 J^T with J = d y(t) / d p the
// state transition matrix and the sensitivities to the non-gravitational
// parameters (dynamics/variational.h), and from C(t) the numbers a
// prediction is quoted with.
//
//   - the 3x3 position block's ellipsoid: semi-axes (square roots of the
//     eigenvalues, by Jacobi rotations) and their directions;
//   - a close approach's minimum distance d and its time t_min, to first
//     order: at the minimum g . g' = 0 (g, g' the geocentric position and
//     velocity), so a change (dg, dg') moves the minimum by
//       dt = -(dg . g' + g . dg') / (g' . g' + g . g''),
//       dd = (g / |g|) . dg   (the distance is stationary in time there);
//   - the target plane's (xi, zeta) covariance through the Jacobian of the
//     osculating hyperbola's B-vector (analysis/target_plane.h) by central
//     differences, and its ellipse (semi-axes, the angle of the major axis
//     from xi towards zeta, sigma_xi, sigma_zeta, the correlation);
//   - the sky-plane ellipse of a line of sight: the position covariance
//     projected on the plane normal to it, over the distance (arcsec), the
//     position angle of the major axis from north through east;
//   - the probability of a strip of the target plane (a keyhole: an
//     interval of zeta, the whole or a stated length of xi about a centre)
//     under the plane's Gaussian, by Gauss-Legendre in zeta over the
//     conditional normal of xi;
//   - the Palermo scale of a potential impact (Chesley, Chodas, Milani,
//     Valsecchi & Yeomans 2002, Icarus 159, 423): PS = log10(P / (f_B T)),
//     f_B = 0.03 E^(-4/5) per year the background frequency of impacts of
//     at least E megatons, T the years to the impact; E = m v^2 / 2 from
//     the diameter D = 1329 km / sqrt(p_V) 10^(-H/5) (Fowler & Chillemi
//     1992), a density and v^2 = v_inf^2 + v_esc^2.
//
// Units: the covariance and the partials in any one length and time unit
// (au and days for the orbit files); the approach and the planes in km and
// km/s; angles in radians unless named _deg or _arcsec.
#pragma once

#include <array>
#include <string>

#include "analysis/target_plane.h"
#include "common/common.h"

namespace apophis {

constexpr int MAX_FIT_PARAMETERS = 9;  // x..vz, A1, A2, A3

using Matrix3 = std::array<std::array<double, 3>, 3>;
using Matrix6x6 = std::array<std::array<double, 6>, 6>;
using ParameterMatrix = std::array<std::array<double, MAX_FIT_PARAMETERS>, MAX_FIT_PARAMETERS>;

// The covariance of the fitted parameters at the epoch: the state first,
// then the non-gravitational parameters in the order A1, A2, A3 of those
// present (the column order of the variational equations' sensitivities).
struct ParameterCovariance {
  int size = 0;  // 6 .. 9
  bool a1 = false;
  bool a2 = false;
  bool a3 = false;
  ParameterMatrix c{};
};

// "" when the covariance is usable, else why not: a value not finite, not
// symmetric (|C_ij - C_ji| > 1e-12 (|C_ij| + |C_ji|)), or not positive
// definite (the Cholesky pivot of a parameter, named, is not > 0).
std::string covariance_problem(const ParameterCovariance& c);

// The names of the parameters, "x" .. "vz", "A1" ...
const char* parameter_name(const ParameterCovariance& c, int index);

// C(t) = J C0 J^T, J the 6 x size partials (rows x..vz at t; columns the
// epoch's parameters in the covariance's order).
Matrix6x6 map_covariance(const double partials[6][MAX_FIT_PARAMETERS],
                         const ParameterCovariance& c0);

// Eigenvalues of a symmetric 3x3 matrix, descending, and the unit
// eigenvectors (columns of `vectors`), by cyclic Jacobi rotations.
void symmetric_eigen3(const Matrix3& m, std::array<double, 3>& values, Matrix3& vectors);

// The 1-sigma ellipsoid of a 3x3 position covariance: semi-axes, largest
// first (square roots of the eigenvalues, negatives from rounding as 0).
std::array<double, 3> ellipsoid_semi_axes(const Matrix3& position_covariance);

// A position's uncertainty in km from a state covariance in au and au/day
// (au of 149 597 870.700 km).
struct PositionUncertainty {
  double sigma_km[3] = {};          // of x, y, z
  double semi_axes_km[3] = {};      // of the 1-sigma ellipsoid, largest first
  double sigma_velocity_m_s = 0.0;  // square root of the velocity block's trace
  double sigma_range_km = 0.0;      // of the distance from a point (the Earth's centre)
};

// r_au: the body's position; from_au: the point the range is measured from.
PositionUncertainty position_uncertainty(const Matrix6x6& covariance_au, const Vec3& r_au,
                                         const Vec3& from_au);

// A 2x2 covariance's 1-sigma ellipse.
struct Ellipse {
  double major = 0.0;      // semi-axes, the covariance's units' square root
  double minor = 0.0;
  double angle = 0.0;      // of the major axis from the first axis towards the second, (-pi/2, pi/2]
  double sigma1 = 0.0;     // the marginal sigmas of the two coordinates
  double sigma2 = 0.0;
  double correlation = 0.0;
};

Ellipse ellipse_of(double c11, double c12, double c22);

// A close approach's uncertainty, from the geocentric state at the minimum
// (km, km/s), the geocentric acceleration there (km/s^2) and the 6x6
// covariance of the geocentric state at that instant (km, km/s).
struct ApproachUncertainty {
  double sigma_distance_km = 0.0;  // of the minimum distance
  double sigma_time_s = 0.0;       // of the time of the minimum
  bool has_plane = false;          // the target plane's coordinates have their axes
  double plane_covariance[2][2] = {};  // (xi, zeta), km^2
  Ellipse plane_ellipse;               // 1 sigma, km; angle from xi towards zeta
  double plane_partials[2][6] = {};    // d (xi, zeta) / d (geocentric state), for the line of variations
};

ApproachUncertainty approach_uncertainty(const Vec3& r_km, const Vec3& v_km_s, const Vec3& a_km_s2,
                                         const Matrix6x6& geocentric_covariance, double mu_km3_s2,
                                         double radius_km, const Vec3& planet_velocity_km_s);

// A line of sight's sky-plane ellipse: unit direction to the body (the
// frame of the covariance), the distance, the 3x3 position covariance (the
// distance's unit squared).  Semi-axes in arcsec, the position angle of the
// major axis from north (the frame's +z pole) through east, degrees in
// [0, 180); the distance's sigma in the distance's unit.
struct SkyUncertainty {
  double major_arcsec = 0.0;
  double minor_arcsec = 0.0;
  double position_angle_deg = 0.0;
  double sigma_distance = 0.0;
};

SkyUncertainty sky_uncertainty(const Vec3& unit_direction, double distance,
                               const Matrix3& position_covariance);

// Standard normal distribution function, and its upper tail 1 - Phi(x)
// (kept accurate far in the tail).
double normal_cdf(double x);
double normal_upper_tail(double x);

// The probability that the plane's point (xi, zeta), Gaussian with mean
// (xi0, zeta0) and covariance (c_xx, c_xz, c_zz) km^2, falls in
//   zeta_low <= zeta <= zeta_high,  |xi - xi_centre| <= xi_half_length
// (xi_half_length infinite: the whole strip of zeta, the marginal of zeta).
struct PlaneGaussian {
  double xi0 = 0.0;
  double zeta0 = 0.0;
  double c_xx = 0.0;
  double c_xz = 0.0;
  double c_zz = 0.0;
};

double strip_probability(const PlaneGaussian& g, double zeta_low, double zeta_high,
                         double xi_centre, double xi_half_length);

// An impact's energy and its Palermo scale.
struct ImpactAssumptions {
  double albedo = 0.25;            // geometric albedo p_V
  double density_kg_m3 = 2600.0;   // bulk density
  double escape_speed_km_s = 11.19;  // the Earth's, added in quadrature to v_inf
};

// Diameter [km] from H and the albedo.
double diameter_km(double H, double albedo);
// Kinetic energy at impact [megatons of TNT, 4.184e15 J].
double impact_energy_mt(double H, double v_inf_km_s, const ImpactAssumptions& a);
// The background frequency of impacts of at least E megatons, per year.
double background_impact_frequency(double energy_mt);
// log10(P / (f_B(E) T)); T in years (> 0).
double palermo_scale(double probability, double energy_mt, double years_to_impact);

// v_inf from the capture radius b_E = R sqrt(1 + 2 mu / (R v_inf^2)) [km/s].
double v_inf_from_capture_radius(double capture_radius_km, double radius_km, double mu_km3_s2);

// A keyhole [zeta_low, zeta_high] (km) on the plane of the Gaussian g: its
// centre's distance from the nominal zeta in sigma_zeta (signed: below the
// nominal < 0), the probability of passing through it (strip_probability
// over its width and xi_half_length either side of the nominal xi), and
// the potential impact's energy and Palermo scale.
struct KeyholeRisk {
  double sigma_from_nominal = 0.0;
  double probability = 0.0;
  double v_inf_km_s = 0.0;      // of the return, from its capture radius
  double energy_mt = 0.0;
  double years_to_impact = 0.0;
  double palermo = 0.0;         // -inf when the probability is 0
};

KeyholeRisk keyhole_risk(double zeta_low_km, double zeta_high_km, const PlaneGaussian& g,
                         double xi_half_length_km, double return_capture_radius_km,
                         double radius_km, double mu_km3_s2, double years_to_impact, double H,
                         const ImpactAssumptions& assumptions);

}  // namespace apophis
