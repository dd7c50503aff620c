// IAU 1976 precession, the 1980 IAU theory of nutation (106 terms) and the
// matrices from the mean equator and equinox of J2000 to the mean or true
// equator and equinox of a date.  Times are MJDs on a dynamical scale (TT or
// TDB, the functions do not care which); angles are in radians except the
// precession angles, which are in arcseconds.
#pragma once

#include <array>

#include "common/common.h"

namespace apophis {

// One term of the nutation series.  The multipliers belong to the
// fundamental arguments in the order (Omega, l, l', F, D); the coefficients
// are in arcseconds (A, B) and arcseconds per Julian century (the rates),
// held in single precision as published to 0.0001".
struct NutationTerm {
  std::array<int, 5> m;  // multipliers of Omega, l, l', F, D
  float a;               // sine amplitude in longitude
  float a_rate;          // its rate
  float b;               // cosine amplitude in obliquity
  float b_rate;          // its rate
};
constexpr int NUTATION_TERM_COUNT = 106;
extern const std::array<NutationTerm, NUTATION_TERM_COUNT> NUTATION_1980;

// Mean obliquity of the ecliptic at T, IAU 1976.
double mean_obliquity(double t);

// Precession angles zeta, theta, z (arcseconds) from the mean equator and
// equinox of T0 to those of T1.
void precession_angles(double t0, double t1, double& zeta, double& theta, double& z);

// P turns mean-of-T0 coordinates into mean-of-T1 coordinates.
void precession_matrix(double t0, double t1, Mat3& p);

// Lunisolar arguments L, l, l', F, D (in this order, radians, not reduced to
// one revolution) at T.  The Moon's node is L - F.
void fundamental_arguments(double t, std::array<double, 5>& args);

// Nutation in longitude and in obliquity at T, radians.
void nutation_angles(double t, double& dpsi, double& deps);

// N turns mean-of-date coordinates into true-of-date coordinates, given the
// nutation angles and the mean obliquity (radians).
void nutation_matrix(double dpsi, double deps, double eps, Mat3& n);

// NP turns J2000 mean coordinates into true-of-date coordinates at T.
void precession_nutation_matrix(double t, Mat3& np);

// The inverse rotations: mean-of-date (or true-of-date) at T back to J2000.
void precession_matrix_to_j2000(double t, Mat3& m);
void precession_nutation_to_j2000(double t, Mat3& m);

}  // namespace apophis
