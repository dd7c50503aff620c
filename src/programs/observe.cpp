// observe: where a small body stands in the sky of a site, and when.  For
// each time of a span (UTC), its topocentric place (astrometric, apparent,
// azimuth and altitude), distance, brightness and the Sun's and Moon's
// circumstances; then the events of the span (closest approach, highest
// altitude, brightest, rises and sets), each to a second.  Run from build/
// as the other programs are; the defaults are ../orbits/apophis-jpl218.orbit,
// ../thouseph/de405.eph and the full model.
//
//   observe --site -9.14,38.72,50 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --step 5m
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "api/model.h"
#include "api/observe.h"
#include "cli/options.h"
#include "cli/program_io.h"
#include "observations/data_error.h"
#include "observations/data_paths.h"
#include "observations/earth_orientation.h"
#include "observing/site.h"
#include "observing/sky.h"
#include "report/observe_tables.h"
#include "report/uncertainty_columns.h"

namespace apophis {
namespace {

// Leads this program's messages on standard error and names it in main() too, so that both report
// the same program.
constexpr const char* PROGRAM = "observe";

// Filled in two stages: the parser writes the texts and plain numbers over the defaults given
// here, then resolve() turns them into the site, the times and the request. The times are Modified
// Julian Dates in UTC and the step is in days. Nothing below the "Resolved" mark may be relied on
// before resolve() has returned.
struct ObserveOptions {
  CommonOptions common;
  std::string terms;
  std::string site_text;
  std::string step_text = "5m";
  std::string refraction_text;
  std::string eop_path = obs::EOP_PATH;
  // Kept apart from refraction_text because --refraction may come without a value: the text is
  // then empty, just as when the option is absent, and only this flag tells the two apart.
  bool refraction = false;
  // Always copied into the request, but the "site" note quotes it only when no Earth orientation
  // table is in use.
  double ut1_minus_utc_s = 0.0;
  double min_altitude_deg = 0.0;
  std::string events_path;  // --events FILE: the events' table goes there
  // Resolved.
  GeodeticSite site;
  double from_utc = 0.0;
  double to_utc = 0.0;
  double step_days = 0.0;
  Atmosphere atmosphere;
  ObserveRequest request;
};

// "T,P" (degrees Celsius, hPa), or empty for the standard 10 C, 1010 hPa.
void resolve_refraction(ObserveOptions& o) {
  // With an empty text the atmosphere keeps the values it was constructed with.
  if (!o.refraction_text.empty()) {
    const std::size_t comma = o.refraction_text.find(',');
    // std::stod stops quietly at the first character it cannot read, so the lengths it consumed
    // are compared with those of the two halves. "10,1010" consumes 2 of 2 and 4 of 4 and passes.
    // "10x,1010" consumes 2 of 3 and is refused, and so is "10,1010,5", whose second half "1010,5"
    // is read for 4 of its 6 characters.
    std::size_t used_t = 0;
    std::size_t used_p = 0;
    double t = 0.0;
    double p = 0.0;
    bool ok = comma != std::string::npos;
    try {
      if (ok) {
        const std::string ts = o.refraction_text.substr(0, comma);
        const std::string ps = o.refraction_text.substr(comma + 1);
        t = std::stod(ts, &used_t);
        p = std::stod(ps, &used_p);
        ok = used_t == ts.size() && used_p == ps.size();
      }
    } catch (const std::exception&) {
      // std::stod throws when a half holds no number, as in "10,", or one out of range. Both cases
      // end in the same message as a missing comma.
      ok = false;
    }
    if (!ok) {
      throw CLI::ValidationError("--refraction",
                                 "expected TEMPERATURE,PRESSURE (degrees Celsius, hPa), got \"" +
                                     o.refraction_text + "\"");
    }
    o.atmosphere.temperature_c = t;
    o.atmosphere.pressure_hpa = p;
  }
}

// Runs as the check handed to parse_command_line, and reports each bad option as a
// CLI::ValidationError that names it. It expects o.refraction to be set already, which the app's
// callback in run() does. The separate values are worked out first, then copied into the request,
// which is judged as a whole at the end.
void resolve(ObserveOptions& o) {
  if (o.site_text.empty()) throw CLI::ValidationError("--site", "give the site as LON,LAT[,HEIGHT]");
  std::string error;
  if (!parse_site(o.site_text, o.site, error)) throw CLI::ValidationError("--site", error);
  if (o.common.from_text.empty() || o.common.to_text.empty()) {
    throw CLI::ValidationError("--from/--to", "give the span as --from and --to (UTC)");
  }
  // The scale is fixed to UTC here, whatever o.common holds, because the request and the printed
  // times are in UTC.
  o.from_utc = mjd_from_option("--from", o.common.from_text, TimeScale::UTC);
  o.to_utc = mjd_from_option("--to", o.common.to_text, TimeScale::UTC);
  o.step_days = step_from_option("--step", o.step_text);
  if (o.refraction) resolve_refraction(o);
  ObserveRequest& request = o.request;
  request.site = o.site;
  request.from_utc = o.from_utc;
  request.to_utc = o.to_utc;
  request.step_days = o.step_days;
  request.ut1_minus_utc_s = o.ut1_minus_utc_s;
  request.refraction = o.refraction;
  // Must come after resolve_refraction(), or the request would carry the default atmosphere in
  // place of the one typed.
  request.atmosphere = o.atmosphere;
  request.min_altitude_deg = o.min_altitude_deg;
  // Checked last, when all the fields it may compare are filled. A fault brings the name of the
  // option to blame and the reason, which become the parser's error.
  if (const auto fault = observe_request_fault(request)) throw CLI::ValidationError(fault->option, fault->why);
}

// The "# key: value" lines of the observations: where the numbers come from.
void add_notes(Table& rows, const ObserveOptions& o, const ModelSetup& run, bool magnitude_known,
               bool eop_used) {
  // Shared by the site and refraction notes, each handed to the table before the next is
  // formatted. snprintf keeps at most 399 characters and the terminator; the EOP path is the one
  // part whose length the format does not bound.
  char note[400];
  rows.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  rows.add_note("model", model_description(run));
  rows.add_note("ephemeris", run.ephemeris_path);
  // eop_used says whether the table really entered the request, not whether a file was named: a
  // file that does not cover the span is read but not used, and the note must then quote
  // --ut1-utc.
  if (eop_used) {
    std::snprintf(note, sizeof note,
                  "%.6f E, %.6f N (WGS84), %.1f m; UT1-UTC, polar motion and nutation corrections from %s",
                  o.site.longitude_rad * RAD_TO_DEG, o.site.latitude_rad * RAD_TO_DEG, o.site.height_m,
                  o.eop_path.c_str());
  } else {
    std::snprintf(note, sizeof note, "%.6f E, %.6f N (WGS84), %.1f m; UT1-UTC %.3f s; polar motion left out",
                  o.site.longitude_rad * RAD_TO_DEG, o.site.latitude_rad * RAD_TO_DEG, o.site.height_m,
                  o.ut1_minus_utc_s);
  }
  rows.add_note("site", note);
  if (o.refraction) {
    std::snprintf(note, sizeof note, "refracted altitudes, %.1f C, %.1f hPa", o.atmosphere.temperature_c,
                  o.atmosphere.pressure_hpa);
    rows.add_note("refraction", note);
  } else {
    rows.add_note("refraction", "none (geometric altitudes)");
  }
  // Explains why the table has no magnitudes; the same flag is passed to the functions that build
  // the rows.
  if (!magnitude_known) rows.add_note("magnitude", "the orbit file gives no H: no magnitudes");
}

// Parses the options, opens the model, decides on Earth orientation and uncertainty, and only then
// builds the table, whose columns and notes depend on both decisions. observe_pass() feeds the
// rows through a callback and returns the events. The report is kept as text and printed at the
// very end, so an Error on the way leaves standard output without a partial table.
int run(int argc, char** argv) {
  // Declared before the app, which keeps references to its members and writes the parsed values
  // into them.
  ObserveOptions o;
  CLI::App app{
      "Where a small body stands in the sky of a site, and when: for each time (UTC) its "
      "astrometric and apparent place, hour angle, azimuth and altitude, topocentric distance "
      "and range rate, phase, elongation, magnitude, rate on the sky, the Sun's altitude with "
      "the twilight and the Moon's distance; then the closest approach seen from the site, the "
      "highest altitude, the brightest moment and the rises and sets, each to a second.",
      PROGRAM};
  add_orbit_option(app, o.common);
  add_ephemeris_option(app, o.common);
  add_model_option(app, o.common);
  add_terms_option(app, o.terms);
  app.add_option("--site", o.site_text,
                 "LON,LAT[,HEIGHT]: degrees east, geodetic degrees north (WGS84), metres above the "
                 "ellipsoid");
  add_span_options(app, o.common);
  // get_option() throws for an unknown name, so add_span_options() must have registered --from and
  // --to before their descriptions are replaced here.
  app.get_option("--from")->description("start: ISO 8601 date or Julian Date, UTC");
  app.get_option("--to")->description("end: ISO 8601 date or Julian Date, UTC");
  app.add_option("--step", o.step_text, "interval of the table: 30s, 5m, 1h, 1d or days (default 5m)");
  app.add_option("--eop", o.eop_path,
                 "IERS finals file (IAU 1980): UT1-UTC, polar motion and nutation corrections for a span "
                 "inside it (default ../data/eop/finals-1980.txt, 2000-2025; none to leave it out)");
  app.add_option("--ut1-utc", o.ut1_minus_utc_s,
                 "UT1-UTC, seconds, for a span the EOP file does not cover (default 0)");
  app.add_option("--refraction", o.refraction_text,
                 "refract the altitudes; optionally TEMPERATURE,PRESSURE (C, hPa; default 10,1010)")
      ->expected(0, 1);
  app.add_option("--min-altitude", o.min_altitude_deg,
                 "altitude of the rises and sets, degrees (default 0)");
  app.add_option("--events", o.events_path,
                 "write the events to this file (in the --format); CSV on standard output holds the "
                 "observations alone, so the events of a CSV run are written only here");
  add_format_option(app, o.common);
  bool uncertainty = false;
  // Leaving the flag out does not turn the ellipse off: the request also asks for it when the
  // orbit has a covariance and the model is not the seed's.
  app.add_flag("--uncertainty", uncertainty,
               "the 1-sigma sky-plane ellipse (arcsec, position angle) and the distance's sigma "
               "(km) from the orbit file's covariance (the default when the file has one)");
  // Counts the uses of the option instead of looking at its text, so that a bare --refraction
  // switches refraction on with the default atmosphere.
  app.callback([&o, &app] { o.refraction = app.get_option("--refraction")->count() > 0; });
  app.footer(model_help_footer());
  set_usage(app, "observe --site LON,LAT[,HEIGHT] --from T --to T [options]");

  // Any value but CONTINUE is the program's exit status, and nothing has been opened or computed
  // by then.
  const int parsed = parse_command_line(app, argc, argv, [&] { resolve(o); }, std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  ObserveRequest& request = o.request;
  std::string text;
  try {
    const std::unique_ptr<ModelSetup> model = open_model(o.common, o.terms);
    // Warnings go to standard error so that they do not mix with a CSV or JSON report on standard
    // output.
    std::fputs(model->warnings.c_str(), stderr);
    const bool magnitude_known = model->orbit.has_magnitude;
    // The IERS parameters when the file covers the whole span; otherwise
    // the span is observed as without them (--ut1-utc, no polar motion).
    obs::EopTable eop;
    // "none" is compared as typed, in lower case; any other text is taken as the path of a file
    // that must be readable.
    if (o.eop_path != "none") {
      try {
        eop = obs::read_finals_file(o.eop_path);
      } catch (const obs::DataError& e) {
        // Turned into an Error of kind input so that the handler at the end of run() prints it and
        // derives the exit status, as for the other failures.
        throw Error(ErrorKind::input, e.what());
      }
      // The whole span must lie inside the table, ends included. With a table for days 5 to 11, a
      // span from 10 to 12 does without it altogether, so one run never mixes two treatments of
      // the Earth's rotation.
      if (o.from_utc >= eop.first_mjd() && o.to_utc <= eop.last_mjd()) {
        // The request keeps only this address. The table is therefore declared outside this block,
        // to stay alive until observe_pass() has returned.
        request.eop = &eop;
      } else {
        std::fprintf(stderr,
                     "%s: the span lies outside the Earth orientation file %s, which covers UTC MJD %.1f to "
                     "%.1f: UT1-UTC %.3f s (--ut1-utc), polar motion and nutation corrections left out\n",
                     PROGRAM, o.eop_path.c_str(), eop.first_mjd(), eop.last_mjd(), o.ut1_minus_utc_s);
      }
    }
    // The sky-plane uncertainty when asked for, or by default when the
    // orbit has a covariance (not with the seed's model).
    request.uncertainty = uncertainty || (model->orbit.has_covariance &&
                                          model->choice != ForceModelChoice::SEED);
    // The columns are settled before any row arrives. The sky columns follow the ordinary ones,
    // the same order in which the callback below appends the cells.
    Table rows = request.uncertainty ? with_columns(observation_table(), sky_uncertainty_columns())
                                     : observation_table();
    add_notes(rows, o, *model, magnitude_known, request.eop != nullptr);
    if (request.uncertainty) {
      rows.add_note("uncertainty",
                    "the orbit file's covariance of " + covariance_parameter_names(model->orbit) +
                        " mapped linearly to the time the light left the body: the 1-sigma "
                        "ellipse on the sky (semi-axes, position angle of the major axis from "
                        "north through east) and the sigma of the distance");
    }
    // The callback fills rows while the pass runs; the events come back together in the result.
    // Each row is built according to its own has_uncertainty flag.
    const ObserveResult r = observe_pass(*model, request, [&](const ObservationRow& row) {
      if (!row.has_uncertainty) {
        add_observation_row(rows, row.utc_mjd, row.observation, magnitude_known);
        return;
      }
      std::vector<Cell> cells = observation_cells(row.utc_mjd, row.observation, magnitude_known);
      append_sky_uncertainty(cells, row.sky);
      rows.add_row(std::move(cells));
    });
    Table event_rows = event_table();
    char note[160];
    std::snprintf(note, sizeof note, "rises and sets through %.2f degrees of %s altitude; times to the second",
                  o.min_altitude_deg, o.refraction ? "refracted" : "geometric");
    event_rows.add_note("events", note);
    for (const EventRow& e : r.events) {
      add_event_row(event_rows, e.kind.c_str(), e.utc_mjd, e.observation, magnitude_known, e.at_span_end);
    }
    // Written before the main report: if the file fails, the program ends with EXIT_OUTPUT_FAILED
    // and prints no observations. Without --events the first test is false and no file is touched.
    if (!o.events_path.empty() && !write_output_file(PROGRAM, "--events", o.events_path, event_rows.to_string(o.common.format))) {
      return EXIT_OUTPUT_FAILED;
    }
    // The last argument tells the formatter whether the events already went to a file of their
    // own.
    text = observe_output(rows, event_rows, o.common.format, !o.events_path.empty());
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, e.what());
    return exit_status(e.kind());
  }
  return write_report(PROGRAM, stdout, text);
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  return apophis::run_with_checked_output(apophis::PROGRAM, apophis::run, argc, argv);
}
