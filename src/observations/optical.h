// Optical (RA/Dec) observations: the record, the MPC 80-column reader and
// the ADES PSV reader and writer.
//
// MPC 80-column optical record (minor planets), 1-based inclusive columns:
//   1-5 packed number, 6-12 packed provisional designation, 13 discovery '*',
//   14 note 1, 15 note 2, 16-32 UTC date "YYYY MM DD.dddddd" (blank-padded),
//   33-44 RA "HH MM SS.ddd", 45-56 Dec "sDD MM SS.dd", 57-65 not read (blank
//   in the format; some records carry a publication reference there),
//   66-70 magnitude, 71 band, 72 catalogue letter, 73-77 reference,
//   78-80 observatory code.
// Two-line forms, kept as one record:
//   S + s  satellite: the second line (note 2 's') has in column 33 the unit
//          (1 km, 2 AU) and the spacecraft's geocentric equatorial J2000
//          position X, Y, Z in columns 35-45, 47-57, 59-69 (sign in 35, 47, 59).
//   V + v  roving observer (codes 247, 270): the second line has the east
//          longitude (deg) in columns 35-44, the latitude (deg, signed) in
//          46-55 and the height (m) in 57-61.
// Radar records (note 2 R/r) are refused: radar data are read from the JPL
// table (radar.h).  Note 2 X/x (a superseded observation kept by the MPC for
// the record) is read and flagged, never dropped.
//
// Rejection is a flag on the record, never a deletion: every reader returns
// every line it read, and later steps (duplicate marking, outlier rejection)
// set bits in `flags`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"
#include "observations/utc_epoch.h"

namespace apophis::obs {

// Bits of OpticalObservation::flags.
enum ObservationFlag : std::uint32_t {
  FLAG_SUPERSEDED = 1u << 0,  // note 2 X/x: superseded by a later measurement
  FLAG_DUPLICATE = 1u << 1,   // another record holds the same measurement
  FLAG_REJECTED = 1u << 2,    // rejected as an outlier by the fit
};

// What kind of observer the record has.
enum class ObserverKind { Ground, Satellite, Roving };

struct OpticalObservation {
  // Identification, as given (trailing blanks removed).
  std::string number;       // cols 1-5, packed number ("99942"), or empty
  std::string provisional;  // cols 6-12, packed provisional designation ("K04M04N"), or empty
  bool discovery = false;   // col 13 '*'
  char note1 = ' ';         // col 14: MPC note or program code, ' ' if none
  char note2 = ' ';         // col 15 as given ('C' CCD, 'B' CMOS, ' '/'P' photographic, 'X' superseded...)

  UtcEpoch time;              // UTC of mid-exposure
  int time_decimals = 0;      // decimals of the day given (5 -> 1e-5 day)

  double ra = 0.0;                  // rad, J2000/ICRF
  double dec = 0.0;                 // rad
  double ra_precision_arcsec = 0;   // unit of RA's last digit, arcsec of RA (15 x seconds of time; not x cos dec)
  double dec_precision_arcsec = 0;  // unit of Dec's last digit, arcsec

  double magnitude = 0.0;       // mag; meaningful only when has_magnitude
  bool has_magnitude = false;
  int magnitude_decimals = 0;   // decimals given (1 or 2)
  char band = ' ';              // col 71 ('V', 'R', 'G', ... or ' ')
  char catalogue = ' ';         // col 72, MPC catalogue letter, ' ' = not reported
  std::string reference;        // cols 73-77, publication reference
  std::string station;          // cols 78-80, MPC observatory code

  // Second line of a two-line record.
  ObserverKind observer = ObserverKind::Ground;
  Vec3 spacecraft_km;                // Satellite: geocentric position, km (AU values converted)
  double roving_east_longitude_deg = 0.0;  // Roving: east longitude, deg
  double roving_latitude_deg = 0.0;        // Roving: latitude, deg
  double roving_height_m = 0.0;            // Roving: height, m

  // Per-observation uncertainty when a source gives it (ADES rmsRA/rmsDec, the
  // high-precision reductions' sigmas file); 0 = not given, weights come from
  // the station and catalogue tables.
  double sigma_ra_arcsec = 0.0;   // 1-sigma of RA x cos(dec), arcsec
  double sigma_dec_arcsec = 0.0;  // 1-sigma of Dec, arcsec

  std::uint32_t flags = 0;  // ObservationFlag bits; FLAG_SUPERSEDED set by the readers

  // Where it came from: the file's index in the caller's list (or 0) and the
  // line (the first line of a two-line record).  `text` is the 80-column
  // line as read (empty for ADES rows): the records of two MPC files are
  // matched on it.
  int source = 0;
  int line = 0;
  std::string text;

  bool superseded() const { return (flags & FLAG_SUPERSEDED) != 0; }
  bool in_use() const { return flags == 0; }  // not superseded, duplicate or rejected
};

// One 80-column line (the first of the pair for S/V records).  Throws
// DataError with `file` and `line_number` on any fault; `second` is the next
// line for S/V records (nullptr when there is none: refused).
OpticalObservation parse_mpc80(std::string_view first, const std::string_view* second,
                               const std::string& file, int line_number);

// A whole file of 80-column records.  Throws DataError at the first bad line.
std::vector<OpticalObservation> read_mpc80_file(const std::string& path, int source = 0);

// ADES PSV: '#' header lines, a row of column names, then '|'-separated rows
// (fields blank-padded).  Needed columns: permID or provID (or trkSub), stn,
// obsTime (ISO 8601 UTC, 'Z'), ra, dec (decimal degrees); read when present:
// mode, rmsRA (arcsec, RA x cos dec), rmsDec, mag, band, astCat, notes, prog
// (note 1: a letter is an MPC note, anything else a program code; '|' is
// written as prog "7C"), disc, deprecated (X: superseded), precTime (1e-6
// day), precRA (s), precDec (arcsec), and sys/ctr/pos1-3 for a satellite
// (ICRF_KM or ICRF_AU, geocentric) or roving (WGS84: lon, lat deg, height m)
// observer.
// Other columns are accepted and ignored.  Radar rows (mode "RAD") and
// observers not centred on the Earth are refused.  Without precTime/RA/Dec
// the precisions come from the decimals written.
std::vector<OpticalObservation> read_ades_psv_file(const std::string& path, int source = 0);
std::vector<OpticalObservation> parse_ades_psv(std::string_view text, const std::string& file,
                                               int source = 0);

// Writes ADES PSV that read_ades_psv_file reads back to the same records
// (within the precision each field was given with).
std::string write_ades_psv(const std::vector<OpticalObservation>& observations);

}  // namespace apophis::obs
