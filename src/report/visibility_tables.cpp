/*
 * Builds the table of a night's visibility over a world grid, one row for each cell, headed by
 * notes on the run and its criteria. The notes are written first, from the settings as given in
 * degrees; the rows then pair each result with the grid point of the same index. A point where the
 * body is not seen keeps its row, with zero hours and the other results blank.
 */
#include "report/visibility_tables.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "common/common.h"
#include "report/observe_tables.h"  // utc_text

namespace apophis {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One buffer serves several notes in turn, so each text must be copied out before the next
// snprintf overwrites it.
void add_notes(Table& t, const WorldGrid& grid, const VisibilityTableNotes& o, const ModelSetup& run,
               bool magnitude_known) {
  char note[240];
  t.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  t.add_note("model", model_description(run));
  t.add_note("ephemeris", run.ephemeris_path);
  // Rounding keeps a step of 300 s from printing as 299 when the product of days and seconds falls
  // just short of it.
  t.add_note("span", utc_text(o.from_utc) + " to " + utc_text(o.to_utc) + " UTC, sampled every " +
                         std::to_string(std::lround(o.step_days * SECONDS_PER_DAY)) + " s");
  std::snprintf(note, sizeof note,
                "the body at or above %.2f degrees (geometric altitude), the Sun's centre at or below %.2f degrees",
                o.min_altitude_deg, o.sun_altitude_deg);
  std::string visible = note;
  // Without H a limit cannot be applied, so the note says so even if one was set. With H, an
  // infinite limit means none and adds nothing to the note.
  if (!magnitude_known) {
    visible += "; the orbit file gives no H: no magnitude limit, no magnitudes";
  } else if (std::isfinite(o.magnitude_limit)) {
    std::snprintf(note, sizeof note, ", brighter than magnitude %.2f", o.magnitude_limit);
    visible += note;
  }
  t.add_note("visible", visible + "; not in the Earth's umbra");
  std::snprintf(note, sizeof note,
                "%.3f degrees: latitudes -90 ... 90 (geodetic, WGS84, height 0), longitudes -180 ... %.3f east; UT1-UTC %.3f s",
                grid.step_deg, grid.longitude_deg(grid.longitude_count() - 1), o.ut1_minus_utc_s);
  t.add_note("grid", note);
}

}  // namespace

Table visibility_grid_table(const WorldGrid& grid, const std::vector<SiteVisibility>& cells,
                            bool magnitude_known, const VisibilityTableNotes& notes, const ModelSetup& run) {
  using S = Column::Style;
  Table table({{"latitude", "deg", S::FIXED, 2},
               {"longitude", "deg", S::FIXED, 2},
               {"visible", "h", S::FIXED, 3},
               {"first", "UTC", S::TEXT, 0},
               {"last", "UTC", S::TEXT, 0},
               {"best", "UTC", S::TEXT, 0},
               {"peak_altitude", "deg", S::FIXED, 3},
               {"azimuth", "deg", S::FIXED, 2},
               {"magnitude", "mag", S::FIXED, 2}});
  add_notes(table, grid, notes, run, magnitude_known);
  // The position in the vector is the grid's cell index, so cells must be in grid order and no
  // longer than the grid.
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const SiteVisibility& v = cells[k];
    const long cell = static_cast<long>(k);
    // Decides for the whole row: with zero hours the times, altitude, azimuth and magnitude are
    // blanked, whatever the record holds.
    const bool seen = v.hours > 0.0;
    // A time that is not finite is left blank even at a point where the body is seen.
    const auto time = [seen](double t) { return seen && std::isfinite(t) ? utc_text(t) : std::string(); };
    table.add_row({grid.latitude_deg(cell), grid.longitude_deg(cell), v.hours, time(v.first_utc_mjd),
                   time(v.last_utc_mjd), time(v.best_utc_mjd), seen ? v.peak_altitude_rad * RAD_TO_DEG : NaN,
                   seen ? v.azimuth_at_best_rad * RAD_TO_DEG : NaN, seen ? v.magnitude_at_best : NaN});
  }
  return table;
}

}  // namespace apophis
