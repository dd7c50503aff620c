// keyholes: the keyholes of a close encounter's target plane along zeta.
//
// The line zeta_nominal + offset + [-D, +D] (km) on the encounter's
// b-plane, at the nominal xi, is sampled at M points; each point is a clone
// of the nominal orbit shifted along it in time of passage
// (analysis/clones.h), with d zeta / d delay measured over the scanned
// stretch (measured_zeta_rate), integrated with the model from the orbit's
// epoch to the request's return_tdb; its later approaches within 0.2 au,
// or its impact, give the returns' impact parameters b and capture radii
// b_E.  The keyholes (analysis/keyholes.h) are the intervals where a
// return has b < b_E, their edges bisected to 10 cm; each is checked by
// integrating its centre alone (a return within b_E) and points 1 m outside
// its edges (none), and its centre is integrated to the encounter for the
// zeta it actually crosses at.
//
// Times in TDB MJD; distances on the planes in km, v_inf in km/s; the
// encounter's approach in the model's AU (ModelSetup::au_km) and per day.
//
// Cost: one sample is one propagation of the full model with the minimum
// search, about 0.15 s from 2021 to 2060 on one core; the refinement takes
// some 30 to 50 more per keyhole or dip between samples.
//
// Shards: with shard K/N (N > 1) only the samples i with i mod N = K-1 are
// integrated and the result is their exact row text (analysis/shards.h);
// with merge files, the N shard texts are joined into the whole grid and
// the scan finishes exactly as one process would.  The thread count changes
// nothing in the result.
//
// Errors (api/error.h): an encounter before the orbit's epoch, a date with
// no approach near it, a scan that cannot be made (bad_value); shard files
// that do not fit (input); an integration that fails (integration).  A
// keyhole whose self-check fails is not an error: it is marked, and
// all_checked is false.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/keyholes.h"
#include "analysis/plane_approaches.h"
#include "analysis/shards.h"
#include "api/error.h"
#include "api/uncertainty.h"
#include "model/model_setup.h"

namespace apophis {

// Approaches this long after the encounter are returns, days.
constexpr double KEYHOLE_FIRST_RETURN_DAYS = 60.0;

struct KeyholeRequest {
  double encounter_tdb = 0.0;  // TDB MJD: the encounter's minimum lies within 10 days of it
  std::string encounter_text;  // the same date as the caller wrote it, for messages
  double return_tdb = 0.0;     // TDB MJD: returns are searched up to this
  double half_span_km = 0.0;   // D > 0
  double centre_offset_km = 0.0;
  std::uint64_t samples = 201;
  unsigned threads = 0;        // 0: all cores
  Shard shard;                 // 1/1: the whole grid
  std::vector<std::string> merge_files;
  // Each keyhole's probability from the orbit's covariance mapped to the
  // encounter (api/uncertainty.h): its distance from the nominal zeta in
  // sigma, the Gaussian of the plane over its width and over
  // xi_half_length_km either side of the nominal xi (infinite: the whole
  // strip, for keyholes far longer than the ellipse is wide), and the
  // potential impact's energy and Palermo scale from the orbit's H with the
  // assumptions; the time to impact from the orbit's epoch.
  bool uncertainty = false;
  double xi_half_length_km = std::numeric_limits<double>::infinity();
  ImpactAssumptions assumptions;
};

struct KeyholesResult {
  PlaneApproach encounter;            // the nominal encounter (TDB MJD, the model's AU)
  KeyholeScan scan;                   // the line scanned and its tolerances
  double zeta_rate_km_s = 0.0;        // d zeta / d delay as measured
  std::vector<Keyhole> keyholes;      // in order of zeta
  std::vector<double> centre_zeta_km; // each keyhole's centre integrated to the encounter (NaN: none)
  std::size_t incomplete_samples = 0; // integrations that stopped before the end (a collision)
  bool all_checked = true;            // every keyhole passed its self-check
  std::string shard_text;             // a shard's rows as text (N > 1); then nothing else
  bool has_uncertainty = false;       // request.uncertainty
  ApproachUncertainty encounter_uncertainty;  // the encounter's sigmas and plane ellipse
  LineOfVariations line_of_variations;        // at the encounter
  std::vector<KeyholeRisk> risks;     // one per keyhole (NaN probability: its centre gave no return)
};

// What is wrong with the request's values, or nothing: the seed's model, a
// span not > 0, an offset not finite, fewer than 3 samples, returns that do
// not come after the encounter.
std::optional<RequestFault> keyhole_request_fault(const KeyholeRequest& request, ForceModelChoice model);

KeyholesResult scan_keyholes(ModelSetup& run, const KeyholeRequest& request);

}  // namespace apophis
