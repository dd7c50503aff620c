// The IAU 1976/1980 Earth orientation with IERS parameters, assembled from
// ERFA's functions, as the peer of earth/earth_rotation.h: eraPmat76,
// eraNut80 plus the pole offsets into eraNumat, the frame bias of eraBi00,
// eraGmst82 plus eraEqeq94 (its nutation in longitude with the offset
// added), eraPom00 with s' = 0 (the 1980 model has none).
#pragma once

#include <erfa.h>
#include <erfam.h>

#include <cmath>

#include "common/common.h"
#include "earth/earth_rotation.h"

namespace apophis::test_support {

struct Erfa1980 {
  double npb[3][3];  // celestial -> true equator and equinox of date
  double gast;       // rad
  double pom[3][3];  // eraPom00: true pole's Earth-fixed frame -> ITRS
};

inline Erfa1980 erfa_1980_chain(double utc_mjd, double tt_mjd, double tdb_mjd,
                                const EarthOrientationParameters& e, bool bias) {
  Erfa1980 p{};
  double prec[3][3];
  eraPmat76(MJD_TO_JD, tdb_mjd, prec);
  double dpsi = 0.0;
  double deps = 0.0;
  eraNut80(MJD_TO_JD, tdb_mjd, &dpsi, &deps);
  double nut[3][3];
  eraNumat(eraObl80(MJD_TO_JD, tdb_mjd), dpsi + e.dpsi_rad, deps + e.deps_rad, nut);
  double np[3][3];
  eraRxr(nut, prec, np);
  if (bias) {
    double dpsibi = 0.0;
    double depsbi = 0.0;
    double dra = 0.0;
    eraBi00(&dpsibi, &depsbi, &dra);
    double b[3][3];
    eraIr(b);
    eraRz(dra, b);
    eraRy(dpsibi * std::sin(84381.448 * ERFA_DAS2R), b);
    eraRx(-depsbi, b);
    eraRxr(np, b, p.npb);
  } else {
    eraCr(np, p.npb);
  }
  p.gast = eraGmst82(MJD_TO_JD, utc_mjd + e.ut1_minus_utc_s / SECONDS_PER_DAY) + eraEqeq94(MJD_TO_JD, tt_mjd) +
           e.dpsi_rad * std::cos(eraObl80(MJD_TO_JD, tt_mjd));
  eraPom00(e.x_pole_rad, e.y_pole_rad, 0.0, p.pom);
  return p;
}

}  // namespace apophis::test_support
