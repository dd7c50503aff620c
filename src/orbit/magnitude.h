// Apparent magnitude in the H-G system.
#pragma once

#include "common/common.h"

namespace apophis {

// r: heliocentric position, d: geocentric position (from the Earth to the body).
double apparent_magnitude(double H, double G, const Vec3& r, const Vec3& d);

}  // namespace apophis
