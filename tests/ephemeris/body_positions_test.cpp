// Body positions on synthetic records whose coefficients make the expected
// value analytic: single Chebyshev terms against cos(k acos tau), marker
// coefficients that name the record and sub-interval used at each border,
// and the identities of the Earth-Moon split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "synthetic_ephemeris.h"

namespace apophis {
namespace {

using test::coef_word;
using test::consecutive_records;
using test::EphemerisFileTest;
using test::FileRecord;

double sub_days(int b) { return SUBINTERVAL_DAYS[b]; }
int sub_count(int b) { return 32 / SUBINTERVAL_DAYS[b]; }

class BodyStateTest : public EphemerisFileTest {};

// Record r holds, in every sub-interval m of every body, x = T_k, y = 3 T_k
// and z = 100 (m + 1) + r + T_k with k = r (bodies with fewer than r + 1
// coefficients get zeros).  Record 0 starts at MJD 0, so every time below
// and every tau is exact in binary.
TEST_F(BodyStateTest, SingleChebyshevTermsMatchTheirCosineForm) {
  constexpr int RECORDS = 15;
  const auto fill = [](FileRecord& rec, int r) {
    for (int b = 1; b <= BODY_COUNT; ++b) {
      if (r >= COEF_COUNT[b]) continue;
      for (int m = 0; m < sub_count(b); ++m) {
        rec.words[coef_word(b, m, 0, r) - 1] = 1.0;
        rec.words[coef_word(b, m, 1, r) - 1] = 3.0;
        rec.words[coef_word(b, m, 2, r) - 1] += 1.0;
        rec.words[coef_word(b, m, 2, 0) - 1] += 100.0 * (m + 1) + r;
      }
    }
  };
  ASSERT_EQ(open_records(consecutive_records(0.0, RECORDS, fill)), EPH_OK);

  const double taus[] = {-0.75, -0.5, -0.125, 0.0, 0.25, 0.5, 0.875};
  for (int b = 1; b <= BODY_COUNT; ++b) {
    const double L = sub_days(b);
    const double s = 2.0 / L;
    for (int k = 0; k < COEF_COUNT[b]; ++k) {
      for (int m = 0; m < sub_count(b); ++m) {
        for (double tau : taus) {
          const double t = 32.0 * k + m * L + (tau + 1.0) * L / 2.0;
          SCOPED_TRACE(testing::Message() << "body " << b << " k " << k << " m " << m << " tau " << tau);
          const double theta = std::acos(tau);
          const double Tk = std::cos(k * theta);
          const double dTk = k * std::sin(k * theta) / std::sin(theta);
          Vec3 p;
          Vec3 v;
          body_state(b, t, p, v);
          const double tol_p = 1e-13 * KM_TO_AU;
          const double tol_v = 1e-13 * KM_TO_AU * s * (1 + k * k);
          EXPECT_NEAR(p.x, Tk * KM_TO_AU, tol_p);
          EXPECT_NEAR(p.y, 3.0 * Tk * KM_TO_AU, 3 * tol_p);
          EXPECT_NEAR(p.z, (100.0 * (m + 1) + k + Tk) * KM_TO_AU, 1e-12 * KM_TO_AU);
          EXPECT_NEAR(v.x, s * dTk * KM_TO_AU, tol_v);
          EXPECT_NEAR(v.y, 3.0 * s * dTk * KM_TO_AU, 3 * tol_v);
          EXPECT_NEAR(v.z, s * dTk * KM_TO_AU, tol_v);
        }
      }
    }
  }
  EXPECT_TRUE(ephemeris_healthy());
}

// Markers: in record r, sub-interval m, x = 1000 r + 10 (m + 1) + tau (km),
// so x / KM_TO_AU names the record, the sub-interval and tau at once, and
// the x velocity is dtau/dt = 2 / L km/day.
class BorderTest : public BodyStateTest {
 protected:
  static constexpr double START = 53440.0;  // three records: to 53536
  void SetUp() override {
    BodyStateTest::SetUp();
    const auto fill = [](FileRecord& rec, int r) {
      for (int b = 1; b <= BODY_COUNT; ++b) {
        for (int m = 0; m < sub_count(b); ++m) {
          rec.words[coef_word(b, m, 0, 0) - 1] = 1000.0 * r + 10.0 * (m + 1);
          rec.words[coef_word(b, m, 0, 1) - 1] = 1.0;
        }
      }
    };
    ASSERT_EQ(open_records(consecutive_records(START, 3, fill)), EPH_OK);
  }
};

TEST_F(BorderTest, BordersBelongToTheEarlierSubIntervalAndRecordStartsToTheirOwn) {
  struct Case {
    int body;
    double days;  // after the coverage start
    int record;
    int m;
    double tau;
  };
  std::vector<Case> cases = {
      {MERCURY, 8.0, 0, 0, 1.0},           {MERCURY, 16.0, 0, 1, 1.0},
      {MERCURY, 24.0, 0, 2, 1.0},          {MERCURY, 8.0 + 4e-10, 0, 0, 1.0},  // a hair after
      {MERCURY, 8.0 + 1e-6, 0, 1, -1.0},   {MERCURY, 40.0, 1, 0, 1.0},
      {EARTH, 16.0, 0, 0, 1.0},            {EARTH, 48.0, 1, 0, 1.0},
      {MOON, 4.0, 0, 0, 1.0},              {MOON, 28.0, 0, 6, 1.0},
      {MOON, 36.0, 1, 0, 1.0},             {MOON, 60.0, 1, 6, 1.0},
      {VENUS, 31.999999, 0, 0, 1.0},
  };
  for (int b = 1; b <= BODY_COUNT; ++b) {
    cases.push_back({b, 0.0, 0, 0, -1.0});                    // coverage start
    cases.push_back({b, 32.0, 1, 0, -1.0});                   // a record's start
    cases.push_back({b, 64.0, 2, 0, -1.0});
    cases.push_back({b, 96.0, 2, sub_count(b) - 1, 1.0});     // coverage end
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "body " << c.body << " at +" << c.days << " d");
    Vec3 p;
    Vec3 v;
    body_state(c.body, START + c.days, p, v);
    const double marker = 1000.0 * c.record + 10.0 * (c.m + 1) + c.tau;
    EXPECT_NEAR(p.x / KM_TO_AU, marker, 1e-6);
    EXPECT_DOUBLE_EQ(v.x, 2.0 / sub_days(c.body) * KM_TO_AU);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, 0.0);
  }
  EXPECT_TRUE(ephemeris_healthy());
}

// With tau = 0 the series reduce to alternating sums of the coefficients.
TEST_F(BodyStateTest, AtMidSubIntervalTheSeriesAreAlternatingSums) {
  const auto coef = [](int b, int m, int j, int i) { return 0.5 * b + 7.0 * m + 3.0 * j + (i + 1) * 1.25; };
  const auto fill = [&](FileRecord& rec, int) {
    for (int b = 1; b <= BODY_COUNT; ++b)
      for (int m = 0; m < sub_count(b); ++m)
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < COEF_COUNT[b]; ++i) rec.words[coef_word(b, m, j, i) - 1] = coef(b, m, j, i);
  };
  ASSERT_EQ(open_records(consecutive_records(51000.0, 1, fill)), EPH_OK);
  for (int b = 1; b <= BODY_COUNT; ++b) {
    const double L = sub_days(b);
    for (int m = 0; m < sub_count(b); ++m) {
      SCOPED_TRACE(testing::Message() << "body " << b << " m " << m);
      Vec3 p;
      Vec3 v;
      body_state(b, 51000.0 + m * L + L / 2.0, p, v);
      for (int j = 0; j < 3; ++j) {
        double even = 0.0;  // c0 - c2 + c4 - ...
        double odd = 0.0;   // c1 - 3 c3 + 5 c5 - ...
        for (int i = 0; i < COEF_COUNT[b]; ++i) {
          const double c = coef(b, m, j, i);
          if (i % 4 == 0) even += c;
          if (i % 4 == 2) even -= c;
          if (i % 4 == 1) odd += i * c;
          if (i % 4 == 3) odd -= i * c;
        }
        EXPECT_DOUBLE_EQ(p[j], even * KM_TO_AU);
        EXPECT_DOUBLE_EQ(v[j], 2.0 / L * odd * KM_TO_AU);
      }
    }
  }
}

// A deterministic spread of coefficients of the real sizes (barycentre
// about 1 AU, Moon 400 000 km, Sun 1e6 km) for the Earth-Moon identities.
class SplitTest : public BodyStateTest {
 protected:
  void SetUp() override {
    BodyStateTest::SetUp();
    std::uint64_t state = 12345;
    const auto next = [&state] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;  // [-0.5, 0.5)
    };
    const auto fill = [&](FileRecord& rec, int) {
      for (int b = 1; b <= BODY_COUNT; ++b) {
        const double size = b == EARTH ? 1.5e8 : (b == MOON ? 4e5 : 1e6);
        for (int w = COEF_START[b]; w < COEF_START[b] + 3 * COEF_COUNT[b] * sub_count(b); ++w) {
          rec.words[w - 1] = size * next() / (1 + (w - COEF_START[b]) % COEF_COUNT[b]);
        }
      }
    };
    ASSERT_EQ(open_records(consecutive_records(55000.0, 2, fill)), EPH_OK);
  }
};

TEST_F(SplitTest, EarthAndMoonRecombineIntoTheBarycentreAndTheGeocentricMoon) {
  const double f = MOON_MASS_FRACTION;
  for (double t : {55000.0, 55003.3, 55016.0, 55031.9, 55040.125, 55064.0}) {
    SCOPED_TRACE(testing::Message() << "t = " << t);
    Vec3 E, Ev, M, Mv, B, Bv, g, gv, S, Sv, H, Hv;
    earth_and_moon(t, E, Ev, M, Mv);
    body_state(EARTH, t, B, Bv);
    body_state(MOON, t, g, gv);
    body_state(SUN, t, S, Sv);
    earth_heliocentric(t, H, Hv);
    for (int j = 0; j < 3; ++j) {
      // Rounding only: a few units in the last place of the larger operand.
      const double tol_p = 4e-16 * (std::fabs(E[j]) + std::fabs(M[j]));
      const double tol_v = 4e-16 * (std::fabs(Ev[j]) + std::fabs(Mv[j]));
      EXPECT_NEAR((1 - f) * E[j] + f * M[j], B[j], tol_p);
      EXPECT_NEAR((1 - f) * Ev[j] + f * Mv[j], Bv[j], tol_v);
      EXPECT_NEAR(M[j] - E[j], g[j], tol_p);
      EXPECT_NEAR(Mv[j] - Ev[j], gv[j], tol_v);
      EXPECT_EQ(H[j], E[j] - S[j]);
      EXPECT_EQ(Hv[j], Ev[j] - Sv[j]);
    }
  }
}

TEST(SplitConstants, MoonFractionAndKilometreFactorAreTheirDefinitions) {
  EXPECT_EQ(MOON_MASS_FRACTION, MASS_RATIO[EARTH] / (MASS_RATIO[EARTH] + MASS_RATIO[MOON]));
  EXPECT_EQ(KM_TO_AU, 1.0 / AU_KM);
}

// Outside the coverage the values mean nothing, but they must still be
// computed without undefined behaviour (the sub-interval clamps before the
// conversion to int) and the request must be counted.
TEST_F(BorderTest, TimesOutsideTheCoverageAreCountedAndEvaluateSafely) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double outside[] = {nan, 1e300, -1e300, START - 1000.0, START + 500.0};
  for (double t : outside) {
    for (int b = 1; b <= BODY_COUNT; ++b) {
      SCOPED_TRACE(testing::Message() << "body " << b << " t " << t);
      Vec3 p;
      Vec3 v;
      body_state(b, t, p, v);
      if (std::isnan(t)) {
        EXPECT_TRUE(std::isnan(p.x));
      }
      // The record of the opening stays in memory; its first or last
      // sub-interval is extrapolated, never a neighbouring block.
      const double L = sub_days(b);
      if (t == START - 1000.0) {
        EXPECT_NEAR(p.x / KM_TO_AU, 10.0 + (-1000.0 * 2.0 / L - 1.0), 1e-6);
      }
      if (t == START + 500.0) {
        const double tau = (500.0 - (32.0 - L)) * 2.0 / L - 1.0;
        EXPECT_NEAR(p.x / KM_TO_AU, 10.0 * sub_count(b) + tau, 1e-6);
      }
    }
  }
  EXPECT_EQ(ephemeris.out_of_coverage_count, 5 * BODY_COUNT);
  EXPECT_FALSE(ephemeris_healthy());
}

}  // namespace
}  // namespace apophis
