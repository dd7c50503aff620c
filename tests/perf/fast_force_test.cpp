// The force model against the formula written out plainly, bit for bit: the
// positions from the reference evaluations, the Sun's term, then each
// perturber's direct and indirect terms in body order, every operation in
// scalar arithmetic.  On the real ephemeris, for small-body positions near
// the Sun, near the Earth and the Moon, near 1 AU and far out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dynamics/force_model.h"
#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "support/project_files.h"

namespace apophis {
namespace {

using test_support::real_ephemeris;

Vec3 plain_acceleration(double t, const Vec3& r) {
  BodyTable<Vec3> P{};
  Vec3 v;
  Vec3 moon_v;
  for (int i = 1; i <= BODY_COUNT; ++i) {
    if (i == EARTH) {
      earth_and_moon(t, P[EARTH], v, P[MOON], moon_v);
    } else if (i != MOON) {
      body_state(i, t, P[i], v);
    }
  }
  const double rho = 1.0 / std::sqrt((square(r.x) + square(r.y)) + square(r.z));
  const double w = ((-body_gm[SUN] * rho) * rho) * rho;
  Vec3 acc{r.x * w, r.y * w, r.z * w};
  const Vec3& sun = P[SUN];
  for (int i = 1; i <= MOON; ++i) {
    const Vec3 d{P[i].x - sun.x, P[i].y - sun.y, P[i].z - sun.z};
    const double q = 1.0 / std::sqrt((square(d.x - r.x) + square(d.y - r.y)) + square(d.z - r.z));
    const double q3 = (q * q) * q;
    const double p = 1.0 / std::sqrt((square(d.x) + square(d.y)) + square(d.z));
    const double p3 = (p * p) * p;
    acc.x = (((d.x - r.x) * q3) - d.x * p3) * body_gm[i] + acc.x;
    acc.y = (((d.y - r.y) * q3) - d.y * p3) * body_gm[i] + acc.y;
    acc.z = (((d.z - r.z) * q3) - d.z * p3) * body_gm[i] + acc.z;
  }
  return acc;
}

bool same_bits(const Vec3& a, const Vec3& b) {
  for (int j = 0; j < 3; ++j) {
    if (std::bit_cast<std::uint64_t>(a[j]) != std::bit_cast<std::uint64_t>(b[j])) return false;
  }
  return true;
}

class FastForce : public ::testing::Test {
 protected:
  void SetUp() override {
    init_body_gm();
    const std::string path = real_ephemeris();
    ASSERT_EQ(open_ephemeris(path.c_str()), EPH_OK) << path;
  }
  void TearDown() override {
    if (ephemeris.ephemeris_fd > 2) ::close(ephemeris.ephemeris_fd);
    ephemeris = EphemerisReader{};
  }
};

// Positions relative to the Sun; the Earth- and Moon-relative ones are added
// to the body's heliocentric position at each time.
struct Place {
  const char* name;
  int near_body;  // 0: heliocentric as given
  Vec3 offset;    // AU
};

const Place PLACES[] = {
    {"near the Sun", 0, {0.003, -0.002, 0.001}},
    {"Apophis-like", 0, {0.62, -0.71, -0.27}},
    {"beyond Neptune", 0, {-31.0, 17.0, 4.0}},
    {"negative zero components", 0, {-0.0, 0.9, -0.0}},
    {"40000 km from the Earth", EARTH, {2.1e-4, -1.3e-4, 0.7e-4}},
    {"10000 km from the Moon", MOON, {-0.4e-4, 0.5e-4, 0.2e-4}},
    {"near Jupiter", JUPITER, {0.01, 0.02, -0.005}},
};

TEST_F(FastForce, SameBitsAsThePlainFormula) {
  for (double t = 53442.0; t < 65430.0; t += 1.913) {
    BodyTable<Vec3> P{};
    all_body_positions(t, P);
    for (const Place& place : PLACES) {
      Vec3 r = place.offset;
      if (place.near_body != 0) {
        for (int j = 0; j < 3; ++j) r[j] = P[place.near_body][j] - P[SUN][j] + place.offset[j];
      }
      Vec3 fast;
      acceleration_tdb(t, r, fast);
      const Vec3 plain = plain_acceleration(t, r);
      ASSERT_TRUE(same_bits(fast, plain))
          << place.name << " at MJD " << t << std::hexfloat << ": (" << fast.x << ", " << fast.y
          << ", " << fast.z << ") against (" << plain.x << ", " << plain.y << ", " << plain.z
          << ")";
    }
  }
}

}  // namespace
}  // namespace apophis
