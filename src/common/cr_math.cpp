// Fast paths of the correctly rounded functions; see cr_math.h.  Each
// kernel returns hi + lo and a bound err on |exact - (hi + lo)|.  The bounds
// are a few times the analysed worst case (given beside each term as the
// size it bounds), so that Ziv's test in round_if_decided never returns a
// wrongly rounded value; tests check every bound against MPFR.
#include "common/cr_math.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "common/cr_math_detail.h"
#include "common/cr_math_tables.h"

#ifdef APOPHIS_RECORD_CR_ARGS
#include <cstdio>
#include <cstdlib>
#endif

// The public entry points are compiled twice on x86-64 with GCC: for the
// baseline instruction set and for AVX, chosen once at load time.  AVX adds
// only the three-operand (VEX) forms of the same scalar IEEE operations, so
// both clones give the same bits; they save the register copies that the
// two-operand SSE2 forms need in double-double arithmetic.  (No FMA:
// contraction is off and the AVX clone does not enable it.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(APOPHIS_CR_BASELINE_ONLY)
#define APOPHIS_CR_CLONES [[gnu::target_clones("avx", "default")]]
#else
#define APOPHIS_CR_CLONES
#endif

namespace apophis::cr {

namespace detail {
namespace {

constexpr double SHIFTER = 0x1.8p52;  // adding and subtracting it rounds to an integer

// a + b for double-doubles, within about 2^-105 (|a| + |b|).
inline DD dd_add(DD a, DD b) {
  const DD s = two_sum(a.hi, b.hi);
  return fast_two_sum(s.hi, s.lo + (a.lo + b.lo));
}

inline DD dd_add_d(DD a, double b) {
  const DD s = two_sum(a.hi, b);
  return fast_two_sum(s.hi, s.lo + a.lo);
}

inline DD dd_neg(DD a) { return {-a.hi, -a.lo}; }

inline Approx normalized(double hi, double lo, double err) {
  const DD s = fast_two_sum(hi, lo);  // |lo| <= |hi| wherever it is used
  return {s.hi, s.lo, err};
}

inline Approx negated(Approx a) { return {-a.hi, -a.lo, a.err}; }

// c - a for a constant c and an approximation a.
inline Approx subtract_from(DD c, const Approx& a) {
  const DD s = two_sum(c.hi, -a.hi);
  const double lo = s.lo + (c.lo - a.lo);
  const DD r = fast_two_sum(s.hi, lo);
  return {r.hi, r.lo, a.err + fabs_(r.hi) * 0x1p-103};
}

// c + a.
inline Approx add_to(DD c, const Approx& a) {
  const DD s = two_sum(c.hi, a.hi);
  const double lo = s.lo + (c.lo + a.lo);
  const DD r = fast_two_sum(s.hi, lo);
  return {r.hi, r.lo, a.err + fabs_(r.hi) * 0x1p-103};
}

inline double pow2i(int e) {  // 2^e for -1022 <= e <= 1023
  return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// x = k pi/128 + r for |x| <= TRIG_LIMIT: |k| < 2^26, so the products of k
// with the 27-bit parts of pi/128 are exact; r is within err_r of exact.
struct Reduced {
  double kd;  // k as a double
  long long k;
  DD r;  // s.hi + l, not normalized: |l| <= 2^-53 |r| + |k| 2^-63.3
  double err_r;
};

// 1/k for the series of log and atan, as double-doubles (1/k rounded, and
// the rest from the exact residual 1 - k RN(1/k)).
inline constexpr auto INV_K = [] {
  std::array<DD, 16> t{};
  for (int k = 1; k < 16; ++k) t[k] = dd_div({1.0, 0.0}, {static_cast<double>(k), 0.0});
  return t;
}();

// The halves of cos(j pi/128)'s leading double (entry (j + 64) mod 256),
// for exact products with it.
inline constexpr auto COS_SPLIT = [] {
  std::array<DD, 256> t{};
  for (unsigned j = 0; j < 256; ++j) t[j] = veltkamp_split(SIN_PI_128[(j + 64) & 255u].hi);
  return t;
}();

// The halves of 2^(j/64)'s leading double and of log's c, for exact
// products with them.
inline constexpr auto EXP2_SPLIT = [] {
  std::array<DD, 64> t{};
  for (unsigned j = 0; j < 64; ++j) t[j] = veltkamp_split(EXP2_J_64[j].hi);
  return t;
}();
inline constexpr auto LOG_INV_SPLIT = [] {
  std::array<DD, 97> t{};
  for (unsigned j = 0; j < 97; ++j) t[j] = veltkamp_split(LOG_INV[j]);
  return t;
}();

inline Reduced reduce_pi_128(double x) {
  const double kd = (x * INV_PI_128 + SHIFTER) - SHIFTER;
  const double t = x - kd * PI_128_1;                 // exact (Sterbenz)
  const DD s = two_sum(t, -(kd * PI_128_2));          // product exact
  const double p3 = kd * PI_128_3;
  const double l = s.lo - p3;
  // pi/128 - parts: < 2^-117, times |k|; roundings of p3 and l.
  const double err = fabs_(kd) * 0x1p-112 + (fabs_(l) + fabs_(p3)) * 0x1p-51;
  return {kd, static_cast<long long>(kd), {s.hi, l}, err};
}

}  // namespace

namespace {

// The first stage's work that depends on r alone, shared by sin and cos of
// one argument.
struct SinCosShared {
  Reduced red;
  double r2;   // rh^2
  double cm1;  // cos(rh) - 1, truncated at r^8/8! (2^-66.1)
  double sm;   // sin(rh) - rh, truncated at r^9/9! (2^-69.4 |r|)
  double rls;  // rl sin(rh): rl's first-order share in cos(r) - 1
  DD rs;       // rh in 26-bit halves
};

[[gnu::always_inline]] inline SinCosShared sin_cos_shared(double x) {
  SinCosShared q{};
  q.red = reduce_pi_128(x);
  const double rh = q.red.r.hi;
  const double rl = q.red.r.lo;
  q.r2 = rh * rh;
  // Estrin's scheme: r^4 beside r^2 keeps the chains short.
  const double r4 = q.r2 * q.r2;
  q.cm1 = q.r2 * (-0.5 + q.r2 * INV_FACT[4].hi) - r4 * (q.r2 * INV_FACT[6].hi);
  q.sm = (rh * q.r2) * ((-INV_FACT[3].hi + q.r2 * INV_FACT[5].hi) - r4 * INV_FACT[7].hi);
  // rl's share, to first order: sin(rh + rl) - sin(rh) ~ rl cos(rh),
  // cos(rh + rl) - cos(rh) ~ -rl sin(rh).
  q.rls = rl * (rh + q.sm);
  q.rs = veltkamp_split(rh);
  return q;
}

// sin(j pi/128 + r) = S cos(r) + C sin(r), |r| <= pi/256 (2^-6.35).
[[gnu::always_inline]] inline Approx sin_cos_first(const SinCosShared& q, unsigned j) {
  const DD S = SIN_PI_128[j & 255u];         // sin(j pi/128)
  const DD C = SIN_PI_128[(j + 64u) & 255u];  // cos(j pi/128)
  const double rh = q.red.r.hi;
  const double rl = q.red.r.lo;
  // S (cos(r) - 1) = b1 - S rl sin(rh); C (sin(r) - r) = b2.
  const double b1 = S.hi * q.cm1;
  const double b2 = C.hi * (q.sm + rl * q.cm1);
  // C.hi rh = c26 rh26 + (c26 rl27 + c27 rh): the first two products are
  // exact (26-bit halves of C.hi from the table, of rh by splitting), the
  // last, 2^-26 of the whole, is rounded (2^-79).
  const DD cs = COS_SPLIT[j & 255u];
  const DD p = {cs.hi * q.rs.hi, cs.hi * q.rs.lo + cs.lo * rh};
  const DD h = fast_two_sum(S.hi, p.hi);  // |S| >= sin(pi/128) > |C r|, or S = 0
  const double small =
      ((h.lo + p.lo) + (S.lo + (C.hi * rl + (C.lo * rh + S.lo * q.cm1)))) - S.hi * q.rls;
  const double lo = (small + b2) + b1;
  // Error, in terms of M = |S| + |C r|:
  //  b1, b2 (|b1| + |b2| <= M r^2/2) carry <= 6 roundings each, 2^-50.4
  //    (S.lo's product takes cos(rh) - 1: the rest is 2^-108 |S|),
  //    so <= 2^-51.4 M r^2, with a factor 5 to spare;
  //  truncation 2^-66.1 |S| + 2^-69.4 |C r|; table 2^-106 M; the dropped
  //    C.lo sm, rl sm terms 2^-66.7 M; p.lo 2^-78 M: below 2^-65.3 M, spared
  //    by a factor 2.5;
  //  the reduction: |k| 2^-112 and the roundings of p3 and l (2^-51 of
  //    |k| 2^-63.3 + 2^-53 |r|), times the derivative (<= 1.013);
  //  rl's second-order terms, below rl^2 <= (2^-53 |r| + |k| 2^-63.3)^2
  //  (|k| 2^-110 + k^2 2^-125 <= k^2 2^-109 for the integer k).
  const double kd = q.red.kd;
  const double M = fabs_(S.hi) + fabs_(p.hi);
  const double err = M * (q.r2 * 0x1p-49 + 0x1p-64) + (kd * kd) * 0x1p-109;
  // |lo| < |h.hi|: |sin| >= sin(pi/256) - ... unless j = 0, where lo ~ r^3.
  const DD v = fast_two_sum(h.hi, lo);
  return {v.hi, v.lo, err};
}

template <bool accurate>
inline Approx sin_cos_kernel(double x, bool cosine) {
  if constexpr (!accurate) {
    const SinCosShared q = sin_cos_shared(x);
    return sin_cos_first(q, static_cast<unsigned>(q.red.k) + (cosine ? 64u : 0u));
  }
  const Reduced red = reduce_pi_128(x);
  const unsigned j = static_cast<unsigned>(red.k) + (cosine ? 64u : 0u);
  const DD S = SIN_PI_128[j & 255u];         // sin(j pi/128)
  const DD C = SIN_PI_128[(j + 64u) & 255u];  // cos(j pi/128)
  const double rh = red.r.hi;
  // Full double-double: every step within about 2^-104 of its size.
  const DD r = two_sum(red.r.hi, red.r.lo);
  const DD r2 = dd_mul(r, r);
  const double q = r2.hi;
  // sin(r)/r - 1 to r^12/13! (2^-115 relative).
  const double sp = q * (-INV_FACT[7].hi +
                         q * (INV_FACT[9].hi + q * (-INV_FACT[11].hi + q * INV_FACT[13].hi)));
  DD sq = dd_add_d(INV_FACT[5], sp);
  sq = dd_mul(sq, r2);
  sq = dd_add(dd_neg(INV_FACT[3]), sq);
  sq = dd_mul(sq, r2);
  const DD sr = dd_add(r, dd_mul(r, sq));
  // cos(r) - 1 to r^12/12! (2^-104 below the leading term), then r^14 (2^-125).
  const double cp = q * (INV_FACT[8].hi + q * (-INV_FACT[10].hi + q * INV_FACT[12].hi));
  DD cq = dd_add_d(dd_neg(INV_FACT[6]), cp);
  cq = dd_mul(cq, r2);
  cq = dd_add(INV_FACT[4], cq);
  cq = dd_mul(cq, r2);
  cq = dd_add_d(cq, -0.5);
  const DD cm = dd_mul(cq, r2);
  const DD v = dd_add(dd_add(S, dd_mul(S, cm)), dd_mul(C, sr));
  const double deriv = fabs_(C.hi) + fabs_(S.hi) * fabs_(rh) + 0x1p-40;
  const double err = (fabs_(S.hi) + fabs_(C.hi * rh)) * 0x1p-96 + red.err_r * deriv;
  return {v.hi, v.lo, err};
}

template <bool accurate = false>
[[gnu::always_inline]] inline Approx exp_kernel(double xh, double xl, double err_x, int& e) {
  // x = k ln2/64 + r, |k| < 2^17: products with the 36-bit parts are exact.
  const double kd = (xh * INV_LN2_64 + SHIFTER) - SHIFTER;
  const double t = xh - kd * LN2_64_1;  // exact
  const DD s = two_sum(t, -(kd * LN2_64_2));
  const double p3 = kd * LN2_64_3;
  const double l = s.lo + (xl - p3);
  const DD r = two_sum(s.hi, l);
  // ln2/64 - parts: < 2^-138, times |k|; roundings of p3 and l.
  // |k| 2^-130 < 2^-113; |p3| < 2^-68, |l| <= |s.lo| + |xl| + |p3| with
  // |s.lo| < 2^-60: their roundings are below 2^-110 + 2^-52 |xl|.
  const double err_r = err_x + fabs_(xl) * 0x1p-50 + 0x1p-109;
  const long long k = static_cast<long long>(kd);
  const long long jj = k & 63;
  e = static_cast<int>(k >> 6);  // (k - jj) / 64, exactly: an arithmetic shift
  const DD T = EXP2_J_64[jj];
  if constexpr (accurate) {
    // exp(r) - 1 = r (1 + r/2 + ... + r^10/11!) (truncation 2^-118): the
    // terms from 1/6! on in double (2^-97 of the result), then in
    // double-doubles, each step within about 2^-104.
    double h = INV_FACT[11].hi;
    for (int n = 10; n >= 6; --n) h = h * r.hi + INV_FACT[n].hi;
    DD H{h, 0.0};
    for (int n = 5; n >= 1; --n) H = dd_add(dd_mul(H, r), INV_FACT[n]);
    const DD v = dd_add(T, dd_mul(T, dd_mul(H, r)));
    return {v.hi, v.lo, v.hi * (0x1p-95 + err_r * 1.02)};
  }
  const double rh = r.hi;
  const double rl = r.lo;
  // |r| <= ln2/128 (2^-7.53).  exp(r) - 1 = rh + rh^2/2 + tail + rl (1 + rh),
  // rh^2 rounded once (2^-69.1 of the result).
  const double r2 = rh * rh;
  // Estrin's scheme keeps the dependency chain short.
  const double tail =
      rh * r2 *
      ((INV_FACT[3].hi + rh * INV_FACT[4].hi) + r2 * (INV_FACT[5].hi + rh * INV_FACT[6].hi) +
       (r2 * r2) * (INV_FACT[7].hi + rh * INV_FACT[8].hi));
  const DD ph = fast_two_sum(rh, 0.5 * r2);
  const double pl = ph.lo + ((rl + rl * (rh + 0.5 * r2)) + tail);
  const DD a = two_prod_split(T.hi, EXP2_SPLIT[jj], ph.hi);
  const DD sum = fast_two_sum(T.hi, a.hi);  // T >= 1 > |a|
  const double lo = sum.lo + (a.lo + (T.hi * pl + (T.lo + T.lo * ph.hi)));
  // rh^2's rounding 2^-69.1; tail (|tail| <= 2^-25.3): <= 5 roundings and
  // its coefficients (2^-50), 2^-75.3; truncation at r^9/9! (2^-86.3); rl's
  // terms beyond rl r^2/2 and the rest 2^-100: with a factor 4 to spare,
  // 2^-67; the error in r, relative.
  const double err = sum.hi * (0x1p-67 + err_r * 1.02);
  return normalized(sum.hi, lo, err);
}

// `absolute`: a bound on the absolute error suffices (pow), so z^2 may be
// rounded once.
template <bool accurate = false, bool absolute = false>
[[gnu::always_inline]] inline Approx log_kernel(double x) {
  // x = 2^e m, m in [0.75, 1.5); subnormals scaled first (exactly).
  int bias = 0;
  if (x < 0x1p-1022) {
    x *= 0x1p54;
    bias = -54;
  }
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  int e = static_cast<int>(bits >> 52) - 1023 + bias;
  double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
  if (m >= 1.5) {
    m *= 0.5;
    e += 1;
  }
  const int i = static_cast<int>(m * 128.0 + 0.5);  // 96..192
  const double c = LOG_INV[i - 96];
  const DD tbl = LOG_NEG_LOG_INV[i - 96];  // -log(c)
  // z = m c - 1 exactly as a double-double, |z| <= 2^-7.58.
  const DD mc = two_prod_split(c, LOG_INV_SPLIT[i - 96], m);
  const DD z = two_sum(mc.hi - 1.0, mc.lo);
  const double ed = static_cast<double>(e);
  if constexpr (accurate) {
    // log(1 + z) = z (1 - z/2 + z^2/3 - ... + z^14/15) (truncation 2^-113
    // |z|): the terms from 1/9 on in double (2^-96 |z|), then in
    // double-doubles.
    double h = INV_K[15].hi;
    for (int k = 14; k >= 9; --k) h = h * -z.hi + INV_K[k].hi;
    DD H{h, 0.0};
    for (int k = 8; k >= 1; --k) H = dd_add(dd_mul(H, {-z.hi, -z.lo}), INV_K[k]);
    const DD L = dd_mul(H, z);
    DD v = two_sum(ed * LN2_1, ed * LN2_2);  // both products exact
    v = dd_add_d(v, ed * LN2_3);
    v = dd_add(v, tbl);
    v = dd_add(v, L);
    return {v.hi, v.lo, (fabs_(ed) + fabs_(tbl.hi) + fabs_(L.hi)) * 0x1p-95};
  }
  const double zh = z.hi;
  const double zl = z.lo;
  const DD z2 = absolute ? DD{zh * zh, 0.0} : two_prod(zh, zh);
  const double zz = z2.hi;
  // log(1 + z) = z - z^2/2 + tail; tail from z^3/3 to z^11/11 (truncation
  // 2^-86.9 |z|), with zl's share of the cubic.
  // (Coefficients as rounded doubles, multiplied: their error is the
  // tail's rounding.)  For an absolute bound the series stops at z^8
  // (truncation 2^-71.4).
  constexpr double C6 = 1.0 / 6.0, C7 = 1.0 / 7.0, C9 = 1.0 / 9.0, C11 = 1.0 / 11.0;
  const double z4 = zz * zz;
  const double head = ((1.0 / 3.0 - 0.25 * zh) + zz * (0.2 - zh * C6)) + z4 * (C7 - 0.125 * zh);
  const double tail =
      zh * zz * (absolute ? head : head + z4 * (zz * (C9 - 0.1 * zh) + z4 * C11)) + zz * zl;
  const double A = ed * LN2_1;  // exact: 42 + 11 bits
  const double B = ed * LN2_2;  // exact
  // Each leading term outweighs the next: |e ln2| >= 0.69 > |tbl| unless
  // e = 0; |tbl| >= log(128/127) > |z| unless tbl = 0; |z| > z^2/2.
  const DD s1 = fast_two_sum(A, tbl.hi);
  const DD s2 = fast_two_sum(s1.hi, zh);
  const DD s3 = fast_two_sum(s2.hi, -0.5 * zz);
  const double lo = (s1.lo + s2.lo + s3.lo) +
                    ((B + ed * LN2_3) + (tbl.lo + ((zl - 0.5 * z2.lo) - zh * zl) + tail));
  // tail (|tail| <= 1.01 |z|^3/3) and B (|e| 2^-44): a few roundings
  // (2^-50), a factor 16 to spare; lo's sum; truncation; table 2^-106.
  const double err = fabs_(zh) * (zz * 0x1p-47 + 0x1p-85) + fabs_(ed) * 0x1p-89 +
                     fabs_(tbl.hi) * 0x1p-97 + (absolute ? zz * 0x1p-52 + 0x1p-70 : 0.0);
  return normalized(s3.hi, lo, err);
}

template <bool accurate = false>
[[gnu::always_inline]] inline Approx atan_ratio_kernel(DD n, DD d) {
  if constexpr (accurate) {
    const DD u = dd_div(n, d);
    int i = static_cast<int>(u.hi * 128.0 + 0.5);
    if (i > 128) i = 128;
    const double c = static_cast<double>(i) * 0x1p-7;
    const DD num = two_sum(u.hi - c, u.lo);  // u.hi - c exact (Sterbenz)
    const DD den = dd_add_d(dd_mul({c, 0.0}, u), 1.0);
    const DD delta = dd_div(num, den);
    // atan(delta) = delta (1 - delta^2/3 + ... + delta^14/15) (truncation
    // 2^-128 |delta|): from 1/7 on in double (2^-103), then double-doubles.
    const DD d2 = dd_mul(delta, delta);
    double g = INV_K[15].hi;
    for (int k = 13; k >= 7; k -= 2) g = INV_K[k].hi - d2.hi * g;
    DD G{g, 0.0};
    for (int k = 5; k >= 1; k -= 2) G = dd_add(INV_K[k], dd_neg(dd_mul(d2, G)));
    const DD v = dd_add(ATAN_I_128[i], dd_mul(delta, G));
    return {v.hi, v.lo, (ATAN_I_128[i].hi + fabs_(delta.hi)) * 0x1p-95};
  }
  // u = n / d in [0, 1] within 2^-103 u; one division, the residual
  // scaled by the reciprocal.
  const double inv_d = 1.0 / d.hi;
  const double uh = n.hi * inv_d;
  const DD p = two_prod(uh, d.hi);
  const double ul = ((((n.hi - p.hi) - p.lo) + n.lo) - uh * d.lo) * inv_d;
  int i = static_cast<int>(uh * 128.0 + 0.5);
  if (i > 128) i = 128;
  const double c = static_cast<double>(i) * 0x1p-7;
  // atan(u) = atan(c) + atan(delta), delta = (u - c) / (1 + u c), |delta| <= 2^-8.
  const DD num = two_sum(uh - c, ul);  // uh - c exact (Sterbenz)
  const DD uc = two_prod(c, uh);
  const DD den = fast_two_sum(1.0, uc.hi);
  const double den_lo = den.lo + (uc.lo + c * ul);
  const double inv_den = 1.0 / den.hi;
  const double qh = num.hi * inv_den;
  const DD qp = two_prod(qh, den.hi);
  const double ql = ((((num.hi - qp.hi) - qp.lo) + num.lo) - qh * den_lo) * inv_den;
  const DD delta = fast_two_sum(qh, ql);
  const double dh = delta.hi;
  const double d2 = dh * dh;
  // atan(delta) - delta to delta^11/11 (truncation 2^-107.7 |delta|), and
  // delta.lo's share of the cubic.
  const double tail =
      dh * d2 * ((-1.0 / 3.0 + d2 * 0.2) + (d2 * d2) * ((-1.0 / 7.0 + d2 * (1.0 / 9.0)) - (d2 * d2) * (1.0 / 11.0))) -
      delta.lo * d2;
  const DD A = ATAN_I_128[i];
  const DD s = fast_two_sum(A.hi, dh);  // atan(c) >= atan(1/128) > |delta|, or c = 0
  const double lo = s.lo + ((A.lo + delta.lo) + tail);
  // tail: 2^-50, a factor 16 to spare; u, delta and the table: 2^-100 of
  // their size.
  const double err = fabs_(dh) * (d2 * 0x1p-47 + 0x1p-97) + A.hi * 0x1p-97;
  return normalized(s.hi, lo, err);
}

// atan(n / d) for doubles 0 <= n <= d, d > 0 in [2^-600, 2^500], n/d not
// tiny: the first stage of atan and atan2.  delta = (u - c)/(1 + u c) is
// formed as (n - c d)/(d + c n) straight from n and d, with c d and c n
// split into exact halves (c has 8 bits).
[[gnu::always_inline]] inline Approx atan_ratio_doubles(double n, double d) {
  const double inv_d = 1.0 / d;
  int i = static_cast<int>(n * inv_d * 128.0 + 0.5);  // u within 2^-52 is enough here
  if (i > 128) i = 128;
  const double c = static_cast<double>(i) * 0x1p-7;
  const DD ds = veltkamp_split(d);
  const DD ns = veltkamp_split(n);
  const DD t = two_sum(n, -(c * ds.hi));  // the products are exact
  const DD num = two_sum(t.hi, t.lo - c * ds.lo);  // n - c d may nearly cancel
  const DD w = two_sum(d, c * ns.hi);
  // Normalized (c ns.lo is 2^-27 of the whole), for the one-step quotient.
  const DD den = fast_two_sum(w.hi, w.lo + c * ns.lo);
  const double inv_den = 1.0 / den.hi;
  const double qh = num.hi * inv_den;
  const DD qp = two_prod(qh, den.hi);
  const double ql = ((((num.hi - qp.hi) - qp.lo) + num.lo) - qh * den.lo) * inv_den;
  const DD delta = fast_two_sum(qh, ql);
  const double dh = delta.hi;
  const double d2 = dh * dh;
  const double tail =
      dh * d2 * ((-1.0 / 3.0 + d2 * 0.2) + (d2 * d2) * ((-1.0 / 7.0 + d2 * (1.0 / 9.0)) - (d2 * d2) * (1.0 / 11.0))) -
      delta.lo * d2;
  const DD A = ATAN_I_128[i];
  const DD s = fast_two_sum(A.hi, dh);
  const double lo = s.lo + ((A.lo + delta.lo) + tail);
  // As atan_ratio_kernel; besides, c ds.lo and c ns.lo are rounded
  // (2^-80 of c d, of delta's size when i > 0) and |delta| may exceed 2^-8
  // by the rounding of u (2^-45).
  const double err = fabs_(dh) * (d2 * 0x1p-47 + 0x1p-97) + A.hi * 0x1p-75;
  return normalized(s.hi, lo, err);
}

}  // namespace

// Out of line: the accurate stage is rare, and inlined it would crowd the
// fast one.
[[gnu::noinline]] Approx sin_cos_approx(double x, bool cosine, bool accurate) {
  return accurate ? sin_cos_kernel<true>(x, cosine) : sin_cos_kernel<false>(x, cosine);
}
[[gnu::noinline]] Approx exp_approx(double xh, double xl, double err_x, int& e, bool accurate) {
  return accurate ? exp_kernel<true>(xh, xl, err_x, e) : exp_kernel<false>(xh, xl, err_x, e);
}
[[gnu::noinline]] Approx log_approx(double x, bool accurate) {
  return accurate ? log_kernel<true>(x) : log_kernel<false>(x);
}
[[gnu::noinline]] Approx atan_doubles_approx(double n, double d) { return atan_ratio_doubles(n, d); }
[[gnu::noinline]] Approx atan_ratio_approx(DD n, DD d, bool accurate) {
  return accurate ? atan_ratio_kernel<true>(n, d) : atan_ratio_kernel<false>(n, d);
}

}  // namespace detail

using detail::Approx;
using detail::DD;
using detail::fabs_;
using detail::round_if_decided;

namespace {

inline bool is_nan_or_inf(double x) { return !(x - x == 0.0); }

// Bit-pattern tests (one integer comparison each, where the floating-point
// ones cost three with their NaN branches).
constexpr std::uint64_t ABS_MASK = 0x7fffffffffffffffULL;
constexpr std::uint64_t INF_BITS = 0x7ff0000000000000ULL;
constexpr std::uint64_t ONE_BITS = 0x3ff0000000000000ULL;
inline std::uint64_t abs_bits(double x) { return std::bit_cast<std::uint64_t>(x) & ABS_MASK; }
// x is finite and not zero.
inline bool finite_nonzero(double x) { return abs_bits(x) - 1 < INF_BITS - 1; }
// x > 0 is finite (and not zero: the sign bit makes the rest large).
inline bool positive_finite(double x) { return std::bit_cast<std::uint64_t>(x) - 1 < INF_BITS - 1; }

// tan = sin / cos from two approximations.
bool tan_from(const Approx& s, const Approx& c, double& result) {
  const DD q = detail::dd_div({s.hi, s.lo}, {c.hi, c.lo});
  const double rel = s.err / fabs_(s.hi) + c.err / fabs_(c.hi) + 0x1p-100;
  return round_if_decided({q.hi, q.lo, fabs_(q.hi) * rel * 1.01}, result);
}

// atan(ay / ax) placed in its quadrant: the angle of (x, y) for ax, ay > 0
// scaled to at most 1 and at least 2^-600.
template <bool accurate>
[[gnu::always_inline]] inline Approx atan2_approx(DD ay, DD ax, bool x_negative) {
  auto ratio = [](DD n, DD d) {
    if constexpr (accurate) {
      return detail::atan_ratio_kernel<true>(n, d);
    } else {
      return detail::atan_ratio_doubles(n.hi, d.hi);  // here n, d are doubles
    }
  };
  if (ay.hi <= ax.hi) {
    const Approx a = ratio(ay, ax);
    return x_negative ? detail::subtract_from(detail::PI, a) : a;
  }
  const Approx a = ratio(ax, ay);
  return x_negative ? detail::add_to(detail::PI_2, a) : detail::subtract_from(detail::PI_2, a);
}

// The second stages out of line: rare, and inlined they would crowd the first.
[[gnu::noinline]] Approx atan2_accurate(DD ay, DD ax, bool x_negative) {
  return atan2_approx<true>(ay, ax, x_negative);
}

bool is_integer(double y) { return std::floor(y) == y; }
bool is_odd_integer(double y) {
  return is_integer(y) && fabs_(y) < 0x1p53 && std::fmod(y, 2.0) != 0.0;
}

}  // namespace

namespace fast_impl {

[[gnu::always_inline]] inline bool sin(double x, double& result) {
  constexpr std::uint64_t LIMIT_BITS = 0x4130000000000000ULL;  // 2^20
  static_assert(std::bit_cast<std::uint64_t>(detail::TRIG_LIMIT) == LIMIT_BITS);
  if (abs_bits(x) - 1 < LIMIT_BITS) {  // 0 < |x| <= 2^20
    return round_if_decided(detail::sin_cos_kernel<false>(x, false), result) ||
           round_if_decided(detail::sin_cos_approx(x, false, true), result);
  }
  if (x == 0.0 || is_nan_or_inf(x)) {
    result = x - x == 0.0 ? x : (x - x);  // +-0, or NaN for NaN and inf
    return true;
  }
  return false;  // |x| > TRIG_LIMIT
}

[[gnu::always_inline]] inline bool cos(double x, double& result) {
  if (fabs_(x) <= detail::TRIG_LIMIT) {
    return round_if_decided(detail::sin_cos_kernel<false>(x, true), result) ||
           round_if_decided(detail::sin_cos_approx(x, true, true), result);
  }
  if (is_nan_or_inf(x)) {
    result = x - x;
    return true;
  }
  return false;
}

[[gnu::always_inline]] inline bool tan(double x, double& result) {
  if (x == 0.0 || is_nan_or_inf(x)) {
    result = x - x == 0.0 ? x : (x - x);
    return true;
  }
  if (!(fabs_(x) <= detail::TRIG_LIMIT)) return false;
  return tan_from(detail::sin_cos_kernel<false>(x, false), detail::sin_cos_kernel<false>(x, true),
                  result) ||
         tan_from(detail::sin_cos_approx(x, false, true), detail::sin_cos_approx(x, true, true),
                  result);
}

namespace {
template <bool accurate>
[[gnu::always_inline]] inline Approx atan_approx(double x) {
  const double ax = fabs_(x);
  Approx a{};
  auto ratio = [](double n, double d) {
    if constexpr (accurate) {
      return detail::atan_ratio_kernel<true>({n, 0.0}, {d, 0.0});
    } else {
      return detail::atan_ratio_doubles(n, d);
    }
  };
  if (ax <= 1.0) {
    a = ratio(ax, 1.0);
  } else if (ax < 0x1p60) {
    a = detail::subtract_from(detail::PI_2, ratio(1.0, ax));
  } else {
    // atan(1/ax) = 1/ax within 2^-120 of it; the quotient within 2^-53.
    const double u = ax == INFINITY ? 0.0 : 1.0 / ax;
    a = detail::subtract_from(detail::PI_2, {u, 0.0, u * 0x1p-52});
  }
  return x < 0.0 ? detail::negated(a) : a;
}
[[gnu::noinline]] Approx atan_accurate(double x) { return atan_approx<true>(x); }

}  // namespace

[[gnu::always_inline]] inline bool atan(double x, double& result) {
  if (!finite_nonzero(x) && !(x == INFINITY || x == -INFINITY)) {
    result = x + x;  // +-0, NaN
    return true;
  }
  return round_if_decided(atan_approx<false>(x), result) ||
         round_if_decided(atan_accurate(x), result);
}

[[gnu::always_inline]] inline bool atan2(double y, double x, double& result) {
  if (!finite_nonzero(x) || !finite_nonzero(y)) {
    if (x != x || y != y) {
      result = x + y;
      return true;
    }
    return false;  // zeros and infinities: C99's table, from MPFR
  }
  double sx = fabs_(x);
  double sy = fabs_(y);
  constexpr std::uint64_t LOW = 0x20b0000000000000ULL;           // 2^-500
  constexpr std::uint64_t SPAN = 0x5f30000000000000ULL - LOW;    // up to 2^500
  static_assert(std::bit_cast<double>(LOW) == 0x1p-500 &&
                std::bit_cast<double>(LOW + SPAN) == 0x1p500);
  if (!(abs_bits(x) - LOW <= SPAN && abs_bits(y) - LOW <= SPAN)) {
    // Scale both by one power of two (exactly) so that the larger is in
    // [1/2, 1): the products of the double-double division stay in range.
    int ex = 0, ey = 0;
    const double mx = std::frexp(sx, &ex);
    const double my = std::frexp(sy, &ey);
    const int top = ex > ey ? ex : ey;
    sx = std::ldexp(mx, ex - top);
    sy = std::ldexp(my, ey - top);
    const double big = sx > sy ? sx : sy;
    if (!((sx < sy ? sx : sy) >= big * 0x1p-600)) return false;  // result tiny or ~pi
  }
  const Approx a = atan2_approx<false>({sy, 0.0}, {sx, 0.0}, x < 0.0);
  if (round_if_decided(y < 0.0 ? detail::negated(a) : a, result)) return true;
  const Approx b = atan2_accurate({sy, 0.0}, {sx, 0.0}, x < 0.0);
  return round_if_decided(y < 0.0 ? detail::negated(b) : b, result);
}

[[gnu::always_inline]] inline bool asin(double x, double& result) {
  if (x == 0.0 || x != x) {
    result = x + x;
    return true;
  }
  const double ax = fabs_(x);
  if (ax > 1.0) {
    result = NAN;
    return true;
  }
  // asin(x) = atan(x / sqrt(1 - x^2)), with 1 - x^2 exact as a double-double.
  const DD p = detail::two_prod(ax, ax);
  const DD one_minus = detail::two_sum(1.0, -p.hi);
  const DD d = detail::two_sum(one_minus.hi, one_minus.lo - p.lo);
  if (d.hi <= 0.0) {
    result = x < 0.0 ? -detail::PI_2.hi : detail::PI_2.hi;
    return true;
  }
  const DD s = detail::dd_sqrt(d);
  auto approx = [&](auto accurate) {
    Approx a{};
    if (ax <= s.hi) {
      a = detail::atan_ratio_kernel<accurate.value>({ax, 0.0}, s);
    } else {
      a = detail::subtract_from(detail::PI_2, detail::atan_ratio_kernel<accurate.value>(s, {ax, 0.0}));
    }
    a.err += fabs_(a.hi) * 0x1p-100;  // the square root's error, relative
    return x < 0.0 ? detail::negated(a) : a;
  };
  return round_if_decided(approx(std::false_type{}), result) ||
         round_if_decided(approx(std::true_type{}), result);
}

[[gnu::always_inline]] inline bool exp(double x, double& result) {
  if (x >= -708.0 && x <= 709.0) {
    int e = 0;
    double y = 0.0;
    if (!round_if_decided(detail::exp_kernel(x, 0.0, 0.0, e), y) &&
        !round_if_decided(detail::exp_approx(x, 0.0, 0.0, e, true), y)) {
      return false;
    }
    result = y * detail::pow2i(e);  // exact: the result is a normal number
    return true;
  }
  if (x != x) {
    result = x + x;
    return true;
  }
  if (x == INFINITY || x == -INFINITY) {
    result = x > 0.0 ? x : 0.0;
    return true;
  }
  return false;  // overflow, subnormal results: MPFR
}

namespace {
// log, log10: NaN, +inf, zeros, negative numbers and 1.
bool log_special(double x, double& result) {
  if (x != x || x == INFINITY) {
    result = x + x;
  } else if (x <= 0.0) {
    result = x == 0.0 ? -INFINITY : NAN;
  } else {
    result = 0.0;  // x = 1
  }
  return true;
}
}  // namespace

[[gnu::always_inline]] inline bool log(double x, double& result) {
  if (positive_finite(x) && std::bit_cast<std::uint64_t>(x) != ONE_BITS) {
    return round_if_decided(detail::log_kernel(x), result) ||
           round_if_decided(detail::log_approx(x, true), result);
  }
  return log_special(x, result);
}

[[gnu::always_inline]] inline bool log10(double x, double& result) {
  if (positive_finite(x) && std::bit_cast<std::uint64_t>(x) != ONE_BITS) {
    auto approx = [](const Approx& l) {
      const DD v = detail::dd_mul({l.hi, l.lo}, detail::INV_LN10);
      return Approx{v.hi, v.lo, l.err * 0.4343 + fabs_(v.hi) * 0x1p-101};
    };
    return round_if_decided(approx(detail::log_kernel(x)), result) ||
           round_if_decided(approx(detail::log_approx(x, true)), result);
  }
  return log_special(x, result);
}

namespace {

// The second stage of pow: exp(y log(x)) from the accurate log and exp.
[[gnu::noinline]] Approx pow_accurate(double x, double y, int& e) {
  const Approx l = detail::log_approx(x, true);
  const DD w = detail::two_prod(y, l.hi);
  const DD wn = detail::fast_two_sum(w.hi, w.lo + y * l.lo);
  const double err_w = fabs_(y) * l.err + fabs_(w.hi) * 0x1p-100;
  return detail::exp_approx(wn.hi, wn.lo, err_w, e, true);
}

// y = 2, 3, 4: x^y from exact products instead of log and exp.
bool is_square_cube_or_fourth(double y) {
  const std::uint64_t yb = std::bit_cast<std::uint64_t>(y);
  return yb == 0x4000000000000000ULL || yb == 0x4008000000000000ULL ||
         yb == 0x4010000000000000ULL;
}

// exp(y log(x)) from the first stage's log(x) (an absolute bound); the
// second stage recomputes both.  For finite x > 0, x != 1, finite y != 0.
[[gnu::always_inline]] inline bool pow_from_log(double x, double y, const Approx& l,
                                                bool negative, double& result) {
  const double w0 = y * l.hi;
  if (!(fabs_(w0) < 708.0)) return false;  // overflow, underflow, subnormal
  // y log(x) as a double-double; |y| < 2^900 here since |log x| > 2^-54.
  const DD w = detail::two_prod(y, l.hi);
  const DD wn = detail::fast_two_sum(w.hi, w.lo + y * l.lo);
  const double err_w = fabs_(y) * l.err + fabs_(w.hi) * 0x1p-100;
  int e = 0;
  double v = 0.0;
  if (!round_if_decided(detail::exp_kernel(wn.hi, wn.lo, err_w, e), v) &&
      !round_if_decided(pow_accurate(x, y, e), v)) {
    return false;
  }
  v *= detail::pow2i(e);
  result = negative ? -v : v;
  return true;
}

// x^y for finite x > 0, x != 1, finite y != 0; negated for negative x and
// odd y.
[[gnu::always_inline]] inline bool pow_positive(double x, double y, bool negative, double& result) {
  if (is_square_cube_or_fourth(y) && x >= 0x1p-200 && x <= 0x1p200) {
    // y = 2, 3, 4 by exact products: within 2^-103 of x^y.
    const DD x2 = detail::two_prod(x, x);
    DD v = x2;
    if (y == 3.0) v = detail::dd_mul(x2, {x, 0.0});
    if (y == 4.0) v = detail::dd_mul(x2, x2);
    double r = 0.0;
    if (!round_if_decided({v.hi, v.lo, fabs_(v.hi) * 0x1p-100}, r)) return false;
    result = negative ? -r : r;
    return true;
  }
  return pow_from_log(x, y, detail::log_kernel<false, true>(x), negative, result);
}

// Both powers of x go through one logarithm: finite x > 0, x != 1, and
// finite nonzero exponents that are not 2, 3 or 4.
inline bool positive_one_log_pair(double x, double y1, double y2) {
  return positive_finite(x) && std::bit_cast<std::uint64_t>(x) != ONE_BITS &&
         finite_nonzero(y1) && finite_nonzero(y2) && !is_square_cube_or_fourth(y1) &&
         !is_square_cube_or_fourth(y2);
}

}  // namespace

[[gnu::always_inline]] inline bool pow(double x, double y, double& result) {
  if (positive_finite(x) && finite_nonzero(y) && std::bit_cast<std::uint64_t>(x) != ONE_BITS) {
    return pow_positive(x, y, false, result);
  }
  if (y == 0.0 || x == 1.0) {
    result = 1.0;
    return true;
  }
  if (x != x || y != y) {
    result = x + y;
    return true;
  }
  // Zeros and infinities: C99's table, from MPFR.
  if (x == 0.0 || is_nan_or_inf(x) || is_nan_or_inf(y)) return false;
  // Finite x < 0: real only for integer y.
  if (!is_integer(y)) {
    result = NAN;
    return true;
  }
  return pow_positive(-x, y, is_odd_integer(y), result);
}

}  // namespace fast_impl

// The fast paths on their own (the tests' entry points); the public
// functions below inline the same code.
namespace fast {
bool sin(double x, double& result) { return fast_impl::sin(x, result); }
bool cos(double x, double& result) { return fast_impl::cos(x, result); }
bool tan(double x, double& result) { return fast_impl::tan(x, result); }
bool asin(double x, double& result) { return fast_impl::asin(x, result); }
bool atan(double x, double& result) { return fast_impl::atan(x, result); }
bool atan2(double y, double x, double& result) { return fast_impl::atan2(y, x, result); }
bool exp(double x, double& result) { return fast_impl::exp(x, result); }
bool log(double x, double& result) { return fast_impl::log(x, result); }
bool log10(double x, double& result) { return fast_impl::log10(x, result); }
bool pow(double x, double y, double& result) { return fast_impl::pow(x, y, result); }
}  // namespace fast

#ifdef APOPHIS_RECORD_CR_ARGS
// Test build only: every call's arguments, and whether the fast path
// decided, one line each, to the file named by APOPHIS_CR_ARGS_FILE.
namespace {
std::FILE* record_file() {
  static std::FILE* f = [] {
    const char* name = std::getenv("APOPHIS_CR_ARGS_FILE");
    return name ? std::fopen(name, "w") : nullptr;
  }();
  return f;
}
void record(const char* fn, double x, double y, bool decided) {
  if (std::FILE* f = record_file()) std::fprintf(f, "%s %a %a %d\n", fn, x, y, decided ? 1 : 0);
}
}  // namespace
#define APOPHIS_CR_RECORD(fn, x, y, decided) record(fn, x, y, decided)
#else
#define APOPHIS_CR_RECORD(fn, x, y, decided) ((void)0)
#endif

APOPHIS_CR_CLONES double sin(double x) {
  double r = 0.0;
  const bool ok = fast_impl::sin(x, r);
  APOPHIS_CR_RECORD("sin", x, 0.0, ok);
  return ok ? r : exact::sin(x);
}
APOPHIS_CR_CLONES double cos(double x) {
  double r = 0.0;
  const bool ok = fast_impl::cos(x, r);
  APOPHIS_CR_RECORD("cos", x, 0.0, ok);
  return ok ? r : exact::cos(x);
}
APOPHIS_CR_CLONES void sincos(double x, double& s, double& c) {
  if (x != 0.0 && fabs_(x) <= detail::TRIG_LIMIT) {
    const detail::SinCosShared q = detail::sin_cos_shared(x);
    const unsigned j = static_cast<unsigned>(q.red.k);
    const bool s_ok = round_if_decided(detail::sin_cos_first(q, j), s) ||
                      round_if_decided(detail::sin_cos_approx(x, false, true), s);
    const bool c_ok = round_if_decided(detail::sin_cos_first(q, j + 64u), c) ||
                      round_if_decided(detail::sin_cos_approx(x, true, true), c);
    APOPHIS_CR_RECORD("sin", x, 0.0, s_ok);
    APOPHIS_CR_RECORD("cos", x, 0.0, c_ok);
    if (!s_ok) s = exact::sin(x);
    if (!c_ok) c = exact::cos(x);
    return;
  }
  s = sin(x);
  c = cos(x);
}

APOPHIS_CR_CLONES double tan(double x) {
  double r = 0.0;
  const bool ok = fast_impl::tan(x, r);
  APOPHIS_CR_RECORD("tan", x, 0.0, ok);
  return ok ? r : exact::tan(x);
}
APOPHIS_CR_CLONES double asin(double x) {
  double r = 0.0;
  const bool ok = fast_impl::asin(x, r);
  APOPHIS_CR_RECORD("asin", x, 0.0, ok);
  return ok ? r : exact::asin(x);
}
APOPHIS_CR_CLONES double atan(double x) {
  double r = 0.0;
  const bool ok = fast_impl::atan(x, r);
  APOPHIS_CR_RECORD("atan", x, 0.0, ok);
  return ok ? r : exact::atan(x);
}
APOPHIS_CR_CLONES double atan2(double y, double x) {
  double r = 0.0;
  const bool ok = fast_impl::atan2(y, x, r);
  APOPHIS_CR_RECORD("atan2", y, x, ok);
  return ok ? r : exact::atan2(y, x);
}
APOPHIS_CR_CLONES double exp(double x) {
  double r = 0.0;
  const bool ok = fast_impl::exp(x, r);
  APOPHIS_CR_RECORD("exp", x, 0.0, ok);
  return ok ? r : exact::exp(x);
}
APOPHIS_CR_CLONES double log(double x) {
  double r = 0.0;
  const bool ok = fast_impl::log(x, r);
  APOPHIS_CR_RECORD("log", x, 0.0, ok);
  return ok ? r : exact::log(x);
}
APOPHIS_CR_CLONES double log10(double x) {
  double r = 0.0;
  const bool ok = fast_impl::log10(x, r);
  APOPHIS_CR_RECORD("log10", x, 0.0, ok);
  return ok ? r : exact::log10(x);
}
APOPHIS_CR_CLONES double pow(double x, double y) {
  double r = 0.0;
  const bool ok = fast_impl::pow(x, y, r);
  APOPHIS_CR_RECORD("pow", x, y, ok);
  return ok ? r : exact::pow(x, y);
}

APOPHIS_CR_CLONES void pow_pair(double x, double y1, double y2, double& r1, double& r2) {
  if (!fast_impl::positive_one_log_pair(x, y1, y2)) {
    r1 = pow(x, y1);
    r2 = pow(x, y2);
    return;
  }
  const Approx l = detail::log_kernel<false, true>(x);
  const bool ok1 = fast_impl::pow_from_log(x, y1, l, false, r1);
  const bool ok2 = fast_impl::pow_from_log(x, y2, l, false, r2);
  APOPHIS_CR_RECORD("pow", x, y1, ok1);
  APOPHIS_CR_RECORD("pow", x, y2, ok2);
  if (!ok1) r1 = exact::pow(x, y1);
  if (!ok2) r2 = exact::pow(x, y2);
}

}  // namespace apophis::cr
