/*
 * Converts observer geometry into table cells, for the regular time rows and for the events of a
 * span. Both kinds of row take an Observation in radians and au and give degrees and km, while the
 * range rate and the sky rate pass through in the units they have. Cells are matched to columns by
 * position, so observation_table and observation_cells have to change together, as do event_table
 * and add_event_row. observe_output then hands the two filled tables on to be written as one.
 */
#include "report/observe_tables.h"

#include <cmath>
#include <limits>

#include "report/uncertainty_columns.h"
#include "time/time_text.h"

namespace apophis {

namespace {

constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

double deg(double rad) { return rad * RAD_TO_DEG; }

}  // namespace

std::string utc_text(double utc_mjd) {
  std::string s;
  // A time that cannot be formatted leaves an empty cell and the row is still written.
  if (!format_iso_time(utc_mjd, TimeScale::UTC, 0, s)) return "";
  return s;
}

Table observation_table() {
  using S = Column::Style;
  return Table({{"time", "UTC", S::TEXT, 0},
                {"ra", "deg", S::FIXED, 5},
                {"dec", "deg", S::FIXED, 5},
                {"ra_app", "deg", S::FIXED, 5},
                {"dec_app", "deg", S::FIXED, 5},
                {"hour_angle", "deg", S::FIXED, 4},
                {"azimuth", "deg", S::FIXED, 4},
                {"altitude", "deg", S::FIXED, 4},
                {"distance", "km", S::FIXED, 1},
                {"range_rate", "km/s", S::FIXED, 3},
                {"phase", "deg", S::FIXED, 2},
                {"elongation", "deg", S::FIXED, 2},
                {"magnitude", "mag", S::FIXED, 2},
                {"shadow", "", S::TEXT, 0},
                {"rate", "deg/min", S::FIXED, 4},
                {"sun_altitude", "deg", S::FIXED, 2},
                {"twilight", "", S::TEXT, 0},
                {"moon_distance", "deg", S::FIXED, 2}});
}

void add_observation_row(Table& table, double utc_mjd, const Observation& o, bool magnitude_known) {
  table.add_row(observation_cells(utc_mjd, o, magnitude_known));
}

std::vector<Cell> observation_cells(double utc_mjd, const Observation& o, bool magnitude_known) {
  // The altitude comes from observed_altitude_rad, not from the horizontal coordinates that give
  // the hour angle and azimuth. A distance of 0.001 au becomes about 149597.9 km.
  return {utc_text(utc_mjd), deg(o.astrometric.ra_rad), deg(o.astrometric.dec_rad),
                 deg(o.apparent.ra_rad), deg(o.apparent.dec_rad),
                 deg(o.horizontal.hour_angle_rad), deg(o.horizontal.azimuth_rad),
                 deg(o.observed_altitude_rad), o.distance_au * AU_KM, o.range_rate_km_s,
                 deg(o.phase_angle_rad), deg(o.solar_elongation_rad),
                 magnitude_known ? o.magnitude : NO_VALUE, shadow_zone_name(o.shadow), o.rate_deg_per_min,
                 deg(o.sun_altitude_rad), twilight_name(o.twilight), deg(o.moon_distance_rad)};
}

Table event_table() {
  using S = Column::Style;
  return Table({{"event", "", S::TEXT, 0},
                {"time", "UTC", S::TEXT, 0},
                {"azimuth", "deg", S::FIXED, 4},
                {"altitude", "deg", S::FIXED, 4},
                {"distance", "km", S::FIXED, 1},
                {"magnitude", "mag", S::FIXED, 2},
                {"note", "", S::TEXT, 0}});
}

void add_event_row(Table& table, const char* kind, double utc_mjd, const Observation& o,
                   bool magnitude_known, bool at_span_end) {
  // The note collects up to two parts, with the comma added only if the first is there: a span-end
  // event in the umbra gives "edge, umbra", a lit one "edge", and a lit event inside the span an
  // empty note.
  std::string note = at_span_end ? "edge" : "";
  if (o.shadow != ShadowZone::lit) note += std::string(note.empty() ? "" : ", ") + shadow_zone_name(o.shadow);
  table.add_row({kind, utc_text(utc_mjd), deg(o.horizontal.azimuth_rad),
                 deg(o.observed_altitude_rad), o.distance_au * AU_KM,
                 magnitude_known ? o.magnitude : NO_VALUE, note});
}

std::string observe_output(const Table& observations, const Table& events, OutputFormat format,
                           bool events_apart) {
  // events_apart is passed on unchanged; it decides whether the text form carries the events too.
  return paired_tables_output("observations", observations, "events", events, format, events_apart);
}

}  // namespace apophis
