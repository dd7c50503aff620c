// Elementary frame rotations and the 3x3 matrix kit that the precession,
// nutation and sidereal-time functions build on.  Angles are in radians.
#pragma once

#include "common/common.h"

namespace apophis {

// R = R_axis(angle), a rotation of the coordinate frame about axis 1, 2 or 3:
// a positive angle turns the axes counter-clockwise seen from the axis's
// positive end.  Any other axis leaves R the identity.
void rotation_matrix(int axis, double angle, Mat3& r);

// P = A*B.  P must be a matrix other than A and B.
void mat_mul(const Mat3& a, const Mat3& b, Mat3& p);

// w = A*v.  w must be a vector other than v.
void mat_vec(const Mat3& a, const Vec3& v, Vec3& w);

// B = transpose of A.  B must be a matrix other than A.
void mat_transpose(const Mat3& a, Mat3& b);

// The same as mat_transpose, under the second name the library offers.
void transpose_matrix(const Mat3& a, Mat3& b);

}  // namespace apophis
