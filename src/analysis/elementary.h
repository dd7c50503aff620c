// The elementary functions whose bits this folder's results depend on (the
// time-of-passage shift, the normal deviates of the clones), gathered here:
// the program's correctly rounded versions, so that the clones come out the
// same on every machine and C library.
#pragma once

#include "common/cr_math.h"

namespace apophis::elementary {

inline double log(double x) { return cr::log(x); }
inline double sin(double x) { return cr::sin(x); }
inline double cos(double x) { return cr::cos(x); }

}  // namespace apophis::elementary
