/*
 * Builds single-axis rotation matrices and multiplies, applies and transposes 3x3 matrices;
 * callers chain rotations through products in which the rightmost factor acts first.
 */
#include "earth/rotation.h"

#include <cmath>

#include "common/cr_math.h"

namespace apophis {

void rotation_matrix(int axis, double angle, Mat3& r) {
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      // Each case below overwrites just four elements, so the axis's own row and column must
      // already be the identity's.
      r(i, j) = (i == j) ? 1.0 : 0.0;
    }
  }
  double s = 0.0, c = 0.0;
  cr::sincos(angle, s, c);
  switch (axis) {
    case 1:
      r(2, 2) = c;
      r(2, 3) = s;
      r(3, 2) = -s;
      r(3, 3) = c;
      break;
    case 2:
      r(1, 1) = c;
      r(1, 3) = -s;
      r(3, 1) = s;
      r(3, 3) = c;
      break;
    case 3:
      r(1, 1) = c;
      r(1, 2) = s;
      r(2, 1) = -s;
      r(2, 2) = c;
      break;
    default:
      break;
  }
}

void mat_mul(const Mat3& a, const Mat3& b, Mat3& p) {
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      // The sum builds up in the output itself, so an output shared with an input would lose
      // elements still to be read.
      p(i, j) = 0.0;
      for (int k = 1; k <= 3; ++k) {
        p(i, j) += a(i, k) * b(k, j);
      }
    }
  }
}

void mat_vec(const Mat3& a, const Vec3& v, Vec3& w) {
  for (int i = 1; i <= 3; ++i) {
    w[i - 1] = 0.0;
    for (int k = 1; k <= 3; ++k) {
      w[i - 1] += a(i, k) * v[k - 1];
    }
  }
}

void mat_transpose(const Mat3& a, Mat3& b) {
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      b(i, j) = a(j, i);
    }
  }
}

void transpose_matrix(const Mat3& a, Mat3& b) { mat_transpose(a, b); }

}  // namespace apophis
