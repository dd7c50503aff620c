// The fast-path kernels of the correctly rounded functions, exposed so that
// tests can check each error bound against MPFR.  An Approx is hi + lo with
// |lo| <= ulp(hi)/2 and |exact - (hi + lo)| <= err, and err >= 2^-103 |hi|
// (every kernel's bound has such a floor).
#pragma once

#include "common/cr_math_dd.h"

namespace apophis::cr::detail {

struct Approx {
  double hi;
  double lo;
  double err;
};

// Ziv's rounding test: true, with `out` the double nearest to every value
// within err of hi + lo, when they all round alike.  The doubled bound also
// covers the rounding of lo +- e (2^-53 (|lo| + e), below err since
// |lo| <= 2^-53 |hi|) and, with 2^-1073, subnormal spacing.
inline bool round_if_decided(const Approx& a, double& out) {
  const double e = 2.0 * a.err + 0x1p-1073;
  const double down = a.hi + (a.lo - e);
  const double up = a.hi + (a.lo + e);
  if (down == up) {
    out = down;
    return true;
  }
  return false;
}

// Arguments of sin, cos and tan beyond this go straight to MPFR.
inline constexpr double TRIG_LIMIT = 0x1p20;

// sin or cos of |x| <= TRIG_LIMIT (cosine = quarter-turn shifted sine);
// `accurate` selects the slower full double-double evaluation.
Approx sin_cos_approx(double x, bool cosine, bool accurate);
// exp(x) = 2^e (hi + lo) for -708 <= x <= 709; `err_x` bounds the error
// already in x = xh + xl.
Approx exp_approx(double xh, double xl, double err_x, int& e, bool accurate = false);
// log(x) for finite x > 0.
Approx log_approx(double x, bool accurate = false);
// atan(n / d) for 0 <= n <= d, both double-doubles, d > 0, n/d not tiny.
Approx atan_ratio_approx(DD n, DD d, bool accurate = false);
// The first stage of atan(n / d) for doubles 0 <= n <= d in [2^-600, 2^500].
Approx atan_doubles_approx(double n, double d);
// (`accurate`: the second stage, full double-double, for what the first
// cannot round.)

}  // namespace apophis::cr::detail
