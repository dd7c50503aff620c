// The terms of the full force model against computations of their own: the
// Earth's zonal harmonics against a numerical gradient of their potential,
// the point masses against the barycentric form of the same physics, the
// non-gravitational terms against a frame built another way; then the
// switches, the checks of the constants and the body source.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/common.h"
#include "dynamics/force_terms.h"
#include "dynamics/full_force.h"
#include "dynamics/full_force_test_support.h"

namespace apophis {
namespace {

using namespace full_force_test;

using Real = long double;
// Reference values are kept in long double, so that where it is wider than double their own
// rounding stays well below the bounds the tests set.
struct RVec {
  Real x = 0, y = 0, z = 0;
};
RVec widen(const Vec3& a) { return RVec{a.x, a.y, a.z}; }
Real rnorm(const RVec& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The length of the whole difference over the length of the reference, so a component that happens
// to be near zero gets no relative bound of its own. want must not be the zero vector. got's
// components are widened before the subtraction.
double rel_diff(const Vec3& got, const RVec& want) {
  const RVec d{got.x - want.x, got.y - want.y, got.z - want.z};
  return static_cast<double>(rnorm(d) / rnorm(want));
}

// --- The Earth's zonal harmonics ---------------------------------------------

// The potential whose gradient the term is, in long double:
//   U = -(GM/rho) sum_n J_n (R/rho)^n P_n(z/rho).
Real zonal_potential(Real gm, Real radius, Real j2, Real j3, Real j4, const RVec& p) {
  // radius and p must be in one length unit, which is also that of gm. Here u is the sine of the
  // latitude above the xy plane: on the equator u = 0 gives P2 = -1/2, P3 = 0 and P4 = 3/8. The
  // point-mass part GM/rho is left out, because the term under test does not contain it either.
  const Real rho = rnorm(p);
  const Real u = p.z / rho;
  const Real s = radius / rho;
  const Real p2 = (3 * u * u - 1) / 2;
  const Real p3 = (5 * u * u * u - 3 * u) / 2;
  const Real p4 = (35 * u * u * u * u - 30 * u * u + 3) / 8;
  return -(gm / rho) * (j2 * s * s * p2 + j3 * s * s * s * p3 + j4 * s * s * s * s * p4);
}

// Fourth-order central differences of the potential.
RVec zonal_gradient(Real gm, Real radius, Real j2, Real j3, Real j4, const RVec& p) {
  // The step grows with the distance, so one relative size serves points from 1.1 to 56 Earth
  // radii. A smaller step would lower the truncation error but raise the rounding error, which
  // goes as the precision over 2e-4: about 5e-13 in plain double, too near the 1e-12 bound.
  const Real h = rnorm(p) * 2e-4L;
  RVec g;
  Real* out[3] = {&g.x, &g.y, &g.z};
  for (int c = 0; c < 3; ++c) {
    // The potential k steps along axis c, on a fresh copy of p so that the other two coordinates
    // stay put. The weights below cancel the cubic error: for f = x^3 at 0 they give 8 * 2h^3 -
    // 16h^3 = 0, and for f = x they give 16h - 4h = 12h, a slope of 1.
    auto at = [&](Real k) {
      RVec q = p;
      Real* comp[3] = {&q.x, &q.y, &q.z};
      *comp[c] += k * h;
      return zonal_potential(gm, radius, j2, j3, j4, q);
    };
    *out[c] = (8 * (at(1) - at(-1)) - (at(2) - at(-2))) / (12 * h);
  }
  return g;
}

struct ZonalCase {
  const char* name;
  double j2, j3, j4;
  Vec3 p_earth_radii;  // geocentric position in Earth radii
};

class ZonalHarmonics : public ::testing::TestWithParam<ZonalCase> {};

TEST_P(ZonalHarmonics, IsTheGradientOfTheirPotential) {
  const ZonalCase& c = GetParam();
  const EphemerisConstants k = de405_like_constants();
  const double radius = k.earth_radius_km / k.au_km;
  // The table's Earth radii become AU, the unit of the GMs: one Earth radius is 6378.137 /
  // 149597870.691 = 4.2635e-5 AU.
  const Vec3 p{c.p_earth_radii.x * radius, c.p_earth_radii.y * radius, c.p_earth_radii.z * radius};
  const Vec3 got = zonal_harmonics_term(k.gm[EARTH], radius, c.j2, c.j3, c.j4, p);
  const RVec want = zonal_gradient(k.gm[EARTH], radius, c.j2, c.j3, c.j4, widen(p));
  // The differences are good to about (2e-4)^4 of the term.
  EXPECT_LT(rel_diff(got, want), 1e-12) << c.name;
}

// The same values as in de405_like_constants(), named here so that a case can use one harmonic and
// put zero for the others.
constexpr double J2 = 1.08262668355e-3;
constexpr double J3 = -2.53265648533e-6;
constexpr double J4 = -1.61962159137e-6;

// J2 is more than 400 times J3 or J4, so an error in a small harmonic could hide beneath it; hence
// the rows with one harmonic alone. P3 is odd in z, so J3 is tried on both sides of the equator,
// where a wrong sign would show.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZonalHarmonics,
    ::testing::Values(ZonalCase{"j2_equator", J2, 0, 0, {1.1, 0.3, 0.0}},
                      ZonalCase{"j2_mid_latitude", J2, 0, 0, {1.2, -0.7, 0.9}},
                      ZonalCase{"j2_near_pole", J2, 0, 0, {0.01, 0.02, -1.3}},
                      ZonalCase{"j3_north", 0, J3, 0, {1.0, 0.5, 0.8}},
                      ZonalCase{"j3_south", 0, J3, 0, {-0.4, 1.0, -0.9}},
                      ZonalCase{"j4_mid_latitude", 0, 0, J4, {0.9, 0.9, 0.6}},
                      ZonalCase{"j4_equator", 0, 0, J4, {0.0, 1.05, 0.0}},
                      ZonalCase{"all_at_the_2029_pass", J2, J3, J4, {3.1, -4.4, 2.2}},
                      ZonalCase{"all_far", J2, J3, J4, {-40.0, 25.0, -30.0}}),
    CaseName{});

// --- The point masses ----------------------------------------------------------

// The heliocentric acceleration as the difference of two barycentric ones,
// the small body's (every body, the Sun included) and the Sun's (every
// perturber), in long double: the same physics by another route.
RVec barycentric_difference(const EphemerisConstants& k, const BodyStates& s, const Vec3& r) {
  const RVec sun = widen(s.r[SUN]);
  // r is heliocentric, so adding the Sun's barycentric position gives the small body's place in
  // the frame of the table.
  const RVec x{sun.x + r.x, sun.y + r.y, sun.z + r.z};
  RVec a;
  for (int i = 1; i <= BODY_COUNT; ++i) {
    const RVec b = widen(s.r[i]);
    const RVec e{b.x - x.x, b.y - x.y, b.z - x.z};
    const Real q = rnorm(e);
    const Real w = k.gm[i] / (q * q * q);
    a.x += w * e.x;
    a.y += w * e.y;
    a.z += w * e.z;
    // The Sun does not pull itself: d would be zero, and the infinite weight times zero would turn
    // the whole sum into NaN.
    if (i == SUN) continue;
    const RVec d{b.x - sun.x, b.y - sun.y, b.z - sun.z};
    const Real dd = rnorm(d);
    const Real ws = k.gm[i] / (dd * dd * dd);
    // Subtracting the pull of body i on the Sun turns the barycentric acceleration into the
    // heliocentric one, since the origin itself accelerates.
    a.x -= ws * d.x;
    a.y -= ws * d.y;
    a.z -= ws * d.z;
  }
  return a;
}

CircularPlanets solar_system_like(const EphemerisConstants& k) {
  CircularPlanets p;
  // Entry 0 is a filler, so that the index is the body's number; the loop below needs an entry for
  // each body up to PLUTO. The phases, 0.7 rad apart, spread the planets around the Sun.
  const double radius[] = {0, 0.387, 0.723, 1.0, 1.524, 5.2, 9.54, 19.2, 30.1, 39.5};
  for (int i = 1; i <= PLUTO; ++i) {
    p.radius[i] = radius[i];
    p.phase[i] = 0.7 * i;
    p.gm[i] = k.gm[i];
  }
  // The Moon on the Earth's circle, 0.00257 AU ahead of it.
  p.radius[MOON] = 1.0;
  p.phase[MOON] = p.phase[EARTH] + 0.00257;
  // The Moon's smaller GM makes its mean motion slightly slower than the Earth's, so the gap
  // shrinks with time: by about 3e-5 of its 0.00257 rad at t = 1234.5.
  p.gm[MOON] = k.gm[MOON];
  p.gm_sun = k.gm[SUN];
  return p;
}

TEST(PointMasses, AgreeWithTheBarycentricDifference) {
  const EphemerisConstants k = de405_like_constants();
  // source() hands out a pointer to this object, so planets must outlive the force built on it.
  CircularPlanets planets = solar_system_like(k);
  const FullForce force(k, planets.source(), point_mass_terms());
  const double t = 1234.5;
  BodyStates s;
  ASSERT_TRUE(CircularPlanets::fill_states(planets, t, s));
  Vec3 earth;
  Vec3 earth_v;
  planets.state(EARTH, t, earth, earth_v);
  // About 2.7e-4 AU (41,000 km) from the Earth, whose pull there is some 40 times the Sun's. This
  // is where an error in the small difference of two nearly equal positions would show most.
  const Vec3 near_earth{earth.x + 2.5e-4, earth.y - 1.0e-4, earth.z + 0.5e-4};
  for (const Vec3& r : {Vec3{0.62, -0.71, -0.27}, Vec3{-1.1, 0.3, 0.05}, near_earth,
                        Vec3{4.9, 1.2, -0.3}}) {
    Vec3 got;
    ASSERT_TRUE(force(t, r, Vec3{}, got));
    EXPECT_LT(rel_diff(got, barycentric_difference(k, s, r)), 1e-13)
        << r.x << " " << r.y << " " << r.z;
  }
}

// --- Marsden's non-gravitational terms ------------------------------------------

struct NonGravCase {
  const char* name;
  Vec3 r, v;
  double a1, a2, a3;  // AU/day^2
};

class MarsdenTerms : public ::testing::TestWithParam<NonGravCase> {};

// The radial, transverse and normal components, in a frame built from v's
// part across r (not from r x v), are g(r) A1, A2 and A3.
TEST_P(MarsdenTerms, HaveTheirComponentsInTheOrbitFrame) {
  const NonGravCase& c = GetParam();
  const double r0 = 1.0000000000601613;  // 1 au of 149597870.700 km in DE405's AU
  const Vec3 a = marsden_nongrav_term(c.a1, c.a2, c.a3, r0, c.r, c.v);
  const double rr = norm(c.r);
  const Vec3 rhat{c.r.x / rr, c.r.y / rr, c.r.z / rr};
  const double vr = dot3(c.v, rhat);
  // What is left of v after its radial part is removed. It is zero if v lies along r, and the
  // frame is then undefined, so no case may have purely radial motion. The transverse axis follows
  // the motion, so the normal is along r x v and points to -z for the retrograde case.
  Vec3 across{c.v.x - vr * rhat.x, c.v.y - vr * rhat.y, c.v.z - vr * rhat.z};
  const double na = norm(across);
  const Vec3 that{across.x / na, across.y / na, across.z / na};
  const Vec3 nhat = cross(rhat, that);
  const double g = (r0 / rr) * (r0 / rr);
  // The tolerance comes from all three parameters, because a component whose own A is zero would
  // otherwise have to vanish exactly. In radial_only, r^2 = 0.86 gives g = 1.163 and a scale of
  // 5.8e-13, so each component may be off by 5.8e-27.
  const double scale = g * (std::fabs(c.a1) + std::fabs(c.a2) + std::fabs(c.a3));
  EXPECT_NEAR(dot3(a, rhat), g * c.a1, 1e-14 * scale);
  EXPECT_NEAR(dot3(a, that), g * c.a2, 1e-14 * scale);
  EXPECT_NEAR(dot3(a, nhat), g * c.a3, 1e-14 * scale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarsdenTerms,
    ::testing::Values(
        NonGravCase{"radial_only", {0.9, 0.2, 0.1}, {-0.004, 0.017, 0.002}, 5e-13, 0, 0},
        NonGravCase{"transverse_only", {0.9, 0.2, 0.1}, {-0.004, 0.017, 0.002}, 0, -2.9e-14, 0},
        NonGravCase{"normal_only", {0.9, 0.2, 0.1}, {-0.004, 0.017, 0.002}, 0, 0, 1e-14},
        NonGravCase{"apophis_like", {-0.41, 0.907, 0.327}, {-0.0151, -0.0037, -0.0018}, 5e-13,
                    -2.9e-14, 0},
        NonGravCase{"eccentric_outbound", {2.5, -1.0, 0.4}, {0.009, 0.006, -0.001}, 3e-13,
                    1e-13, -4e-14},
        NonGravCase{"retrograde", {-0.3, -0.6, 0.05}, {-0.02, 0.01, 0.004}, -1e-12, 2e-13,
                    5e-14}),
    CaseName{});

// --- The switches ---------------------------------------------------------------

struct TermSwitch {
  const char* name;
  // A plain function pointer: the lambdas in the table convert to it only while they capture
  // nothing.
  void (*on)(ForceTerms&);
};

// With every term on, the force is the sum of the forces with one term on
// each: no term leaks into another's switch, none is left out.
TEST(FullForceSwitches, EachTermAloneAddsUpToAll) {
  const EphemerisConstants k = de405_like_constants();
  CircularPlanets planets = solar_system_like(k);
  const NonGravParams ng{5e-13, -2.9e-14, 1e-14};
  // One row for each switch that all_force_terms() turns on. A new term needs its row here, or the
  // sum falls short of the total.
  const TermSwitch switches[] = {
      {"sun", [](ForceTerms& t) { t.body[SUN] = true; }},
      {"mercury", [](ForceTerms& t) { t.body[MERCURY] = true; }},
      {"venus", [](ForceTerms& t) { t.body[VENUS] = true; }},
      {"earth", [](ForceTerms& t) { t.body[EARTH] = true; }},
      {"mars", [](ForceTerms& t) { t.body[MARS] = true; }},
      {"jupiter", [](ForceTerms& t) { t.body[JUPITER] = true; }},
      {"saturn", [](ForceTerms& t) { t.body[SATURN] = true; }},
      {"uranus", [](ForceTerms& t) { t.body[URANUS] = true; }},
      {"neptune", [](ForceTerms& t) { t.body[NEPTUNE] = true; }},
      {"pluto", [](ForceTerms& t) { t.body[PLUTO] = true; }},
      {"moon", [](ForceTerms& t) { t.body[MOON] = true; }},
      {"relativity", [](ForceTerms& t) { t.relativity = true; }},
      {"j2", [](ForceTerms& t) { t.j2 = true; }},
      {"j3", [](ForceTerms& t) { t.j3 = true; }},
      {"j4", [](ForceTerms& t) { t.j4 = true; }},
      {"nongrav", [](ForceTerms& t) { t.nongrav = true; }},
  };
  const double t = 321.0;
  BodyStates s;
  CircularPlanets::fill_states(planets, t, s);
  // Near the Earth, so that the figure and the Moon count.
  const Vec3 r{s.r[EARTH].x + 3e-4, s.r[EARTH].y + 1e-4, s.r[EARTH].z - 2e-4};
  const Vec3 v{-0.011, 0.013, 0.002};
  // Summed in long double, so that adding eighteen terms of very different sizes brings in no
  // rounding near the 1e-15 bound.
  Real sum[3] = {0, 0, 0};
  for (const TermSwitch& sw : switches) {
    ForceTerms terms;
    sw.on(terms);
    const FullForce force(k, planets.source(), terms, ng);
    Vec3 a;
    ASSERT_TRUE(force(t, r, v, a));
    // A term missing both alone and from the total would leave the sum in agreement, so each
    // switch must also show an effect of its own.
    EXPECT_TRUE(a.x != 0.0 || a.y != 0.0 || a.z != 0.0) << sw.name << " adds nothing";
    sum[0] += a.x;
    sum[1] += a.y;
    sum[2] += a.z;
  }
  const FullForce all(k, planets.source(), all_force_terms(), ng);
  Vec3 a;
  ASSERT_TRUE(all(t, r, v, a));
  // The bound is relative to each component and amounts to a few units in the last place of a
  // double.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], static_cast<double>(sum[c]), 1e-15 * std::fabs(a[c]));
}

TEST(FullForceSwitches, NoTermGivesNoAccelerationAndAsksForNoBodies) {
  const EphemerisConstants k = de405_like_constants();
  FixedBodies bodies;
  const FullForce force(k, bodies.source(), ForceTerms{}, NonGravParams{1e-12, 1e-12, 1e-12});
  // Starting from ones shows that the force writes the zeros itself. The non-zero parameters above
  // likewise show that the switch, not the values, turns the term off.
  Vec3 a{1.0, 1.0, 1.0};
  ASSERT_TRUE(force(0.0, Vec3{1, 0, 0}, Vec3{0, 0.017, 0}, a));
  EXPECT_EQ(a.x, 0.0);
  EXPECT_EQ(a.y, 0.0);
  EXPECT_EQ(a.z, 0.0);
  EXPECT_EQ(bodies.calls, 0);
}

TEST(FullForceSwitches, SunAndRelativityAloneAskForNoBodies) {
  const EphemerisConstants k = de405_like_constants();
  FixedBodies bodies;
  ForceTerms terms;
  terms.body[SUN] = true;
  terms.relativity = true;
  // These three terms need only the heliocentric r and v, so positions from the source would be
  // fetched for nothing.
  terms.nongrav = true;
  const FullForce force(k, bodies.source(), terms, NonGravParams{5e-13, 0, 0});
  Vec3 a;
  EXPECT_TRUE(force(0.0, Vec3{1, 0, 0}, Vec3{0, 0.017, 0}, a));
  EXPECT_EQ(bodies.calls, 0);
}

TEST(FullForceSource, AFailingSourceFailsTheForce) {
  const EphemerisConstants k = de405_like_constants();
  FixedBodies bodies;
  bodies.states.r[EARTH] = Vec3{1, 0, 0};
  // Distinct places away from the Sun at the origin and from the test point, so that no distance
  // is zero and only the time can make the force fail.
  for (int i = 1; i < SUN; ++i) bodies.states.r[i] = Vec3{1.0 + i, 0.5, 0.0};
  bodies.first = 0.0;
  bodies.last = 10.0;
  const FullForce force(k, bodies.source(), all_force_terms());
  Vec3 a;
  EXPECT_TRUE(force(5.0, Vec3{0.5, 0.5, 0}, Vec3{0, 0.017, 0}, a));
  EXPECT_FALSE(force(10.5, Vec3{0.5, 0.5, 0}, Vec3{0, 0.017, 0}, a));
  // NaN compares false with both ends of the coverage, and the source's negated range test
  // therefore refuses it.
  EXPECT_FALSE(force(std::nan(""), Vec3{0.5, 0.5, 0}, Vec3{0, 0.017, 0}, a));
  const FullForce no_source(k, BodySource{}, all_force_terms());
  EXPECT_FALSE(no_source(5.0, Vec3{0.5, 0.5, 0}, Vec3{0, 0.017, 0}, a));
}

// --- Constants and units ----------------------------------------------------------

struct ConstantsCase {
  const char* name;
  // Takes the constants, the switches and the parameters together, so that one case can spoil a
  // constant and also switch off the term that uses it.
  void (*spoil)(EphemerisConstants&, ForceTerms&, NonGravParams&);
  bool usable;
};

class ForceConstants : public ::testing::TestWithParam<ConstantsCase> {};

TEST_P(ForceConstants, AreCheckedForTheTermsThatUseThem) {
  const ConstantsCase& c = GetParam();
  EphemerisConstants k = de405_like_constants();
  ForceTerms terms = all_force_terms();
  NonGravParams ng{5e-13, -2.9e-14, 0.0};
  c.spoil(k, terms, ng);
  const char* why = force_constants_error(k, terms, ng);
  if (c.usable) {
    // The message is streamed only when the check fails, which is when why is not null.
    EXPECT_EQ(why, nullptr) << why;
  } else {
    EXPECT_NE(why, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForceConstants,
    ::testing::Values(
        ConstantsCase{"all_there", [](EphemerisConstants&, ForceTerms&, NonGravParams&) {}, true},
        ConstantsCase{"no_au", [](EphemerisConstants& k, ForceTerms&, NonGravParams&) { k.au_km = 0; },
                      false},
        ConstantsCase{"nan_au",
                      [](EphemerisConstants& k, ForceTerms&, NonGravParams&) { k.au_km = std::nan(""); },
                      false},
        ConstantsCase{"no_pluto_gm",
                      [](EphemerisConstants& k, ForceTerms&, NonGravParams&) { k.gm[PLUTO] = 0; }, false},
        ConstantsCase{"no_pluto_gm_pluto_off",
                      [](EphemerisConstants& k, ForceTerms& on, NonGravParams&) {
                        // The same bad value as in the case before, but nothing uses it now, so
                        // the constants must pass. The other pairs with a term off work the same
                        // way.
                        k.gm[PLUTO] = 0;
                        on.body[PLUTO] = false;
                      },
                      true},
        ConstantsCase{"no_c",
                      [](EphemerisConstants& k, ForceTerms&, NonGravParams&) { k.c_km_s = 0; }, false},
        ConstantsCase{"no_c_relativity_off",
                      [](EphemerisConstants& k, ForceTerms& on, NonGravParams&) {
                        k.c_km_s = 0;
                        on.relativity = false;
                      },
                      true},
        ConstantsCase{"no_sun_gm_relativity_on",
                      [](EphemerisConstants& k, ForceTerms& on, NonGravParams&) {
                        // Switching off the Sun's attraction is not enough to excuse its GM,
                        // because the relativistic term still uses it.
                        k.gm[SUN] = 0;
                        on.body[SUN] = false;
                      },
                      false},
        ConstantsCase{"no_earth_radius",
                      [](EphemerisConstants& k, ForceTerms&, NonGravParams&) { k.earth_radius_km = -1; },
                      false},
        ConstantsCase{"no_earth_radius_figure_off",
                      [](EphemerisConstants& k, ForceTerms& on, NonGravParams&) {
                        k.earth_radius_km = 0;
                        on.j2 = on.j3 = on.j4 = false;
                      },
                      true},
        ConstantsCase{"infinite_j3",
                      [](EphemerisConstants& k, ForceTerms&, NonGravParams&) { k.j3 = INFINITY; }, false},
        ConstantsCase{"nan_a2",
                      [](EphemerisConstants&, ForceTerms&, NonGravParams& n) { n.a2 = std::nan(""); },
                      false},
        ConstantsCase{"nan_a2_nongrav_off",
                      [](EphemerisConstants&, ForceTerms& on, NonGravParams& n) {
                        n.a2 = std::nan("");
                        on.nongrav = false;
                      },
                      true}),
    CaseName{});

// JPL's au (149,597,870.700 km) in DE405's AU (149,597,870.691 km), and
// back, through the kilometre.
TEST(AuConversion, GoesThroughTheKilometre) {
  const Vec3 x{1.0, -0.5, 0.25};
  const Vec3 e = au_to_ephemeris(x, DE405_AU_KM);
  EXPECT_DOUBLE_EQ(e.x, 149597870.700 / 149597870.691);
  // e.x - 1 is about 6.0e-11, with only some five digits left after the subtraction; times the AU
  // in km, that leaves an error near 3e-8 km, well inside 1e-6.
  EXPECT_NEAR((e.x - x.x) * DE405_AU_KM, 0.009, 1e-6);  // 9 m per au
  const Vec3 back = ephemeris_to_au(e, DE405_AU_KM);
  // Two units in the last place at 1.0, room for the roundings of the way there and back.
  EXPECT_NEAR(back.x, x.x, 4.5e-16);
  EXPECT_NEAR(back.y, x.y, 4.5e-16);
  EXPECT_NEAR(back.z, x.z, 4.5e-16);

  const EphemerisConstants k = de405_like_constants();
  const FullForce force(k, BodySource{}, ForceTerms{});
  // x.x is 1, so e.x is the length of one au in the ephemeris's AU, the factor the force keeps. An
  // empty source will do, as no term is on.
  EXPECT_DOUBLE_EQ(force.au(), e.x);
  // c = 173.14 AU/day.
  EXPECT_NEAR(std::sqrt(force.c2()), 173.1446, 1e-4);
}

}  // namespace
}  // namespace apophis
