// IAU 1976 precession and the 1980 IAU nutation, checked against ERFA's
// implementations of the same models over 1900-2100.
#include "earth/precession_nutation.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "earth/earth_test_support.h"
#include "earth/rotation.h"

namespace apophis {
namespace {

using earth_test::ARCSEC;
using earth_test::dates_1900_2100;
using earth_test::identity;
using earth_test::max_abs_diff;
using earth_test::orthogonality_error;

TEST(MeanObliquity, MatchesErfaObl80) {
  // The same cubic, grouped differently: rounding of a 0.41 rad value.
  for (double t : dates_1900_2100(401)) {
    EXPECT_NEAR(mean_obliquity(t), eraObl80(MJD_TO_JD, t), 2e-16) << "MJD " << t;
  }
}

TEST(MeanObliquity, AtJ2000IsTheFixedObliquity) {
  EXPECT_EQ(mean_obliquity(J2000_MJD), OBLIQUITY_J2000);
}

TEST(Precession, AnglesMatchErfaPrec76) {
  // Both epochs anywhere in 1900-2100, so that the dependence on T0 counts.
  // The polynomials are the same; the angles (up to ~4600", where one ulp is
  // 1e-12") differ by rounding and ERFA's conversion to radians alone.
  const std::vector<double> dates = dates_1900_2100(41);
  for (double t0 : dates) {
    for (double t1 : dates) {
      double zeta = 0.0;
      double theta = 0.0;
      double z = 0.0;
      precession_angles(t0, t1, zeta, theta, z);
      double ezeta = 0.0;
      double ez = 0.0;
      double etheta = 0.0;
      eraPrec76(MJD_TO_JD, t0, MJD_TO_JD, t1, &ezeta, &ez, &etheta);
      EXPECT_NEAR(zeta, ezeta / ARCSEC, 1e-11) << t0 << " -> " << t1;
      EXPECT_NEAR(theta, etheta / ARCSEC, 1e-11) << t0 << " -> " << t1;
      EXPECT_NEAR(z, ez / ARCSEC, 1e-11) << t0 << " -> " << t1;
    }
  }
}

TEST(Precession, MatrixFromJ2000MatchesErfaPmat76) {
  for (double t : dates_1900_2100(401)) {
    Mat3 p;
    precession_matrix(J2000_MJD, t, p);
    double peer[3][3];
    eraPmat76(MJD_TO_JD, t, peer);
    EXPECT_LE(max_abs_diff(p, peer), 1e-15) << "MJD " << t;
    EXPECT_LE(orthogonality_error(p), 1e-15) << "MJD " << t;

    Mat3 back;
    precession_matrix_to_j2000(t, back);
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(back(i, j), p(j, i));
    }
  }
}

TEST(Precession, SameEpochGivesIdentity) {
  for (double t : {J2000_MJD, earth_test::MJD_1900, 60000.25, earth_test::MJD_2100}) {
    Mat3 p;
    precession_matrix(t, t, p);
    EXPECT_EQ(max_abs_diff(p, identity()), 0.0) << "MJD " << t;
  }
}

TEST(FundamentalArguments, MatchTheIau1980Expressions) {
  // The 1980 arguments as published: arcseconds plus whole revolutions per
  // century.  The degree coefficients here are rounded to 1e-8 deg (the
  // constants) and 1e-11 to 1e-8 deg (the t^3 terms), so the difference
  // stays below 5e-9 deg * (1 + |t|^3).
  struct Poly {
    double c0, revs, c1, c2, c3;  // arcsec, revolutions, arcsec per power of t
  };
  const Poly omega{450160.280, -5.0, -482890.539, 7.455, 0.008};
  const Poly l{485866.733, 1325.0, 715922.633, 31.310, 0.064};
  const Poly lp{1287099.804, 99.0, 1292581.224, -0.577, -0.012};
  const Poly f{335778.877, 1342.0, 295263.137, -13.257, 0.011};
  const Poly d{1072261.307, 1236.0, 1105601.328, -6.891, 0.019};
  auto degrees = [](const Poly& p, double t) {
    return (p.c0 + (p.revs * 1296000.0 + p.c1) * t + p.c2 * t * t + p.c3 * t * t * t) / 3600.0;
  };
  for (double mjd : dates_1900_2100(201)) {
    const double t = (mjd - J2000_MJD) / 36525.0;
    std::array<double, 5> args{};
    fundamental_arguments(mjd, args);
    const double bound = 5e-9 * (1.0 + std::fabs(t * t * t)) + 2e-10;
    const double peer_f = degrees(f, t);
    EXPECT_NEAR(args[0] * RAD_TO_DEG, degrees(omega, t) + peer_f, bound) << "L at MJD " << mjd;
    EXPECT_NEAR(args[1] * RAD_TO_DEG, degrees(l, t), bound) << "l at MJD " << mjd;
    EXPECT_NEAR(args[2] * RAD_TO_DEG, degrees(lp, t), bound) << "l' at MJD " << mjd;
    EXPECT_NEAR(args[3] * RAD_TO_DEG, peer_f, bound) << "F at MJD " << mjd;
    EXPECT_NEAR(args[4] * RAD_TO_DEG, degrees(d, t), bound) << "D at MJD " << mjd;
  }
}

TEST(NutationTable, HoldsTheStandardRowsInOrder) {
  // Rows of the 1980 series at their places in the standard's order.
  struct Row {
    int index;  // 1-based
    std::array<int, 5> m;
    float a, a_rate, b, b_rate;
  };
  const Row rows[] = {
      {1, {1, 0, 0, 0, 0}, -17.1996f, -0.01742f, 9.2025f, 0.00089f},
      {2, {2, 0, 0, 0, 0}, 0.2062f, 0.00002f, -0.0895f, 0.00005f},
      {9, {2, 0, 0, 2, -2}, -1.3187f, -0.00016f, 0.5736f, -0.00031f},
      {10, {0, 0, 1, 0, 0}, 0.1426f, -0.00034f, 0.0054f, -0.00001f},
      {31, {2, 0, 0, 2, 0}, -0.2274f, -0.00002f, 0.0977f, -0.00005f},
      {32, {0, 1, 0, 0, 0}, 0.0712f, 0.00001f, -0.0007f, 0.0f},
      {106, {0, 0, 1, 0, 1}, 0.0001f, 0.0f, 0.0f, 0.0f},
  };
  for (const Row& r : rows) {
    const NutationTerm& term = NUTATION_1980[static_cast<std::size_t>(r.index - 1)];
    EXPECT_EQ(term.m, r.m) << "row " << r.index;
    EXPECT_EQ(term.a, r.a) << "row " << r.index;
    EXPECT_EQ(term.a_rate, r.a_rate) << "row " << r.index;
    EXPECT_EQ(term.b, r.b) << "row " << r.index;
    EXPECT_EQ(term.b_rate, r.b_rate) << "row " << r.index;
  }
  int with_a_rate = 0;
  int with_b_rate = 0;
  for (const NutationTerm& term : NUTATION_1980) {
    with_a_rate += term.a_rate != 0.0f ? 1 : 0;
    with_b_rate += term.b_rate != 0.0f ? 1 : 0;
  }
  EXPECT_EQ(with_a_rate, 14);
  EXPECT_EQ(with_b_rate, 8);
}

TEST(Nutation, AnglesMatchErfaNut80) {
  // ERFA evaluates the same 106-term series with the coefficients in double
  // precision and its own (equal to 1e-8 deg) argument polynomials.  The
  // single-precision coefficients differ from the published decimals by at
  // most 2.8e-7" summed over the series in longitude and 3.6e-7" in
  // obliquity (rates taken at |t| = 1); the argument differences add under
  // 1e-8".  A wrong digit of 0.0001" in any amplitude, or of 0.00001"/cy in
  // a rate late in the span, gives an error at that term's frequency that
  // the dense sampling meets near its peak and that exceeds the bound.
  const double bound = 1e-6 * ARCSEC;
  double worst_dpsi = 0.0;
  double worst_deps = 0.0;
  for (double t = earth_test::MJD_1900; t <= earth_test::MJD_2100; t += 1.37) {
    double dpsi = 0.0;
    double deps = 0.0;
    nutation_angles(t, dpsi, deps);
    double edpsi = 0.0;
    double edeps = 0.0;
    eraNut80(MJD_TO_JD, t, &edpsi, &edeps);
    worst_dpsi = std::fmax(worst_dpsi, std::fabs(dpsi - edpsi));
    worst_deps = std::fmax(worst_deps, std::fabs(deps - edeps));
  }
  EXPECT_LE(worst_dpsi, bound) << "worst difference in longitude " << worst_dpsi / ARCSEC << "\"";
  EXPECT_LE(worst_deps, bound) << "worst difference in obliquity " << worst_deps / ARCSEC << "\"";
}

TEST(Nutation, TurnedArgumentsMatchEachTermsOwnSineAndCosine) {
  // The series summed in the same order with each term's sine and cosine
  // taken of its own argument m . (Omega, l, l', F, D): the angle-addition
  // recurrences may differ from it by rounding alone (a few 1e-15" on the
  // 17" term), never by a misplaced multiple or coefficient.
  const double bound = 1e-12 * ARCSEC;
  for (double t = earth_test::MJD_1900; t <= earth_test::MJD_2100; t += 97.3) {
    std::array<double, 5> args{};
    fundamental_arguments(t, args);
    const double base[5] = {args[0] - args[3], args[1], args[2], args[3], args[4]};
    const double tc = (t - J2000_MJD) / 36525.0;
    double dpsi_direct = 0.0;
    double deps_direct = 0.0;
    for (const NutationTerm& term : NUTATION_1980) {
      double phi = 0.0;
      for (int j = 0; j < 5; ++j) phi += term.m[j] * base[j];
      dpsi_direct += std::sin(phi) * (term.a + term.a_rate * tc);
      deps_direct += std::cos(phi) * (term.b + term.b_rate * tc);
    }
    double dpsi = 0.0;
    double deps = 0.0;
    nutation_angles(t, dpsi, deps);
    EXPECT_NEAR(dpsi / ARCSEC, dpsi_direct, bound / ARCSEC) << "MJD " << t;
    EXPECT_NEAR(deps / ARCSEC, deps_direct, bound / ARCSEC) << "MJD " << t;
  }
}

TEST(Nutation, MatrixMatchesErfaNumat) {
  // Same angles in, the same three rotations out: rounding only.
  for (double t : dates_1900_2100(201)) {
    double dpsi = 0.0;
    double deps = 0.0;
    nutation_angles(t, dpsi, deps);
    const double eps = mean_obliquity(t);
    Mat3 n;
    nutation_matrix(dpsi, deps, eps, n);
    double peer[3][3];
    eraNumat(eps, dpsi, deps, peer);
    EXPECT_LE(max_abs_diff(n, peer), 1e-15) << "MJD " << t;
    EXPECT_LE(orthogonality_error(n), 1e-15) << "MJD " << t;
  }
}

TEST(Nutation, ZeroAnglesGiveIdentity) {
  for (double eps : {0.0, OBLIQUITY_J2000, 0.5}) {
    Mat3 n;
    nutation_matrix(0.0, 0.0, eps, n);
    EXPECT_LE(max_abs_diff(n, identity()), 2e-16) << "eps " << eps;
  }
}

TEST(PrecessionNutation, MatchesErfaPnm80) {
  // Precession agrees to rounding, so the nutation difference (under 1e-6",
  // 5e-12 rad) bounds the elements.
  for (double t : dates_1900_2100(401)) {
    Mat3 np;
    precession_nutation_matrix(t, np);
    double peer[3][3];
    eraPnm80(MJD_TO_JD, t, peer);
    EXPECT_LE(max_abs_diff(np, peer), 1e-11) << "MJD " << t;
    EXPECT_LE(orthogonality_error(np), 2e-15) << "MJD " << t;

    Mat3 back;
    precession_nutation_to_j2000(t, back);
    Mat3 round_trip;
    mat_mul(back, np, round_trip);
    EXPECT_LE(max_abs_diff(round_trip, identity()), 2e-15) << "MJD " << t;
  }
}

}  // namespace
}  // namespace apophis
