// The force model's Jacobian against central differences of the
// acceleration: each term alone at states where it matters, then the whole
// force object with every term on, near the Earth and far from it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "common/common.h"
#include "dynamics/force_partials.h"
#include "dynamics/force_terms.h"
#include "dynamics/full_force.h"
#include "dynamics/full_force_test_support.h"

namespace apophis {
namespace {

using namespace full_force_test;

using Accel = std::function<Vec3(const Vec3& r, const Vec3& v)>;

// Central differences of a(r, v) along each component of r (wrt_v false)
// or v, with steps relative to the vector's size.
Mat3 numeric_jacobian(const Accel& a, const Vec3& r, const Vec3& v, bool wrt_v,
                      double relative_step = 1e-5) {
  const Vec3& x = wrt_v ? v : r;
  const double h = relative_step * norm(x);
  Mat3 m;
  for (int j = 0; j < 3; ++j) {
    Vec3 plus = x;
    Vec3 minus = x;
    plus[j] += h;
    minus[j] -= h;
    const Vec3 ap = wrt_v ? a(r, plus) : a(plus, v);
    const Vec3 am = wrt_v ? a(r, minus) : a(minus, v);
    // The step as represented: x +- h rounds h to the ulp of x.
    const double step = plus[j] - minus[j];
    for (int i = 0; i < 3; ++i) m.a[i][j] = (ap[i] - am[i]) / step;
  }
  return m;
}

double max_abs(const Mat3& m) {
  double x = 0.0;
  for (const auto& row : m.a)
    for (double e : row) x = std::fmax(x, std::fabs(e));
  return x;
}

// The largest difference relative to the largest entry of the numeric matrix.
double rel_diff(const Mat3& got, const Mat3& want) {
  Mat3 d;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d.a[i][j] = got.a[i][j] - want.a[i][j];
  return max_abs(d) / max_abs(want);
}

// An Apophis-like state near 1 au, and one near the Earth (a few Earth
// radii, the regime of the 2029 pass), in AU and AU/day.
constexpr Vec3 R_FAR{-0.41, 0.907, 0.327};
constexpr Vec3 V_FAR{-0.0151, -0.0037, -0.0018};
constexpr Vec3 EARTH_AT{-0.18, 0.97, 0.39};
constexpr Vec3 NEAR_OFFSET{1.2e-4, -1.5e-4, 0.9e-4};  // about 5 Earth radii, 38 deg latitude

// Central differences with h ~ 1e-5 of the size are good to about
// h^2 ~ 1e-10 of the matrix plus rounding of 1e-16 / 1e-5: 1e-9 is
// reached by a correct Jacobian, and a wrong sign or factor in any entry
// of a term that contributes is far above it.
constexpr double AGREEMENT = 1e-8;

TEST(ForcePartials, EachTermMatchesCentralDifferences) {
  const EphemerisConstants k = de405_like_constants();
  const double gm = k.gm[SUN];
  const double c2 = square(k.c_km_s * SECONDS_PER_DAY / k.au_km);
  const double re = k.earth_radius_km / k.au_km;
  const double ge = k.gm[EARTH];
  const Vec3 p = NEAR_OFFSET;

  EXPECT_LT(rel_diff(point_mass_gradient(gm, R_FAR),
                     numeric_jacobian([&](const Vec3& r, const Vec3&) { return central_term(gm, r); },
                                      R_FAR, V_FAR, false)),
            AGREEMENT);

  Mat3 dr;
  Mat3 dv;
  solar_relativity_partials(gm, c2, R_FAR, V_FAR, dr, dv);
  const Accel rel = [&](const Vec3& r, const Vec3& v) { return solar_relativity_term(gm, c2, r, v); };
  EXPECT_LT(rel_diff(dr, numeric_jacobian(rel, R_FAR, V_FAR, false)), AGREEMENT);
  EXPECT_LT(rel_diff(dv, numeric_jacobian(rel, R_FAR, V_FAR, true)), AGREEMENT);

  // Each harmonic alone, then together, at a latitude where every one acts.
  const double j[3][3] = {{k.j2, 0, 0}, {0, k.j3, 0}, {0, 0, k.j4}};
  for (const auto& js : j) {
    const Mat3 got = zonal_harmonics_gradient(ge, re, js[0], js[1], js[2], p);
    const Mat3 want = numeric_jacobian(
        [&](const Vec3& q, const Vec3&) { return zonal_harmonics_term(ge, re, js[0], js[1], js[2], q); },
        p, V_FAR, false);
    EXPECT_LT(rel_diff(got, want), AGREEMENT) << js[0] << " " << js[1] << " " << js[2];
    // The Hessian of a potential.
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) EXPECT_NEAR(got.a[a][b], got.a[b][a], 1e-12 * max_abs(got));
  }

  const double a1 = 5e-13, a2 = -2.9e-14, a3 = 1e-14;
  Vec3 da[3];
  marsden_nongrav_partials(a1, a2, a3, 1.0, R_FAR, V_FAR, dr, dv, da);
  const Accel ng = [&](const Vec3& r, const Vec3& v) {
    return marsden_nongrav_term(a1, a2, a3, 1.0, r, v);
  };
  EXPECT_LT(rel_diff(dr, numeric_jacobian(ng, R_FAR, V_FAR, false)), AGREEMENT);
  EXPECT_LT(rel_diff(dv, numeric_jacobian(ng, R_FAR, V_FAR, true)), AGREEMENT);
  // The parameters enter linearly: d a/d A_k is the term with A_k = 1.
  const Vec3 unit[3] = {marsden_nongrav_term(1, 0, 0, 1.0, R_FAR, V_FAR),
                        marsden_nongrav_term(0, 1, 0, 1.0, R_FAR, V_FAR),
                        marsden_nongrav_term(0, 0, 1, 1.0, R_FAR, V_FAR)};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(da[c][i], unit[c][i], 1e-15 * norm(unit[c]));
}

struct StateCase {
  const char* name;
  Vec3 r;
  Vec3 v;
  double step;  // relative to |r|: 1e-5 of the scale on which the force varies
  double dv_agreement;
};

class FullForceJacobian : public ::testing::TestWithParam<StateCase> {};

// The whole model with every term on; near the Earth its J2..J4 and the
// Earth's pull dominate the matrix, far from it the Sun's.
TEST_P(FullForceJacobian, MatchesCentralDifferencesOfTheAcceleration) {
  const StateCase& c = GetParam();
  FixedBodies bodies;
  bodies.states.r[SUN] = Vec3{0.002, -0.001, 0.0004};
  const Vec3 at[] = {{}, {0.3, 0.1, 0.02}, {-0.6, 0.4, 0.1}, EARTH_AT, {1.2, -0.9, -0.4},
                     {4.1, 2.6, 1.0}, {6.5, -6.8, -3.1}, {13.0, 13.5, 5.7}, {27.0, -12.0, -5.5},
                     {-10.0, -26.0, -5.0}, {EARTH_AT.x + 0.0018, EARTH_AT.y + 0.0017, EARTH_AT.z + 0.0006}};
  for (int i = 1; i <= MOON; ++i) {
    bodies.states.r[i] = Vec3{at[i].x + bodies.states.r[SUN].x, at[i].y + bodies.states.r[SUN].y,
                              at[i].z + bodies.states.r[SUN].z};
  }
  const NonGravParams ng{5e-13, -2.9e-14, 1e-14};
  const FullForce force(de405_like_constants(), bodies.source(), all_force_terms(), ng);
  FullForceField f;
  ASSERT_TRUE(force.field(59215.0, f));
  ForceJacobian jac;
  force.jacobian(f, c.r, c.v, jac);
  const Accel a = [&](const Vec3& r, const Vec3& v) {
    Vec3 acc;
    force.sum(f, r, v, acc);
    return acc;
  };
  EXPECT_LT(rel_diff(jac.dr, numeric_jacobian(a, c.r, c.v, false, c.step)), AGREEMENT);
  // d a/d v holds only relativity and the non-gravitational terms, some
  // 1e-8 of the Sun's pull: differences of the whole acceleration need a
  // long step (1e-3 |v|, where the terms' curvature in v leaves 1e-6) to
  // rise above its rounding, and near the Earth, whose pull is 70 times the
  // Sun's there, resolve it to 1e-4 only.
  EXPECT_LT(rel_diff(jac.dv, numeric_jacobian(a, c.r, c.v, true, 1e-3)), c.dv_agreement);

  // A change of A2 moves the acceleration by d a/d A2.
  const FullForce more(de405_like_constants(), bodies.source(), all_force_terms(),
                       NonGravParams{ng.a1, ng.a2 + 1e-14 * DE405_AU_KM / IAU_AU_KM, ng.a3});
  Vec3 a0;
  Vec3 a1;
  force.sum(f, c.r, c.v, a0);
  more.sum(f, c.r, c.v, a1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR((a1[i] - a0[i]) / 1e-14, jac.da[1][i], 1e-3 * norm(jac.da[1]));
}

INSTANTIATE_TEST_SUITE_P(
    States, FullForceJacobian,
    ::testing::Values(StateCase{"Apophis2021", R_FAR, V_FAR, 1e-5, 1e-5},
                      StateCase{"FiveEarthRadii",
                                Vec3{EARTH_AT.x + NEAR_OFFSET.x, EARTH_AT.y + NEAR_OFFSET.y, EARTH_AT.z + NEAR_OFFSET.z},
                                Vec3{-0.0151, -0.0037 + 0.004, -0.0018}, 2e-9, 1e-3},
                      StateCase{"Perihelion", Vec3{0.55, -0.58, -0.2}, Vec3{0.019, 0.013, 0.006}, 1e-5, 1e-5}),
    CaseName{});

}  // namespace
}  // namespace apophis
