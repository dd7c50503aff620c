// Correctly rounded elementary functions of binary64 doubles.
//
// Contract: each function returns the exact mathematical value of the
// function at its double argument(s), rounded to the nearest double (ties to
// even), with IEEE 754 / C99 Annex F values at NaN, infinities, signed zeros,
// overflow and underflow (subnormal results rounded once, correctly).  The
// result is therefore a function of the arguments alone: the same bits on
// every machine, compiler, C library and CPU feature set.
//
// How: a fast path in double-double arithmetic (only IEEE + - * / and sqrt,
// no fma, no long double) carries a bound on its error; Ziv's rounding test
// returns its value when every number within that bound rounds to the same
// double.  When the test cannot decide, or for rare ranges (sin, cos, tan of
// |x| > 2^20; exp, pow near overflow or with subnormal results), GNU MPFR
// computes the correctly rounded value.  Angles in radians.
#pragma once

namespace apophis::cr {

double sin(double x);
double cos(double x);
double tan(double x);
void sincos(double x, double& s, double& c);  // s = sin(x), c = cos(x), one reduction
double asin(double x);
double atan(double x);
double atan2(double y, double x);  // angle of (x, y), in [-pi, pi]
double exp(double x);
double log(double x);
double log10(double x);
double pow(double x, double y);
// r1 = pow(x, y1), r2 = pow(x, y2), each correctly rounded, with one
// logarithm of x between them.
void pow_pair(double x, double y1, double y2, double& r1, double& r2);

// The fast paths alone: true with `result` set when the rounding is decided,
// false when the function would ask MPFR (a hard-to-round or rare argument).
namespace fast {
bool sin(double x, double& result);
bool cos(double x, double& result);
bool tan(double x, double& result);
bool asin(double x, double& result);
bool atan(double x, double& result);
bool atan2(double y, double x, double& result);
bool exp(double x, double& result);
bool log(double x, double& result);
bool log10(double x, double& result);
bool pow(double x, double y, double& result);
}  // namespace fast

// The MPFR evaluations alone (correctly rounded; slow, allocate).
namespace exact {
double sin(double x);
double cos(double x);
double tan(double x);
double asin(double x);
double atan(double x);
double atan2(double y, double x);
double exp(double x);
double log(double x);
double log10(double x);
double pow(double x, double y);
}  // namespace exact

}  // namespace apophis::cr
