// Osculating ecliptic elements <-> equatorial J2000 state vectors.
#pragma once

#include "common/common.h"

namespace apophis {

double mean_motion(double a);
double solve_kepler(double e, double mean_anomaly);
void elements_to_state(double t0, const ElementTriple& aei, const ElementTriple& angles, double t,
                       Vec3& position, Vec3& velocity);
void state_to_elements(double t0, const Vec3& position, const Vec3& velocity, double t,
                       ElementTriple& aei, ElementTriple& angles);
double atan2_degrees(double y, double x);

}  // namespace apophis
