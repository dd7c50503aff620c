// The Earth's orientation with IERS parameters and the site it carries,
// against the same IAU 1976/1980 chain assembled from ERFA's functions
// (support/erfa_1980_chain.h) and eraPvtob for the site's position and
// velocity.
#include "earth/earth_rotation.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>

#include "earth/earth_test_support.h"
#include "support/erfa_1980_chain.h"

namespace apophis {
namespace {

using earth_test::max_abs_diff;

constexpr double MAS = 4.84813681109536e-9;

// Instants with EOP values of their size in the IERS finals (UT1-UTC, x,
// y, dPsi, dEps of those days, rounded), the UTC-TT of their year.
struct EopCase {
  const char* label;
  double utc_mjd;
  double tt_minus_utc_s;
  EarthOrientationParameters eop;
};

const EopCase CASES[] = {
    {"2005-01-29 radar night", 53399.3125, 64.184,
     {-0.5053, 0.0369 * 4.84813681109536e-6, 0.4087 * 4.84813681109536e-6, -53.1 * MAS, -5.3 * MAS}},
    {"2013-01-09 Goldstone", 56301.4166, 67.184,
     {0.2653, 0.0714 * 4.84813681109536e-6, 0.2890 * 4.84813681109536e-6, -99.9 * MAS, -9.6 * MAS}},
    {"2021-03-08 near UT1-UTC 0", 59281.9, 69.184,
     {-0.1824, 0.0727 * 4.84813681109536e-6, 0.4060 * 4.84813681109536e-6, -111.0 * MAS, -11.5 * MAS}},
    {"no parameters", 58000.25, 69.184, {}},
};

using Peer = test_support::Erfa1980;

Peer erfa_chain(const EopCase& c, double tdb_mjd, bool bias) {
  const double tt = c.utc_mjd + c.tt_minus_utc_s / SECONDS_PER_DAY;
  return test_support::erfa_1980_chain(c.utc_mjd, tt, tdb_mjd, c.eop, bias);
}

double tdb_of(const EopCase& c) {
  const double tt = c.utc_mjd + c.tt_minus_utc_s / SECONDS_PER_DAY;
  return tt + eraDtdb(MJD_TO_JD, tt, 0.0, 0.0, 0.0, 0.0) / SECONDS_PER_DAY;
}

TEST(EarthRotation, MatricesAndSiderealTimeAgreeWithTheErfaChain) {
  for (const bool bias : {false, true}) {
    for (const EopCase& c : CASES) {
      const double tt = c.utc_mjd + c.tt_minus_utc_s / SECONDS_PER_DAY;
      const double tdb = tdb_of(c);
      const EarthRotation r = earth_rotation(c.utc_mjd, tt, tdb, c.eop, bias);
      const Peer p = erfa_chain(c, tdb, bias);
      // The nutation series is held to its published 0.0001": a few tenths
      // of a microarcsecond; the bias angles are those of eraBi00 to 0.2 uas.
      EXPECT_LT(max_abs_diff(r.npb, p.npb), 2e-3 * MAS) << c.label << (bias ? ", bias" : "");
      EXPECT_NEAR(std::remainder(r.gast_rad - p.gast, 2.0 * ERFA_DPI), 0.0, 1e-3 * MAS) << c.label;
      EXPECT_LT(max_abs_diff(r.pom, p.pom), 1e-16) << c.label;
    }
  }
}

// A site as MPC parallax constants, from a WGS84 site through eraGd2gc, and
// its celestial state against eraPvtob (theta = GAST) turned by (NPB)^T.
TEST(EarthRotation, SiteStateAgreesWithErfaPvtob) {
  struct Site {
    const char* name;
    double lon_deg, lat_deg, height_m;
  };
  const Site sites[] = {{"Arecibo", -66.75308, 18.34417, 497.0},
                        {"Goldstone DSS-14", -116.88953, 35.42590, 1002.0},
                        {"Mauna Kea", -155.47166, 19.82611, 4198.0},
                        {"high south", 20.81, -75.0, 0.0}};
  double worst_r_m = 0.0;
  double worst_v_mm_s = 0.0;
  for (const Site& s : sites) {
    const double elong = s.lon_deg * ERFA_DD2R;
    const double phi = s.lat_deg * ERFA_DD2R;
    double xyz[3];
    ASSERT_EQ(eraGd2gc(ERFA_WGS84, elong, phi, s.height_m, xyz), 0);
    const double re_km = 6378.137;
    const double rho_cos = std::hypot(xyz[0], xyz[1]) / (re_km * 1e3);
    const double rho_sin = xyz[2] / (re_km * 1e3);
    const Vec3 itrs = site_from_parallax_constants(std::atan2(xyz[1], xyz[0]), rho_cos, rho_sin, re_km);
    for (const EopCase& c : CASES) {
      const double tt = c.utc_mjd + c.tt_minus_utc_s / SECONDS_PER_DAY;
      const double tdb = tdb_of(c);
      const EarthRotation r = earth_rotation(c.utc_mjd, tt, tdb, c.eop, true);
      Vec3 pos;
      Vec3 vel;
      terrestrial_to_celestial(r, itrs, pos, vel);

      Peer p = erfa_chain(c, tdb, true);
      double pv[2][3];
      eraPvtob(elong, phi, s.height_m, c.eop.x_pole_rad, c.eop.y_pole_rad, 0.0, p.gast, pv);
      double peer_r[3];
      double peer_v[3];
      eraTrxp(p.npb, pv[0], peer_r);
      eraTrxp(p.npb, pv[1], peer_v);
      for (int k = 0; k < 3; ++k) {
        worst_r_m = std::fmax(worst_r_m, std::fabs(pos[k] * 1e3 - peer_r[k]));
        worst_v_mm_s = std::fmax(worst_v_mm_s, std::fabs(vel[k] * 1e6 / SECONDS_PER_DAY - peer_v[k] * 1e3));
      }
    }
  }
  // Position: the sidereal times agree to 1e-3 mas, 3e-5 m at 6400 km.
  EXPECT_LT(worst_r_m, 1e-4);
  // Velocity: the same rate as eraPvtob's; the same 1e-3 mas of direction.
  EXPECT_LT(worst_v_mm_s, 1e-5);
  std::printf("site against eraPvtob: %.2g m in position, %.2g mm/s in velocity\n", worst_r_m,
              worst_v_mm_s);
}

// What each parameter does to a site, in sizes that follow from geometry:
// polar motion of 0.3" moves a site by R * 0.3" (9 m at the pole's end of
// the axis), UT1-UTC of 0.5 s turns it along its parallel by
// omega R cos(phi) 0.5 s.
TEST(EarthRotation, EachParameterMovesTheSiteByItsGeometricSize) {
  const Vec3 equator_greenwich{6378.137, 0.0, 0.0};
  const Vec3 north_pole{0.0, 0.0, 6356.752};
  const double tt = 59000.0 + 69.184 / SECONDS_PER_DAY;
  const auto place = [&](const EarthOrientationParameters& e, const Vec3& site) {
    Vec3 r;
    Vec3 v;
    terrestrial_to_celestial(earth_rotation(59000.0, tt, tt, e, false), site, r, v);
    return r;
  };
  const auto dist_m = [](const Vec3& a, const Vec3& b) {
    return std::sqrt(square(a.x - b.x) + square(a.y - b.y) + square(a.z - b.z)) * 1e3;
  };
  const EarthOrientationParameters none{};
  EarthOrientationParameters ut1{};
  ut1.ut1_minus_utc_s = 0.5;
  EXPECT_NEAR(dist_m(place(ut1, equator_greenwich), place(none, equator_greenwich)),
              6378137.0 * EARTH_ROTATION_RATE_RAD_PER_DAY * 0.5 / SECONDS_PER_DAY, 1e-3);
  EXPECT_LT(dist_m(place(ut1, north_pole), place(none, north_pole)), 1e-6);
  EarthOrientationParameters pole{};
  pole.x_pole_rad = 0.3 * 4.84813681109536e-6;
  EXPECT_NEAR(dist_m(place(pole, north_pole), place(none, north_pole)), 6356752.0 * pole.x_pole_rad, 1e-4);
}

}  // namespace
}  // namespace apophis
