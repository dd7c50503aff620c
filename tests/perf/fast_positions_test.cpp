// The force model's position path, and the report's heliocentric Earth,
// against the reference evaluations, bit for bit, on the real ephemeris: every body at borders of every sub-interval
// length, on both sides of them, at record starts and ends, across record
// changes in both directions, and at arbitrary times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "support/project_files.h"

namespace apophis {
namespace {

using test_support::real_ephemeris;

// What the force model took before it had a path of its own: body_state for
// every body but the Earth and the Moon, which come from earth_and_moon.
BodyTable<Vec3> reference_positions(double t) {
  BodyTable<Vec3> P{};
  Vec3 v;
  Vec3 moon_v;
  for (int b = 1; b <= BODY_COUNT; ++b) {
    if (b == EARTH) {
      earth_and_moon(t, P[EARTH], v, P[MOON], moon_v);
    } else if (b != MOON) {
      body_state(b, t, P[b], v);
    }
  }
  return P;
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

class FastPositions : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = real_ephemeris();
    ASSERT_EQ(open_ephemeris(path.c_str()), EPH_OK) << path;
    records_ = (ephemeris.last_record_offset / RECORD_BYTES) + 1;
  }
  void TearDown() override {
    if (ephemeris.ephemeris_fd > 2) ::close(ephemeris.ephemeris_fd);
    ephemeris = EphemerisReader{};
  }

  // Evaluates the fast path first (so that it is the one that meets a record
  // change), then the reference, and compares every component's bits.
  void expect_identical(double t) {
    BodyTable<Vec3> fast{};
    all_body_positions(t, fast);
    const BodyTable<Vec3> ref = reference_positions(t);
    for (int b = 1; b <= BODY_COUNT; ++b) {
      for (int j = 0; j < 3; ++j) {
        ASSERT_TRUE(same_bits(fast[b][j], ref[b][j]))
            << "body " << b << " component " << j << " at MJD " << std::hexfloat << t << ": "
            << fast[b][j] << " against " << ref[b][j];
      }
    }
    // The report's heliocentric Earth.
    Vec3 earth;
    earth_heliocentric_position(t, earth);
    Vec3 earth_ref;
    Vec3 earth_v;
    earth_heliocentric(t, earth_ref, earth_v);
    for (int j = 0; j < 3; ++j) {
      ASSERT_TRUE(same_bits(earth[j], earth_ref[j]))
          << "heliocentric Earth component " << j << " at MJD " << std::hexfloat << t << ": "
          << earth[j] << " against " << earth_ref[j];
    }
  }

  double record_start(int k) const { return ephemeris.coverage_start + RECORD_SPAN_DAYS * k; }
  int records_ = 0;
};

// Every 4-day border is a border of the Moon, every 8 days of Mercury, every
// 16 of the Earth-Moon barycentre and every 32 of every body; a time a hair
// after a border still belongs to the earlier sub-interval, a little more
// after it to the later one.
TEST_F(FastPositions, BordersAndTheirNeighbourhoodsInSomeRecords) {
  const std::vector<int> records = {0, 1, records_ / 3, records_ / 2, records_ - 2, records_ - 1};
  const double nudges[] = {0.0, 1e-12, 3e-10, 1e-9, 1e-6, -1e-12, -1e-9, -1e-6};
  for (int k : records) {
    for (int border = 0; border <= 8; ++border) {
      for (double nudge : nudges) {
        const double t = record_start(k) + 4.0 * border + nudge;
        if (t < ephemeris.coverage_start || t > ephemeris.coverage_end) continue;
        expect_identical(t);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The run's own span on an irregular grid: every record is entered, the
// sub-intervals mix, and the record changes forwards and backwards.
TEST_F(FastPositions, IrregularTimesOverTheRunAndBack) {
  for (double t = 53442.0; t < 65430.0; t += 0.7371) {
    expect_identical(t);
    if (HasFatalFailure()) return;
  }
  for (double t = 65430.0; t > 53442.0; t -= 3.917) {
    expect_identical(t);
    if (HasFatalFailure()) return;
  }
}

// The ends of the coverage, and times outside it, where both paths keep the
// record in memory and extrapolate the same sub-interval.
TEST_F(FastPositions, CoverageEndsAndOutside) {
  for (double t : {ephemeris.coverage_start, ephemeris.coverage_end, ephemeris.coverage_end - 1e-9,
                   ephemeris.coverage_start - 5.0, ephemeris.coverage_end + 5.0}) {
    expect_identical(t);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace apophis
