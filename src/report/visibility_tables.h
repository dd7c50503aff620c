// The tables of `visibility`: the world grid of a night (one row per grid
// point, latitude-major as api/visibility.h gives the cells) and the ground
// track.  Used by the program and the Python module alike.
//
// Columns of the grid (key = name_unit in CSV and JSON):
//   latitude, longitude [deg]   the grid point, geodetic WGS84, east
//   visible [h]                 the time the criteria hold
//   first, last, best (UTC)     ISO 8601; blank where never visible
//   peak_altitude [deg]         the body's altitude at best
//   azimuth [deg]               at best, from north through east
//   magnitude [mag]             at best (blank without H)
#pragma once

#include <vector>

#include "cli/table.h"
#include "model/model_setup.h"
#include "observing/visibility.h"

namespace apophis {

// What the notes tell of the run: the night (UTC MJD, step in days), UT1-UTC
// (s), and the criteria as the user gave them, in degrees (not the radians
// of the request, so that 90 is not lost to pi/2's rounding).
struct VisibilityTableNotes {
  double from_utc = 0.0;
  double to_utc = 0.0;
  double step_days = 0.0;
  double ut1_minus_utc_s = 0.0;
  double min_altitude_deg = 10.0;
  double sun_altitude_deg = -12.0;
  double magnitude_limit = 0.0;  // +inf: none
};

// `cells` by the grid's cell index; magnitude_known: the orbit gives H.
Table visibility_grid_table(const WorldGrid& grid, const std::vector<SiteVisibility>& cells,
                            bool magnitude_known, const VisibilityTableNotes& notes, const ModelSetup& run);

}  // namespace apophis
