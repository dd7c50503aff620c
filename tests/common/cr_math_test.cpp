// The correctly rounded functions against GNU MPFR: random sweeps over the
// programs' ranges and beyond, IEEE/C99 special values, exact and tied pow
// cases, constructed hard-to-round arguments that only MPFR can decide, and
// every fast-path error bound checked against the exact error.
#include "common/cr_math.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/common.h"
#include "common/cr_math_detail.h"
#include "common/cr_math_sweep.h"

namespace apophis::cr_test {
namespace {

namespace exact = apophis::cr::exact;

std::string hex(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// --- Random sweeps ----------------------------------------------------------

class Sweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Sweep, EveryFamilyMatchesMpfrBitForBit) {
  const Function f = functions()[GetParam()];
  constexpr long long PER_FUNCTION = 200000;
  for (std::size_t k = 0; k < f.families.size(); ++k) {
    const auto n = PER_FUNCTION / static_cast<long long>(f.families.size());
    const SweepResult r = sweep(f, f.families[k], n, 0xc0ffee00ULL + k);
    EXPECT_EQ(r.mismatches, 0) << f.families[k].name << ": " << r.first_mismatch;
    EXPECT_EQ(r.checked, n);
  }
}

INSTANTIATE_TEST_SUITE_P(CrMath, Sweep, ::testing::Range<std::size_t>(0, functions().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::string(functions()[param.param].name);
                         });

TEST(SinCos, GivesTheSineAndCosineOfEachArgument) {
  Rng rng{5};
  for (int i = 0; i < 200000; ++i) {
    const double x = i % 3 == 0 ? rng.uniform(-400.0, 400.0) : i % 3 == 1 ? rng.log_uniform(-1074, 30) : rng.any_bits();
    double s = 1.0, c = 1.0;
    cr::sincos(x, s, c);
    ASSERT_TRUE(same_bits(s, exact::sin(x)) && same_bits(c, exact::cos(x))) << hex(x);
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double edges[] = {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 0x1p20,
                          -0x1.0000000000001p20};
  for (double x : edges) {
    double s = 1.0, c = 1.0;
    cr::sincos(x, s, c);
    EXPECT_TRUE(same_bits(s, exact::sin(x)) && same_bits(c, exact::cos(x))) << hex(x);
  }
}

// The frame rotations' fixed sine and cosine of the J2000 obliquity are the
// correctly rounded values (MPFR's).
TEST(SinCos, TheObliquityConstantsAreTheCorrectlyRoundedSineAndCosine) {
  EXPECT_TRUE(same_bits(SIN_OBLIQUITY_J2000, exact::sin(OBLIQUITY_J2000)));
  EXPECT_TRUE(same_bits(COS_OBLIQUITY_J2000, exact::cos(OBLIQUITY_J2000)));
  double s = 0.0, c = 0.0;
  cr::sincos(OBLIQUITY_J2000, s, c);
  EXPECT_TRUE(same_bits(s, SIN_OBLIQUITY_J2000) && same_bits(c, COS_OBLIQUITY_J2000));
}

// --- Special values ---------------------------------------------------------

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double QNAN = std::numeric_limits<double>::quiet_NaN();
constexpr double TRUE_MIN = std::numeric_limits<double>::denorm_min();

const double SPECIALS[] = {0.0,       -0.0,      INF,       -INF,       QNAN,      1.0,
                           -1.0,      0.5,       -0.5,      2.0,        -2.0,      3.0,
                           -3.0,      TRUE_MIN,  -TRUE_MIN, DBL_MIN,    -DBL_MIN,  DBL_MAX,
                           -DBL_MAX,  0x1p-1023, 0x1p1023,  709.78,     -745.13,   709.7827128933840,
                           -745.1332191019412, -708.3964185322641, 0x1p20, 0x1.0000000000001p20,
                           0x1p-26,   1e300,     -1e300,    0x1p53,     0x1p53 + 2.0, 1.0 + 0x1p-52,
                           1.0 - 0x1p-53, 0.1, 10.0, 1e22, 3.141592653589793, 1.5707963267948966};

TEST(SpecialValues, EveryUnaryFunctionAgreesWithMpfr) {
  for (const Function& f : functions()) {
    if (f.families[0].y) continue;
    for (double x : SPECIALS) {
      EXPECT_TRUE(same_bits(f.cr(x, 0.0), f.mpfr(x, 0.0)))
          << f.name << "(" << hex(x) << ") = " << hex(f.cr(x, 0.0)) << ", MPFR "
          << hex(f.mpfr(x, 0.0));
    }
  }
}

TEST(SpecialValues, PowAndAtan2AgreeWithMpfrOnEveryPair) {
  for (const Function& f : functions()) {
    if (!f.families[0].y) continue;
    for (double x : SPECIALS) {
      for (double y : SPECIALS) {
        EXPECT_TRUE(same_bits(f.cr(x, y), f.mpfr(x, y)))
            << f.name << "(" << hex(x) << ", " << hex(y) << ") = " << hex(f.cr(x, y))
            << ", MPFR " << hex(f.mpfr(x, y));
      }
    }
  }
}

// C99 Annex F, independently of MPFR: the signs of zero and the infinities.
TEST(SpecialValues, SignsOfZeroAndInfinitiesAreThoseOfAnnexF) {
  struct Case {
    const char* what;
    double got, want;
  };
  const double pi = 0x1.921fb54442d18p+1;
  const Case cases[] = {
      {"sin(-0)", cr::sin(-0.0), -0.0},         {"tan(-0)", cr::tan(-0.0), -0.0},
      {"asin(-0)", cr::asin(-0.0), -0.0},       {"atan(-0)", cr::atan(-0.0), -0.0},
      {"cos(-0)", cr::cos(-0.0), 1.0},          {"exp(-inf)", cr::exp(-INF), 0.0},
      {"exp(inf)", cr::exp(INF), INF},          {"log(+-0)", cr::log(-0.0), -INF},
      {"log10(0)", cr::log10(0.0), -INF},       {"log(1)", cr::log(1.0), 0.0},
      {"log10(1)", cr::log10(1.0), 0.0},        {"atan(inf)", cr::atan(INF), pi / 2},
      {"atan2(-0, -1)", cr::atan2(-0.0, -1.0), -pi},
      {"atan2(0, -0)", cr::atan2(0.0, -0.0), pi},
      {"atan2(-0, 0)", cr::atan2(-0.0, 0.0), -0.0},
      {"atan2(-inf, inf)", cr::atan2(-INF, INF), -pi / 4},
      {"pow(-0, 3)", cr::pow(-0.0, 3.0), -0.0}, {"pow(-0, -3)", cr::pow(-0.0, -3.0), -INF},
      {"pow(-0, -2)", cr::pow(-0.0, -2.0), INF}, {"pow(-0, 0.5)", cr::pow(-0.0, 0.5), 0.0},
      {"pow(-inf, 3)", cr::pow(-INF, 3.0), -INF}, {"pow(-inf, -3)", cr::pow(-INF, -3.0), -0.0},
      {"pow(-1, inf)", cr::pow(-1.0, INF), 1.0}, {"pow(nan, 0)", cr::pow(QNAN, 0.0), 1.0},
      {"pow(1, nan)", cr::pow(1.0, QNAN), 1.0}, {"pow(0.5, -inf)", cr::pow(0.5, -INF), INF},
      {"pow(-2, 1025)", cr::pow(-2.0, 1025.0), -INF},
      {"pow(-2, -1075)", cr::pow(-2.0, -1075.0), -0.0},
      {"pow(-8, 1/3)", cr::pow(-8.0, 1.0 / 3.0), QNAN}, {"asin(1.5)", cr::asin(1.5), QNAN},
      {"log(-1)", cr::log(-1.0), QNAN},         {"sin(inf)", cr::sin(INF), QNAN},
      {"exp(710)", cr::exp(710.0), INF},        {"exp(-746)", cr::exp(-746.0), 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_bits(c.got, c.want)) << c.what << " = " << hex(c.got) << ", want " << hex(c.want);
  }
}

TEST(SpecialValues, SubnormalResultsAreRoundedOnce) {
  // exp and pow into the subnormal range, where a second rounding would show.
  Rng rng{42};
  for (int i = 0; i < 20000; ++i) {
    const double x = rng.uniform(-745.2, -708.0);
    ASSERT_TRUE(same_bits(cr::exp(x), exact::exp(x))) << "exp(" << hex(x) << ")";
    const double y = rng.uniform(1022.0, 1075.0);
    ASSERT_TRUE(same_bits(cr::pow(0.5, y), exact::pow(0.5, y))) << "pow(0.5, " << hex(y) << ")";
  }
  EXPECT_EQ(cr::pow(2.0, -1074.0), TRUE_MIN);
  EXPECT_EQ(cr::pow(2.0, -1075.0), 0.0);  // a tie, to even
}

// --- pow's exact cases ------------------------------------------------------

TEST(PowExact, IntegerPowersAndRootsThatAreExactComeOutExact) {
  struct Case {
    double x, y, want;
  };
  const Case cases[] = {
      {2.0, 10.0, 1024.0},        {-2.0, 3.0, -8.0},         {-2.0, 4.0, 16.0},
      {-3.0, -2.0, 1.0 / 9.0},    {10.0, 22.0, 1e22},        {1.5, 4.0, 5.0625},
      {81.0, 0.25, 3.0},          {4.0, 1.5, 8.0},           {0x1p-600, 0.5, 0x1p-300},
      {-1.0, 0x1p60, 1.0},
      {-1.0, 0x1p53 - 1.0, -1.0}, {7.0, -1.0, 1.0 / 7.0},    {12345.0, 2.0, 152399025.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cr::pow(c.x, c.y), c.want) << "pow(" << hex(c.x) << ", " << hex(c.y) << ")";
  }
}

TEST(PowExact, PowersOneHalfOneTwoAndMinusOneAreTheIeeeOperations) {
  // sqrt, *, / are correctly rounded by IEEE 754: independent peers.
  Rng rng{99};
  for (int i = 0; i < 100000; ++i) {
    const double x = rng.log_uniform(-500, 500, false);
    ASSERT_EQ(cr::pow(x, 0.5), std::sqrt(x)) << hex(x);
    ASSERT_EQ(cr::pow(x, 1.0), x) << hex(x);
    ASSERT_EQ(cr::pow(x, 2.0), x * x) << hex(x);
    ASSERT_EQ(cr::pow(-x, 2.0), x * x) << hex(x);
    ASSERT_EQ(cr::pow(x, -1.0), 1.0 / x) << hex(x);
    ASSERT_EQ(cr::pow(-x, -1.0), -1.0 / x) << hex(x);
  }
}

TEST(PowExact, ATiedSquareIsLeftToMpfrAndRoundedToEven) {
  // m odd with 27 bits: m^2 has 54 bits, exactly halfway between two doubles.
  const double m = 94906267.0;
  double fast_result = 0.0;
  EXPECT_FALSE(cr::fast::pow(m, 2.0, fast_result));
  const double tie = m * m;  // the IEEE product is the same tie rounded to even
  EXPECT_EQ(cr::pow(m, 2.0), tie);
  EXPECT_EQ(cr::pow(m, 2.0), exact::pow(m, 2.0));
  // And the cube of a short odd number, a tie too.
  const double c = 0x1.8p+0 + 0x1p-17;  // 19 bits: its cube needs 55
  EXPECT_TRUE(same_bits(cr::pow(c, 3.0), exact::pow(c, 3.0)));
}

// --- Hard-to-round arguments ------------------------------------------------

// Distance, in units of the result's last place, from f(x) to the nearest
// midpoint between doubles, at 300 bits.
double midpoint_distance(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
  mpfr_t a, v, t;
  mpfr_inits2(300, a, v, t, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(a, x, MPFR_RNDN);
  f(v, a, MPFR_RNDN);
  const double rounded = mpfr_get_d(v, MPFR_RNDN);
  const double below = std::nextafter(rounded, -INF);
  const double above = std::nextafter(rounded, INF);
  // Nearest midpoint: halfway to whichever neighbour f(x) leans towards.
  mpfr_set_d(t, rounded, MPFR_RNDN);
  const bool leans_up = mpfr_cmp(v, t) > 0;
  const double nb = leans_up ? above : below;
  mpfr_set_d(t, rounded, MPFR_RNDN);
  mpfr_add_d(t, t, nb, MPFR_RNDN);
  mpfr_div_ui(t, t, 2, MPFR_RNDN);  // the midpoint
  mpfr_sub(t, v, t, MPFR_RNDN);
  mpfr_abs(t, t, MPFR_RNDN);
  const double d = mpfr_get_d(t, MPFR_RNDN) / std::fabs(nb - rounded);
  mpfr_clears(a, v, t, static_cast<mpfr_ptr>(nullptr));
  return d;
}

// The argument within `span` doubles of x0 whose value is nearest a midpoint.
double hardest_near(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x0, int span,
                    double& distance) {
  double best = x0;
  distance = 1.0;
  double x = x0;
  for (int i = 0; i < span; ++i) x = std::nextafter(x, -INF);
  for (int i = 0; i < 2 * span; ++i, x = std::nextafter(x, INF)) {
    const double d = midpoint_distance(f, x);
    if (d < distance) {
      distance = d;
      best = x;
    }
  }
  return best;
}

struct HardCase {
  const char* name;
  int (*mpfr_f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  bool (*fast_f)(double, double&);
  double (*cr_f)(double);
  double (*exact_f)(double);
  double x0;  // where the leading correction term is half an ulp
};

// Near these points the first correction of the series (x^3/6 for sin,
// x^2/2 for cos, ...) passes through half an ulp while changing by only
// 2^-52 ulp from one double to the next: some argument lies within about
// 2^-52 ulp of a midpoint, closer than any fast-path bound.
const HardCase HARD[] = {
    {"sin", mpfr_sin, cr::fast::sin, cr::sin, exact::sin, std::cbrt(3.0) * 0x1p-26},
    {"asin", mpfr_asin, cr::fast::asin, cr::asin, exact::asin, std::cbrt(3.0) * 0x1p-26},
    {"tan", mpfr_tan, cr::fast::tan, cr::tan, exact::tan, std::cbrt(1.5) * 0x1p-26},
    {"atan", mpfr_atan, cr::fast::atan, cr::atan, exact::atan, std::cbrt(1.5) * 0x1p-26},
    {"cos", mpfr_cos, cr::fast::cos, cr::cos, exact::cos, std::sqrt(2.0) * 0x1p-27},
    {"exp", mpfr_exp, cr::fast::exp, cr::exp, exact::exp, 0x1p-53},
    {"exp", mpfr_exp, cr::fast::exp, cr::exp, exact::exp, -0x1p-54},
};

TEST(HardToRound, ArgumentsNearAMidpointAreLeftToMpfrAndRoundedCorrectly) {
  for (const HardCase& c : HARD) {
    double distance = 0.0;
    const double x = hardest_near(c.mpfr_f, c.x0, 64, distance);
    SCOPED_TRACE(std::string(c.name) + "(" + hex(x) + "), " + std::to_string(std::log2(distance)) +
                 " log2 ulp from a midpoint");
    EXPECT_LT(distance, 0x1p-40);  // truly hard
    double fast_result = 0.0;
    EXPECT_FALSE(c.fast_f(x, fast_result)) << "the fast path claimed " << hex(fast_result);
    EXPECT_EQ(c.cr_f(x), c.exact_f(x));
  }
}

TEST(HardToRound, TheHardestOfARandomSearchStillMatch) {
  // Within 4096 doubles of random points the nearest-midpoint argument
  // (about 2^-12 ulp away) goes through the fast path's rounding test.
  Rng rng{7};
  for (const HardCase& c : HARD) {
    for (int k = 0; k < 4; ++k) {
      double distance = 0.0;
      const double x0 = c.x0 > 0.5 ? rng.uniform(0.5, 2.0) : rng.uniform(0.01, 1.5);
      const double x = hardest_near(c.mpfr_f, x0, 2048, distance);
      EXPECT_EQ(c.cr_f(x), c.exact_f(x)) << c.name << "(" << hex(x) << ")";
    }
  }
}

// --- Error bounds of the fast paths ----------------------------------------

// |exact - (hi + lo)| / err for an approximation of the value v (300 bits).
double bound_ratio(const mpfr_t v, const cr::detail::Approx& a) {
  mpfr_t t;
  mpfr_init2(t, 300);
  mpfr_sub_d(t, v, a.hi, MPFR_RNDN);
  mpfr_sub_d(t, t, a.lo, MPFR_RNDN);
  mpfr_abs(t, t, MPFR_RNDN);
  const double r = mpfr_get_d(t, MPFR_RNDU) / a.err;
  mpfr_clear(t);
  return r;
}

// The largest ratio of actual error to bound, over random arguments.
template <class Exact, class Approx, class Arg>
double worst_ratio(int n, Arg arg, Exact exact_value, Approx approx) {
  Rng rng{12345};
  mpfr_t v;
  mpfr_init2(v, 300);
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = arg(rng);
    exact_value(v, x);
    const cr::detail::Approx a = approx(x);
    // The rounding test relies on a floor of 2^-103 |hi| in every bound.
    EXPECT_GE(a.err, std::fabs(a.hi) * 0x1p-103) << hex(x);
    const double r = bound_ratio(v, a);
    if (!(r <= worst)) worst = r;
  }
  mpfr_clear(v);
  return worst;
}

TEST(ErrorBounds, EveryFastPathIsWithinItsBound) {
  using cr::detail::Approx;
  constexpr int N = 40000;
  auto trig_arg = [](Rng& r) { return r.next() & 1 ? r.uniform(-400.0, 400.0) : r.log_uniform(-40, 20); };
  struct Row {
    const char* name;
    double worst;
  };
  const Row rows[] = {
      {"sin, fast", worst_ratio(N, trig_arg,
                                [](mpfr_t v, double x) { mpfr_set_d(v, x, MPFR_RNDN); mpfr_sin(v, v, MPFR_RNDN); },
                                [](double x) { return cr::detail::sin_cos_approx(x, false, false); })},
      {"cos, fast", worst_ratio(N, trig_arg,
                                [](mpfr_t v, double x) { mpfr_set_d(v, x, MPFR_RNDN); mpfr_cos(v, v, MPFR_RNDN); },
                                [](double x) { return cr::detail::sin_cos_approx(x, true, false); })},
      {"sin, accurate", worst_ratio(N, trig_arg,
                                    [](mpfr_t v, double x) { mpfr_set_d(v, x, MPFR_RNDN); mpfr_sin(v, v, MPFR_RNDN); },
                                    [](double x) { return cr::detail::sin_cos_approx(x, false, true); })},
      {"cos, accurate", worst_ratio(N, trig_arg,
                                    [](mpfr_t v, double x) { mpfr_set_d(v, x, MPFR_RNDN); mpfr_cos(v, v, MPFR_RNDN); },
                                    [](double x) { return cr::detail::sin_cos_approx(x, true, true); })},
      {"exp", worst_ratio(N, [](Rng& r) { return r.uniform(-708.0, 709.0); },
                          [](mpfr_t v, double x) {
                            // exp(x) = 2^e (hi + lo): compare with exp(x) 2^-e.
                            int e = 0;
                            (void)cr::detail::exp_approx(x, 0.0, 0.0, e);
                            mpfr_set_d(v, x, MPFR_RNDN);
                            mpfr_exp(v, v, MPFR_RNDN);
                            mpfr_mul_2si(v, v, -e, MPFR_RNDN);
                          },
                          [](double x) {
                            int e = 0;
                            return cr::detail::exp_approx(x, 0.0, 0.0, e);
                          })},
      {"log", worst_ratio(N, [](Rng& r) { return r.next() & 1 ? 1.0 + r.log_uniform(-50, -3) : std::bit_cast<double>(r.next() % 0x7ff0000000000000ULL); },
                          [](mpfr_t v, double x) { mpfr_set_d(v, x, MPFR_RNDN); mpfr_log(v, v, MPFR_RNDN); },
                          [](double x) { return cr::detail::log_approx(x); })},
      {"exp, accurate", worst_ratio(N, [](Rng& r) { return r.uniform(-708.0, 709.0); },
                                    [](mpfr_t v, double x) {
                                      int e = 0;
                                      (void)cr::detail::exp_approx(x, 0.0, 0.0, e, true);
                                      mpfr_set_d(v, x, MPFR_RNDN);
                                      mpfr_exp(v, v, MPFR_RNDN);
                                      mpfr_mul_2si(v, v, -e, MPFR_RNDN);
                                    },
                                    [](double x) {
                                      int e = 0;
                                      return cr::detail::exp_approx(x, 0.0, 0.0, e, true);
                                    })},
      {"log, accurate", worst_ratio(N, [](Rng& r) { return r.next() & 1 ? 1.0 + r.log_uniform(-50, -3) : std::bit_cast<double>(r.next() % 0x7ff0000000000000ULL); },
                                    [](mpfr_t v, double x) { mpfr_set_d(v, x, MPFR_RNDN); mpfr_log(v, v, MPFR_RNDN); },
                                    [](double x) { return cr::detail::log_approx(x, true); })},
      {"atan, accurate", worst_ratio(N, [](Rng& r) { return r.uniform(0.0, 1.0); },
                                     [](mpfr_t v, double x) { mpfr_set_d(v, x, MPFR_RNDN); mpfr_atan(v, v, MPFR_RNDN); },
                                     [](double x) { return cr::detail::atan_ratio_approx({x, 0.0}, {1.0, 0.0}, true); })},
      {"atan of two doubles", worst_ratio(N, [](Rng& r) { return r.next() & 1 ? r.uniform(0.0, 1.3) : r.log_uniform(-40, -1, false); },
                                          [](mpfr_t v, double x) {
                                            mpfr_set_d(v, x, MPFR_RNDN);
                                            mpfr_div_d(v, v, 1.3, MPFR_RNDN);
                                            mpfr_atan(v, v, MPFR_RNDN);
                                          },
                                          [](double x) { return cr::detail::atan_doubles_approx(x, 1.3); })},
      {"atan", worst_ratio(N, [](Rng& r) { return r.uniform(0.0, 1.0); },
                           [](mpfr_t v, double x) { mpfr_set_d(v, x, MPFR_RNDN); mpfr_atan(v, v, MPFR_RNDN); },
                           [](double x) { return cr::detail::atan_ratio_approx({x, 0.0}, {1.0, 0.0}); })},
  };
  for (const Row& row : rows) {
    // A bound that holds with little to spare is one rounding away from a
    // wrong result: ask for a factor of 4 at least.
    EXPECT_LT(row.worst, 0.25) << row.name;
    RecordProperty(std::string("worst_error_over_bound_") + row.name, std::to_string(row.worst));
  }
}

// --- The rounding test itself ----------------------------------------------

TEST(RoundingTest, DecidesOnlyWhenTheWholeIntervalRoundsAlike) {
  using cr::detail::Approx;
  double out = 0.0;
  // 1 + 2^-53 is the midpoint between 1 and its successor.
  EXPECT_FALSE(cr::detail::round_if_decided(Approx{1.0, 0x1p-53, 0x1p-80}, out));
  EXPECT_TRUE(cr::detail::round_if_decided(Approx{1.0, 0x1p-54, 0x1p-80}, out));
  EXPECT_EQ(out, 1.0);
  EXPECT_TRUE(cr::detail::round_if_decided(Approx{1.0, 0x1p-53 + 0x1p-70, 0x1p-80}, out));
  EXPECT_EQ(out, 1.0 + 0x1p-52);
  // An interval that reaches the midpoint is undecided.
  EXPECT_FALSE(cr::detail::round_if_decided(Approx{1.0, 0x1p-53 - 0x1p-80, 0x1p-80}, out));
  EXPECT_FALSE(cr::detail::round_if_decided(Approx{1.0, 0.0, QNAN}, out));
}

}  // namespace
}  // namespace apophis::cr_test
