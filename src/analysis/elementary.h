// The elementary functions whose bits this folder's results depend on (the
// time-of-passage shift, the normal deviates of the clones), gathered here so
// that the program's correctly rounded versions replace the C library's with
// one edit.  Until then the clones are reproducible on one C library only:
// sqrt and the four operations are IEEE-exact everywhere, log, sin and cos
// are not.
#pragma once

#include <cmath>

namespace apophis::elementary {

inline double log(double x) { return std::log(x); }
inline double sin(double x) { return std::sin(x); }
inline double cos(double x) { return std::cos(x); }

}  // namespace apophis::elementary
