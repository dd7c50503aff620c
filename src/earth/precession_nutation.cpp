/*
 * Turns a date into the rotations that carry J2000 mean equatorial coordinates to the equator and
 * equinox of that date. Polynomials in Julian centuries give the precession angles, the obliquity
 * and five lunisolar arguments; the arguments feed a 106-term series for the two nutation angles,
 * and elementary rotations turn the angles into P and N, multiplied as N P. The inverse functions
 * transpose these results. The series is prepared at compile time: its table becomes a plan of
 * indices and paired coefficients, which the run-time sum takes unrolled, term after term. No
 * state is kept between calls.
 */
#include "earth/precession_nutation.h"

#include <cmath>
#include <utility>

#include "common/cr_math.h"
#include "common/lanes.h"
#include "earth/rotation.h"

namespace apophis {

namespace {

constexpr double ARCSEC_TO_RAD = 4.84813681109536e-6;
// Held as a reciprocal, so times are multiplied by it; dividing by 36525 instead can change the
// last bit of the result.
constexpr double PER_CENTURY = 1.0 / 36525.0;

// Julian centuries from J2000.0.
double centuries(double t) { return (t - J2000_MJD) * PER_CENTURY; }

}  // namespace

// The 1980 IAU theory of nutation, in the standard's order of terms.  Columns:
// multipliers of (Omega, l, l', F, D); A ["], A' ["/cy], B ["], B' ["/cy].
constexpr std::array<NutationTerm, NUTATION_TERM_COUNT> NUTATION_1980 = {{
    {{ 1,  0,  0,  0,  0}, -17.1996f, -0.01742f, 9.2025f,  0.00089f},  //   1
    {{ 2,  0,  0,  0,  0}, 0.2062f,   0.00002f,  -0.0895f, 0.00005f},  //   2
    {{ 1, -2,  0,  2,  0}, 0.0046f,   0.0f,      -0.0024f, 0.0f},  //   3
    {{ 0,  2,  0, -2,  0}, 0.0011f,   0.0f,      0.0f,     0.0f},  //   4
    {{ 2, -2,  0,  2,  0}, -0.0003f,  0.0f,      0.0001f,  0.0f},  //   5
    {{ 0,  1, -1,  0, -1}, -0.0003f,  0.0f,      0.0f,     0.0f},  //   6
    {{ 1,  0, -2,  2, -2}, -0.0002f,  0.0f,      0.0001f,  0.0f},  //   7
    {{ 1,  2,  0, -2,  0}, 0.0001f,   0.0f,      0.0f,     0.0f},  //   8
    {{ 2,  0,  0,  2, -2}, -1.3187f,  -0.00016f, 0.5736f,  -0.00031f},  //   9
    {{ 0,  0,  1,  0,  0}, 0.1426f,   -0.00034f, 0.0054f,  -0.00001f},  //  10
    {{ 2,  0,  1,  2, -2}, -0.0517f,  0.00012f,  0.0224f,  -0.00006f},  //  11
    {{ 2,  0, -1,  2, -2}, 0.0217f,   -0.00005f, -0.0095f, 0.00003f},  //  12
    {{ 1,  0,  0,  2, -2}, 0.0129f,   0.00001f,  -0.007f,  0.0f},  //  13
    {{ 0,  2,  0,  0, -2}, 0.0048f,   0.0f,      0.0001f,  0.0f},  //  14
    {{ 0,  0,  0,  2, -2}, -0.0022f,  0.0f,      0.0f,     0.0f},  //  15
    {{ 0,  0,  2,  0,  0}, 0.0017f,   -0.00001f, 0.0f,     0.0f},  //  16
    {{ 1,  0,  1,  0,  0}, -0.0015f,  0.0f,      0.0009f,  0.0f},  //  17
    {{ 2,  0,  2,  2, -2}, -0.0016f,  0.00001f,  0.0007f,  0.0f},  //  18
    {{ 1,  0, -1,  0,  0}, -0.0012f,  0.0f,      0.0006f,  0.0f},  //  19
    {{ 1, -2,  0,  0,  2}, -0.0006f,  0.0f,      0.0003f,  0.0f},  //  20
    {{ 1,  0, -1,  2, -2}, -0.0005f,  0.0f,      0.0003f,  0.0f},  //  21
    {{ 1,  2,  0,  0, -2}, 0.0004f,   0.0f,      -0.0002f, 0.0f},  //  22
    {{ 1,  0,  1,  2, -2}, 0.0004f,   0.0f,      -0.0002f, 0.0f},  //  23
    {{ 0,  1,  0,  0, -1}, -0.0004f,  0.0f,      0.0f,     0.0f},  //  24
    {{ 0,  2,  1,  0, -2}, 0.0001f,   0.0f,      0.0f,     0.0f},  //  25
    {{ 1,  0,  0, -2,  2}, 0.0001f,   0.0f,      0.0f,     0.0f},  //  26
    {{ 0,  0,  1, -2,  2}, -0.0001f,  0.0f,      0.0f,     0.0f},  //  27
    {{ 2,  0,  1,  0,  0}, 0.0001f,   0.0f,      0.0f,     0.0f},  //  28
    {{ 1, -1,  0,  0,  1}, 0.0001f,   0.0f,      0.0f,     0.0f},  //  29
    {{ 0,  0,  1,  2, -2}, -0.0001f,  0.0f,      0.0f,     0.0f},  //  30
    {{ 2,  0,  0,  2,  0}, -0.2274f,  -0.00002f, 0.0977f,  -0.00005f},  //  31
    {{ 0,  1,  0,  0,  0}, 0.0712f,   0.00001f,  -0.0007f, 0.0f},  //  32
    {{ 1,  0,  0,  2,  0}, -0.0386f,  -0.00004f, 0.02f,    0.0f},  //  33
    {{ 2,  1,  0,  2,  0}, -0.0301f,  0.0f,      0.0129f,  -0.00001f},  //  34
    {{ 0,  1,  0,  0, -2}, -0.0158f,  0.0f,      -0.0001f, 0.0f},  //  35
    {{ 2, -1,  0,  2,  0}, 0.0123f,   0.0f,      -0.0053f, 0.0f},  //  36
    {{ 0,  0,  0,  0,  2}, 0.0063f,   0.0f,      -0.0002f, 0.0f},  //  37
    {{ 1,  1,  0,  0,  0}, 0.0063f,   0.00001f,  -0.0033f, 0.0f},  //  38
    {{ 1, -1,  0,  0,  0}, -0.0058f,  -0.00001f, 0.0032f,  0.0f},  //  39
    {{ 2, -1,  0,  2,  2}, -0.0059f,  0.0f,      0.0026f,  0.0f},  //  40
    {{ 1,  1,  0,  2,  0}, -0.0051f,  0.0f,      0.0027f,  0.0f},  //  41
    {{ 2,  0,  0,  2,  2}, -0.0038f,  0.0f,      0.0016f,  0.0f},  //  42
    {{ 0,  2,  0,  0,  0}, 0.0029f,   0.0f,      -0.0001f, 0.0f},  //  43
    {{ 2,  1,  0,  2, -2}, 0.0029f,   0.0f,      -0.0012f, 0.0f},  //  44
    {{ 2,  2,  0,  2,  0}, -0.0031f,  0.0f,      0.0013f,  0.0f},  //  45
    {{ 0,  0,  0,  2,  0}, 0.0026f,   0.0f,      -0.0001f, 0.0f},  //  46
    {{ 1, -1,  0,  2,  0}, 0.0021f,   0.0f,      -0.001f,  0.0f},  //  47
    {{ 1, -1,  0,  0,  2}, 0.0016f,   0.0f,      -0.0008f, 0.0f},  //  48
    {{ 1,  1,  0,  0, -2}, -0.0013f,  0.0f,      0.0007f,  0.0f},  //  49
    {{ 1, -1,  0,  2,  2}, -0.001f,   0.0f,      0.0005f,  0.0f},  //  50
    {{ 0,  1,  1,  0, -2}, -0.0007f,  0.0f,      0.0f,     0.0f},  //  51
    {{ 2,  0,  1,  2,  0}, 0.0007f,   0.0f,      -0.0003f, 0.0f},  //  52
    {{ 2,  0, -1,  2,  0}, -0.0007f,  0.0f,      0.0003f,  0.0f},  //  53
    {{ 2,  1,  0,  2,  2}, -0.0008f,  0.0f,      0.0003f,  0.0f},  //  54
    {{ 0,  1,  0,  0,  2}, 0.0006f,   0.0f,      0.0f,     0.0f},  //  55
    {{ 2,  2,  0,  2, -2}, 0.0006f,   0.0f,      -0.0003f, 0.0f},  //  56
    {{ 1,  0,  0,  0,  2}, -0.0006f,  0.0f,      0.0003f,  0.0f},  //  57
    {{ 1,  0,  0,  2,  2}, -0.0007f,  0.0f,      0.0003f,  0.0f},  //  58
    {{ 1,  1,  0,  2, -2}, 0.0006f,   0.0f,      -0.0003f, 0.0f},  //  59
    {{ 1,  0,  0,  0, -2}, -0.0005f,  0.0f,      0.0003f,  0.0f},  //  60
    {{ 0,  1, -1,  0,  0}, 0.0005f,   0.0f,      0.0f,     0.0f},  //  61
    {{ 1,  2,  0,  2,  0}, -0.0005f,  0.0f,      0.0003f,  0.0f},  //  62
    {{ 0,  0,  1,  0, -2}, -0.0004f,  0.0f,      0.0f,     0.0f},  //  63
    {{ 0,  1,  0, -2,  0}, 0.0004f,   0.0f,      0.0f,     0.0f},  //  64
    {{ 0,  0,  0,  0,  1}, -0.0004f,  0.0f,      0.0f,     0.0f},  //  65
    {{ 0,  1,  1,  0,  0}, -0.0003f,  0.0f,      0.0f,     0.0f},  //  66
    {{ 0,  1,  0,  2,  0}, 0.0003f,   0.0f,      0.0f,     0.0f},  //  67
    {{ 2,  1, -1,  2,  0}, -0.0003f,  0.0f,      0.0001f,  0.0f},  //  68
    {{ 2, -1, -1,  2,  2}, -0.0003f,  0.0f,      0.0001f,  0.0f},  //  69
    {{ 1, -2,  0,  0,  0}, -0.0002f,  0.0f,      0.0001f,  0.0f},  //  70
    {{ 2,  3,  0,  2,  0}, -0.0003f,  0.0f,      0.0001f,  0.0f},  //  71
    {{ 2,  0, -1,  2,  2}, -0.0003f,  0.0f,      0.0001f,  0.0f},  //  72
    {{ 2,  1,  1,  2,  0}, 0.0002f,   0.0f,      -0.0001f, 0.0f},  //  73
    {{ 1, -1,  0,  2, -2}, -0.0002f,  0.0f,      0.0001f,  0.0f},  //  74
    {{ 1,  2,  0,  0,  0}, 0.0002f,   0.0f,      -0.0001f, 0.0f},  //  75
    {{ 2,  1,  0,  0,  0}, -0.0002f,  0.0f,      0.0001f,  0.0f},  //  76
    {{ 0,  3,  0,  0,  0}, 0.0002f,   0.0f,      0.0f,     0.0f},  //  77
    {{ 2,  0,  0,  2,  1}, 0.0002f,   0.0f,      -0.0001f, 0.0f},  //  78
    {{ 2, -1,  0,  0,  0}, 0.0001f,   0.0f,      -0.0001f, 0.0f},  //  79
    {{ 0,  1,  0,  0, -4}, -0.0001f,  0.0f,      0.0f,     0.0f},  //  80
    {{ 2, -2,  0,  2,  2}, 0.0001f,   0.0f,      -0.0001f, 0.0f},  //  81
    {{ 2, -1,  0,  2,  4}, -0.0002f,  0.0f,      0.0001f,  0.0f},  //  82
    {{ 0,  2,  0,  0, -4}, -0.0001f,  0.0f,      0.0f,     0.0f},  //  83
    {{ 2,  1,  1,  2, -2}, 0.0001f,   0.0f,      -0.0001f, 0.0f},  //  84
    {{ 1,  1,  0,  2,  2}, -0.0001f,  0.0f,      0.0001f,  0.0f},  //  85
    {{ 2, -2,  0,  2,  4}, -0.0001f,  0.0f,      0.0001f,  0.0f},  //  86
    {{ 2, -1,  0,  4,  0}, 0.0001f,   0.0f,      0.0f,     0.0f},  //  87
    {{ 0,  1, -1,  0, -2}, 0.0001f,   0.0f,      0.0f,     0.0f},  //  88
    {{ 1,  2,  0,  2, -2}, 0.0001f,   0.0f,      -0.0001f, 0.0f},  //  89
    {{ 2,  2,  0,  2,  2}, -0.0001f,  0.0f,      0.0f,     0.0f},  //  90
    {{ 1,  1,  0,  0,  2}, -0.0001f,  0.0f,      0.0f,     0.0f},  //  91
    {{ 2,  0,  0,  4, -2}, 0.0001f,   0.0f,      0.0f,     0.0f},  //  92
    {{ 2,  3,  0,  2, -2}, 0.0001f,   0.0f,      0.0f,     0.0f},  //  93
    {{ 0,  1,  0,  2, -2}, -0.0001f,  0.0f,      0.0f,     0.0f},  //  94
    {{ 1,  0,  1,  2,  0}, 0.0001f,   0.0f,      0.0f,     0.0f},  //  95
    {{ 1, -1, -1,  0,  2}, 0.0001f,   0.0f,      0.0f,     0.0f},  //  96
    {{ 1,  0,  0, -2,  0}, -0.0001f,  0.0f,      0.0f,     0.0f},  //  97
    {{ 2,  0,  0,  2, -1}, -0.0001f,  0.0f,      0.0f,     0.0f},  //  98
    {{ 0,  0,  1,  0,  2}, -0.0001f,  0.0f,      0.0f,     0.0f},  //  99
    {{ 0,  1,  0, -2, -2}, -0.0001f,  0.0f,      0.0f,     0.0f},  // 100
    {{ 1,  0, -1,  2,  0}, -0.0001f,  0.0f,      0.0f,     0.0f},  // 101
    {{ 1,  1,  1,  0, -2}, -0.0001f,  0.0f,      0.0f,     0.0f},  // 102
    {{ 0,  1,  0, -2,  2}, -0.0001f,  0.0f,      0.0f,     0.0f},  // 103
    {{ 0,  2,  0,  0,  2}, 0.0001f,   0.0f,      0.0f,     0.0f},  // 104
    {{ 2,  0,  0,  2,  4}, -0.0001f,  0.0f,      0.0f,     0.0f},  // 105
    {{ 0,  0,  1,  0,  1}, 0.0001f,   0.0f,      0.0f,     0.0f},  // 106
}};

// The polynomial is summed in arcseconds and converted once at the end. One century after J2000 it
// gives 84381.448 - 46.815 - 0.00059 + 0.001813 = 84334.634223".
double mean_obliquity(double t) {
  const double tc = centuries(t);
  const double tc2 = tc * tc;
  const double tc3 = tc2 * tc;
  return (84381.448 - 46.815 * tc - 0.00059 * tc2 + 0.001813 * tc3) * ARCSEC_TO_RAD;
}

// The starting epoch enters through tc, which adjusts the coefficients, and the interval through
// t, which they multiply. From J2000 tc is 0 and the leading constants stand alone: one century
// on, zeta is 2306.537978", theta 2003.842417" and z 2307.330983". Equal epochs give three zeros,
// and an earlier t1 simply makes t negative.
void precession_angles(double t0, double t1, double& zeta, double& theta, double& z) {
  const double tc = centuries(t0);
  const double tc2 = tc * tc;
  const double t = (t1 - t0) * PER_CENTURY;
  const double t2 = t * t;
  const double t3 = t2 * t;
  // The linear rate is common to zeta and z, which therefore differ from the second order on.
  const double w = 2306.2181 + 1.39656 * tc - 0.000139 * tc2;
  zeta = w * t + (0.30188 - 0.000344 * tc) * t2 + 0.017998 * t3;
  theta = (2004.3109 - 0.8533 * tc - 0.000217 * tc2) * t - (0.42665 + 0.000217 * tc) * t2 -
          0.041833 * t3;
  z = w * t + (1.09468 + 0.000066 * tc) * t2 + 0.018203 * t3;
}

// Builds P = R3(-z) R2(theta) R3(-zeta). The factors act from right to left, so zeta, about the
// old pole, comes first and z, about the new pole, last; rotations do not commute, and another
// order gives another matrix.
void precession_matrix(double t0, double t1, Mat3& p) {
  double zeta = 0.0;
  double theta = 0.0;
  double z = 0.0;
  precession_angles(t0, t1, zeta, theta, z);
  // The angles arrive in arcseconds, while rotation_matrix takes radians.
  zeta *= ARCSEC_TO_RAD;
  theta *= ARCSEC_TO_RAD;
  z *= ARCSEC_TO_RAD;

  Mat3 r_zeta;
  Mat3 r_theta;
  Mat3 r_z;
  rotation_matrix(3, -zeta, r_zeta);
  rotation_matrix(2, theta, r_theta);
  rotation_matrix(3, -z, r_z);
  Mat3 partial;
  mat_mul(r_theta, r_zeta, partial);
  mat_mul(r_z, partial, p);
}

// Evaluates one cubic per argument, in degrees, and converts at the end. The values grow with the
// date: at tc = 0.25 L is about 120535.3 degrees, or 2103.7 rad, some 335 turns. The rows of COEF
// fix the order of args, which nutation_angles unpacks by index.
void fundamental_arguments(double t, std::array<double, 5>& args) {
  // Degrees and degrees per Julian century, powers 0 to 3.
  static constexpr double COEF[5][4] = {
      {218.3164325, 481267.8812772222, -0.00161167, 5.28e-6},     // L
      {134.96298139, 477198.8673980556, 0.00869722, 1.778e-5},    // l
      {357.52772333, 35999.05034, -0.00016028, -3.33e-6},         // l'
      {93.27191028, 483202.0175380555, -0.0036825, 3.06e-6},      // F
      {297.85036306, 445267.11148, -0.00191417, 5.28e-6},         // D
  };
  const double tc = centuries(t);
  const double tc2 = tc * tc;
  const double tc3 = tc2 * tc;
  for (int k = 0; k < 5; ++k) {
    const double deg = COEF[k][0] + COEF[k][1] * tc + COEF[k][2] * tc2 + COEF[k][3] * tc3;
    args[k] = deg * DEG_TO_RAD;
  }
}

namespace {

// This bound sizes the table of multiples and must cover the largest multiplier in the series. A
// multiplier of 5 on the first argument would give index 0 * 9 + 4 + 5 = 9, which is the slot of
// multiple -4 of the second argument.
constexpr int MAX_MULTIPLE = 4;  // the series' |m| are 4 at most
constexpr int MULTIPLES = 2 * MAX_MULTIPLE + 1;

// Each term's non-zero multipliers in argument order, as indices into the
// table of the arguments' multiples (argument j, multiple m: j * 9 + 4 + m),
// and its coefficients paired as the sum takes them: {B, A} and their rates.
struct TermPlan {
  // Entries of factor from this count on stay zero and are not to be read as indices: 0 is itself
  // a valid slot, multiple -4 of the first argument.
  int count;
  std::array<int, 5> factor;
  // Obliquity comes first because lane 0 carries the cosine and lane 1 the sine. The values are
  // the table's floats widened to double, so they keep single-precision rounding; double literals
  // in the table would shift the results slightly.
  double b_a[2];
  double b_a_rate[2];
};

// Drops the zero multipliers, so that a term costs one turn for each argument beyond its first.
// Term 9, with multipliers {2, 0, 0, 2, -2}, gets count 3 and factors 0 + 4 + 2 = 6, 27 + 4 + 2 =
// 33 and 36 + 4 - 2 = 38.
constexpr std::array<TermPlan, NUTATION_TERM_COUNT> plan_terms() {
  std::array<TermPlan, NUTATION_TERM_COUNT> plans{};
  for (int k = 0; k < NUTATION_TERM_COUNT; ++k) {
    // This read happens during compilation, which is why the table's definition has to be
    // constexpr, and has to precede this function.
    const NutationTerm& term = NUTATION_1980[k];
    TermPlan& p = plans[k];
    p.count = 0;
    for (int j = 0; j < 5; ++j) {
      if (term.m[j] != 0) p.factor[p.count++] = j * MULTIPLES + MAX_MULTIPLE + term.m[j];
    }
    p.b_a[0] = term.b;
    p.b_a[1] = term.a;
    p.b_a_rate[0] = term.b_rate;
    p.b_a_rate[1] = term.a_rate;
  }
  return plans;
}

constexpr std::array<TermPlan, NUTATION_TERM_COUNT> TERM_PLANS = plan_terms();

// Guards what term_value takes for granted: it reads factor[0] unconditionally and makes an index
// sequence of count - 1, which for a count of 0 would wrap to a huge std::size_t.
constexpr bool every_term_has_an_argument() {
  for (const TermPlan& p : TERM_PLANS) {
    if (p.count == 0) return false;
  }
  return true;
}
static_assert(every_term_has_an_argument());

// Term K's {cos (B + B' T), sin (A + A' T)}, unrolled: its factors and
// coefficients are constants.
template <std::size_t K>
Lanes term_value(const Lanes* turn, const Lanes* by_cos, const Lanes* by_sin, Lanes tc) {
  constexpr TermPlan p = TERM_PLANS[K];
  // The first factor's {cos, sin} is taken as it stands, and each later factor turns it further.
  // For a term with one argument the pack below is empty and phi goes on unchanged.
  Lanes phi = turn[p.factor[0]];
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((phi = phi * by_cos[p.factor[I + 1]] + lanes_swap(phi) * by_sin[p.factor[I + 1]]), ...);
  }(std::make_index_sequence<static_cast<std::size_t>(p.count - 1)>{});
  // Amplitudes are linear in time. For the first term at tc = 0.25 the pair is 9.2025 + 0.00089 *
  // 0.25 = 9.2027225" for the cosine and -17.1996 - 0.01742 * 0.25 = -17.203955" for the sine.
  return phi * (lanes_set(p.b_a[0], p.b_a[1]) + lanes_set(p.b_a_rate[0], p.b_a_rate[1]) * tc);
}

// The terms added one by one in the series' order.
template <std::size_t... K>
Lanes term_sum(const Lanes* turn, const Lanes* by_cos, const Lanes* by_sin, Lanes tc,
               std::index_sequence<K...>) {
  // The comma fold below runs from left to right. Floating-point addition is not associative, so
  // regrouping or reordering the terms could change the last bits of both angles.
  Lanes sum = lanes_set1(0.0);
  ((sum = sum + term_value<K>(turn, by_cos, by_sin, tc)), ...);
  return sum;
}

}  // namespace

// Works in three stages: the five arguments become a table of cosines and sines of their
// multiples, the table is repacked into lanes, and term_sum adds the series over it. Both angles
// come out of one pass, since each term uses the cosine and the sine of the same argument.
void nutation_angles(double t, double& dpsi, double& deps) {
  const double tc = centuries(t);
  std::array<double, 5> args{};
  fundamental_arguments(t, args);
  const double big_l = args[0];
  const double l = args[1];
  const double lp = args[2];
  const double f = args[3];
  const double d = args[4];
  // F is the Moon's mean longitude counted from its node, so L - F leaves the node: at J2000,
  // 218.3164325 - 93.27191028 = 125.04452222 degrees.
  const double node = big_l - f;

  // The sine and cosine of each term's argument m . (Omega, l, l', F, D)
  // from those of the five arguments' multiples (|m| <= 4), turned by the
  // angle-addition formulas: five correctly rounded sincos calls instead of
  // 106, the same value to a few units in the last place (1e-14" of the
  // 17" term), and the same bits on every machine.
  struct Turn {
    double c;
    double s;
  };
  // The product of two unit complex numbers, whose angles add.
  const auto times = [](const Turn& a, const Turn& b) {
    return Turn{a.c * b.c - a.s * b.s, a.s * b.c + a.c * b.s};
  };
  Turn multiple[5][MULTIPLES];
  // This order must match the multipliers in NutationTerm, which start with the node, and not that
  // of args, which starts with L.
  const double base[5] = {node, l, lp, f, d};
  for (int j = 0; j < 5; ++j) {
    Turn one{};
    // The sine is the first output here, although Turn stores the cosine first.
    cr::sincos(base[j], one.s, one.c);
    // Points at the middle of the row, so that m[-4] to m[4] are all inside it.
    Turn* m = &multiple[j][MAX_MULTIPLE];
    m[0] = {1.0, 0.0};
    m[1] = one;
    // Each multiple is built from the one below, so k has to ascend, and the mirrored half has to
    // wait until this loop is done.
    for (int k = 2; k <= MAX_MULTIPLE; ++k) m[k] = times(m[k - 1], one);
    // Cosine is even and sine odd, so negative multiples need a sign change and no further
    // products.
    for (int k = 1; k <= MAX_MULTIPLE; ++k) m[-k] = {m[k].c, -m[k].s};
  }

  // The same products and sums in two lanes: a turn is {cos, sin}, and
  // turning it by b is a {c, c} + swap(a) {-s, s}, the two roundings of
  // each component as above (adding -(x y) is subtracting x y).  Each term
  // adds {cos (B + B' T), sin (A + A' T)} to {deps, dpsi}, in the
  // series' order.
  Lanes turn[5 * MULTIPLES];
  Lanes by_cos[5 * MULTIPLES];
  Lanes by_sin[5 * MULTIPLES];
  for (int j = 0; j < 5; ++j) {
    for (int k = 0; k < MULTIPLES; ++k) {
      const Turn& m = multiple[j][k];
      turn[j * MULTIPLES + k] = lanes_set(m.c, m.s);
      by_cos[j * MULTIPLES + k] = lanes_set1(m.c);
      // The signs make the swapped product complete the angle addition. Turning 30 degrees by 60:
      // {0.866, 0.5} * 0.5 + {0.5, 0.866} * {-0.866, 0.866} = {0, 1}, the cosine and sine of 90
      // degrees.
      by_sin[j * MULTIPLES + k] = lanes_set(-m.s, m.s);
    }
  }
  const Lanes sum = term_sum(turn, by_cos, by_sin, lanes_set1(tc),
                             std::make_index_sequence<NUTATION_TERM_COUNT>{});
  double both[2];
  lanes_storeu(both, sum);
  // Lane 0 is the obliquity and lane 1 the longitude, the reverse of the parameter order.
  deps = both[0] * ARCSEC_TO_RAD;
  dpsi = both[1] * ARCSEC_TO_RAD;
}

// Builds N = R1(-(eps + deps)) R3(-dpsi) R1(eps): tilt from the mean equator to the ecliptic,
// shift the equinox along the ecliptic, then tilt back by the true obliquity. With both nutation
// angles zero the two tilts cancel and N is the identity to rounding.
void nutation_matrix(double dpsi, double deps, double eps, Mat3& n) {
  Mat3 r_mean;
  Mat3 r_dpsi;
  Mat3 r_true;
  rotation_matrix(1, eps, r_mean);
  rotation_matrix(3, -dpsi, r_dpsi);
  rotation_matrix(1, -eps - deps, r_true);
  Mat3 partial;
  mat_mul(r_dpsi, r_mean, partial);
  mat_mul(r_true, partial, n);
}

// Precession, nutation and obliquity are all taken at the same t, because N starts from the mean
// equator and equinox that P arrives at.
void precession_nutation_matrix(double t, Mat3& np) {
  Mat3 p;
  precession_matrix(J2000_MJD, t, p);
  double dpsi = 0.0;
  double deps = 0.0;
  nutation_angles(t, dpsi, deps);
  const double eps = mean_obliquity(t);
  Mat3 n;
  nutation_matrix(dpsi, deps, eps, n);
  // P stands on the right and so acts on the vector first; N is defined for mean-of-date
  // coordinates, not for J2000 ones.
  mat_mul(n, p, np);
}

void precession_matrix_to_j2000(double t, Mat3& m) {
  Mat3 p;
  precession_matrix(J2000_MJD, t, p);
  // The inverse of a rotation is its transpose. Calling precession_matrix with the epochs
  // exchanged would evaluate the polynomials afresh from the other epoch, and need not invert P to
  // the last digits.
  mat_transpose(p, m);
}

void precession_nutation_to_j2000(double t, Mat3& m) {
  Mat3 np;
  precession_nutation_matrix(t, np);
  // Transposing the product reverses its factors as well, giving P^T N^T: nutation is undone
  // first, then precession.
  mat_transpose(np, m);
}

}  // namespace apophis
