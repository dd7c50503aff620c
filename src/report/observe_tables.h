// The tables of `observe`: one row per time with what the observer geometry
// gives (observing/observation.h), and the events of the span.
//
// Columns of the observations (key = name_unit in CSV and JSON):
//   time (UTC, ISO 8601 to the second)
//   ra, dec [deg]              astrometric, J2000 mean equator and equinox
//                              (the ephemeris's frame), light-time corrected
//   ra_app, dec_app [deg]      apparent, true equator and equinox of date
//   hour_angle [deg]           west of the meridian positive, (-180, 180]
//   azimuth [deg]              from north through east
//   altitude [deg]             refracted when --refraction is given
//   distance [km]              topocentric, light-time
//   range_rate [km/s]          d distance / dt
//   phase, elongation [deg]    Sun-body-observer, Sun-observer-body
//   magnitude [mag]            H-G with the topocentric distance, dimmed
//                              in the Earth's shadow (blank without H, and
//                              in the umbra)
//   shadow                     lit, penumbra, umbra or antumbra: the Earth's
//                              shadow at the body (observing/shadow.h)
//   rate [deg/min]             the motion on the sky against the stars
//   sun_altitude [deg]         the Sun's geometric centre, unrefracted
//   twilight                   day, civil, nautical, astronomical, night
//   moon_distance [deg]        the angle between the body and the Moon
//
// Events: one row each (closest approach, highest, brightest, then rises
// and sets in time order) with its time to the second and the body's
// azimuth, altitude, distance and magnitude then; "edge" in the note when
// the extreme value of the span lies at its first or last time, and the
// shadow's zone when the body is not lit.
#pragma once

#include <string>
#include <vector>

#include "cli/table.h"
#include "observing/observation.h"

namespace apophis {

Table observation_table();
// magnitude_known false: a blank magnitude cell.
void add_observation_row(Table& table, double utc_mjd, const Observation& o, bool magnitude_known);
// The same row's cells, for tables that add columns of their own.
std::vector<Cell> observation_cells(double utc_mjd, const Observation& o, bool magnitude_known);

Table event_table();
// kind: "closest", "highest", "brightest", "rise", "set".
void add_event_row(Table& table, const char* kind, double utc_mjd, const Observation& o,
                   bool magnitude_known, bool at_span_end);

// UTC MJD as ISO text rounded to the second ("2029-04-13T21:46:05"), empty
// when it cannot be written.
std::string utc_text(double utc_mjd);

// The output on standard output: JSON is {"observations": {...},
// "events": {...}}, each the table's own JSON; CSV is the observations
// alone, one table that any CSV reader loads (the events go to a file of
// their own, events.to_string); text is the observations, an empty line
// and the events, or the observations alone when events_apart (the events
// written elsewhere).
std::string observe_output(const Table& observations, const Table& events, OutputFormat format,
                           bool events_apart);

}  // namespace apophis
