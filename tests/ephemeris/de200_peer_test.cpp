// Peer check: the ephemeris file made from the DE200 table, read by our
// reader and evaluated by body_state / earth_and_moon / earth_heliocentric,
// against casacore's own evaluation of the same table (MeasJPL), over every
// record of the file.
//
// MeasJPL gives barycentric positions and velocities in AU and AU/day of
// DE200's own AU (its AU keyword, 149597870.66 km; ours is 149597870.691),
// for the Earth, the Earth-Moon barycentre (BARYEARTH), the planets and the
// Sun; its Earth uses the table's EMRAT.  Both sides are compared in km and
// km/s, each converted with its own AU: left in AU the two scales would
// differ by 2e-10, a kilometre at Pluto.
//
// casacore's MOON is not the barycentric Moon: it is BARYEARTH plus the
// geocentric Moon (measured here to the last digit), which puts it
// g/(1+EMRAT), some 4700 km, beyond the Moon.  So the peer's geocentric
// Moon is MOON - BARYEARTH and its barycentric Moon EARTH + (MOON - BARYEARTH).
// MeasJPL also refuses the very end of the table (the start of the last
// record + 32, our coverage_end); there the peer is its state 2^-20 day
// earlier carried forward by a Taylor step (error below 1e-9 km, 1e-12 km/s).
//
// Expected agreement.  Both evaluate the same coefficients, so the only
// differences are rounding (1e-16 of coefficients up to 6e9 km: about a
// micrometre), the choice of sub-interval at a border (the DE fits join
// continuously in position and velocity there, to well below a millimetre),
// and our Moon fraction, which is Moon/(Earth+Moon) of the program's mass
// table (EMRAT 81.30056) where DE200 has 81.300587: that moves the derived
// Earth and Moon by 1.9e-10 of the 400 000 km Earth-Moon vector, 8 cm, and
// their velocities by 0.2 um/s.  So: 15 cm and 1 um/s for the derived
// Earth and Moon, 1 cm and 1 um/s for the bodies as the file holds them
// (measured: 7.6 cm and 2e-4 mm/s; 3 mm at Pluto and 4e-7 mm/s).  A slip of
// one record moves every body by thousands of km, and a slip of one
// coefficient word by at least tens of km.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <casacore/casa/Arrays/Vector.h>
#include <casacore/casa/Quanta/MVEpoch.h>
#include <casacore/measures/Measures/MeasJPL.h>

#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "support/casacore_peer.h"
#include "support/project_files.h"
#include "support/state_comparison.h"

namespace apophis {
namespace {

using test_support::real_ephemeris;

using casacore::MeasJPL;

constexpr double RUN_START_MJD = 53442.0;  // the run's epoch
constexpr double RUN_LAST_OUTPUT_MJD = 65425.0;

const char* const HOW_TO_MAKE =
    "; make it with: cmake --build build --target make_ephemeris && "
    "(cd build && ./tools/make_ephemeris)";

using test_support::difference;
using test_support::largest;
using test_support::State;
using test_support::sum;
using test_support::Worst;

// Positions in km and velocities in km/s.
State from_ours(const Vec3& p, const Vec3& v) {
  return {{p.x * AU_KM, p.y * AU_KM, p.z * AU_KM},
          {v.x * AU_KM / SECONDS_PER_DAY, v.y * AU_KM / SECONDS_PER_DAY, v.z * AU_KM / SECONDS_PER_DAY}};
}

class De200Peer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { casacore_ok_ = casacore_peer::de200_ready(au_km_); }

  void SetUp() override {
    ASSERT_TRUE(casacore_ok_) << "casacore cannot read its DE200 table (casacore-data-jpl-de200)";
    ASSERT_GT(au_km_, 1.49e8);
    ASSERT_EQ(::access(real_ephemeris().c_str(), R_OK), 0) << "missing " << real_ephemeris() << HOW_TO_MAKE;
    ASSERT_EQ(open_ephemeris(real_ephemeris().c_str()), EPH_OK) << real_ephemeris();
    end_mjd_ = ephemeris.coverage_end;
  }

  void TearDown() override {
    if (ephemeris.ephemeris_fd > 2) ::close(ephemeris.ephemeris_fd);
    ephemeris = EphemerisReader{};
  }

  static State peer_raw(MeasJPL::Types type, double t) {
    casacore::Vector<double> val(6);
    EXPECT_TRUE(MeasJPL::get(val, MeasJPL::DE200, type, casacore::MVEpoch(t))) << "MeasJPL at " << t;
    const double vk = au_km_ / SECONDS_PER_DAY;
    return {{val(0) * au_km_, val(1) * au_km_, val(2) * au_km_}, {val(3) * vk, val(4) * vk, val(5) * vk}};
  }

  // MeasJPL's state, also at the table's end, which it does not evaluate.
  static State peer(MeasJPL::Types type, double t) {
    if (t < end_mjd_) return peer_raw(type, t);
    const double h = 0x1p-20;  // day
    const State s1 = peer_raw(type, t - h);
    const State s2 = peer_raw(type, t - 2.0 * h);
    State s{};
    for (int j = 0; j < 3; ++j) {
      const double accel = (s1.v[j] - s2.v[j]) / h;  // km/s per day
      s.v[j] = s1.v[j] + accel * h;
      s.p[j] = s1.p[j] + (s1.v[j] * h + 0.5 * accel * h * h) * SECONDS_PER_DAY;
    }
    return s;
  }

  static State peer_difference(MeasJPL::Types a, MeasJPL::Types b, double t) {
    return difference(peer(a, t), peer(b, t));
  }

  // The Moon relative to the Earth, and the barycentric Moon (see above).
  static State peer_geocentric_moon(double t) { return peer_difference(MeasJPL::MOON, MeasJPL::BARYEARTH, t); }
  static State peer_moon(double t) { return sum(peer(MeasJPL::EARTH, t), peer_geocentric_moon(t)); }

  static bool casacore_ok_;
  static double au_km_;
  static double end_mjd_;  // our coverage_end, where MeasJPL stops
};

bool De200Peer::casacore_ok_ = false;
double De200Peer::au_km_ = 0.0;
double De200Peer::end_mjd_ = 0.0;

// The times of one record: its start, every 4-day border (all the Moon's,
// Mercury's and the barycentre's sub-interval borders), and a few inside.
std::vector<double> times_in_record(double t0) {
  std::vector<double> t = {t0};
  for (int k = 1; k < 8; ++k) t.push_back(t0 + 4.0 * k);
  for (double d : {0.3183098861837907, 2.718281828459045, 13.7, 21.99999, 30.999}) t.push_back(t0 + d);
  return t;
}

TEST_F(De200Peer, EveryBodyAsTheFileHoldsItAgreesAtEveryRecord) {
  const double start = ephemeris.coverage_start;
  const double end = ephemeris.coverage_end;
  const int records = ephemeris.last_record_offset / RECORD_BYTES + 1;
  BodyTable<Worst> worst{};
  std::vector<double> times;
  for (int k = 0; k < records; ++k) {
    const std::vector<double> r = times_in_record(start + 32.0 * k);
    times.insert(times.end(), r.begin(), r.end());
  }
  times.push_back(end);

  for (double t : times) {
    for (int b = 1; b <= BODY_COUNT; ++b) {
      Vec3 p;
      Vec3 v;
      body_state(b, t, p, v);
      State expected;
      if (b == EARTH) {
        expected = peer(MeasJPL::BARYEARTH, t);
      } else if (b == MOON) {
        expected = peer_geocentric_moon(t);
      } else {
        expected = peer(static_cast<MeasJPL::Types>(b), t);
      }
      const State d = difference(from_ours(p, v), expected);
      worst[b].add(d, t);
      if (largest(d.p) > 1e-5 || largest(d.v) > 1e-9) {
        ADD_FAILURE() << "body " << b << " at MJD " << t << ": " << largest(d.p) * 1e3 << " m, "
                      << largest(d.v) * 1e6 << " mm/s";
        return;
      }
    }
  }
  EXPECT_TRUE(ephemeris_healthy());
  for (int b = 1; b <= BODY_COUNT; ++b) {
    std::printf("body %2d: largest difference %.3g m (MJD %.5f), %.3g mm/s over %zu times\n", b,
                worst[b].p * 1e3, worst[b].t_p, worst[b].v * 1e6, times.size());
  }
}

TEST_F(De200Peer, DerivedEarthMoonAndHeliocentricEarthAgree) {
  const double start = ephemeris.coverage_start;
  const int records = ephemeris.last_record_offset / RECORD_BYTES + 1;
  Worst earth;
  Worst moon;
  Worst helio;
  std::vector<double> times;
  for (int k = 0; k < records; ++k) {
    const std::vector<double> r = times_in_record(start + 32.0 * k);
    times.insert(times.end(), r.begin(), r.end());
  }
  times.push_back(ephemeris.coverage_end);
  for (double t : times) {
    Vec3 E, Ev, M, Mv, H, Hv;
    earth_and_moon(t, E, Ev, M, Mv);
    earth_heliocentric(t, H, Hv);
    const State de = difference(from_ours(E, Ev), peer(MeasJPL::EARTH, t));
    const State dm = difference(from_ours(M, Mv), peer_moon(t));
    const State dh = difference(from_ours(H, Hv), peer_difference(MeasJPL::EARTH, MeasJPL::SUN, t));
    earth.add(de, t);
    moon.add(dm, t);
    helio.add(dh, t);
  }
  EXPECT_TRUE(ephemeris_healthy());
  std::printf("Earth: %.3g m, %.3g mm/s; Moon: %.3g m, %.3g mm/s; heliocentric Earth: %.3g m, %.3g mm/s\n",
              earth.p * 1e3, earth.v * 1e6, moon.p * 1e3, moon.v * 1e6, helio.p * 1e3, helio.v * 1e6);
  EXPECT_LT(earth.p, 1.5e-4) << "km, at MJD " << earth.t_p;
  EXPECT_LT(moon.p, 1.5e-4) << "km, at MJD " << moon.t_p;
  EXPECT_LT(helio.p, 1.5e-4) << "km, at MJD " << helio.t_p;
  EXPECT_LT(earth.v, 1e-9) << "km/s";
  EXPECT_LT(moon.v, 1e-9) << "km/s";
  EXPECT_LT(helio.v, 1e-9) << "km/s";
}

// Read straight from the file, without the reader: consecutive 32-day
// records covering the whole run on TDB, from its epoch to beyond its last
// output day by more than a step.
TEST(De200File, RecordsAreConsecutiveAndCoverTheRun) {
  std::ifstream in(real_ephemeris(), std::ios::binary);
  ASSERT_TRUE(in) << "missing " << real_ephemeris() << HOW_TO_MAKE;
  std::vector<double> starts;
  std::vector<char> buf(RECORD_BYTES);
  while (in.read(buf.data(), RECORD_BYTES)) {
    unsigned char b[8];
    std::memcpy(b, buf.data(), 8);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
    double jd = 0.0;
    std::memcpy(&jd, &bits, 8);
    starts.push_back(jd - 2400000.5);
  }
  EXPECT_EQ(in.gcount(), 0) << "a partial record at the end";
  ASSERT_FALSE(starts.empty());
  for (std::size_t k = 1; k < starts.size(); ++k) {
    ASSERT_EQ(starts[k] - starts[k - 1], 32.0) << "record " << k;
  }
  const double end = starts.back() + 32.0;
  std::printf("%zu records, MJD %.1f to %.1f (TDB)\n", starts.size(), starts.front(), end);
  EXPECT_LE(starts.front(), RUN_START_MJD);
  EXPECT_GE(end, RUN_LAST_OUTPUT_MJD + 32.0);
}

}  // namespace
}  // namespace apophis
