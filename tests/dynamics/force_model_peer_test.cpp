// The force model against the same Newtonian sum written out directly, in
// long double, from casacore's evaluation of DE200 (MeasJPL) rather than from
// our own reader: a wrong body, a wrong mass, a sign or a missing indirect
// term shows as a relative error far above the 1e-12 allowed here.
//
// Expected agreement: the peer's positions agree with ours to millimetres
// (1e-14 AU), which changes a term GM/d^2 by 2e-14/d in relative terms; at the
// closest test point, 0.002 AU from the Earth, that is 1e-11 of the Earth's
// term.  The Earth and the Moon of the peer are split from the Earth-Moon
// barycentre with the program's Moon fraction, the model's own definition.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <casacore/casa/Arrays/Vector.h>
#include <casacore/casa/Quanta/MVEpoch.h>
#include <casacore/measures/Measures/MeasJPL.h>

#include "dynamics/force_model.h"
#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "support/casacore_peer.h"
#include "time/time_scales.h"
#include "support/project_files.h"

namespace apophis {
namespace {

using test_support::real_ephemeris;

using casacore::MeasJPL;
using LVec = long double[3];

class ForceModelPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ok_ = casacore_peer::de200_ready(au_km_); }
  void SetUp() override {
    ASSERT_TRUE(ok_) << "casacore cannot read its DE200 table";
    init_body_gm();
    ASSERT_EQ(open_ephemeris(real_ephemeris().c_str()), EPH_OK) << real_ephemeris();
  }
  void TearDown() override {
    if (ephemeris.ephemeris_fd > 2) ::close(ephemeris.ephemeris_fd);
  }

  // Barycentric position in our AU.
  static void peer_position(MeasJPL::Types type, double t, LVec& p) {
    casacore::Vector<double> val(6);
    ASSERT_TRUE(MeasJPL::get(val, MeasJPL::DE200, type, casacore::MVEpoch(t)));
    for (int j = 0; j < 3; ++j) p[j] = static_cast<long double>(val(j)) * au_km_ / AU_KM;
  }

  // All eleven barycentric positions, numbered as the mass table.
  static void peer_bodies(double t, long double (&P)[BODY_COUNT + 1][3]) {
    const MeasJPL::Types types[] = {MeasJPL::MERCURY, MeasJPL::VENUS,   MeasJPL::BARYEARTH,
                                    MeasJPL::MARS,    MeasJPL::JUPITER, MeasJPL::SATURN,
                                    MeasJPL::URANUS,  MeasJPL::NEPTUNE, MeasJPL::PLUTO,
                                    MeasJPL::MOON,    MeasJPL::SUN};
    for (int b = 1; b <= BODY_COUNT; ++b) peer_position(types[b - 1], t, P[b]);
    // casacore's MOON is the barycentre plus the geocentric Moon.
    for (int j = 0; j < 3; ++j) {
      const long double B = P[EARTH][j];
      const long double g = P[MOON][j] - B;
      P[EARTH][j] = B - static_cast<long double>(MOON_MASS_FRACTION) * g;
      P[MOON][j] = P[EARTH][j] + g;
    }
  }

  // a = -GM_sun r/|r|^3 + sum GM_i ((d_i - r)/|d_i - r|^3 - d_i/|d_i|^3).
  static void peer_acceleration(double t, const Vec3& r, LVec& a) {
    long double P[BODY_COUNT + 1][3];
    peer_bodies(t, P);
    const long double rr[3] = {r.x, r.y, r.z};
    const long double rn = std::sqrt(rr[0] * rr[0] + rr[1] * rr[1] + rr[2] * rr[2]);
    for (int j = 0; j < 3; ++j) a[j] = -static_cast<long double>(body_gm[SUN]) * rr[j] / (rn * rn * rn);
    for (int b = 1; b <= MOON; ++b) {
      long double d[3], q[3];
      for (int j = 0; j < 3; ++j) {
        d[j] = P[b][j] - P[SUN][j];
        q[j] = d[j] - rr[j];
      }
      const long double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const long double qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
      for (int j = 0; j < 3; ++j)
        a[j] += static_cast<long double>(body_gm[b]) * (q[j] / (qn * qn * qn) - d[j] / (dn * dn * dn));
    }
  }

  static bool ok_;
  static double au_km_;
};
bool ForceModelPeer::ok_ = false;
double ForceModelPeer::au_km_ = 0.0;

TEST_F(ForceModelPeer, AccelerationEqualsTheDirectSumOverCasacorePositions) {
  for (const double t : {53442.0007, 55000.25, 58123.5, 62239.9, 65425.3}) {
    // Heliocentric test points: the run's starting point, one at 1 AU, one
    // beyond Jupiter, and points 0.002 AU from the Earth and from the Moon.
    Vec3 earth, earth_v;
    earth_heliocentric(t, earth, earth_v);
    long double P[BODY_COUNT + 1][3];
    peer_bodies(t, P);
    const Vec3 moon{static_cast<double>(P[MOON][0] - P[SUN][0]),
                    static_cast<double>(P[MOON][1] - P[SUN][1]),
                    static_cast<double>(P[MOON][2] - P[SUN][2])};
    const Vec3 points[] = {{-0.983066367, 0.466735109, 0.148389044},
                           {1.0, 0.0, 0.0},
                           {3.0, -5.5, 1.2},
                           {earth.x + 0.002, earth.y, earth.z},
                           {moon.x, moon.y - 0.002, moon.z}};
    for (const Vec3& r : points) {
      SCOPED_TRACE(testing::Message() << "t=" << t << " r=(" << r.x << ", " << r.y << ", " << r.z << ")");
      Vec3 a;
      acceleration_tdb(t, r, a);
      LVec peer;
      peer_acceleration(t, r, peer);
      const long double norm = std::sqrt(peer[0] * peer[0] + peer[1] * peer[1] + peer[2] * peer[2]);
      for (int j = 0; j < 3; ++j) EXPECT_LE(std::fabs(a[j] - peer[j]), 1e-12L * norm) << "component " << j;
    }
  }
  EXPECT_TRUE(ephemeris_healthy());
}

// Near the Earth the Earth and the Moon act as two bodies: taking the
// Earth-Moon barycentre as one body would be wrong by the Moon's share there.
TEST_F(ForceModelPeer, EarthAndMoonAreSeparatePerturbers) {
  const double t = 62239.9;
  Vec3 earth, earth_v;
  earth_heliocentric(t, earth, earth_v);
  const Vec3 r{earth.x + 0.0003, earth.y, earth.z};
  Vec3 a;
  acceleration_tdb(t, r, a);
  LVec peer;
  peer_acceleration(t, r, peer);
  // The same sum with the barycentre carrying the Earth's and the Moon's mass.
  long double P[BODY_COUNT + 1][3];
  peer_bodies(t, P);
  long double B[3], dB[3], dE[3], dM[3];
  for (int j = 0; j < 3; ++j) {
    B[j] = (1.0L - MOON_MASS_FRACTION) * P[EARTH][j] + MOON_MASS_FRACTION * P[MOON][j];
    dB[j] = B[j] - P[SUN][j] - r[j];
    dE[j] = P[EARTH][j] - P[SUN][j] - r[j];
    dM[j] = P[MOON][j] - P[SUN][j] - r[j];
  }
  auto inv3 = [](const long double (&v)[3]) {
    const long double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return 1.0L / (n * n * n);
  };
  long double diff = 0.0L;
  for (int j = 0; j < 3; ++j) {
    const long double separate = body_gm[EARTH] * dE[j] * inv3(dE) + body_gm[MOON] * dM[j] * inv3(dM);
    const long double together = (body_gm[EARTH] + body_gm[MOON]) * dB[j] * inv3(dB);
    diff = std::fmax(diff, std::fabs(separate - together));
  }
  long double err = 0.0L;
  for (int j = 0; j < 3; ++j) err = std::fmax(err, std::fabs(a[j] - peer[j]));
  EXPECT_GT(diff, 1e3L * err);  // the check above would see a merged Earth-Moon
}

// The integrator works in UTC; the model reads the ephemeris at the TDB
// instant of the same moment.
TEST_F(ForceModelPeer, UtcEntryEvaluatesAtTheTdbInstant) {
  const Vec3 r{-0.983066367, 0.466735109, 0.148389044};
  for (const double t_utc : {53442.0, 54000.5, 65424.999}) {
    double t_tt = 0.0, off = 0.0, t_tdb = 0.0;
    utc_to_tt(t_utc, t_tt, off);
    tt_to_tdb(t_tt, t_tdb);
    Vec3 a, b;
    acceleration(t_utc, r, a);
    acceleration_tdb(t_tdb, r, b);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
  }
}

// Alone, the Sun's term at 1 AU on the x axis is exactly -k^2 along x; and
// each perturber's term (direct pull minus its pull on the Sun) vanishes as
// the small body approaches the Sun, linearly in the distance.
TEST_F(ForceModelPeer, CentralTermAndTheIndirectTermsNearTheSun) {
  const double t = 58123.5;
  const BodyTable<double> saved = body_gm;
  for (int b = 1; b <= MOON; ++b) body_gm[b] = 0.0;
  Vec3 a;
  acceleration_tdb(t, Vec3{1.0, 0.0, 0.0}, a);
  EXPECT_EQ(a.x, -GAUSS_K * GAUSS_K);
  EXPECT_EQ(a.y, 0.0);
  EXPECT_EQ(a.z, 0.0);
  body_gm = saved;

  // The perturbers alone (no Sun's term) vanish linearly as r tends to 0:
  // there each body's direct pull equals its pull on the Sun.
  body_gm[SUN] = 0.0;
  Vec3 previous;
  for (const double s : {1e-5, 5e-6, 2.5e-6}) {
    Vec3 tidal;
    acceleration_tdb(t, Vec3{s, -0.5 * s, 0.25 * s}, tidal);
    if (s < 1e-5) {
      EXPECT_NEAR(tidal.x / previous.x, 0.5, 1e-3);
      EXPECT_NEAR(tidal.y / previous.y, 0.5, 1e-3);
      EXPECT_NEAR(tidal.z / previous.z, 0.5, 1e-3);
    }
    previous = tidal;
  }
  body_gm = saved;
}

}  // namespace
}  // namespace apophis
