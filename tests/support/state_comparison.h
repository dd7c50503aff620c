// Comparing states with a peer's: a position and velocity as two triples,
// their difference and sum, and the largest deviation seen over many times.
// The units are the caller's (the peer tests use km and km/s).
#pragma once

#include <cmath>

namespace apophis::test_support {

struct State {
  double p[3];
  double v[3];
};

inline State difference(const State& a, const State& b) {
  State d{};
  for (int j = 0; j < 3; ++j) {
    d.p[j] = a.p[j] - b.p[j];
    d.v[j] = a.v[j] - b.v[j];
  }
  return d;
}

inline State sum(const State& a, const State& b) {
  State s{};
  for (int j = 0; j < 3; ++j) {
    s.p[j] = a.p[j] + b.p[j];
    s.v[j] = a.v[j] + b.v[j];
  }
  return s;
}

// The largest component in magnitude; NaN when any is NaN.
inline double largest(const double (&x)[3]) {
  const double a = std::fabs(x[0]);
  const double b = std::fabs(x[1]);
  const double c = std::fabs(x[2]);
  if (std::isnan(a) || std::isnan(b) || std::isnan(c)) return NAN;
  return std::fmax(a, std::fmax(b, c));
}

// The largest position and velocity deviations seen, and the time of the
// largest position deviation.  A NaN deviation is the worst of all.
struct Worst {
  double p = 0.0;
  double v = 0.0;
  double t_p = 0.0;
  void add(const State& d, double t) {
    if (!(largest(d.p) <= p)) {
      p = largest(d.p);
      t_p = t;
    }
    if (!(largest(d.v) <= v)) v = largest(d.v);
  }
};

}  // namespace apophis::test_support
