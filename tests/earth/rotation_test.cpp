// Axis rotations and the matrix kit, checked against ERFA's eraRx/eraRy/eraRz
// (the same frame-rotation convention) and its matrix products.
#include "earth/rotation.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>

#include "earth/earth_test_support.h"

namespace apophis {
namespace {

using earth_test::identity;
using earth_test::max_abs_diff;

// A non-symmetric matrix with entries of mixed size and sign, so that a
// swapped index or operand changes the result.
Mat3 sample_matrix(double seed) {
  Mat3 m;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      // The sine's argument differs for every element: with seed 1, element (1,2) takes 5 + 0.37
      // and element (2,1) takes 7 + 0.74, so a transposed result cannot pass for the right one.
      m(i, j) = std::sin(seed * (3 * i + j) + 0.37 * i) * (1.0 + 0.5 * j);
    }
  }
  return m;
}

// Mat3 is indexed from 1 and ERFA's arrays from 0, so a(1, 1) lands in b[0][0].
void to_erfa(const Mat3& a, double b[3][3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) b[i][j] = a(i + 1, j + 1);
  }
}

// Zero, an angle so small that its cosine rounds to 1, a quarter turn, both signs, and 40 rad,
// which is more than six full turns.
const double ANGLES[] = {0.0, 1e-9, 0.3, -0.7, 1.5707963267948966, 2.5, -3.0, 6.2, 40.0};

TEST(RotationMatrix, MatchesErfaAxisRotations) {
  for (double angle : ANGLES) {
    for (int axis = 1; axis <= 3; ++axis) {
      double peer[3][3];
      // ERFA's axis routines turn the matrix they are given, in place; starting from the identity
      // leaves the bare rotation.
      eraIr(peer);
      if (axis == 1) eraRx(angle, peer);
      if (axis == 2) eraRy(angle, peer);
      if (axis == 3) eraRz(angle, peer);
      Mat3 r;
      rotation_matrix(axis, angle, r);
      // Doubles between 0.5 and 1 are 1.1e-16 apart, so elements of that size must agree to the
      // last bit.
      EXPECT_LE(max_abs_diff(r, peer), 1e-16) << "axis " << axis << " angle " << angle;
    }
  }
}

TEST(RotationMatrix, TurnsTheFrameNotTheVector) {
  // A positive angle turns the axes counter-clockwise, so a fixed vector's
  // components turn clockwise.
  const double theta = 0.4;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  struct Case {
    int axis;
    Vec3 in;
    Vec3 out;
  };
  // With theta = 0.4 the first case expects (0.921, -0.389, 0); a matrix of the opposite sense
  // would give +0.389.
  const Case cases[] = {
      {3, {1, 0, 0}, {c, -s, 0}},
      {1, {0, 1, 0}, {0, c, -s}},
      {2, {0, 0, 1}, {-s, 0, c}},
      {3, {0, 1, 0}, {s, c, 0}},
  };
  for (const Case& k : cases) {
    Mat3 r;
    rotation_matrix(k.axis, theta, r);
    Vec3 w;
    mat_vec(r, k.in, w);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(w[j], k.out[j], 1e-16) << "axis " << k.axis;
  }
}

TEST(RotationMatrix, IdentityForZeroAngleOrUnknownAxis) {
  struct Case {
    int axis;
    double angle;
  };
  // Axes 0, 4 and -1 carry nonzero angles, so only the axis check can yield the identity there.
  const Case cases[] = {{1, 0.0}, {2, 0.0}, {3, 0.0}, {0, 0.8}, {4, 0.8}, {-1, 2.0}, {0, 0.0}};
  for (const Case& k : cases) {
    Mat3 r = sample_matrix(1.0);  // stale contents must be overwritten
    rotation_matrix(k.axis, k.angle, r);
    EXPECT_EQ(max_abs_diff(r, identity()), 0.0) << "axis " << k.axis << " angle " << k.angle;
  }
}

TEST(MatrixKit, ProductsMatchErfa) {
  for (double seed : {0.3, 1.1, 2.9}) {
    const Mat3 a = sample_matrix(seed);
    const Mat3 b = sample_matrix(seed + 0.77);
    double ea[3][3];
    double eb[3][3];
    to_erfa(a, ea);
    to_erfa(b, eb);

    double eab[3][3];
    eraRxr(ea, eb, eab);
    // Filled beforehand, so that a product which adds to its output instead of overwriting it
    // fails.
    Mat3 p = sample_matrix(5.0);
    mat_mul(a, b, p);
    EXPECT_LE(max_abs_diff(p, eab), 1e-15);

    const Vec3 v{0.3, -1.7, 2.2};
    double ev[3] = {v.x, v.y, v.z};
    double ew[3];
    eraRxp(ea, ev, ew);
    Vec3 w{9, 9, 9};
    mat_vec(a, v, w);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(w[j], ew[j], 1e-15);

    double et[3][3];
    eraTr(ea, et);
    Mat3 t1;
    Mat3 t2;
    mat_transpose(a, t1);
    transpose_matrix(a, t2);
    // Transposing only moves elements, with no arithmetic, so both routines must match exactly.
    EXPECT_EQ(max_abs_diff(t1, et), 0.0);
    EXPECT_EQ(max_abs_diff(t2, et), 0.0);
  }
}

TEST(MatrixKit, RotationTimesTransposeIsIdentity) {
  for (int axis = 1; axis <= 3; ++axis) {
    for (double angle : ANGLES) {
      Mat3 r;
      Mat3 rt;
      Mat3 p;
      rotation_matrix(axis, angle, r);
      mat_transpose(r, rt);
      mat_mul(r, rt, p);
      // The diagonal holds sums such as c*c + s*s, which may miss 1 by rounding.
      EXPECT_LE(max_abs_diff(p, identity()), 3e-16) << "axis " << axis << " angle " << angle;
    }
  }
}

}  // namespace
}  // namespace apophis
