// Right-hand sides and helpers shared by the integrator tests.  None of them
// needs the ephemeris: the step templates take these callables directly.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "common/common.h"
#include "dynamics/radau.h"
#include "dynamics/radau_steps.h"

namespace apophis::radau_test {

// Every test starts from valid constants and a reset state.
class RadauTest : public ::testing::Test {
 protected:
  void SetUp() override {
    radau_init_constants();
    radau_reset();
  }
};

// a(t) = sum_k coef[k] (t - t0)^k per component, independent of position.
struct PolynomialForce {
  double t0 = 0.0;
  int degree = 0;
  double coef[9][3] = {};

  void operator()(double t, const Vec3& /*r*/, Vec3& acc) const {
    const double s = t - t0;
    for (int c = 0; c < 3; ++c) {
      double sum = coef[degree][c];
      for (int k = degree - 1; k >= 0; --k) {
        sum = sum * s + coef[k][c];
      }
      acc[c] = sum;
    }
  }
};

// Pure Keplerian attraction towards the origin.
struct TwoBodyForce {
  double mu = square(GAUSS_K);

  void operator()(double /*t*/, const Vec3& r, Vec3& acc) const {
    const double rho = 1.0 / std::sqrt((square(r.x) + square(r.y)) + square(r.z));
    const double w = ((-mu * rho) * rho) * rho;
    acc.x = r.x * w;
    acc.y = r.y * w;
    acc.z = r.z * w;
  }
};

// Counts the evaluations of the wrapped right-hand side.
template <typename Force>
struct CountingForce {
  Force inner{};
  long calls = 0;

  void operator()(double t, const Vec3& r, Vec3& acc) {
    ++calls;
    inner(t, r, acc);
  }
};

// Names parameterised cases after their table entry.
struct CaseName {
  template <typename P>
  std::string operator()(const ::testing::TestParamInfo<P>& case_info) const {
    return case_info.param.name;
  }
};

namespace {
// Failure messages show a table entry by its name.  (Same unnamed namespace
// as the tables of each test file, so argument-dependent lookup finds it.)
template <typename Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
}  // namespace

inline double norm(const Vec3& a) { return std::sqrt((square(a.x) + square(a.y)) + square(a.z)); }

inline Vec3 diff(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

inline bool bitwise_equal(const Vec3& a, const Vec3& b) {
  return std::memcmp(&a.x, &b.x, sizeof(double)) == 0 &&
         std::memcmp(&a.y, &b.y, sizeof(double)) == 0 &&
         std::memcmp(&a.z, &b.z, sizeof(double)) == 0;
}

// Field-by-field bitwise comparison (padding excluded).
inline bool same_state(const RadauState& a, const RadauState& b) {
  return a.first_step_done == b.first_step_done && a.history_count == b.history_count &&
         std::memcmp(a.spacing, b.spacing, sizeof a.spacing) == 0 &&
         std::memcmp(a.vel_coef, b.vel_coef, sizeof a.vel_coef) == 0 &&
         std::memcmp(a.pos_coef, b.pos_coef, sizeof a.pos_coef) == 0 &&
         std::memcmp(a.node_time, b.node_time, sizeof a.node_time) == 0 &&
         std::memcmp(a.conv, b.conv, sizeof a.conv) == 0 &&
         std::memcmp(a.b, b.b, sizeof a.b) == 0 && std::memcmp(a.g, b.g, sizeof a.g) == 0 &&
         std::memcmp(a.history, b.history, sizeof a.history) == 0;
}

}  // namespace apophis::radau_test
