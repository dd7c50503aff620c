// The elementary functions and the few vector operations of the observer
// geometry.  Every sine, cosine, tangent and inverse of them in observing/
// goes through these wrappers, which are the correctly rounded functions, so
// that a site's sky is the same bits on every machine.  Angles in radians.
// The square root is correctly rounded by IEEE 754 already and is called
// directly; fmod is exact.
#pragma once

#include <cmath>

#include "common/common.h"
#include "common/cr_math.h"

namespace apophis::obs {

inline double sin(double x) { return cr::sin(x); }
inline double cos(double x) { return cr::cos(x); }
inline double tan(double x) { return cr::tan(x); }
inline double asin(double x) { return cr::asin(x); }
inline double atan2(double y, double x) { return cr::atan2(y, x); }
inline double pow(double x, double y) { return cr::pow(x, y); }
// The arguments here are components of directions and positions, far from
// overflow and underflow: the plain formula, of correctly rounded IEEE
// operations only, gives the same bits on every machine.
inline double hypot(double x, double y) { return std::sqrt(x * x + y * y); }

constexpr double TWO_PI = 6.283185307179586;
constexpr double PI = 3.141592653589793;

// Angle reduced to [0, 2pi).
inline double wrap_positive(double a) {
  double w = std::fmod(a, TWO_PI);
  if (w < 0.0) w += TWO_PI;
  return w >= TWO_PI ? 0.0 : w;
}

// Angle reduced to (-pi, pi].
inline double wrap_signed(double a) {
  double w = wrap_positive(a);
  return w > PI ? w - TWO_PI : w;
}

constexpr Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 scale(double s, const Vec3& a) { return {s * a.x, s * a.y, s * a.z}; }
constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(const Vec3& a) { return std::sqrt(dot3(a, a)); }
inline Vec3 unit(const Vec3& a) { return scale(1.0 / norm(a), a); }

// Angle between two directions, from the sine and the cosine together so
// that it stays accurate near 0 and pi.
inline double angle_between(const Vec3& a, const Vec3& b) {
  return atan2(norm(cross(a, b)), dot3(a, b));
}

inline Vec3 mat_times(const Mat3& m, const Vec3& v) {
  return {m(1, 1) * v.x + m(1, 2) * v.y + m(1, 3) * v.z,
          m(2, 1) * v.x + m(2, 2) * v.y + m(2, 3) * v.z,
          m(3, 1) * v.x + m(3, 2) * v.y + m(3, 3) * v.z};
}

// M^T v, for the inverse of a rotation.
inline Vec3 mat_transpose_times(const Mat3& m, const Vec3& v) {
  return {m(1, 1) * v.x + m(2, 1) * v.y + m(3, 1) * v.z,
          m(1, 2) * v.x + m(2, 2) * v.y + m(3, 2) * v.z,
          m(1, 3) * v.x + m(2, 3) * v.y + m(3, 3) * v.z};
}

}  // namespace apophis::obs
