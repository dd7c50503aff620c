// visibility: where on the Earth a small body can be seen over a night.
// On a world grid (observing/visibility.h: latitudes -90 ... 90, longitudes
// -180 ... 180 east, step_deg apart), for each point the time during which
// the body stands at or above the criteria's altitude while the Sun is at
// or below its altitude (and the body brighter than the limit, and not in
// the Earth's umbra), the first and last such moments and the best one
// (highest) with its altitude, azimuth and magnitude; and, when asked, the
// ground track (observing/ground_track.h) over the same night.
//
// The body's state comes from the model's propagation over the night, its
// steps kept (api/observe_track.h); the night is sampled once for all
// points (NightSky), every point then evaluated on its own, on `threads`
// threads, with the same result for any thread count.
//
// Limits: a night of at most 48 hours (MAX_VISIBILITY_SPAN_DAYS), sampled
// every 1 s to 10 min; grid steps of 0.1 to 90 degrees.
//
// Times: UTC MJD in and out; angles in radians, as the observing library
// gives them.  Shards as in api/keyholes.h: shard K/N (N > 1) evaluates the
// points k with k mod N = K-1 and gives their exact row text; merge files
// join the N texts into the whole grid.
//
// Errors (api/error.h): a request outside its limits (bad_value); a night
// outside the ephemeris or before 1972 (ephemeris); a propagation that
// fails (integration); shard files that do not fit (input).
#pragma once

#include <string>
#include <vector>

#include "analysis/shards.h"
#include "api/error.h"
#include "model/model_setup.h"
#include "observing/ground_track.h"
#include "observing/visibility.h"

namespace apophis {

constexpr double MAX_VISIBILITY_SPAN_DAYS = 2.0;
constexpr double MIN_VISIBILITY_STEP_DAYS = 1.0 / 86400.0;
constexpr double MAX_VISIBILITY_STEP_DAYS = 10.0 / 1440.0;
constexpr double MAX_TRACK_POINTS = 1e5;

struct VisibilityRequest {
  double from_utc = 0.0;  // UTC MJD
  double to_utc = 0.0;    // UTC MJD, after from_utc, within 48 hours
  double step_days = 1.0 / 1440.0;  // the night's sampling
  double ut1_minus_utc_s = 0.0;
  WorldGrid grid;
  VisibilityCriteria criteria;
  double track_step_days = 0.0;  // > 0: also the ground track, at this interval
  unsigned threads = 0;          // 0: all cores
  Shard shard;                   // 1/1: the whole grid
  std::vector<std::string> merge_files;
};

struct TrackPoint {
  double utc_mjd = 0.0;
  SubPoint sub_point;
};

struct VisibilityResult {
  bool magnitude_known = false;          // the orbit file gives H
  std::vector<SiteVisibility> cells;     // by the grid's cell index
  std::vector<TrackPoint> track;         // when asked for
  std::string shard_text;                // a shard's rows as text (N > 1); then no cells
};

// nullptr when the request is within its limits, else why not (a text
// that starts with the option's name, --grid-step, --step, ...).
const char* visibility_request_error(const VisibilityRequest& request);

VisibilityResult map_visibility(ModelSetup& run, const VisibilityRequest& request);

}  // namespace apophis
