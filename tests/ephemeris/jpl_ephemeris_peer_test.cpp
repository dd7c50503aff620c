// Peer check: the self-describing DE405 and DE200 files, read by
// JplEphemeris, against casacore's own evaluation of Debian's tables
// (MeasJPL), at a dozen times in every record of the file, positions and
// velocities of every body, and the header's constants against the table's
// keywords.
//
// MeasJPL gives barycentric states in AU and AU/day of the table's AU
// (DE405 149597870.691 km, DE200 149597870.66, the headers' too); both
// sides are compared in AU, their differences shown in km and km/s.  Its MOON is BARYEARTH plus the geocentric Moon (see
// de200_peer_test.cpp), so the peer's geocentric Moon is MOON - BARYEARTH
// and its barycentric Moon EARTH + (MOON - BARYEARTH).  MeasJPL refuses the
// very end of the table, which is left out here.
//
// Expected agreement.  The two evaluate the same coefficients, so only
// rounding separates them: measured, never more than one unit in the last
// place of a coordinate of the body's barycentric position (2.2e-16 AU,
// 0.033 mm, near 1 AU; 1 mm at Pluto; two for DE200's derived Moon) and of
// its velocity, also at the
// sub-interval and record borders, where the fits join to 3e-6 km at worst
// (make_ephemeris measures every border of the table).  Both take Earth and
// Moon from the barycentre with the table's EMRAT.  A slip of one record or
// of one coefficient word moves a body by kilometres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <casacore/casa/Arrays/Vector.h>
#include <casacore/casa/Quanta/MVEpoch.h>
#include <casacore/measures/Measures/MeasJPL.h>

#include "ephemeris/jpl_ephemeris.h"
#include "support/casacore_peer.h"
#include "support/project_files.h"
#include "support/state_comparison.h"

namespace apophis {
namespace {

using casacore::MeasJPL;

const char* const HOW_TO_MAKE =
    "; make it with: (cd build && ./tools/make_ephemeris --table DE405) (or DE200), or bash "
    "scripts/setup.sh";

struct Table {
  const char* name;
  MeasJPL::Files file;
  int number;
  bool icrf;
  std::string (*path)();
};
const Table TABLES[] = {
    {"DE405", MeasJPL::DE405, 405, true, test_support::de405_ephemeris},
    {"DE200", MeasJPL::DE200, 200, false, test_support::de200_ephemeris},
};

const char* const NAMES[BODY_COUNT + 1] = {"",       "Mercury", "Venus",   "Earth",
                                           "Mars",   "Jupiter", "Saturn",  "Uranus",
                                           "Neptune", "Pluto",  "Moon",    "Sun"};

// Position tolerances, km: 0.05 mm for the inner bodies and the Sun; for
// the giants about twice the unit in the last place of their distance
// (Jupiter 5 AU, Saturn 9.5, Uranus and Neptune 19..30, Pluto up to 49);
// 0.07 mm for the Moon, whose barycentric position the peer can only give
// as a sum of three of its values, each rounded (0.066 mm seen with DE200).
// Velocities: 3e-11 km/s (30 nm/s), the measured 1.2e-11 with a margin.
constexpr BodyTable<double> POSITION_TOLERANCE_KM = {
    0.0, 5e-8, 5e-8, 5e-8, 5e-8, 2.5e-7, 5e-7, 1e-6, 1e-6, 2e-6, 7e-8, 5e-8};
constexpr double VELOCITY_TOLERANCE_KM_S = 3e-11;

using test_support::difference;
using test_support::largest;
using test_support::State;
using test_support::sum;
using test_support::Worst;

class JplPeer : public ::testing::TestWithParam<Table> {
 protected:
  void SetUp() override {
    file_ = GetParam().file;
    ASSERT_TRUE(casacore_peer::jpl_ready(file_, au_km_))
        << "casacore cannot read its " << GetParam().name << " table (casacore-data-jpl-de"
        << GetParam().number << ")";
    const EphemerisError e = eph_.open(GetParam().path());
    ASSERT_TRUE(e.ok()) << e.message << HOW_TO_MAKE;
    ASSERT_EQ(eph_.constants().au_km, au_km_);
  }

  // MeasJPL's state as it gives it, AU and AU/day.
  State peer_au(MeasJPL::Types type, double mjd) const {
    casacore::Vector<double> val(6);
    EXPECT_TRUE(MeasJPL::get(val, file_, type, casacore::MVEpoch(mjd)))
        << "MeasJPL at MJD " << mjd;
    return {{val(0), val(1), val(2)}, {val(3), val(4), val(5)}};
  }
  // An AU/day state or difference in km and km/s.
  State in_km(const State& s) const {
    const double vk = au_km_ / SECONDS_PER_DAY;
    return {{s.p[0] * au_km_, s.p[1] * au_km_, s.p[2] * au_km_},
            {s.v[0] * vk, s.v[1] * vk, s.v[2] * vk}};
  }
  State peer_geocentric_moon_au(double mjd) const {
    return difference(peer_au(MeasJPL::MOON, mjd), peer_au(MeasJPL::BARYEARTH, mjd));
  }

  // The times: in every record its start, every 4-day border (all the
  // Moon's sub-interval borders, and so everyone's) and a few inside; not
  // the table's very end, which MeasJPL refuses.
  std::vector<double> times() const {
    std::vector<double> t;
    const EphemerisCoverage c = eph_.coverage();
    for (std::uint64_t k = 0; k < c.records; ++k) {
      const double t0 = c.first_jd - MJD_TO_JD + c.span_days * static_cast<double>(k);
      for (int b = 0; b < 8; ++b) t.push_back(t0 + 4.0 * b);
      for (double d : {0.3183098861837907, 2.718281828459045, 13.7, 21.99999, 31.999}) {
        t.push_back(t0 + d);
      }
    }
    return t;
  }

  static State state(const Vec3& p, const Vec3& v) {
    return {{p.x, p.y, p.z}, {v.x, v.y, v.z}};
  }

  JplEphemeris eph_;
  MeasJPL::Files file_ = MeasJPL::DE405;
  double au_km_ = 0.0;
};

void check_worst(const BodyTable<Worst>& worst, std::size_t count, const char* table,
                 const char* what) {
  for (int b = 1; b <= BODY_COUNT; ++b) {
    std::printf("%s %s %-7s: largest difference %.3g mm (MJD %.5f), %.3g mm/s over %zu times\n",
                table, what,
                NAMES[b], worst[b].p * 1e6, worst[b].t_p, worst[b].v * 1e6, count);
    EXPECT_LE(worst[b].p, POSITION_TOLERANCE_KM[b]) << NAMES[b] << ", km, at MJD " << worst[b].t_p;
    EXPECT_LE(worst[b].v, VELOCITY_TOLERANCE_KM_S) << NAMES[b] << ", km/s";
  }
}

TEST_P(JplPeer, EveryBodyAsTheFileHoldsItAgreesInEveryRecord) {
  const std::vector<double> t = times();
  BodyTable<Worst> worst{};
  for (double mjd : t) {
    for (int b = 1; b <= BODY_COUNT; ++b) {
      Vec3 p;
      Vec3 v;
      ASSERT_TRUE(eph_.file_body_km(b, MJD_TO_JD, mjd, p, v)) << eph_.fault_message();
      State expected;
      if (b == EARTH) {
        expected = peer_au(MeasJPL::BARYEARTH, mjd);
      } else if (b == MOON) {
        expected = peer_geocentric_moon_au(mjd);
      } else {
        expected = peer_au(static_cast<MeasJPL::Types>(b), mjd);
      }
      const Vec3 v_km_s{v.x / SECONDS_PER_DAY, v.y / SECONDS_PER_DAY, v.z / SECONDS_PER_DAY};
      worst[b].add(difference(state(p, v_km_s), in_km(expected)), mjd);
    }
  }
  check_worst(worst, t.size(), GetParam().name, "file");
}

TEST_P(JplPeer, StatesOfEveryBodyAgreeInEveryRecord) {
  const std::vector<double> t = times();
  BodyTable<Worst> worst{};
  BodyStates s;
  for (double mjd : t) {
    ASSERT_TRUE(eph_.states(MJD_TO_JD, mjd, s)) << eph_.fault_message();
    for (int b = 1; b <= BODY_COUNT; ++b) {
      State expected;
      if (b == MOON) {
        expected = sum(peer_au(MeasJPL::EARTH, mjd), peer_geocentric_moon_au(mjd));
      } else {
        expected = peer_au(static_cast<MeasJPL::Types>(b), mjd);
      }
      // Compared in AU, as both sides give them, then the difference in km.
      worst[b].add(in_km(difference(state(s.r[b], s.v[b]), expected)), mjd);
    }
  }
  check_worst(worst, t.size(), GetParam().name, "states");
}

// The header's constants are the table's keywords; GM of the Earth and the
// Moon split GMB with EMRAT; the speed of light and the Sun's GM agree with
// casacore's derived CAU (c in AU/day) and GMS (GM/c^2 in AU).
TEST_P(JplPeer, ConstantsAreTheTablesKeywords) {
  const EphemerisConstants& c = eph_.constants();
  EXPECT_EQ(c.number, GetParam().number);
  EXPECT_EQ(c.icrf, GetParam().icrf);
  struct Named {
    const char* keyword;
    double ours;
  };
  const Named named[] = {
      {"AU", c.au_km},        {"EMRAT", c.emrat},   {"CLIGHT", c.c_km_s},   {"GM1", c.gm[MERCURY]},
      {"GM2", c.gm[VENUS]},   {"GM4", c.gm[MARS]},  {"GM5", c.gm[JUPITER]}, {"GM6", c.gm[SATURN]},
      {"GM7", c.gm[URANUS]},  {"GM8", c.gm[NEPTUNE]}, {"GM9", c.gm[PLUTO]}, {"GMS", c.gm[SUN]},
      {"RE", c.earth_radius_km}, {"J2E", c.j2},     {"J3E", c.j3},          {"J4E", c.j4}};
  for (const Named& n : named) {
    double theirs = 0.0;
    ASSERT_TRUE(MeasJPL::getConst(theirs, file_, n.keyword)) << n.keyword;
    EXPECT_EQ(n.ours, theirs) << n.keyword;
  }
  double gmb = 0.0;
  ASSERT_TRUE(MeasJPL::getConst(gmb, file_, "GMB"));
  EXPECT_NEAR(c.gm[EARTH] + c.gm[MOON], gmb, 1e-16 * gmb);
  EXPECT_NEAR(c.gm[EARTH] / c.gm[MOON], c.emrat, 1e-13 * c.emrat);

  double cau = 0.0;
  double gms_c2 = 0.0;
  ASSERT_TRUE(MeasJPL::getConst(cau, file_, MeasJPL::CAU));
  ASSERT_TRUE(MeasJPL::getConst(gms_c2, file_, MeasJPL::GMS));
  const double c_au_day = c.c_km_s * SECONDS_PER_DAY / c.au_km;
  EXPECT_NEAR(c_au_day, cau, 1e-14 * cau);
  EXPECT_NEAR(c.gm[SUN] / (c_au_day * c_au_day), gms_c2, 1e-13 * gms_c2);
}

INSTANTIATE_TEST_SUITE_P(Tables, JplPeer, ::testing::ValuesIn(TABLES),
                         [](const ::testing::TestParamInfo<Table>& i) { return i.param.name; });

}  // namespace
}  // namespace apophis
