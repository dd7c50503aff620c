// The site and the Earth's orientation against ERFA's functions of the same
// models: eraGd2gc (WGS84), eraGmst82 with the equation of the equinoxes
// from eraNut80 and eraObl80, and eraPnm80.
#include "observing/site.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "observing/elementary.h"

namespace apophis {
namespace {

constexpr double ARCSEC = 4.84813681109536e-6;  // radians
constexpr double MAS = 1e-3 * ARCSEC;
constexpr double TT_MINUS_UTC_2029_S = 69.184;  // TAI-UTC 37 s since 2017

// The geocentric position of a site from ERFA, km.
Vec3 erfa_site_km(const GeodeticSite& s) {
  double xyz[3];
  EXPECT_EQ(eraGd2gc(ERFA_WGS84, s.longitude_rad, s.latitude_rad, s.height_m, xyz), 0);
  return {xyz[0] * 1e-3, xyz[1] * 1e-3, xyz[2] * 1e-3};
}

struct SiteCase {
  const char* name;
  double lon_deg;
  double lat_deg;
  double height_m;
};

const SiteCase SITES[] = {
    {"Lisbon", -9.14, 38.72, 50.0},        {"Greenwich", 0.0, 51.4769, 46.0},
    {"Cape Town", 18.42, -33.92, 10.0},    {"on the equator", 100.0, 0.0, 0.0},
    {"north pole", 0.0, 90.0, 2800.0},     {"south pole", 45.0, -90.0, 2835.0},
    {"date line", 180.0, -12.0, 0.0},      {"Dead Sea shore", 35.5, 31.5, -430.0},
    {"Mauna Kea", -155.47, 19.82, 4205.0}, {"west of 180", -359.0, 60.0, 100.0},
};

TEST(SiteEarthFixed, AgreesWithErfaGd2gcToAMicrometre) {
  for (const SiteCase& c : SITES) {
    const GeodeticSite site{c.lon_deg * DEG_TO_RAD, c.lat_deg * DEG_TO_RAD, c.height_m};
    const Vec3 ours = site_earth_fixed_km(site);
    const Vec3 peer = erfa_site_km(site);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ours[j], peer[j], 1e-9) << c.name << " axis " << j;
  }
}

struct ParseCase {
  const char* text;
  bool ok;
  double lon_deg;
  double lat_deg;
  double height_m;
  const char* error_part;  // a word the message must hold
};

const ParseCase PARSE_CASES[] = {
    {"-9.14,38.72,50", true, -9.14, 38.72, 50.0, ""},
    {"-9.14,38.72", true, -9.14, 38.72, 0.0, ""},
    {"+10,+20,+30", true, 10.0, 20.0, 30.0, ""},
    {"0,90", true, 0.0, 90.0, 0.0, ""},
    {"0,-90,0", true, 0.0, -90.0, 0.0, ""},
    {"360,0", true, 360.0, 0.0, 0.0, ""},
    {"1e1,2.5e1", true, 10.0, 25.0, 0.0, ""},
    {"0,90.0001", false, 0, 0, 0, "latitude"},
    {"0,-91", false, 0, 0, 0, "latitude"},
    {"361,0", false, 0, 0, 0, "longitude"},
    {"0,0,200000", false, 0, 0, 0, "height"},
    {"0,0,-20000", false, 0, 0, 0, "height"},
    {"10", false, 0, 0, 0, "LON,LAT"},
    {"", false, 0, 0, 0, "LON,LAT"},
    {"10,20,30,40", false, 0, 0, 0, "LON,LAT"},
    {"10,,30", false, 0, 0, 0, "LON,LAT"},
    {"10, 20", false, 0, 0, 0, "LON,LAT"},
    {"10,20x", false, 0, 0, 0, "LON,LAT"},
    {"nan,20", false, 0, 0, 0, "LON,LAT"},
    {"inf,20", false, 0, 0, 0, "LON,LAT"},
    {"10,20,", false, 0, 0, 0, "LON,LAT"},
};

TEST(ParseSite, AcceptsDegreesAndMetresAndSaysWhatIsWrong) {
  for (const ParseCase& c : PARSE_CASES) {
    GeodeticSite site{1.0, 1.0, 1.0};
    std::string error;
    const bool ok = parse_site(c.text, site, error);
    ASSERT_EQ(ok, c.ok) << "'" << c.text << "': " << error;
    if (ok) {
      EXPECT_NEAR(site.longitude_rad, c.lon_deg * DEG_TO_RAD, 1e-15) << c.text;
      EXPECT_NEAR(site.latitude_rad, c.lat_deg * DEG_TO_RAD, 1e-15) << c.text;
      EXPECT_LE(std::fabs(site.latitude_rad), 0.5 * obs::PI) << c.text;
      EXPECT_EQ(site.height_m, c.height_m) << c.text;
      EXPECT_EQ(site_error(site), nullptr) << c.text;
    } else {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << "'" << c.text << "': " << error;
      EXPECT_EQ(site.height_m, 1.0) << "the site is left as it was on failure: " << c.text;
    }
  }
}

// UTC instants from 2005 to 2038, with UT1-UTC of either sign.
struct InstantCase {
  double utc_mjd;
  double ut1_minus_utc_s;
};

const InstantCase INSTANTS[] = {
    {53442.0, 0.0},          {57000.25, -0.4},      {62239.75, 0.3},
    {62240.083333, -0.9},    {62240.5, 0.9},        {65000.999, 0.1},
    {69000.123456789, 0.0},
};

ObservationTime time_of(const InstantCase& c) {
  return observation_time(c.utc_mjd, TT_MINUS_UTC_2029_S, c.ut1_minus_utc_s);
}

TEST(EarthOrientation, SiderealTimeAndPrecessionNutationAgreeWithErfa) {
  for (const InstantCase& c : INSTANTS) {
    const ObservationTime t = time_of(c);
    // An MJD near 62000 resolves 0.6 microseconds.
    EXPECT_NEAR(t.tt_mjd - t.utc_mjd, TT_MINUS_UTC_2029_S / SECONDS_PER_DAY, 1e-11);
    EXPECT_LT(std::fabs(t.tdb_mjd - t.tt_mjd) * SECONDS_PER_DAY, 1.7e-3);

    const EarthOrientation eo = earth_orientation(t);
    const double gast = eraGmst82(ERFA_DJM0, c.utc_mjd + c.ut1_minus_utc_s / SECONDS_PER_DAY) +
                        eraEqeq94(ERFA_DJM0, t.tt_mjd);
    EXPECT_NEAR(std::remainder(eo.gast_rad - gast, obs::TWO_PI), 0.0, 1e-3 * MAS)
        << "UTC MJD " << c.utc_mjd;

    double np[3][3];
    eraPnm80(ERFA_DJM0, t.tdb_mjd, np);
    // The nutation series is held to its published 0.0001": the matrices
    // differ by a few tenths of a microarcsecond.
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) EXPECT_NEAR(eo.npb(i, j), np[i - 1][j - 1], 1e-3 * MAS);
    }
  }
}

// The site in the J2000 frame by ERFA: NP^T R3(-GAST) r_earth_fixed.
Vec3 erfa_site_j2000_au(const GeodeticSite& site, const ObservationTime& t) {
  double xyz[3];
  eraGd2gc(ERFA_WGS84, site.longitude_rad, site.latitude_rad, site.height_m, xyz);
  for (double& x : xyz) x /= AU_KM * 1e3;
  const double gast = eraGmst82(ERFA_DJM0, t.utc_mjd + t.eop.ut1_minus_utc_s / SECONDS_PER_DAY) +
                      eraEqeq94(ERFA_DJM0, t.tt_mjd);
  double r[3][3];
  eraIr(r);
  eraRz(-gast, r);
  double tod[3];
  eraRxp(r, xyz, tod);
  double np[3][3];
  eraPnm80(ERFA_DJM0, t.tdb_mjd, np);
  double j2000[3];
  eraTrxp(np, tod, j2000);
  return {j2000[0], j2000[1], j2000[2]};
}

TEST(SiteState, PositionAgreesWithErfaAndVelocityWithItsRateOfChange) {
  const double h_days = 30.0 / SECONDS_PER_DAY;
  for (const SiteCase& c : SITES) {
    const GeodeticSite site{c.lon_deg * DEG_TO_RAD, c.lat_deg * DEG_TO_RAD, c.height_m};
    for (const InstantCase& i : INSTANTS) {
      const ObservationTime t = time_of(i);
      const SiteState s = site_state(site_earth_fixed_km(site), earth_orientation(t));
      const Vec3 peer = erfa_site_j2000_au(site, t);
      // 1e-15 AU is 0.15 mm.
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.r_au[j], peer[j], 1e-15) << c.name;

      // The velocity against a fourth-order central difference of ERFA's
      // positions 30 s apart: its truncation error is 1e-11 of the speed,
      // and the rounding of the MJDs (0.6 microseconds) a few 1e-8 of it.
      Vec3 r[4];
      const double offsets[4] = {-2.0, -1.0, 1.0, 2.0};
      for (int k = 0; k < 4; ++k) {
        r[k] = erfa_site_j2000_au(site, observation_time(i.utc_mjd + offsets[k] * h_days,
                                                         TT_MINUS_UTC_2029_S, i.ut1_minus_utc_s));
      }
      for (int j = 0; j < 3; ++j) {
        const double rate = (8.0 * (r[2][j] - r[1][j]) - (r[3][j] - r[0][j])) / (12.0 * h_days);
        // The site's velocity leaves out the rate of precession-nutation
        // (the fortnightly nutation turns the pole by 0.05" a day), some
        // 1e-11 AU/day or 20 micrometres per second: 5e-11 AU/day is 2e-7
        // of the speed at the equator.
        EXPECT_NEAR(s.v_au_per_day[j], rate, 5e-11) << c.name << " axis " << j;
      }
    }
  }
}

TEST(SiteError, RejectsWhatNoSiteCanBe) {
  EXPECT_EQ(site_error({0.1, 0.2, 0.0}), nullptr);
  EXPECT_NE(site_error({NAN, 0.2, 0.0}), nullptr);
  EXPECT_NE(site_error({0.1, INFINITY, 0.0}), nullptr);
  EXPECT_NE(site_error({0.1, 0.2, NAN}), nullptr);
  EXPECT_NE(site_error({0.1, 1.6, 0.0}), nullptr);
  EXPECT_NE(site_error({7.0, 0.2, 0.0}), nullptr);
}

}  // namespace
}  // namespace apophis
