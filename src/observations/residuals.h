// Observed minus computed for every observation of an object, with the
// weights that a fit gives them, and a summary.
//
// Each observation travels as one record: its time and station, the
// observed and computed values, O-C, the sigma used and the normalised
// residual (O-C / sigma), and whether it is in use (records superseded,
// duplicated or rejected keep their residuals but are left out of the
// summary's RMS, never removed).
//
// Units: optical places in radians; O-C of RA as (alpha_o - alpha_c) cos
// delta_o and of Dec in arcsec; radar delays in microseconds, Dopplers in
// hertz.  The computed values come from observation_model.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "observations/earth_orientation.h"
#include "observations/observation_model.h"
#include "observations/observatories.h"
#include "observations/optical.h"
#include "observations/radar.h"

namespace apophis::obs {

enum class ResidualKind { optical, delay, doppler };
const char* residual_kind_name(ResidualKind k);  // "optical", "delay", "doppler"

struct Residual {
  ResidualKind kind = ResidualKind::optical;
  UtcEpoch time;
  std::string station;        // optical: the observatory; radar: the receiver
  std::string transmitter;    // radar only
  bool in_use = true;
  std::uint32_t flags = 0;    // the record's ObservationFlag bits (optical.h)
  std::string rule;           // where the sigma comes from ("F51", "own", "radar", ...), with the batch
  int source = 0;             // index into the caller's file list
  int line = 0;

  // Optical.
  double ra_observed = 0.0, dec_observed = 0.0;  // rad
  double ra_computed = 0.0, dec_computed = 0.0;  // rad
  double d_ra_arcsec = 0.0;   // (alpha_o - alpha_c) cos delta_o
  double d_dec_arcsec = 0.0;
  double sigma_ra_arcsec = 0.0, sigma_dec_arcsec = 0.0;

  // Radar (delay us, Doppler Hz).
  double observed = 0.0;
  double computed = 0.0;
  double o_c = 0.0;
  double sigma = 0.0;

  // Normalised residuals: optical RA and Dec; radar in the first.
  double xi_1 = 0.0;
  double xi_2 = 0.0;

  OpticalComputed optical_model;  // the geometry, for partial derivatives
  RadarComputed radar_model;
};

struct ResidualInput {
  const std::vector<OpticalObservation>* optical = nullptr;
  const std::vector<RadarObservation>* radar = nullptr;
  const ObservatoryTable* observatories = nullptr;
  const EopTable* eop = nullptr;      // nullptr: no EOP (UT1 = UTC, no polar motion)
  std::vector<std::string> paths;     // file names by `source`, for messages
  double equatorial_radius_km = 6378.137;  // of the parallax constants (WGS84)
};

// The TDB span (MJD) of the observations' times (the caller adds the light
// time), with the records at its ends for messages.  Empty (first > last)
// without observations.
struct ObservationSpan {
  double first_tdb = INFINITY;
  double last_tdb = -INFINITY;
  int first_source = 0, first_line = 0;
  int last_source = 0, last_line = 0;
};
ObservationSpan observation_span(const ResidualInput& in);

// The file name of a record's source, for messages.
const std::string& source_path(const ResidualInput& in, int source);

// Every residual, optical first (in the order given), then radar.  Throws
// DataError naming the file and line for an observation whose station is
// unknown or has no coordinates, whose time lies outside the EOP table, or
// that the model cannot compute (outside the ephemeris or the propagation),
// for a satellite or roving observer (their positions are not modelled) and
// for a radar value to the peak power rather than the centre of mass.
std::vector<Residual> compute_residuals(const ResidualInput& in, const ModelSources& sources);

// RMS over the records in use of a group.
struct RmsGroup {
  int count = 0;            // records in use
  int optical = 0;          // of which optical
  double rms_ra_arcsec = 0.0;   // over the optical ones
  double rms_dec_arcsec = 0.0;
  double rms_value = 0.0;   // over the radar ones (us or Hz: meaningful for one kind alone)
  double rms_normalised = 0.0;  // over every component (an optical record counts as two)
  double sum_sq_ra = 0.0, sum_sq_dec = 0.0, sum_sq_value = 0.0, sum_sq_xi = 0.0;
  int components = 0;
};

struct ResidualSummary {
  int total = 0;
  int in_use = 0;
  std::map<std::string, int> counts;      // by kind name, all records
  std::map<std::string, RmsGroup> by_kind;     // "optical", "delay", "doppler", and "all"
  std::map<std::string, RmsGroup> by_station;  // optical stations; radar as "251 delay" ...
  std::map<int, RmsGroup> by_year;             // every kind, normalised only meaningful
};

ResidualSummary summarise(const std::vector<Residual>& residuals);

}  // namespace apophis::obs
