// exp and log in plain double arithmetic, with stated error bounds: for
// deciding a rounding that is far coarser than the functions' last bits
// (a printed tenth of a magnitude), where a correctly rounded value would
// be wasted.  Each returns false, with the result untouched, outside its
// range; the bounds are some five times the analysed worst case and are
// tested against MPFR.
#pragma once

namespace apophis::rough {

// e^x for |x| <= EXP_LIMIT, within EXP_ERROR times e^x.
constexpr double EXP_LIMIT = 700.0;
constexpr double EXP_ERROR = 2e-15;
bool exp(double x, double& result);

// log(x) for x in [LOG_MIN, LOG_MAX], within LOG_ERROR (1 + |log x|).
constexpr double LOG_MIN = 1e-300;
constexpr double LOG_MAX = 1e300;
constexpr double LOG_ERROR = 2e-15;
bool log(double x, double& result);

}  // namespace apophis::rough
