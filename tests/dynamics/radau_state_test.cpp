// Integrator state: node constants, per-step tables, the two polynomial
// forms, the predictor and its history.
#include <cfloat>
#include <cmath>
#include <string>

#include "dynamics/radau_test_support.h"

namespace apophis::radau_test {
namespace {

// P7(y) + P8(y) and its derivative, by the Bonnet recurrence in extended
// precision: an independent check of the tabulated nodes.
void radau_polynomial(long double y, long double& value, long double& slope) {
  // Each pass turns the pair P(n-1), P(n) into P(n), P(n+1). With n = 1 the step gives (3 y y - 1)
  // / 2, which is P2, and the last pass, n = 7, leaves P8 in p and P7 in p_prev.
  long double p_prev = 1.0L;  // P0
  long double p = y;          // P1
  long double p7 = 0.0L;
  long double p7_prev = 0.0L;  // P6
  for (int n = 1; n < 8; ++n) {
    const long double p_next =
        ((2.0L * n + 1.0L) * y * p - static_cast<long double>(n) * p_prev) / (n + 1.0L);
    p_prev = p;
    p = p_next;
    // P7 and P6 are saved in the n = 6 pass, because the final pass overwrites p_prev and the
    // slope of P7 needs both.
    if (n + 1 == 7) {
      p7 = p;
      p7_prev = p_prev;
    }
  }
  const long double p8 = p;
  const long double p8_prev = p_prev;  // P7
  // (y^2 - 1) P_n'(y) = n (y P_n - P_{n-1})
  const long double d7 = 7.0L * (y * p7 - p7_prev) / (y * y - 1.0L);
  // The division requires y strictly between -1 and 1. At either end the denominator is zero.
  const long double d8 = 8.0L * (y * p8 - p8_prev) / (y * y - 1.0L);
  value = p7 + p8;
  slope = d7 + d8;
}

TEST_F(RadauTest, SpacingsAreTheRootsOfP7PlusP8) {
  // The first node maps to y = -1, a root because P7(-1) = -1 and P8(-1) = 1. The slope formula
  // would divide by zero there, so this node is compared exactly and the loop starts at 2.
  EXPECT_EQ(radau.spacing[1], 0.0);
  for (int i = 2; i <= 8; ++i) {
    SCOPED_TRACE("spacing[" + std::to_string(i) + "]");
    const double x = radau.spacing[i];
    ASSERT_GT(x, radau.spacing[i - 1]);  // seven distinct roots in (0, 1) plus 0: all eight
    // A fatal assertion, since x = 1 would give y = 1 and a zero denominator in radau_polynomial.
    ASSERT_LT(x, 1.0);
    long double value = 0.0L;
    long double slope = 0.0L;
    radau_polynomial(2.0L * x - 1.0L, value, slope);
    // Newton correction in x (dy/dx = 2): the tabulated double is the root
    // to within its last bit.
    const long double correction = value / (2.0L * slope);
    // Distance to the next double above x, so the tolerance follows the magnitude of each node.
    const double ulp = std::nextafter(x, 2.0) - x;
    EXPECT_LE(std::fabs(static_cast<double>(correction)), ulp) << "correction " << static_cast<double>(correction);
  }
}

TEST_F(RadauTest, ResetClearsCoefficientsAndHistoryButNotTables) {
  // Fills node_time and conv with nonzero values, so that a reset which wiped them would show up
  // in the final comparison.
  radau_prepare_step(0.75);
  for (int k = 0; k <= 8; ++k) {
    for (int c = 0; c <= 3; ++c) {
      radau.b[k][c] = 1.5 + k + 10 * c;
      radau.g[k][c] = -2.5 - k - 10 * c;
    }
  }
  for (int row = 0; row <= 2; ++row) {
    for (int col = 0; col <= 4; ++col) {
      radau.history[row][col] = 100.0 + row * 10 + col;
    }
  }
  radau.history_count = 2;
  radau.first_step_done = 1;
  const RadauState before = radau;

  radau_reset();

  EXPECT_EQ(radau.first_step_done, 0);
  EXPECT_EQ(radau.history_count, 0);
  for (int k = 1; k <= 8; ++k) {
    for (int c = 1; c <= 3; ++c) {
      EXPECT_EQ(radau.b[k][c], 0.0) << "b[" << k << "][" << c << "]";
      if (k >= 2) {
        EXPECT_EQ(radau.g[k][c], 0.0) << "g[" << k << "][" << c << "]";
      }
    }
  }
  for (int row = 1; row <= 2; ++row) {
    for (int col = 1; col <= 4; ++col) {
      EXPECT_EQ(radau.history[row][col], 0.0) << "history[" << row << "][" << col << "]";
    }
  }
  RadauState tables_only = before;
  // Takes the cleared arrays from the state after the reset, so the final comparison covers only
  // the remaining fields. The loops above have already checked the rows and columns in use; index
  // 0 and row 1 of g may hold anything.
  std::memcpy(tables_only.b, radau.b, sizeof radau.b);
  std::memcpy(tables_only.g, radau.g, sizeof radau.g);
  std::memcpy(tables_only.history, radau.history, sizeof radau.history);
  tables_only.history_count = 0;
  tables_only.first_step_done = 0;
  EXPECT_TRUE(same_state(tables_only, radau)) << "spacing, factors, node_time or conv changed";
}

TEST_F(RadauTest, PrepareStepUnitStepsGiveSpacingsAndSigns) {
  radau_prepare_step(1.0);
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(radau.node_time[i], radau.spacing[i]) << i;
  }

  radau_prepare_step(-1.0);
  EXPECT_EQ(radau.node_time[1], 0.0);
  for (int i = 2; i <= 8; ++i) {
    EXPECT_LT(radau.node_time[i], 0.0) << i;
  }
  EXPECT_GT(radau.conv[2][1], 0.0);  // -T2
  EXPECT_GT(radau.conv[3][1], 0.0);  // T2 T3
  // Row 3 expands (s - T2)(s - T3) = s^2 - (T2 + T3) s + T2 T3, and column j holds the factor of
  // s^(j-1). With negative node times every one of these entries is positive.
  EXPECT_EQ(radau.conv[2][1], -radau.node_time[2]);
  EXPECT_EQ(radau.conv[3][1], radau.node_time[2] * radau.node_time[3]);
  EXPECT_EQ(radau.conv[3][2], -(radau.node_time[2] + radau.node_time[3]));
}

// Row i of conv against the product (s - T2)...(s - Ti) evaluated directly.
TEST_F(RadauTest, ConversionRowsAreTheNodeProducts) {
  for (const double step : {1.0, -1.0, 0.25, -37.0, 128.0}) {
    SCOPED_TRACE("step " + std::to_string(step));
    radau_prepare_step(step);
    for (int i = 1; i <= 8; ++i) {
      // Row i is a polynomial of degree i - 1 with leading coefficient one, hence zeros right of
      // the diagonal and exactly 1 on it.
      for (int j = i + 1; j <= 8; ++j) {
        EXPECT_EQ(radau.conv[i][j], 0.0);
      }
      EXPECT_EQ(radau.conv[i][i], 1.0);
      for (const double frac : {-0.3, 0.0, 0.41, 0.93, 1.2}) {
        const double s = frac * step;
        long double product = 1.0L;
        // Size of the product before cancellation. Close to a node the product itself is nearly
        // zero, and a tolerance relative to it would reject ordinary rounding.
        long double magnitude = 1.0L;
        for (int m = 2; m <= i; ++m) {
          product *= static_cast<long double>(s) - radau.node_time[m];
          magnitude *= std::fabs(s) + std::fabs(radau.node_time[m]);
        }
        long double power = 0.0L;
        // Horner evaluation from the highest power down; row 3 becomes (1 s + conv[3][2]) s +
        // conv[3][1].
        for (int j = i; j >= 1; --j) {
          power = power * s + radau.conv[i][j];
        }
        EXPECT_NEAR(static_cast<double>(power), static_cast<double>(product),
                    64.0 * DBL_EPSILON * static_cast<double>(magnitude))
            << "row " << i << " at s = " << s;
      }
    }
  }
}

// Fills g[2..8] with a fixed pattern scaled to the step.
void fill_g(double step) {
  for (int k = 2; k <= 8; ++k) {
    for (int c = 1; c <= 3; ++c) {
      // g[k] multiplies a basis of k - 1 factors, each about as large as the step. Dividing by
      // |step|^(k-1) keeps every term of similar size: for step 20, g[3] is divided by 400 and its
      // basis is at most of that order.
      radau.g[k][c] = (0.3 * k - 1.1 * c + 0.05 * k * c) / std::pow(std::fabs(step), k - 1);
    }
  }
}

// After g_to_b(8) the power form must describe the same polynomial as the
// Newton form, evaluated here directly from its definition.
TEST_F(RadauTest, PowerFormEqualsNewtonForm) {
  for (const double step : {1.0, -0.5, 20.0}) {
    SCOPED_TRACE("step " + std::to_string(step));
    radau_prepare_step(step);
    for (int c = 1; c <= 3; ++c) {
      // Row 1 is the constant term shared by both forms. It is set by hand because radau_g_to_b
      // does not write it.
      radau.b[1][c] = 0.7 * c;
    }
    fill_g(step);
    radau_g_to_b(8);
    const double* T = radau.node_time;
    for (const double frac : {0.0, 0.13, 0.5, 0.88, 1.0}) {
      const double s = frac * step;
      for (int c = 1; c <= 3; ++c) {
        long double newton = radau.b[1][c];
        // The first factor is s alone because the first node time is zero.
        long double basis = s;  // s (s - T2) ... (s - T_{k-1})
        long double scale = std::fabs(radau.b[1][c]);
        for (int k = 2; k <= 8; ++k) {
          newton += radau.g[k][c] * basis;
          scale += std::fabs(radau.g[k][c] * basis);
          basis *= static_cast<long double>(s) - T[k];
        }
        double power = radau.b[8][c];
        for (int k = 7; k >= 1; --k) {
          power = power * s + radau.b[k][c];
        }
        EXPECT_NEAR(power, static_cast<double>(newton), 1e-13 * static_cast<double>(scale))
            << "c = " << c << ", s = " << s;
      }
    }
  }
}

TEST_F(RadauTest, GToBRefreshesOnlyTheRowsUpToN) {
  radau_prepare_step(0.8);
  fill_g(0.8);
  for (int k = 1; k <= 8; ++k) {
    for (int c = 1; c <= 3; ++c) {
      // A marker far from any converted value, so a row still holding 999 was not written.
      radau.b[k][c] = 999.0;
    }
  }
  radau_g_to_b(2);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_NE(radau.b[2][c], 999.0);
    EXPECT_EQ(radau.b[1][c], 999.0);
    for (int k = 3; k <= 8; ++k) {
      EXPECT_EQ(radau.b[k][c], 999.0) << "b[" << k << "]";
    }
  }

  // Only a slope: the power form is that slope and nothing above it.
  for (int k = 3; k <= 8; ++k) {
    for (int c = 1; c <= 3; ++c) {
      radau.g[k][c] = 0.0;
    }
  }
  radau_g_to_b(8);
  for (int c = 1; c <= 3; ++c) {
    // With g[3..8] zero, the conversion adds nothing to the slope, so exact equality is justified.
    EXPECT_EQ(radau.b[2][c], radau.g[2][c]);
    for (int k = 3; k <= 8; ++k) {
      EXPECT_EQ(radau.b[k][c], 0.0);
    }
  }
}

TEST_F(RadauTest, ThreePushesKeepTheTwoNewest) {
  // Row 0 is an empty filler that lets the push number index the table directly; c - 1 converts
  // from the integrator's one-based components.
  const double g2[4][3] = {{}, {1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}, {7.0, 8.0, 9.0}};
  for (int push = 1; push <= 3; ++push) {
    for (int c = 1; c <= 3; ++c) {
      radau.g[2][c] = g2[push][c - 1];
    }
    radau_push_history(100.0 + push);
    // The count runs 1, 2, 2. After the third push, row 1 holds the second push (4, 5, 6 at 102)
    // and row 2 the third (7, 8, 9 at 103), so the older entry comes first.
    EXPECT_EQ(radau.history_count, push < 3 ? push : 2);
  }
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(radau.history[1][c], g2[2][c - 1]);
    EXPECT_EQ(radau.history[2][c], g2[3][c - 1]);
  }
  EXPECT_EQ(radau.history[1][4], 102.0);
  EXPECT_EQ(radau.history[2][4], 103.0);
}

struct PredictCase {
  const char* name;
  double t1;
  double t2;
  double t_start;
  // Equals (t_start - t2) / (t2 - t1). For starts 10, 12 and 15 this is 3 / 2 = 1.5; running
  // backward, 11, 10 and 9 give -1 / -1 = 1.
  double f;  // expected extrapolation factor
};

// Values chosen so that (G2 - G1) f + G2 is exact in every case.
constexpr double G1[3] = {1.0, -2.0, 0.5};
constexpr double G2[3] = {3.0, 4.0, -1.25};

class PredictTest : public RadauTest, public ::testing::WithParamInterface<PredictCase> {};

TEST_P(PredictTest, ExtrapolatesGTwoLinearlyInTheStartTime) {
  const PredictCase& pc = GetParam();
  radau_prepare_step(pc.t_start - pc.t2);
  for (int c = 1; c <= 3; ++c) {
    radau.history[1][c] = G1[c - 1];
    radau.history[2][c] = G2[c - 1];
    for (int k = 1; k <= 8; ++k) {
      radau.b[k][c] = 55.0;  // must survive except for row 2
    }
  }
  radau.history[1][4] = pc.t1;
  radau.history[2][4] = pc.t2;
  radau.history_count = 2;

  radau_predict(pc.t_start);

  for (int c = 1; c <= 3; ++c) {
    // For the first component with f = 1.5 this is 3 + 1.5 (3 - 1) = 6. No rounding occurs, so the
    // order of operations cannot affect the equality.
    const double expected = G2[c - 1] + pc.f * (G2[c - 1] - G1[c - 1]);
    EXPECT_EQ(radau.g[2][c], expected) << "c = " << c;
    // g[3..8] are zero after the reset: b[2] is g[2] itself.
    EXPECT_EQ(radau.b[2][c], expected) << "c = " << c;
    for (int k = 3; k <= 8; ++k) {
      EXPECT_EQ(radau.b[k][c], 55.0);
      EXPECT_EQ(radau.g[k][c], 0.0);
    }
    EXPECT_EQ(radau.b[1][c], 55.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PredictTest,
                         ::testing::Values(PredictCase{"forward_equal_steps", 10.0, 11.0, 12.0, 1.0},
                                           PredictCase{"forward_half_step", 10.0, 11.0, 11.5, 0.5},
                                           PredictCase{"backward_equal_steps", 11.0, 10.0, 9.0, 1.0},
                                           PredictCase{"forward_growing", 10.0, 12.0, 15.0, 1.5}),
                         CaseName());

// Cases where the predictor must leave every field as it was.
TEST_F(RadauTest, PredictWithoutTwoDistinctStartsChangesNothing) {
  struct Case {
    const char* name;
    int history_count;
    double t1;
    double t2;
  };
  // The second case has distinct times, so only the count can stop the prediction: the factor
  // would be (10 - 0) / (0 - 10) = -1 and g[2] would become G1. In the third case t2 - t1 is zero
  // and the factor has no value.
  const Case cases[] = {
      {"no history", 0, 0.0, 0.0},
      {"one row", 1, 10.0, 0.0},
      {"equal start times", 2, 10.0, 10.0},
  };
  for (const Case& cc : cases) {
    SCOPED_TRACE(cc.name);
    // Each case starts from a cleared state, so nothing carries over from the case before.
    radau_reset();
    radau_prepare_step(0.5);
    fill_g(0.5);
    radau.g[3][1] = 1e-3;
    for (int c = 1; c <= 3; ++c) {
      radau.history[1][c] = G1[c - 1];
      radau.history[2][c] = G2[c - 1];
      for (int k = 1; k <= 8; ++k) {
        radau.b[k][c] = -7.0;
      }
    }
    radau.history[1][4] = cc.t1;
    radau.history[2][4] = cc.t2;
    radau.history_count = cc.history_count;
    // Taken after all the setup, so the comparison covers the whole state, including the history
    // rows and their count as well as g and b.
    const RadauState before = radau;
    radau_predict(10.0);
    EXPECT_TRUE(same_state(before, radau));
  }
}

}  // namespace
}  // namespace apophis::radau_test
