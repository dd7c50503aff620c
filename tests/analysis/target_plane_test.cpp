// Target-plane coordinates against hyperbolas built in closed form from
// their asymptote (hyperbolic anomaly parametrisation), against straight
// flybys laid out by hand for the sign conventions, and the status of the
// states that have no target plane.
#include "analysis/target_plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace apophis {
namespace {

constexpr double MU_EARTH = 398600.4418;  // km^3/s^2
constexpr double R_EARTH = 6378.137;      // km

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 mul(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 normalised(const Vec3& a) { return mul(a, 1.0 / norm3(a)); }

// A b-plane frame in general position: eta along the incoming asymptote,
// zeta opposite to the planet's velocity projected on the plane, and
// xi = eta x zeta so that (xi, eta, zeta) is right-handed.
struct Frame {
  Vec3 eta;
  Vec3 xi;
  Vec3 zeta;
  Vec3 planet_velocity;
};

Frame general_frame() {
  Frame f;
  f.eta = normalised({0.3, -0.8, 0.52});
  const Vec3 guess{0.9, 0.1, -0.2};
  f.zeta = normalised(add(guess, mul(f.eta, -dot3(guess, f.eta))));
  f.xi = cross3(f.eta, f.zeta);
  // 29.8 km/s, with a component along eta that the axes must ignore.
  f.planet_velocity = add(mul(f.eta, 11.0), mul(f.zeta, -27.7));
  return f;
}

struct State {
  Vec3 r;
  Vec3 v;
};

// The flyby whose incoming asymptote runs along eta at the offset
// B = xi0 xi + zeta0 zeta, at hyperbolic anomaly F (F < 0 incoming, 0 at
// pericentre).  With A = mu / v_inf^2, e = sqrt(1 + b^2 / A^2) and
// s = sqrt(e^2 - 1), the perifocal axes are
//   e_hat = (eta + s B_hat) / e,  p_hat = (s eta - B_hat) / e,
// and x = A (e - cosh F), y = A s sinh F, dF/dt = n / (e cosh F - 1).
// (As F -> -inf, the offset of (x, y) from the line through the focus along
// eta tends to A s = b on B_hat: the asymptote is the one asked for.)
State flyby(const Frame& f, double mu, double v_inf, double xi0, double zeta0, double F) {
  // In long double: a slow or nearly radial flyby's v_inf and b are
  // ill-conditioned functions of the state, and the test's own rounding
  // must stay well below the tolerance.
  using L = long double;
  struct V {
    L x, y, z;
  };
  auto lv = [](const Vec3& a) { return V{a.x, a.y, a.z}; };
  auto lin = [](const V& a, L p, const V& b, L q) {
    return V{a.x * p + b.x * q, a.y * p + b.y * q, a.z * p + b.z * q};
  };
  const V xi = lv(f.xi);
  const V zeta = lv(f.zeta);
  const V eta = lv(f.eta);
  const V B = lin(xi, xi0, zeta, zeta0);
  const L b = std::sqrt(B.x * B.x + B.y * B.y + B.z * B.z);
  const V b_hat = lin(B, 1.0L / b, B, 0.0L);
  const L A = L{mu} / (L{v_inf} * L{v_inf});
  // e - 1 and cosh F - 1 without cancellation: s = sqrt(e^2 - 1) = b / A.
  const L s = b / A;
  const L e = std::sqrt(1.0L + s * s);
  const L e_minus_1 = s * s / (e + 1.0L);
  const L cosh_minus_1 = 2.0L * std::sinh(L{F} / 2.0L) * std::sinh(L{F} / 2.0L);
  const V e_hat = lin(eta, 1.0L / e, b_hat, s / e);
  const V p_hat = lin(eta, s / e, b_hat, -1.0L / e);
  const L n = std::sqrt(L{mu} / (A * A * A));
  const L dF = n / (e_minus_1 * std::cosh(L{F}) + cosh_minus_1);
  const L x = A * (e_minus_1 - cosh_minus_1);
  const L y = A * s * std::sinh(L{F});
  const L vx = -A * std::sinh(L{F}) * dF;
  const L vy = A * s * std::cosh(L{F}) * dF;
  const V r = lin(e_hat, x, p_hat, y);
  const V v = lin(e_hat, vx, p_hat, vy);
  return {{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.z)},
          {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)}};
}

struct FlybyCase {
  const char* name;
  double mu;
  double v_inf;
  double xi0;
  double zeta0;
};

// Earth-like passes from slow (strong focusing, e close to 1) to fast, on
// either side of the planet; the last one nearly radial.
const FlybyCase FLYBYS[] = {
    {"close_2029_like", MU_EARTH, 5.84, 18000.0, -32000.0},
    {"slow_strong_focusing", MU_EARTH, 0.6, -4000.0, 5000.0},
    {"fast_distant", MU_EARTH, 42.0, 3.0e6, 1.0e6},
    {"pure_xi", MU_EARTH, 7.5, -25000.0, 0.0},
    {"pure_zeta", MU_EARTH, 7.5, 0.0, 25000.0},
    {"nearly_radial", MU_EARTH, 12.0, 0.3, -0.4},
};

class FlybyTest : public ::testing::TestWithParam<FlybyCase> {};

TEST_P(FlybyTest, CoordinatesAreThoseOfTheAsymptoteAnywhereOnTheHyperbola) {
  const FlybyCase& c = GetParam();
  const Frame f = general_frame();
  const double b = std::hypot(c.xi0, c.zeta0);
  const double A = c.mu / (c.v_inf * c.v_inf);
  const double e = std::sqrt(1.0 + (b / A) * (b / A));
  for (const double F : {-3.0, -0.7, 0.0, 0.4, 2.5}) {
    SCOPED_TRACE(F);
    const State s = flyby(f, c.mu, c.v_inf, c.xi0, c.zeta0, F);
    const TargetPlane tp = target_plane(s.r, s.v, c.mu, R_EARTH, f.planet_velocity);
    ASSERT_EQ(tp.status, TargetPlaneStatus::ok) << describe(tp.status);
    // v_inf^2 = v^2 - 2 mu / r cancels near a deep pericentre: the bound is
    // a few roundings of v^2, relative to v_inf^2.
    const double v2 = dot3(s.v, s.v);
    EXPECT_NEAR(tp.v_inf_km_s, c.v_inf, 1e-15 * (1.0 + v2 / (c.v_inf * c.v_inf)) * c.v_inf);
    EXPECT_NEAR(tp.eccentricity, e, 1e-12 * e);
    EXPECT_NEAR(dot3(tp.eta, f.eta), 1.0, 1e-14);
    EXPECT_NEAR(dot3(tp.xi_axis, f.xi), 1.0, 1e-14);
    EXPECT_NEAR(dot3(tp.zeta_axis, f.zeta), 1.0, 1e-14);
    const double tol = 1e-11 * b + 1e-9;
    EXPECT_NEAR(tp.b_km, b, tol);
    EXPECT_NEAR(tp.xi_km, c.xi0, tol);
    EXPECT_NEAR(tp.zeta_km, c.zeta0, tol);
    EXPECT_NEAR(tp.xi_radii, c.xi0 / R_EARTH, tol / R_EARTH);
    EXPECT_NEAR(tp.zeta_radii, c.zeta0 / R_EARTH, tol / R_EARTH);
    EXPECT_NEAR(tp.b_radii, b / R_EARTH, tol / R_EARTH);
    // The pericentre of the hyperbola, A (e - 1), is its minimum distance.
    EXPECT_NEAR(tp.pericentre_km, A * (e - 1.0), 1e-11 * b + 1e-9);
  }
}

TEST_P(FlybyTest, ImpactParameterFollowsFromTheMinimumDistance) {
  const FlybyCase& c = GetParam();
  const Frame f = general_frame();
  const State s = flyby(f, c.mu, c.v_inf, c.xi0, c.zeta0, 0.0);  // at the minimum
  const double q = norm3(s.r);
  const double b = std::hypot(c.xi0, c.zeta0);
  EXPECT_NEAR(impact_parameter_from_pericentre(q, c.v_inf, c.mu), b, 1e-11 * b + 1e-9);
  const TargetPlane tp = target_plane(s.r, s.v, c.mu, R_EARTH, f.planet_velocity);
  EXPECT_NEAR(tp.pericentre_km, q, 1e-12 * q + 1e-9);
  // Gravitational focusing: the asymptote passes farther out than the body.
  EXPECT_GT(tp.b_km, tp.pericentre_km);
}

INSTANTIATE_TEST_SUITE_P(Hyperbolas, FlybyTest, ::testing::ValuesIn(FLYBYS),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(TargetPlaneUnits, TheIntegrationsUnitsGiveTheSamePlane) {
  // The 2029-like pass given in AU, AU/day and AU^3/day^2.
  const Frame f = general_frame();
  const State s = flyby(f, MU_EARTH, 5.84, 18000.0, -32000.0, -0.5);
  const double day = SECONDS_PER_DAY;
  const TargetPlane km = target_plane(s.r, s.v, MU_EARTH, R_EARTH, f.planet_velocity);
  const TargetPlane au = target_plane_au(
      mul(s.r, 1.0 / AU_KM), mul(s.v, day / AU_KM), MU_EARTH * day * day / (AU_KM * AU_KM * AU_KM),
      R_EARTH, mul(f.planet_velocity, day / AU_KM));
  ASSERT_EQ(au.status, TargetPlaneStatus::ok);
  EXPECT_NEAR(au.v_inf_km_s, km.v_inf_km_s, 1e-13 * km.v_inf_km_s);
  EXPECT_NEAR(au.xi_km, km.xi_km, 1e-12 * km.b_km);
  EXPECT_NEAR(au.zeta_km, km.zeta_km, 1e-12 * km.b_km);
  EXPECT_NEAR(au.capture_radius_km, km.capture_radius_km, 1e-12 * km.capture_radius_km);
  EXPECT_NEAR(au.zeta_per_delay_km_s, km.zeta_per_delay_km_s, 1e-13 * km.zeta_per_delay_km_s);
}

TEST(CaptureRadius, IsTheImpactParameterOfTheGrazingHyperbola) {
  const Frame f = general_frame();
  for (const double v_inf : {0.5, 5.84, 20.0, 70.0}) {
    SCOPED_TRACE(v_inf);
    // Pericentre on the surface: A (e - 1) = R, b = A sqrt(e^2 - 1).
    const double A = MU_EARTH / (v_inf * v_inf);
    const double e = 1.0 + R_EARTH / A;
    const double b = A * std::sqrt(e * e - 1.0);
    const State s = flyby(f, MU_EARTH, v_inf, 0.6 * b, 0.8 * b, -1.0);
    const TargetPlane tp = target_plane(s.r, s.v, MU_EARTH, R_EARTH, f.planet_velocity);
    ASSERT_EQ(tp.status, TargetPlaneStatus::ok);
    EXPECT_NEAR(tp.pericentre_km, R_EARTH, 1e-9);
    EXPECT_NEAR(tp.capture_radius_km, tp.b_km, 1e-12 * b);
    EXPECT_NEAR(capture_radius(R_EARTH, v_inf, MU_EARTH), b, 1e-12 * b);
  }
  // Without focusing (v_inf -> infinity) the disc is the planet itself;
  // a slow body is captured from far beyond it.
  EXPECT_NEAR(capture_radius(R_EARTH, 1e6, MU_EARTH), R_EARTH, 1e-6);
  EXPECT_GT(capture_radius(R_EARTH, 1.0, MU_EARTH), 10.0 * R_EARTH);
}

// Straight flybys drawn by hand (mu so small that the path does not bend):
// the Earth moves along +y at 30 km/s, the body crosses along +x relative to
// it, so eta = +x, zeta = -y (opposite to the Earth's motion) and
// xi = eta x zeta = -z.  A body that arrives dt late finds the Earth dt
// further along +y and passes behind it, at y = -30 dt: zeta = +30 dt.
struct HandCase {
  const char* name;
  Vec3 r;  // geocentric position at the minimum, km
  double xi;
  double zeta;
};

const HandCase HAND_CASES[] = {
    {"late_by_10_s_passes_behind", {0.0, -300.0, 0.0}, 0.0, 300.0},
    {"early_by_10_s_passes_ahead", {0.0, 300.0, 0.0}, 0.0, -300.0},
    {"below_the_plane_of_motion", {0.0, 0.0, -500.0}, 500.0, 0.0},
    {"above_and_late", {0.0, -120.0, 700.0}, -700.0, 120.0},
};

TEST(TargetPlaneSigns, TimingIsZetaAndItGrowsWithLateArrival) {
  const Vec3 earth_velocity{0.0, 30.0, 0.0};
  const Vec3 relative_velocity{30.0, 0.0, 0.0};
  for (const HandCase& c : HAND_CASES) {
    SCOPED_TRACE(c.name);
    const TargetPlane tp = target_plane(c.r, relative_velocity, 1e-6, R_EARTH, earth_velocity);
    ASSERT_EQ(tp.status, TargetPlaneStatus::ok);
    EXPECT_NEAR(tp.eta.x, 1.0, 1e-12);
    EXPECT_NEAR(tp.zeta_axis.y, -1.0, 1e-12);
    EXPECT_NEAR(tp.xi_axis.z, -1.0, 1e-12);
    EXPECT_NEAR(tp.xi_km, c.xi, 1e-6);
    EXPECT_NEAR(tp.zeta_km, c.zeta, 1e-6);
    EXPECT_NEAR(tp.zeta_per_delay_km_s, 30.0, 1e-12);
  }
}

TEST(TargetPlaneSigns, ADelayMovesTheRealFlybyAlongZetaByItsRate) {
  // The same geometry with the Earth's real mass: the state dt late is the
  // nominal geocentric state less V_P dt; the asymptote moves by
  // |V_P x eta| dt along zeta and not along xi.
  const Frame f = general_frame();
  const State s = flyby(f, MU_EARTH, 5.84, 18000.0, -32000.0, -2.0);
  const TargetPlane nominal = target_plane(s.r, s.v, MU_EARTH, R_EARTH, f.planet_velocity);
  const double dt = 60.0;
  const Vec3 late = add(s.r, mul(f.planet_velocity, -dt));
  // The velocity relative to the planet is unchanged by a pure delay.
  const TargetPlane delayed = target_plane(late, s.v, MU_EARTH, R_EARTH, f.planet_velocity);
  ASSERT_EQ(delayed.status, TargetPlaneStatus::ok);
  // Far from the planet (F = -2 is ~ 25 Earth radii) the shift is first
  // order in the delay; the curvature adds a few per cent.
  const double expected = nominal.zeta_per_delay_km_s * dt;
  EXPECT_NEAR(nominal.zeta_per_delay_km_s, 27.7, 1e-12);
  EXPECT_NEAR(delayed.zeta_km - nominal.zeta_km, expected, 0.1 * expected);
  EXPECT_LT(std::fabs(delayed.xi_km - nominal.xi_km), 0.1 * expected);
}

TEST(TargetPlaneErrors, StatesWithoutATargetPlaneSayWhy) {
  const Vec3 vp{0.0, 30.0, 0.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Bound: below the escape speed at 10 000 km (8.93 km/s).
  const TargetPlane bound = target_plane({1e4, 0.0, 0.0}, {0.0, 8.0, 0.0}, MU_EARTH, R_EARTH, vp);
  EXPECT_EQ(bound.status, TargetPlaneStatus::not_hyperbolic);
  EXPECT_LT(bound.eccentricity, 1.0);

  // Relative velocity parallel to the Earth's: no zeta direction, but v_inf and b stand.
  const TargetPlane parallel = target_plane({1e4, 0.0, 0.0}, {0.0, 20.0, 0.0}, MU_EARTH, R_EARTH,
                                            {0.0, 30.0, 0.0});
  EXPECT_EQ(parallel.status, TargetPlaneStatus::ok) << "eta is bent off V_P by the focusing";
  const TargetPlane head_on = target_plane({0.0, 1e5, 0.0}, {0.0, -20.0, 0.0}, MU_EARTH, R_EARTH,
                                           {0.0, 30.0, 0.0});
  EXPECT_EQ(head_on.status, TargetPlaneStatus::frame_undefined);
  EXPECT_GT(head_on.v_inf_km_s, 0.0);
  EXPECT_EQ(head_on.b_km, 0.0);
  const TargetPlane no_planet_motion =
      target_plane({1e4, 0.0, 0.0}, {0.0, 20.0, 0.0}, MU_EARTH, R_EARTH, {0.0, 0.0, 0.0});
  EXPECT_EQ(no_planet_motion.status, TargetPlaneStatus::frame_undefined);

  EXPECT_EQ(target_plane({0.0, 0.0, 0.0}, {0.0, 20.0, 0.0}, MU_EARTH, R_EARTH, vp).status,
            TargetPlaneStatus::invalid_input);
  EXPECT_EQ(target_plane({nan, 0.0, 0.0}, {0.0, 20.0, 0.0}, MU_EARTH, R_EARTH, vp).status,
            TargetPlaneStatus::invalid_input);
  EXPECT_EQ(target_plane({1e4, 0.0, 0.0}, {0.0, 20.0, 0.0}, 0.0, R_EARTH, vp).status,
            TargetPlaneStatus::invalid_input);
  EXPECT_EQ(target_plane({1e4, 0.0, 0.0}, {0.0, 20.0, 0.0}, MU_EARTH, -1.0, vp).status,
            TargetPlaneStatus::invalid_input);
  for (auto status : {TargetPlaneStatus::ok, TargetPlaneStatus::not_hyperbolic,
                      TargetPlaneStatus::frame_undefined, TargetPlaneStatus::invalid_input}) {
    EXPECT_GT(std::string(describe(status)).size(), 1u);
  }
}

}  // namespace
}  // namespace apophis
