// Shared helpers of the Earth-orientation tests: dates spread over the two
// centuries the models are meant for, and comparisons of our 1-based Mat3
// with ERFA's 0-based double[3][3].
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "common/common.h"

namespace apophis::earth_test {

constexpr double MJD_1900 = 15020.0;  // 1900 January 1
constexpr double MJD_2100 = 88069.0;  // 2100 January 1
constexpr double ARCSEC = 4.84813681109536e-6;  // radians

// count dates from 1900 to 2100, with fractions of the day that wander so
// that 0h, noon and everything between are met.
inline std::vector<double> dates_1900_2100(int count) {
  std::vector<double> dates;
  dates.reserve(static_cast<std::size_t>(count));
  const double step = (MJD_2100 - MJD_1900) / (count - 1);
  for (int k = 0; k < count; ++k) {
    const double wander = std::fmod(k * 0.6180339887498949, 1.0) - 0.5;
    double t = MJD_1900 + k * step + wander;
    if (k % 7 == 0) t = std::floor(t);  // exactly 0h
    dates.push_back(t);
  }
  return dates;
}

inline double max_abs_diff(const Mat3& a, const double b[3][3]) {
  double worst = 0.0;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      worst = std::fmax(worst, std::fabs(a(i, j) - b[i - 1][j - 1]));
    }
  }
  return worst;
}

inline double max_abs_diff(const Mat3& a, const Mat3& b) {
  double worst = 0.0;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      worst = std::fmax(worst, std::fabs(a(i, j) - b(i, j)));
    }
  }
  return worst;
}

inline Mat3 identity() {
  Mat3 m;
  m(1, 1) = m(2, 2) = m(3, 3) = 1.0;
  return m;
}

// Largest deviation of A*A^T from the identity.
inline double orthogonality_error(const Mat3& a) {
  double worst = 0.0;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      double s = 0.0;
      for (int k = 1; k <= 3; ++k) s += a(i, k) * a(j, k);
      worst = std::fmax(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  }
  return worst;
}

}  // namespace apophis::earth_test
