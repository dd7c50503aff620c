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
// a (AU), e and i (degrees) of state_to_elements, bit for bit, without the
// angles: the seed report's columns.
void osculating_aei(const Vec3& position, const Vec3& velocity, ElementTriple& aei);
double atan2_degrees(double y, double x);

}  // namespace apophis
