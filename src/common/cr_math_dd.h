// Double-double arithmetic for the correctly rounded functions: a value is
// the unevaluated sum hi + lo of two doubles.  Only IEEE + - * / and sqrt,
// rounded to nearest, are used (no fma, no long double), so every result is
// the same on every machine; the products are exact through Veltkamp's
// splitting, which needs |a| < 2^996.
#pragma once

namespace apophis::cr::detail {

struct DD {
  double hi;
  double lo;
};

// s + e = a + b exactly (Knuth).
constexpr DD two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// s + e = a + b exactly when |a| >= |b| or a == 0 (Dekker).
constexpr DD fast_two_sum(double a, double b) {
  const double s = a + b;
  const double e = b - (s - a);
  return {s, e};
}

// a = hi + lo with hi of 26 significant bits and lo of 26.
constexpr DD veltkamp_split(double a) {
  constexpr double SPLITTER = 134217729.0;  // 2^27 + 1
  const double c = SPLITTER * a;
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// p + e = a * b exactly, unless it underflows (Dekker).
constexpr DD two_prod(double a, double b) {
  const double p = a * b;
  const DD as = veltkamp_split(a);
  const DD bs = veltkamp_split(b);
  const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}

// two_prod(a, b) with a's halves given (a table's pre-split entry): the
// same exact p + e, one split fewer.
constexpr DD two_prod_split(double a, DD as, double b) {
  const double p = a * b;
  const DD bs = veltkamp_split(b);
  const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}

// a * b for double-doubles, within about 2^-104 |a b|.
inline DD dd_mul(DD a, DD b) {
  DD p = two_prod(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return fast_two_sum(p.hi, p.lo);
}

// a / b for double-doubles, within about 2^-104 |a / b|.
constexpr DD dd_div(DD a, DD b) {
  const double q = a.hi / b.hi;
  const DD p = two_prod(q, b.hi);
  const double r = (((a.hi - p.hi) - p.lo) + a.lo) - q * b.lo;
  return fast_two_sum(q, r / b.hi);
}

// sqrt(a) for a double-double a > 0, within about 2^-104 sqrt(a).
inline DD dd_sqrt(DD a) {
  const double s = __builtin_sqrt(a.hi);
  const DD p = two_prod(s, s);
  const double r = ((a.hi - p.hi) - p.lo) + a.lo;
  return fast_two_sum(s, r / (2.0 * s));
}

// |x| by clearing the sign bit.
inline double fabs_(double x) { return __builtin_fabs(x); }

}  // namespace apophis::cr::detail
