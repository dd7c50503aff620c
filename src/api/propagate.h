// propagate: the state of a small body, and of the Earth, at requested
// times, for the nominal orbit or for each of N clones of it.
//
// Times: the request's times are MJDs on `scale` (UTC, TT or TDB) together
// with the same instants as TDB MJDs, as the caller resolved them from its
// text; each is taken to the model's time variable from its own scale (the
// seed's UTC times stay as given).  Rows carry the TDB time.
// States: heliocentric, au (149 597 870.700 km) and au/day, the
// ephemeris's equatorial axes (ICRF for DE405); the Earth's centre beside
// the body, so that a table can show either origin.
//
// Clones (request.clones.count > 0): each clone is integrated on a model
// set-up of its own, on request.clones.threads threads; the rows are the
// same whatever the thread count.  With --shard K/N (N > 1) only the
// shard's clones are integrated and the result is their exact row text
// (analysis/shards.h) instead of rows; with merge files, the rows come from
// those texts.
//
// Errors (api/error.h): uncertainties with clones (bad_value), or without
// a usable covariance (input, api/uncertainty.h); a time before 1972 for the seed's UTC variable
// (bad_value); a model that cannot be built, shard files that do not fit
// (input); a time outside the ephemeris (ephemeris); an integration that
// fails (integration).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/clone_runs.h"
#include "api/error.h"
#include "api/uncertainty.h"
#include "model/model_setup.h"
#include "time/utc.h"

namespace apophis {

struct PropagateRequest {
  std::vector<double> times;      // MJD on `scale`, ascending
  std::vector<double> times_tdb;  // the same instants, TDB MJD
  TimeScale scale = TimeScale::TDB;
  Center center = Center::SUN;    // the origin the rows are shown about (part of a clone run's identity)
  CloneOptions clones;            // count 0: the nominal orbit alone
  // The orbit's covariance mapped to each time (api/uncertainty.h): the
  // nominal orbit only; an orbit without a covariance is an Error(input).
  bool uncertainty = false;
  // The Earth's velocity in the rows; false: its position alone (the
  // velocity NaN), which is all that heliocentric rows show.
  bool earth_velocity = true;
};

struct StateRow {
  std::uint64_t clone = 0;  // the clone's index (clone runs), 0 otherwise
  BodyAndEarth state;
  bool has_uncertainty = false;      // request.uncertainty
  PositionUncertainty uncertainty;   // km, m/s; sigma_range_km from the Earth's centre
};

struct PropagateResult {
  std::vector<StateRow> rows;  // by time; for clones, by clone and then by time
  std::string clone_note;      // how the clones were made (clone runs)
  std::string shard_text;      // a shard's rows as text (--shard K/N, N > 1); then no rows
};

// Hands each row to `sink` as it is made; the result carries the rest.
PropagateResult propagate(ModelSetup& run, const PropagateRequest& request,
                          const std::function<void(const StateRow&)>& sink);

// The same with the rows collected in the result.
PropagateResult propagate(ModelSetup& run, const PropagateRequest& request);

}  // namespace apophis
