// Sidereal time and the Earth-orientation matrix, checked against ERFA's
// IAU 1982 GMST and 1980 nutation.  UT1 is taken equal to UTC + S.
#include "earth/sidereal_time.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>

#include "earth/earth_test_support.h"
#include "earth/precession_nutation.h"
#include "earth/rotation.h"
#include "time/time_scales.h"

namespace apophis {
namespace {

using earth_test::ARCSEC;
using earth_test::dates_1900_2100;
using earth_test::identity;
using earth_test::max_abs_diff;
using earth_test::orthogonality_error;

constexpr double TWO_PI = 6.283185307179586;

double tt_of(double t_utc) {
  double t_tt = 0.0;
  double offset = 0.0;
  utc_to_tt(t_utc, t_tt, offset);
  return t_tt;
}

// ERFA's equation of the equinoxes of the 1982 kind: dpsi cos(eps) at TT,
// without the later lunar-node terms of eraEqeq94.
double peer_equation_of_equinoxes(double t_tt) {
  double dpsi = 0.0;
  double deps = 0.0;
  eraNut80(MJD_TO_JD, t_tt, &dpsi, &deps);
  return dpsi * std::cos(eraObl80(MJD_TO_JD, t_tt));
}

const double OFFSETS_S[] = {0.0, 0.4, -0.9, 37.5};

TEST(MeanSiderealTime, MatchesErfaGmst82) {
  // Ours evaluates the polynomial at the preceding 0h and adds the rotation
  // rate times the fraction of the day; ERFA evaluates it at the instant.
  // The neglected second-order term is below 1e-10 s; rounding of angles of
  // up to ~630 rad (ours) and 8.6e6 s (ERFA) leaves a few 1e-13 rad.
  for (double t : dates_1900_2100(2001)) {
    for (double s : OFFSETS_S) {
      const double ours = mean_sidereal_time(t, s);
      ASSERT_GE(ours, 0.0);
      ASSERT_LT(ours, TWO_PI);
      const double peer = eraGmst82(MJD_TO_JD, t + s / SECONDS_PER_DAY);
      EXPECT_NEAR(std::remainder(ours - peer, TWO_PI), 0.0, 2e-12) << "MJD " << t << " S " << s;
    }
  }
}

TEST(MeanSiderealTime, OffsetOfOneDayEqualsTheNextDay) {
  for (double t : {44239.0, 51544.5, 60000.123456, 70000.999}) {
    EXPECT_EQ(mean_sidereal_time(t, SECONDS_PER_DAY), mean_sidereal_time(t + 1.0, 0.0)) << t;
  }
}

TEST(MeanSiderealTime, AtZeroHoursIsTheDailyPolynomial) {
  // An instant at 0h has no fraction of the day: the result is the 0h
  // polynomial alone.  On 2000 January 1 that is 24110.54841 s (its value at
  // noon) less half a day at 8640184.812866 s per century: 6h 39m 52.2707s.
  const double expected = eraGmst82(MJD_TO_JD, 51544.0);
  EXPECT_NEAR(mean_sidereal_time(51544.0, 0.0), expected, 1e-13);
  EXPECT_NEAR(expected * 86400.0 / TWO_PI, 6 * 3600 + 39 * 60 + 52.2707, 1e-3);
}

TEST(ApparentSiderealTime, EquationOfEquinoxesMatchesErfa) {
  // Nutation at TT agrees with ERFA to 1e-6", about 5e-12 rad.
  for (double t : dates_1900_2100(1001)) {
    for (double s : OFFSETS_S) {
      const double eqeq = apparent_sidereal_time(t, s) - mean_sidereal_time(t, s);
      EXPECT_NEAR(eqeq, peer_equation_of_equinoxes(tt_of(t)), 1e-6 * ARCSEC)
          << "MJD " << t << " S " << s;
    }
  }
}

TEST(ApparentSiderealTime, OffsetTurnsTheEarthButNotTheNutationEpoch) {
  // S shifts the rotation angle only; the nutation stays at the TT of T.
  const double t = 58000.3;
  const double base = apparent_sidereal_time(t, 0.0) - mean_sidereal_time(t, 0.0);
  const double shifted =
      apparent_sidereal_time(t, SECONDS_PER_DAY) - mean_sidereal_time(t, SECONDS_PER_DAY);
  EXPECT_EQ(base, shifted);
  const double next_day = apparent_sidereal_time(t + 1.0, 0.0) - mean_sidereal_time(t + 1.0, 0.0);
  EXPECT_GT(std::fabs(next_day - base), 1e-9);
}

TEST(ApparentSiderealTime, IsNotReducedAgain) {
  // Find a day with a positive equation of the equinoxes, then choose S so
  // that the mean sidereal time falls just below 2 pi.
  double t = 60000.0;
  while (peer_equation_of_equinoxes(tt_of(t)) < 3e-5 && t < 62000.0) t += 1.0;
  ASSERT_LT(t, 62000.0);
  const double rate = 1.00273790935 * TWO_PI / SECONDS_PER_DAY;  // rad per second
  const double s = (TWO_PI - 1e-6 - mean_sidereal_time(t, 0.0)) / rate;
  const double mean = mean_sidereal_time(t, s);
  ASSERT_GT(mean, TWO_PI - 1e-5);
  ASSERT_LT(mean, TWO_PI);
  const double apparent = apparent_sidereal_time(t, s);
  EXPECT_GT(apparent, TWO_PI);
  EXPECT_NEAR(apparent - mean, peer_equation_of_equinoxes(tt_of(t)), 1e-6 * ARCSEC);
}

TEST(EarthRotation, BringsTheGreenwichDirectionToX) {
  for (double t : dates_1900_2100(51)) {
    const double theta = apparent_sidereal_time(t, 0.2);
    Mat3 r;
    earth_rotation_matrix(t, 0.2, r);
    Vec3 w;
    mat_vec(r, Vec3{std::cos(theta), std::sin(theta), 0.0}, w);
    EXPECT_NEAR(w.x, 1.0, 1e-15) << "MJD " << t;
    EXPECT_NEAR(w.y, 0.0, 1e-15) << "MJD " << t;
    EXPECT_EQ(w.z, 0.0) << "MJD " << t;
  }
}

TEST(EarthOrientation, MatchesErfaRotationTimesPnm80) {
  // ERFA's R3(GMST82 + dpsi cos eps at TT) times its NP matrix at our TDB.
  // The rotation angle differs by under 1e-11 rad, the NP elements by
  // under 1e-11.
  for (double t : dates_1900_2100(401)) {
    for (double s : {0.0, -0.6}) {
      double t_tdb = 0.0;
      Mat3 m;
      earth_orientation_matrix(t, s, t_tdb, m);
      EXPECT_LE(orthogonality_error(m), 2e-15);

      double t_tdb_ours = 0.0;
      tt_to_tdb(tt_of(t), t_tdb_ours);
      EXPECT_EQ(t_tdb, t_tdb_ours) << "MJD " << t;

      const double gast =
          eraGmst82(MJD_TO_JD, t + s / SECONDS_PER_DAY) + peer_equation_of_equinoxes(tt_of(t));
      double peer[3][3];
      eraPnm80(MJD_TO_JD, t_tdb_ours, peer);
      eraRz(gast, peer);
      EXPECT_LE(max_abs_diff(m, peer), 2e-11) << "MJD " << t << " S " << s;
    }
  }
}

TEST(EarthOrientation, TdbMatchesErfaWhereTheLeapTablesAgree) {
  // From 1980 to the end of 2008 our leap-second table and ERFA's agree.
  // The one-term TDB-TT formula differs from eraDtdb's series by under
  // 1e-4 s, far less than the 1.66 ms term itself, so writing TT in place of
  // TDB would fail at most of these dates.
  for (double t = 44239.0; t < 54832.0; t += 97.3) {
    double t_tdb = 0.0;
    Mat3 m;
    earth_orientation_matrix(t, 0.0, t_tdb, m);
    int iy = 0, im = 0, id = 0;
    double fd = 0.0;
    ASSERT_EQ(eraJd2cal(MJD_TO_JD, t, &iy, &im, &id, &fd), 0);
    double tai_utc = 0.0;
    ASSERT_EQ(eraDat(iy, im, id, fd, &tai_utc), 0);
    const double t_tt = t + (tai_utc + 32.184) / SECONDS_PER_DAY;
    const double ut_fraction = std::fmod(t, 1.0);
    const double tdb_tt = eraDtdb(MJD_TO_JD, t_tt, ut_fraction, 0.0, 0.0, 0.0);
    EXPECT_NEAR((t_tdb - t_tt) * SECONDS_PER_DAY, tdb_tt, 1e-4) << "MJD " << t;
  }
}

}  // namespace
}  // namespace apophis
