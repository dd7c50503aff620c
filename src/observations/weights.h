// The uncertainties that weight the observations in residuals and fits.
//
// Optical: one sigma per coordinate (RA x cos Dec and Dec), arcsec, from
//   1. the record's own sigmas when its source gives them (the 2013
//      high-precision re-reductions' sigmas file, ADES rmsRA/rmsDec);
//   2. otherwise Veres et al. 2017 (Icarus 296, 139), Tables 2-5:
//      stations whose accuracy changed at a date (703, 691, 644), the
//      surveys (704, G96, F51, ...), the stations whose sigma depends on the
//      catalogue (568, G83, Y28, 309, T09/T12/T14) or not (645, 673, ...,
//      the LCO 1-m network), then the defaults: a CCD (or CMOS) position
//      1.0" with a catalogue named, 1.5" without; photographic 10", 5" or
//      2.5" (to 1890, to 1950, after); occultation and Hipparcos 0.2",
//      transit circle 0.5", encoder 0.75", micrometer 2", satellite 1.5",
//      mini-normal place 1".
//   3. the batch rule of the same paper: when one station gives N > 4
//      positions of the object in one night, that night's sigmas are
//      multiplied by sqrt(N / 4), so that the night weighs as four
//      independent positions.  The night is floor(JD_UTC + lon / 360) (the
//      local mean noon starts it), at one station; only records in use
//      (not superseded, duplicated or rejected) count.  It is applied to
//      every record, the ones with their own sigmas included: those are
//      per-exposure errors, and a night's positions share its systematics.
// Radar: the sigma the table gives (us or Hz), unchanged.
#pragma once

#include <string>
#include <vector>

#include "observations/observatories.h"
#include "observations/optical.h"

namespace apophis::obs {

struct OpticalSigma {
  double ra_arcsec = 0.0;   // of RA x cos Dec
  double dec_arcsec = 0.0;
  std::string rule;         // "own", "F51", "703 from 2014", "568 Gaia", "CCD", "CCD no catalogue", ...
};

// Steps 1 and 2 above, for one record.
OpticalSigma station_sigma(const OpticalObservation& o);

struct OpticalWeight {
  double sigma_ra_arcsec = 0.0;   // with the batch factor
  double sigma_dec_arcsec = 0.0;
  double batch_factor = 1.0;      // sqrt(N / 4) when N > 4, else 1
  int night_count = 0;            // N: records in use of that station and night (0 for one not in use)
  std::string rule;               // station_sigma's rule
};

// Every record's weight, in the order given.  A station missing from the
// table (or without coordinates) groups its nights at longitude 0.
std::vector<OpticalWeight> optical_weights(const std::vector<OpticalObservation>& observations,
                                           const ObservatoryTable& observatories);

// Veres et al. 2017's catalogue classes that the tables tell apart.
bool gaia_catalogue(char mpc_letter);  // Gaia DR1, DR2, EDR3, DR3, Gaia_Int, Gaia2016

}  // namespace apophis::obs
