// Apparent magnitude in the H-G system.
#pragma once

#include "common/common.h"

namespace apophis {

// r: heliocentric position, d: geocentric position (from the Earth to the body).
double apparent_magnitude(double H, double G, const Vec3& r, const Vec3& d);

// A value that prints with one decimal as apparent_magnitude's does (the
// seed report's column): the formula in plain double arithmetic (rough exp
// and log, tan(alpha/2) by the half-angle formula), taken when it lies
// farther than TENTHS_MARGIN from every multiple of 0.05, where the
// rounding to tenths could turn (its error is below 1e-11); otherwise
// apparent_magnitude itself.
constexpr double TENTHS_MARGIN = 1e-9;
double apparent_magnitude_to_tenths(double H, double G, const Vec3& r, const Vec3& d);

}  // namespace apophis
