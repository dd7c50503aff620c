// encounters: the close approaches of a small body to the Earth within
// 0.2 au over a span, with the target plane of each (the osculating
// geocentric hyperbola's v_inf, b, xi, zeta and capture radius b_E), for
// the nominal orbit or for each of N clones of it.
//
// The search (analysis/approach_search.h, analysis/plane_approaches.h)
// runs on every step of the propagation and refines each minimum to 1e-8
// day; the brightest magnitude is sought within a day either side of it.
// (The seed's own run and its fixed table, bare `encounters`, is
// driver/seed_encounters.h.)
//
// Times: the request's span in TDB MJD; an approach's t_min and
// t_brightest in TDB MJD, its window_start/window_end (the span searched
// for the brightest) on the model's time variable (TDB, UTC for the seed's
// model).  Distances and speeds in the model's own AU (result.au_km) and
// per day; target planes in km and km/s.  The seed's model gives no target
// planes (its own masses and UTC time variable).
//
// Clones and shards as in api/propagate.h.
//
// Errors (api/error.h): uncertainties with clones (bad_value) or without
// a usable covariance (input); a span that ends before it starts, a time before
// 1972 for the seed's UTC variable (bad_value); shard files that do not fit
// (input); a clone's integration that fails (integration).  The nominal
// orbit's integration that stops early is not an error: the approaches
// found before it are kept and `stop_reason` says why.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "analysis/approach_search.h"
#include "analysis/target_plane.h"
#include "api/clone_runs.h"
#include "api/error.h"
#include "api/uncertainty.h"
#include "model/model_setup.h"
#include "observing/flyby.h"

namespace apophis {

struct EncountersRequest {
  double from_tdb = std::numeric_limits<double>::quiet_NaN();  // TDB MJD; NaN: the orbit's epoch
  double to_tdb = 0.0;                                          // TDB MJD
  CloneOptions clones;  // count 0: the nominal orbit alone
  // Each approach's uncertainty from the orbit's covariance
  // (api/uncertainty.h): the nominal orbit only.
  bool uncertainty = false;
};

// Around each approach of the nominal orbit (not of clones), within
// SURROUNDINGS_WINDOW_DAYS of its minimum and inside the span: the Earth's
// shadow (observing/shadow_pass.h: entries and exits of the penumbra and
// the umbra, sampled every SHADOW_STEP_DAYS), the crossings of the
// geostationary radius, the lowest height, the crossings of the equator and
// the closest approach to the Moon (observing/flyby.h, sampled every
// FLYBY_STEP_DAYS), each refined to 1e-6 day; times UTC MJD.  When the
// shadow reaches into the window the magnitude at the minimum and the
// brightest within the day either side are those dimmed by it
// (find_geocentric_brightest), never a magnitude in the umbra (NaN there).
constexpr double SURROUNDINGS_WINDOW_DAYS = 2.0;
constexpr double SHADOW_STEP_DAYS = 1.0 / 1440.0;
constexpr double FLYBY_STEP_DAYS = 5.0 / 1440.0;

struct EncounterRow {
  std::uint64_t clone = 0;  // the clone's index (clone runs), 0 otherwise
  Approach approach;
  TargetPlane plane;
  bool has_plane = false;  // false for the seed's model
  bool has_uncertainty = false;      // request.uncertainty
  ApproachUncertainty uncertainty;   // km, s; the plane's ellipse in km
  bool has_surroundings = false;  // the nominal orbit's approaches
  PassSurroundings surroundings;
};

struct EncountersResult {
  double from_tdb = 0.0;  // the span searched, TDB MJD
  double to_tdb = 0.0;
  TimeScale model_scale = TimeScale::TDB;  // the approaches' windows' time variable
  double au_km = 0.0;                      // the model's AU, km
  std::vector<EncounterRow> rows;          // by time; for clones, by clone and then by time
  bool completed = true;                   // the nominal run reached the span's end
  std::string stop_reason;                 // why not
  std::string clone_note;                  // how the clones were made (clone runs)
  std::size_t incomplete_clones = 0;       // clones whose integration stopped (a collision)
  std::string shard_text;                  // a shard's rows as text (--shard K/N, N > 1); then no rows
};

EncountersResult find_encounters(ModelSetup& run, const EncountersRequest& request);

}  // namespace apophis
