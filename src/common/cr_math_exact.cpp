// The MPFR side of the correctly rounded functions: each value is computed
// at 53 bits in binary64's exponent range and then subnormalized, so that it
// is rounded once, to nearest, exactly as a double would hold it.
#include <mpfr.h>

#include "common/cr_math.h"

namespace apophis::cr::exact {

namespace {

using Unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using Binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// binary64: 53-bit significands, exponents (MPFR's convention, significand
// in [1/2, 1)) from -1073 (2^-1074, the least subnormal) to 1024.
class Binary64Range {
 public:
  Binary64Range() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
  }
  ~Binary64Range() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  Binary64Range(const Binary64Range&) = delete;
  Binary64Range& operator=(const Binary64Range&) = delete;

 private:
  mpfr_exp_t emin_;
  mpfr_exp_t emax_;
};

double finish(mpfr_t r, int inexact) {
  inexact = mpfr_check_range(r, inexact, MPFR_RNDN);
  mpfr_subnormalize(r, inexact, MPFR_RNDN);
  return mpfr_get_d(r, MPFR_RNDN);
}

// MPFR keeps its constants (pi, log 2) and a pool of integers in caches of
// the calling thread, which a thread that ends leaves behind unfreed (a
// leak for every worker thread that reached MPFR): they are let go after
// every call.  The calls that reach MPFR are rare enough (none in a whole
// run of close_approach) that rebuilding them costs nothing.
void release_thread_caches() { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); }

double unary(Unary f, double x) {
  const Binary64Range range;
  mpfr_t a, r;
  mpfr_init2(a, 53);
  mpfr_init2(r, 53);
  mpfr_set_d(a, x, MPFR_RNDN);  // exact
  const double v = finish(r, f(r, a, MPFR_RNDN));
  mpfr_clear(a);
  mpfr_clear(r);
  release_thread_caches();
  return v;
}

double binary(Binary f, double x, double y) {
  const Binary64Range range;
  mpfr_t a, b, r;
  mpfr_init2(a, 53);
  mpfr_init2(b, 53);
  mpfr_init2(r, 53);
  mpfr_set_d(a, x, MPFR_RNDN);
  mpfr_set_d(b, y, MPFR_RNDN);
  const double v = finish(r, f(r, a, b, MPFR_RNDN));
  mpfr_clear(a);
  mpfr_clear(b);
  mpfr_clear(r);
  release_thread_caches();
  return v;
}

}  // namespace

double sin(double x) { return unary(mpfr_sin, x); }
double cos(double x) { return unary(mpfr_cos, x); }
double tan(double x) { return unary(mpfr_tan, x); }
double asin(double x) { return unary(mpfr_asin, x); }
double atan(double x) { return unary(mpfr_atan, x); }
double atan2(double y, double x) { return binary(mpfr_atan2, y, x); }
double exp(double x) { return unary(mpfr_exp, x); }
double log(double x) { return unary(mpfr_log, x); }
double log10(double x) { return unary(mpfr_log10, x); }
double pow(double x, double y) { return binary(mpfr_pow, x, y); }

}  // namespace apophis::cr::exact
