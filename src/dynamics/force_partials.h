// The partial derivatives of the full force model's terms (force_terms.h),
// for the variational equations: each function gives the Jacobian of one
// term with respect to the small body's heliocentric position r and, where
// the term depends on it, its velocity v.  Units follow the terms: lengths
// in AU, time in days, so d a / d r is in 1/day^2 and d a / d v in 1/day.
// Matrices are m(i, j) = d a_i / d x_j.
#pragma once

#include "common/common.h"

namespace apophis {

// d a / d p of a point mass GM at the origin on a body at p,
// a = -GM p / |p|^3:  -GM (I - 3 p^ p^T) / |p|^3.  The same matrix is the
// Sun's central term (p = r) and a perturber's direct pull (p = r - d; its
// pull on the Sun does not depend on r).
Mat3 point_mass_gradient(double gm, const Vec3& p);
// The same added to m (symmetric: six products).
void add_point_mass_gradient(double gm, const Vec3& p, Mat3& m);

// The Sun's one-body PPN relativity (solar_relativity_term): d a / d r and
// d a / d v.
void solar_relativity_partials(double gm, double c2, const Vec3& r, const Vec3& v, Mat3& dr,
                               Mat3& dv);

// The Earth's zonal harmonics J2..J4 (zonal_harmonics_term) at the
// geocentric p: d a / d p, which is d a / d r.  Symmetric: the Hessian of
// a potential.
Mat3 zonal_harmonics_gradient(double gm, double radius, double j2, double j3, double j4,
                              const Vec3& p);

// Marsden's non-gravitational terms (marsden_nongrav_term): d a / d r,
// d a / d v, and d a / d A1, d a / d A2, d a / d A3 (the unit vectors of the
// orbit frame times g(r), dimensionless).
void marsden_nongrav_partials(double a1, double a2, double a3, double r0, const Vec3& r,
                              const Vec3& v, Mat3& dr, Mat3& dv, Vec3 da[3]);

}  // namespace apophis
