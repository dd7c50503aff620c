// H-G magnitudes.  Reference values were evaluated at 40 significant digits
// from the IAU (1985) definition
//   V = H + 5 log10(r Delta) - 2.5 log10((1 - G) Phi1 + G Phi2),
//   Phi_k = exp(-A_k tan(alpha/2)^B_k), A = (3.33, 1.87), B = (0.63, 1.22),
// with the phase angle taken from the exact double inputs.
#include "orbit/magnitude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace apophis {
namespace {

constexpr double H = 19.7;
constexpr double G = 0.25;

TEST(ApparentMagnitude, AgreesWithTheIauDefinition) {
  struct Case {
    const char* what;
    double h, g;
    Vec3 r, d;
    double expected;
  };
  // Body at (0.9, 0.4, 0.1), Earth at (-0.2, 0.97, 0): phase 51.14 degrees.
  const Vec3 r{0.9, 0.4, 0.1};
  const Vec3 d{1.1, -0.57, 0.1};
  const Case cases[] = {
      {"general", H, G, r, d, 21.848320005449704912},
      {"G=0 uses Phi1 alone", H, 0.0, r, d, 22.422707382920469535},
      {"G=1 uses Phi2 alone", H, 1.0, r, d, 20.976354956709468017},
      {"90 degrees", H, G, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 22.661458384937172429},
      // tan(alpha/2)^1.22 = 30 (1 - 1.2e-9): still on the formula side.
      {"just inside the cut-off", H, G, {0.5, 0.0, 0.0}, {-0.48630109206181626, 0.06009365906220799, 0.0},
       37.896615396583955953},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(apparent_magnitude(c.h, c.g, c.r, c.d), c.expected, 2e-13);
  }
}

TEST(ApparentMagnitude, ZeroPhaseHasOnlyTheDistanceTerm) {
  // Earth at the Sun, body at 1 AU: no distance term and no phase term.
  EXPECT_EQ(apparent_magnitude(H, G, {1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}), H);
  EXPECT_EQ(apparent_magnitude(H, G, {0.0, 0.0, -1.0}, {0.0, 0.0, -1.0}), H);
  // Opposition: body at 2 AU, Earth at 1 AU on the same line.
  EXPECT_NEAR(apparent_magnitude(H, G, {2.0, 0.0, 0.0}, {1.0, 0.0, 0.0}), H + 5.0 * std::log10(2.0), 1e-14);
  // At zero phase G does not matter.
  EXPECT_NEAR(apparent_magnitude(H, 0.9, {0.0, 0.0, 2.0}, {0.0, 0.0, 0.6}), H + 5.0 * std::log10(2.0 * 0.6),
              1e-14);
}

TEST(ApparentMagnitude, NinetyDegreePhaseUsesTheBareExponentials) {
  // tan 45 = 1, so Phi1 = exp(-3.33) and Phi2 = exp(-1.87).
  const Vec3 r{0.0, 1.2, 0.0};
  const Vec3 d{0.0, 0.0, 0.5};
  for (double g : {0.0, 0.15, 0.25, 1.0}) {
    const double blend = (1.0 - g) * std::exp(-3.33) + g * std::exp(-1.87);
    EXPECT_NEAR(apparent_magnitude(H, g, r, d), H + 5.0 * std::log10(0.6) - 2.5 * std::log10(blend), 1e-13);
  }
}

TEST(ApparentMagnitude, BeyondTheCutOffReturnsHWithoutDistanceTerm) {
  // tan(alpha/2)^1.22 = 30 (1 + 1.2e-9), and phases closer still to 180.
  const Vec3 r{0.5, 0.0, 0.0};
  EXPECT_EQ(apparent_magnitude(H, G, r, {-0.4863010920765561, 0.06009365894292794, 0.0}), H);
  EXPECT_EQ(apparent_magnitude(H, G, r, {-0.49, 0.01, 0.0}), H);
  EXPECT_EQ(apparent_magnitude(3.5, 0.1, r, {-0.3, 0.0, 0.0}), 3.5);
  // The formula side a little further from the cut has a large but finite
  // phase term (about 18 mag at 172 degrees).
  const double alpha = 172.0 * DEG_TO_RAD;
  const double v = apparent_magnitude(H, G, r, {0.49 * std::cos(alpha), 0.49 * std::sin(alpha), 0.0});
  EXPECT_GT(v - (H + 5.0 * std::log10(0.5 * 0.49)), 15.0);
  EXPECT_TRUE(std::isfinite(v));
}

TEST(ApparentMagnitude, CosineRoundedPastOneStillGivesARealPhase) {
  // These parallel and antiparallel pairs make dot/(|r||d|) round to
  // 1 + 2^-52 and -1 - 2^-52.
  const Vec3 r{0x1.c130164840e18p-3, 0x1.5b22d0e560418p-2, 0x1.a1cac083126ebp-6};
  const Vec3 same{0x1.4f1818d0866acp-4, 0x1.02f6a50d6b228p-3, 0x1.37ac3eb7cbb3ep-7};
  const Vec3 opposite{-same.x, -same.y, -same.z};
  const double rh = std::sqrt(dot3(r, r));
  const double delta = std::sqrt(dot3(same, same));

  const double v0 = apparent_magnitude(H, G, r, same);
  ASSERT_TRUE(std::isfinite(v0));
  // A phase of ~2e-8 rad leaves a phase term of a few 1e-5 mag.
  EXPECT_NEAR(v0, H + 5.0 * std::log10(rh * delta), 1e-4);
  EXPECT_GE(v0, H + 5.0 * std::log10(rh * delta) - 1e-12);

  // Phase ~180 degrees: past the cut-off.
  EXPECT_EQ(apparent_magnitude(H, G, r, opposite), H);
}

TEST(ApparentMagnitude, BrighterWhenCloserAndFainterWithPhase) {
  // Monotonic in both distances and in the phase angle, for any 0 <= G <= 1.
  const Vec3 r{1.0, 0.0, 0.0};
  for (double g : {0.0, 0.25, 1.0}) {
    double previous = -1e9;
    for (double deg = 0.0; deg <= 170.0; deg += 10.0) {
      const double a = deg * DEG_TO_RAD;
      const double v = apparent_magnitude(H, g, r, {0.3 * std::cos(a), 0.3 * std::sin(a), 0.0});
      EXPECT_GT(v, previous) << "g=" << g << " phase=" << deg;
      previous = v;
    }
  }
}

// The report's tenths: the rough evaluation prints what the correctly
// rounded one prints, over random geometries (distances from 1e-5 to 10 AU,
// every phase, G from 0 to 1), on both sides of the phase law's cut-off, at
// zero phase, and with H chosen to put the value within 1e-13 of a tenth's
// turning point, where the rough value alone could round either way.
TEST(ApparentMagnitudeToTenths, PrintsTheCorrectlyRoundedTenth) {
  const auto tenths = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%5.1f", v);
    return std::string(text);
  };
  const auto expect_same = [&](double h, double g, const Vec3& r, const Vec3& d) {
    ASSERT_EQ(tenths(apparent_magnitude_to_tenths(h, g, r, d)), tenths(apparent_magnitude(h, g, r, d)))
        << std::hexfloat << "H " << h << " G " << g << " r (" << r.x << ", " << r.y << ", " << r.z
        << ") d (" << d.x << ", " << d.y << ", " << d.z << ")";
  };
  std::mt19937_64 rng(99942);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> log_distance(-5.0, 1.0);
  std::uniform_real_distribution<double> slope(0.0, 1.0);
  const auto random_vector = [&](double length) {
    Vec3 v{unit(rng), unit(rng), unit(rng)};
    const double n = std::sqrt(dot3(v, v));
    return Vec3{v.x * length / n, v.y * length / n, v.z * length / n};
  };
  for (int i = 0; i < 100000; ++i) {
    const Vec3 r = random_vector(std::pow(10.0, log_distance(rng)) + 0.5);
    const Vec3 d = random_vector(std::pow(10.0, log_distance(rng)));
    const double g = slope(rng);
    expect_same(H, g, r, d);
    if (HasFatalFailure()) return;
    // The same geometry with H moved so that the value falls on a turning
    // point of the tenths (k + 1/2) / 10, within rounding.
    const double v = apparent_magnitude(0.0, g, r, d);
    const double target = std::floor(v * 10.0) / 10.0 + 0.05 + 20.0;
    expect_same(target - v, g, r, d);
    if (HasFatalFailure()) return;
  }
  // Phases up to and past the cut-off (about 175.3 degrees), and zero.
  const Vec3 r{0.5, 0.0, 0.0};
  for (double deg = 160.0; deg < 180.0; deg += 0.01) {
    const double a = deg * DEG_TO_RAD;
    expect_same(H, G, r, {0.49 * std::cos(a), 0.49 * std::sin(a), 0.0});
  }
  expect_same(H, G, r, {-0.48630109206181626, 0.06009365906220799, 0.0});
  expect_same(H, G, r, {-0.4863010920765561, 0.06009365894292794, 0.0});
  expect_same(H, G, {1.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  expect_same(H, G, {2.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
}

}  // namespace
}  // namespace apophis
