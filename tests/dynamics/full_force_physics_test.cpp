// The full force model integrated by RadauIntegrator against the physics
// its terms stand for: the relativistic advance of the perihelion, the
// nodal regression of a low orbit about an oblate Earth, the drift of the
// semi-major axis under a transverse push; and the order of the integrator
// for a force that depends on the velocity.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "common/common.h"
#include "dynamics/full_force.h"
#include "dynamics/full_force_test_support.h"
#include "dynamics/integrator.h"

namespace apophis {
namespace {

using namespace full_force_test;
constexpr double PI = std::numbers::pi;

// Integrates from (t0, r0, v0) with adaptive steps (the first one fixed)
// until t_end, calling sample(t, r, v) at every requested time t0 + k dt by
// dense output.  Returns false when a step fails.
template <typename Force, typename Sample>
bool integrate(Force& force, double tolerance, double first_step, double t0, const Vec3& r0,
               const Vec3& v0, double t_end, double dt, Sample&& sample) {
  RadauIntegrator integ({.tolerance = tolerance});
  double t = t0, t_new = t0;
  Vec3 r = r0, r_new = r0, v = v0, v_new = v0;
  double h = first_step;
  if (!integ.step_fixed(force, h, t, r, v, t_new, r_new, v_new)) return false;
  long k = 0;
  for (;;) {
    for (double ts = t0 + static_cast<double>(k) * dt; ts <= t_new && ts <= t_end;
         ts = t0 + static_cast<double>(++k) * dt) {
      Vec3 rs, vs;
      if (!integ.state_at(ts, rs, vs)) return false;
      sample(ts, rs, vs);
    }
    if (t_new >= t_end) return true;
    if (!integ.step_adaptive(force, h, t, r, v, t_new, r_new, v_new)) return false;
  }
}

// The Laplace-Runge-Lenz (eccentricity) vector of the osculating orbit.
Vec3 eccentricity_vector(double mu, const Vec3& r, const Vec3& v) {
  const double rr = norm(r);
  const double vv = dot3(v, v);
  const double rv = dot3(r, v);
  return Vec3{(vv / mu - 1.0 / rr) * r.x - rv / mu * v.x, (vv / mu - 1.0 / rr) * r.y - rv / mu * v.y,
              (vv / mu - 1.0 / rr) * r.z - rv / mu * v.z};
}

// Constants with the AU of JPL's small-body states, so that 1 au of A1..A3
// is the model's length unit.
EphemerisConstants sun_only_constants() {
  EphemerisConstants k = de405_like_constants();
  k.au_km = IAU_AU_KM;
  return k;
}

// --- Relativity: the perihelion advance --------------------------------------------

struct PerihelionCase {
  const char* name;
  double a, e;  // AU
  int revolutions;
  double tolerance;  // of the step-size rule
};

class SolarRelativity : public ::testing::TestWithParam<PerihelionCase> {};

// The Sun alone with the PPN term: the eccentricity vector turns in the
// orbit plane by 6 pi GM / (c^2 a (1 - e^2)) per revolution.  The vector is
// averaged over the first and over the last revolution, so that its
// periodic relativistic terms drop out (taken at one instant they would
// not: after many revolutions the body is no longer at the same anomaly).
TEST_P(SolarRelativity, AdvancesThePerihelionAsEinsteinSays) {
  const PerihelionCase& c = GetParam();
  const EphemerisConstants k = sun_only_constants();
  ForceTerms terms;
  terms.body[SUN] = true;
  terms.relativity = true;
  const FullForce force(k, BodySource{}, terms);
  const double mu = k.gm[SUN];
  const double rp = c.a * (1.0 - c.e);
  const double vp = std::sqrt(mu * (1.0 + c.e) / rp);
  // Inclined, so that all three components move.
  const double inc = 0.3;
  const Vec3 r0{rp, 0.0, 0.0};
  const Vec3 v0{0.0, vp * std::cos(inc), vp * std::sin(inc)};
  const double period = 2.0 * PI * std::sqrt(c.a * c.a * c.a / mu);
  constexpr long PER_REVOLUTION = 400;
  const long last_window = PER_REVOLUTION * (c.revolutions - 1);
  Vec3 first{}, last{};
  long k_sample = 0;
  ASSERT_TRUE(integrate(force, c.tolerance, period / 200.0, 0.0, r0, v0, period * c.revolutions,
                        period / PER_REVOLUTION, [&](double, const Vec3& r, const Vec3& v) {
                          const Vec3 e = eccentricity_vector(mu, r, v);
                          Vec3* sum = k_sample < PER_REVOLUTION ? &first
                                      : (k_sample >= last_window &&
                                         k_sample < last_window + PER_REVOLUTION)
                                          ? &last
                                          : nullptr;
                          if (sum != nullptr) {
                            sum->x += e.x;
                            sum->y += e.y;
                            sum->z += e.z;
                          }
                          ++k_sample;
                        }));
  const Vec3 h = cross(r0, v0);
  const double turned = std::atan2(dot3(cross(first, last), h) / norm(h), dot3(first, last));
  const double expected =
      6.0 * PI * mu / (force.c2() * c.a * (1.0 - c.e * c.e)) * (c.revolutions - 1);
  // First order in GM/(c^2 p): the next order is ~1e-6 of it (measured:
  // 5e-7 at Mercury, 8e-6 for the orbit that grazes the Sun).
  EXPECT_NEAR(turned / expected, 1.0, 2e-5) << turned << " rad, expected " << expected;
}

INSTANTIATE_TEST_SUITE_P(Cases, SolarRelativity,
                         ::testing::Values(PerihelionCase{"mercury_like", 0.387, 0.2056, 40, 1e-12},
                                           PerihelionCase{"apophis_like", 0.9225, 0.1915, 12, 1e-12},
                                           PerihelionCase{"sun_grazing", 0.1, 0.6, 100, 1e-12}),
                         CaseName{});

// --- The Earth's J2: nodal regression --------------------------------------------

struct NodalCase {
  const char* name;
  double altitude_km;
  double inclination_deg;
};

class EarthOblateness : public ::testing::TestWithParam<NodalCase> {};

// A near-circular low Earth orbit under the Earth's monopole and J2 (the
// Earth at the origin: the "Sun" of this test carries the Earth's GM): the
// node regresses at -(3/2) n J2 (R/p)^2 cos i.  The rate is the slope of a
// straight line fitted to the node over many revolutions, so that the
// short-period terms average out.
TEST_P(EarthOblateness, RegressesTheNodeAtTheFirstOrderRate) {
  const NodalCase& c = GetParam();
  EphemerisConstants k = de405_like_constants();
  k.gm[SUN] = k.gm[EARTH];
  ForceTerms terms;
  terms.body[SUN] = true;
  terms.j2 = true;
  FixedBodies bodies;  // Sun and Earth both at the barycentre
  const FullForce force(k, bodies.source(), terms);
  const double mu = k.gm[EARTH];
  const double radius = k.earth_radius_km / k.au_km;
  const double a = (k.earth_radius_km + c.altitude_km) / k.au_km;
  const double inc = c.inclination_deg * DEG_TO_RAD;
  const double vc = std::sqrt(mu / a);
  const Vec3 r0{a, 0.0, 0.0};
  const Vec3 v0{0.0, vc * std::cos(inc), vc * std::sin(inc)};
  const double n = std::sqrt(mu / (a * a * a));
  const double period = 2.0 * PI / n;
  const double t_end = 60.0 * period;
  // Least squares of the unwrapped node against time.
  double s1 = 0, st = 0, sy = 0, stt = 0, sty = 0, last = 0, turns = 0, sr = 0;
  bool first = true;
  ASSERT_TRUE(integrate(force, 1e-12, period / 100.0, 0.0, r0, v0, t_end, period / 50.0,
                        [&](double t, const Vec3& r, const Vec3& v) {
                          const Vec3 h = cross(r, v);
                          double node = std::atan2(h.x, -h.y);
                          if (!first && node - last > PI) turns -= 2.0 * PI;
                          if (!first && node - last < -PI) turns += 2.0 * PI;
                          last = node;
                          first = false;
                          node += turns;
                          s1 += 1;
                          st += t;
                          sy += node;
                          stt += t * t;
                          sty += t * node;
                          sr += norm(r);
                        }));
  const double rate = (s1 * sty - st * sy) / (s1 * stt - st * st);
  // The orbit's mean radius stands for p (the osculating a at the start is
  // off by O(J2 (R/a)^2), and the rate goes as a^-3.5).
  const double p = sr / s1;
  const double np = std::sqrt(mu / (p * p * p));
  const double expected = -1.5 * np * k.j2 * (radius / p) * (radius / p) * std::cos(inc);
  // First order in J2: the terms of order J2 (R/p)^2 ~ 1e-3 of the rate
  // are left out (measured: 0.9e-3 to 2.1e-3).
  EXPECT_NEAR(rate / expected, 1.0, 3e-3) << rate << " rad/day, expected " << expected;
}

INSTANTIATE_TEST_SUITE_P(Cases, EarthOblateness,
                         ::testing::Values(NodalCase{"iss_like", 420.0, 51.6},
                                           NodalCase{"low_inclination", 800.0, 20.0},
                                           NodalCase{"retrograde", 700.0, 98.0}),
                         CaseName{});

// --- Marsden's A2: the drift of the semi-major axis --------------------------------------

struct DriftCase {
  const char* name;
  double a;   // au
  double a2;  // au/day^2
};

class TransverseDrift : public ::testing::TestWithParam<DriftCase> {};

// A circular orbit about the Sun pushed along the motion by A2 g(r): the
// semi-major axis drifts at da/dt = 2 A2 g(a) / n (Gauss's equation for a
// circular orbit), measured from the osculating energy over ten years.
TEST_P(TransverseDrift, DriftsTheSemiMajorAxisAsGaussSays) {
  const DriftCase& c = GetParam();
  const EphemerisConstants k = sun_only_constants();
  ForceTerms terms;
  terms.body[SUN] = true;
  terms.nongrav = true;
  const FullForce force(k, BodySource{}, terms, NonGravParams{0.0, c.a2, 0.0});
  const double mu = k.gm[SUN];
  const double vc = std::sqrt(mu / c.a);
  const Vec3 r0{c.a, 0.0, 0.0};
  const Vec3 v0{0.0, vc * std::cos(0.1), vc * std::sin(0.1)};
  const double n = std::sqrt(mu / (c.a * c.a * c.a));
  const double t_end = 3652.5;
  double a_end = 0.0;
  ASSERT_TRUE(integrate(force, 1e-12, 1.0, 0.0, r0, v0, t_end, t_end,
                        [&](double, const Vec3& r, const Vec3& v) {
                          a_end = 1.0 / (2.0 / norm(r) - dot3(v, v) / mu);
                        }));
  const double a0 = 1.0 / (2.0 / norm(r0) - dot3(v0, v0) / mu);
  const double g = 1.0 / (c.a * c.a);
  const double expected = 2.0 * c.a2 * g / n * t_end;
  // The drift changes a by ~1e-6 of itself over the span, and n and g with
  // it; the orbit stays circular to that order (measured: 4e-7).
  EXPECT_NEAR((a_end - a0) / expected, 1.0, 1e-5) << (a_end - a0) << " au, expected " << expected;
}

INSTANTIATE_TEST_SUITE_P(Cases, TransverseDrift,
                         ::testing::Values(DriftCase{"earth_orbit_outward", 1.0, 1e-12},
                                           DriftCase{"apophis_like_inward", 0.9225, -2.9e-12},
                                           DriftCase{"mars_orbit", 1.52, 5e-12}),
                         CaseName{});

// --- Node velocities: the order for a force of the velocity ------------------------------

// A damped oscillator, a = -w^2 r - 2 z w v (w = 1 below): the acceleration
// depends on the velocity as much as on the position.
struct DampedOscillator {
  double w = 1.0;
  double zeta = 0.2;
  void operator()(double, const Vec3& r, const Vec3& v, Vec3& acc) const {
    for (int c = 0; c < 3; ++c) acc[c] = -w * w * r[c] - 2.0 * zeta * w * v[c];
  }
};

// A harmonic oscillator, a = -w^2 r: the same problem without the
// velocity, for the order of the steps on a force of position alone.
struct Oscillator {
  void operator()(double, const Vec3& r, Vec3& acc) const {
    for (int c = 0; c < 3; ++c) acc[c] = -r[c];
  }
};

// Error of the position at t = 12 after steps of size h from x = 1, v = 0:
// one fixed step, then adaptive steps held at h (two passes each, from the
// predictor).
template <typename Force>
double error_after_steps(const Force& force, double zeta, double h) {
  RadauIntegrator integ;
  double t = 0.0, t_new = 0.0;
  Vec3 r{1.0, 0.0, 0.0}, r_new = r, v{}, v_new{};
  integ.step_fixed(force, h, t, r, v, t_new, r_new, v_new);
  while (t_new < 12.0 - 1e-9) {
    double step = h;
    integ.step_adaptive(force, step, t, r, v, t_new, r_new, v_new);
  }
  const double wd = std::sqrt(1.0 - zeta * zeta);
  const double exact =
      std::exp(-zeta * t_new) * (std::cos(wd * t_new) + zeta / wd * std::sin(wd * t_new));
  return std::fabs(r_new.x - exact);
}

// The mean order over h = 1 .. 1/8: log2 of the error ratio per halving.
template <typename Force>
double mean_order(const Force& force, double zeta) {
  return std::log2(error_after_steps(force, zeta, 1.0) / error_after_steps(force, zeta, 0.125)) /
         3.0;
}

// The steps take a fixed number of passes, which bounds their order (about
// 7 here, for a force of position alone).  A force of the velocity must
// converge at that order too: with the velocity at the nodes left at the
// step's start value, the error falls as h only.
TEST(NodeVelocities, KeepTheIntegratorsOrderForAVelocityDependentForce) {
  const double damped = mean_order(DampedOscillator{}, 0.2);
  const double plain = mean_order(Oscillator{}, 0.0);
  EXPECT_GT(plain, 6.0);
  EXPECT_GT(damped, plain - 1.0) << "orders " << damped << " and " << plain;
  EXPECT_GT(error_after_steps(DampedOscillator{}, 0.2, 0.125), 1e-13)
      << "the finest error sits at rounding: the order cannot be read";
}

}  // namespace
}  // namespace apophis
