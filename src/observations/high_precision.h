// The 2013 high-precision re-reductions (Tholen, Micheli & Elliott: Mauna
// Kea 568 and Kitt Peak 695 against 2MASS) and their sigmas, and how they
// are joined to the full MPC file.
//
// The sigmas file has one line of six comma-separated numbers (arcsec) per
// record of the re-reductions file, in the same order.  They are read as
// three (RA, Dec) pairs of error components combined in quadrature per
// coordinate: sigma_RA = hypot(c1, c3, c5), sigma_Dec = hypot(c2, c4, c6)
// (random error, a systematic term and a per-night floor).  This reading is
// not documented by the source and is an assumption.
//
// Every re-reduced record is also in the full file, byte for byte; those
// records receive the sigmas.  The 2004 discovery nights at 695 also hold
// the original USNO-B1.0 reductions of the same exposures (times within 2 s):
// those originals are flagged FLAG_DUPLICATE, the re-reduction is kept.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "observations/optical.h"

namespace apophis::obs {

struct HighPrecisionSigmas {
  std::array<double, 6> components{};  // arcsec: RA, Dec, RA, Dec, RA, Dec
  double ra_arcsec = 0;   // combined 1-sigma of RA x cos dec, arcsec
  double dec_arcsec = 0;  // combined 1-sigma of Dec, arcsec
  int line = 0;
};

// Throws DataError for a malformed line: not six comma-separated finite
// numbers >= 0, or a coordinate whose combined sigma is zero.
std::vector<HighPrecisionSigmas> read_high_precision_sigmas(const std::string& path);

// Gives each re-reduced record its sigmas (same count, same order; throws
// DataError naming `sigmas_path` otherwise).
void attach_sigmas(std::vector<OpticalObservation>& reductions,
                   const std::vector<HighPrecisionSigmas>& sigmas, const std::string& sigmas_path);

struct MergeCounts {
  int matched = 0;             // re-reduced records found in the full file
  int originals_flagged = 0;   // original reductions of the same exposures flagged duplicate
};

// Copies the sigmas of `reductions` onto the identical records of `all` and
// flags the superseded originals (same station, other catalogue, time within
// 2 s of a re-reduction) FLAG_DUPLICATE.  A re-reduced record missing from
// `all` is appended (with its sigmas).
MergeCounts merge_high_precision(std::vector<OpticalObservation>& all,
                                 const std::vector<OpticalObservation>& reductions);

// Flags FLAG_DUPLICATE the second of two in-use records with the same
// station, the same time (to the coarser of their precisions) and positions
// within 1": the near-duplicate pairs that the MPC file holds.  Returns the
// count flagged.
int flag_repeated_records(std::vector<OpticalObservation>& all);

struct OpticalSet {
  std::vector<OpticalObservation> observations;  // every record of the full file, flags set
  MergeCounts merge;
  int repeated_flagged = 0;
};

// The full file (source 0) joined with the re-reductions and their sigmas,
// superseded, duplicate and repeated records flagged (none removed).
OpticalSet read_optical_set(const std::string& optical_path, const std::string& reductions_path,
                            const std::string& sigmas_path);

}  // namespace apophis::obs
