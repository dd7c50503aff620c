// keyholes: the keyholes of a close encounter's target plane along zeta.
//
//   keyholes --orbit FILE [--encounter 2029-04-13] [--return-before 2060-01-01]
//            --zeta-span D [--zeta-offset C] [--samples M] [--threads T] [--shard K/N]
//            [--merge FILES...] [--format text|csv|json]
//
// The scan, its samples, the refinement and the self-check are the
// library's (api/keyholes.h); here the options and the table.  --shard K/N
// prints the shard's exact rows; --merge with the same options joins the N
// shard files and finishes the run exactly as one process would, byte for
// byte.  --threads changes nothing in the output.
#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analysis/shards.h"
#include "api/clone_runs.h"
#include "api/keyholes.h"
#include "api/model.h"
#include "cli/options.h"
#include "cli/program_io.h"
#include "report/keyhole_table.h"
#include "report/run_tables.h"
#include "report/uncertainty_columns.h"

namespace apophis {
namespace {

// Scans a target plane for keyholes from the command line and prints them, with the potential
// impacts when the orbit's covariance is used. Option texts are checked and resolved in the
// parsing callback, copied into a request and handed with the opened model to the library, whose
// result is then laid out as tables. A shard run leaves early with its raw rows. Otherwise the
// impacts file is written first, the report second, and the self-check's outcome decides the
// status last, so a failed check still leaves a full report.
constexpr const char* PROGRAM = "keyholes";
constexpr int EXIT_SELF_CHECK_FAILED = 4;
constexpr long long MAX_SAMPLES = 1000000;  // about 40 core-hours of integration

// The fields down to the assumptions are bound to command-line options and hold their defaults.
// Those after them are derived from the texts by the parsing callback and mean nothing before it
// has run.
struct KeyholeOptions {
  CommonOptions common;
  std::string terms;
  std::string encounter_text = "2029-04-13";
  std::string return_text = "2060-01-01";
  double half_span_km = 0.0;
  double centre_offset_km = 0.0;
  long long samples = 201;
  long long threads = 0;
  std::string shard_text = "1/1";
  std::vector<std::string> merge_files;
  bool uncertainty = false;
  double keyhole_length_km = 0.0;  // 0: the whole strip
  std::string impacts_path;        // --impacts FILE: the impacts' table goes there
  ImpactAssumptions assumptions;
  // resolved
  double encounter_tdb = 0.0;
  double return_tdb = 0.0;
  Shard shard;
};

// One sigma along the line of variations, at the epoch and on the plane.
std::string lov_text(const LineOfVariations& lov, const ModelSetup& run) {
  const auto& d = lov.epoch_step;
  const double dr = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * run.au_km;
  // From au/day to mm/s: au_km gives km/day, 1e6 mm to the km, then the seconds of a day. A step
  // of 1e-9 au/day is 0.1496 km/day, or 1.73 mm/s.
  const double dv = std::sqrt(d[3] * d[3] + d[4] * d[4] + d[5] * d[5]) * run.au_km * 1e6 / SECONDS_PER_DAY;
  char text[300];
  int n = std::snprintf(text, sizeof text,
                        "1 sigma along it moves the epoch state by %.4g km and %.4g mm/s", dr, dv);
  // The step holds the six state components and then only the parameters the covariance names,
  // packed without gaps, so k advances just for those. With A2 alone, A1 is skipped and A2 takes
  // d[6], not d[7].
  int k = 6;
  const char* names[3] = {"A1", "A2", "A3"};
  const bool varied[3] = {run.orbit.covariance_a1, run.orbit.covariance_a2, run.orbit.covariance_a3};
  for (int a = 0; a < 3; ++a) {
    // snprintf returns the length it wanted, which can exceed the buffer, or a negative value on
    // error. Without this test, sizeof text - n could wrap to a huge size and text + n could point
    // past the end.
    if (varied[a] && n > 0 && n < static_cast<int>(sizeof text)) {
      n += std::snprintf(text + n, sizeof text - n, ", %s by %.3g au/day^2", names[a], d[k++]);
    }
  }
  if (n > 0 && n < static_cast<int>(sizeof text)) {
    std::snprintf(text + n, sizeof text - n, ", and the plane point by (%.4f, %.4f) km in (xi, zeta)",
                  lov.plane_step_km[0], lov.plane_step_km[1]);
  }
  return text;
}

// The potential impacts, one per keyhole whose centre returns, as impact
// monitors list them.
Table impact_table(const KeyholesResult& found, const ModelSetup& run, const KeyholeOptions& o) {
  using Style = Column::Style;
  // The cells of add_row below follow this order, nine to a row, so a column added or moved here
  // needs the same change there.
  Table t{{
      {"impact", "UTC", Style::TEXT, 0},
      {"years from epoch", "", Style::FIXED, 2},
      {"probability", "", Style::SCIENTIFIC, 2},
      {"keyhole zeta low", "km", Style::FIXED, 4},
      {"keyhole zeta high", "km", Style::FIXED, 4},
      {"sigma from nominal", "", Style::FIXED, 2},
      {"v_inf", "km/s", Style::FIXED, 2},
      {"energy", "Mt", Style::SCIENTIFIC, 2},
      {"Palermo", "", Style::FIXED, 2},
  }};
  char text[400];
  std::snprintf(text, sizeof text,
                "energy from H = %.2f with albedo %.3g (diameter %.3f km), density %.0f kg/m^3, "
                "impact speed sqrt(v_inf^2 + %.2f^2) km/s; Palermo scale log10(P / (f_B T)) with "
                "the background frequency f_B = 0.03 E^-0.8 per year (Chesley et al. 2002, E in "
                "Mt) and T the years from the orbit's epoch; probabilities from the linear "
                "mapping of the orbit's covariance to the encounter's plane",
                run.orbit.H, o.assumptions.albedo, diameter_km(run.orbit.H, o.assumptions.albedo),
                o.assumptions.density_kg_m3, o.assumptions.escape_speed_km_s);
  // The text is formatted in either case but used only when the orbit has a magnitude; otherwise H
  // is just its default and the energies would have no basis.
  t.add_note("assumptions", run.orbit.has_magnitude ? text : "the orbit file has no H: no energies");
  t.add_note("keyhole length", o.keyhole_length_km > 0.0
                                   ? exact_number(o.keyhole_length_km) + " km along xi, centred on the nominal xi"
                                   : "the whole strip of zeta (keyholes far longer than the ellipse is wide)");
  // Keyholes and risks are parallel lists: the same index means the same keyhole in both.
  for (std::size_t i = 0; i < found.keyholes.size(); ++i) {
    const Keyhole& k = found.keyholes[i];
    const KeyholeRisk& r = found.risks[i];
    // A keyhole with no probability gets no row here, though it keeps its row in the main table.
    if (std::isnan(r.probability)) continue;
    // The Palermo scale is a logarithm of the probability, so P = 0 gives minus infinity. Such a
    // value is turned into NaN, which leaves one kind of missing number for the table to handle.
    t.add_row({tdb_date_text(k.return_time, 0), r.years_to_impact, r.probability, k.zeta_low_km,
               k.zeta_high_km, r.sigma_from_nominal, r.v_inf_km_s, r.energy_mt,
               std::isfinite(r.palermo) ? r.palermo : std::nan("")});
  }
  return t;
}

int run(int argc, char** argv) {
  KeyholeOptions o;
  CLI::App app{
      "The keyholes of a close encounter: the intervals of zeta on its target plane (at the "
      "nominal xi) from which the body returns within the Earth's capture radius before "
      "--return-before, found on a grid of time-of-passage clones integrated with the full "
      "model and refined by bisection; each keyhole's centre and the points just outside its "
      "edges are integrated again as a check.",
      PROGRAM};
  add_orbit_option(app, o.common);
  add_ephemeris_option(app, o.common);
  add_model_option(app, o.common, false);
  add_terms_option(app, o.terms);
  app.add_option("--encounter", o.encounter_text,
                 "date of the encounter whose target plane is scanned (default 2029-04-13)");
  app.add_option("--return-before", o.return_text,
                 "returns up to this date are searched (default 2060-01-01)");
  app.add_option("--zeta-span", o.half_span_km, "D: zeta is scanned over -D..+D km about the nominal")
      ->required();
  app.add_option("--zeta-offset", o.centre_offset_km,
                 "centre of the scan, km from the nominal zeta (default 0; to zoom on a keyhole)");
  app.add_option("--samples", o.samples,
                 "grid points along zeta, 3 to " + std::to_string(MAX_SAMPLES) + " (default 201)");
  app.add_option("--threads", o.threads,
                 "threads, up to " + std::to_string(MAX_THREADS) +
                     " (default 0: all cores); the output does not change");
  app.add_option("--shard", o.shard_text, "K/N: integrate only the K-th of N slices of the grid");
  app.add_option("--merge", o.merge_files, "shard outputs to join and finish (the same options)");
  add_scale_option(app, o.common);
  add_format_option(app, o.common);
  app.add_flag("--uncertainty", o.uncertainty,
               "each keyhole's distance from the nominal zeta in sigma and the probability of "
               "passing through it, from the orbit file's covariance (the default when the file "
               "has one), and a table of the potential impacts with their Palermo scale");
  app.add_option("--keyhole-length", o.keyhole_length_km,
                 "probabilities: the keyholes' length along xi, km, centred on the nominal xi "
                 "(default: the whole strip of zeta)");
  app.add_option("--impacts", o.impacts_path,
                 "write the table of potential impacts to FILE (in --format) instead of after the "
                 "keyholes; CSV on standard output carries the keyholes alone");
  app.add_option("--albedo", o.assumptions.albedo, "impact energy: the geometric albedo (default 0.25)");
  app.add_option("--density", o.assumptions.density_kg_m3,
                 "impact energy: the bulk density, kg/m^3 (default 2600)");
  // Giving both options is an error. The default "1/1" does not count as given, so a merge runs
  // with the whole grid as its shard.
  app.get_option("--merge")->excludes(app.get_option("--shard"));
  app.footer(model_help_footer(
      false,
      "--encounter 2029-04-13, --return-before 2060-01-01, --zeta-offset 0, --samples 201, "
      "--threads 0 (all cores), --format text",
      "  4    a keyhole's self-check failed (the table marks it FAILED)\n"));
  set_usage(app, "keyholes --orbit FILE --zeta-span D [options]");

  KeyholeRequest request;
  const int parsed = parse_command_line(
      app, argc, argv,
      [&] {
        check_terms_option(o.common, o.terms);
        // Written as a negated comparison because a NaN fails every comparison: NaN >= 0 is false,
        // so it is refused here. Infinity passes that half and is caught by isfinite. The albedo
        // needs no such second test, as its upper bound of 1 already shuts infinity out.
        if (!(o.keyhole_length_km >= 0.0) || !std::isfinite(o.keyhole_length_km)) {
          throw CLI::ValidationError("--keyhole-length", "a length >= 0 km (0: the whole strip)");
        }
        if (!(o.assumptions.albedo > 0.0 && o.assumptions.albedo <= 1.0)) {
          throw CLI::ValidationError("--albedo", "an albedo in (0, 1]");
        }
        if (!(o.assumptions.density_kg_m3 > 0.0) || !std::isfinite(o.assumptions.density_kg_m3)) {
          throw CLI::ValidationError("--density", "a density > 0 kg/m^3");
        }
        // These ranges must be checked before the casts to unsigned types below, where a negative
        // count would turn into a huge one.
        count_from_option("--samples", o.samples, 3, MAX_SAMPLES);
        count_from_option("--threads", o.threads, 0, MAX_THREADS);
        const ShardParse sp = parse_shard(o.shard_text);
        if (!sp.ok()) throw CLI::ValidationError("--shard", sp.error);
        o.shard = sp.shard;
        o.encounter_tdb = tdb_from_option("--encounter", o.encounter_text, o.common.scale);
        o.return_tdb = tdb_from_option("--return-before", o.return_text, o.common.scale);
        // The request is filled inside the callback so that the library can judge the options
        // together, and its objection comes out as an ordinary usage error naming the option.
        request.encounter_tdb = o.encounter_tdb;
        request.encounter_text = o.encounter_text;
        request.return_tdb = o.return_tdb;
        request.half_span_km = o.half_span_km;
        request.centre_offset_km = o.centre_offset_km;
        request.samples = static_cast<std::uint64_t>(o.samples);
        request.threads = static_cast<unsigned>(o.threads);
        request.shard = o.shard;
        request.merge_files = o.merge_files;
        if (const auto fault = keyhole_request_fault(request, o.common.model)) {
          throw CLI::ValidationError(fault->option, fault->why);
        }
      },
      std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  // The option gives the full length and the request wants half of it: 10 km becomes 5 km either
  // side of the nominal xi. Zero, the default, becomes infinity, which sets no limit along xi.
  request.xi_half_length_km = o.keyhole_length_km > 0.0 ? 0.5 * o.keyhole_length_km
                                                        : std::numeric_limits<double>::infinity();
  request.assumptions = o.assumptions;
  // Both live outside the try block because the tables below still read them; the reference named
  // run points into this model.
  std::unique_ptr<ModelSetup> model;
  KeyholesResult found;
  try {
    model = open_model(o.common, o.terms);
    std::fputs(model->warnings.c_str(), stderr);
    // Probabilities when asked for, or by default when the orbit has a covariance.
    request.uncertainty = o.uncertainty || model->orbit.has_covariance;
    found = scan_keyholes(*model, request);
  } catch (const Error& e) {
    std::fprintf(stderr, "keyholes: %s\n", e.what());
    return exit_status(e.kind());
  }
  // A shard's rows are an intermediate result for --merge, so the run ends here with no table, no
  // impacts and no self-check status.
  if (!found.shard_text.empty()) return write_report(PROGRAM, stdout, found.shard_text);
  const ModelSetup& run = *model;
  const KeyholeScan& scan = found.scan;
  const TargetPlane& p = found.encounter.plane;
  // The extra columns depend on the same flag as append_keyhole_risk in the loop below; the two
  // must agree or the rows would not fit the header.
  Table table = found.has_uncertainty ? with_columns(keyhole_table(), keyhole_risk_columns())
                                      : keyhole_table();
  table.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  table.add_note("model", model_description(run));
  table.add_note("encounter", tdb_date_text(found.encounter.approach.t_min, 2) + " UTC, distance " +
                                  exact_number(std::round(found.encounter.approach.distance * run.au_km)) + " km");
  char plane_text[200];
  std::snprintf(plane_text, sizeof plane_text,
                "xi %.3f km, zeta %.3f km, b %.3f km, v_inf %.4f km/s, b_E %.1f km", p.xi_km,
                p.zeta_km, p.b_km, p.v_inf_km_s, p.capture_radius_km);
  table.add_note("nominal target plane", plane_text);
  char scan_text[200];
  // The tolerance and the probe distance are in km and printed in cm, hence 1e5: 0.001 km shows as
  // 100 cm.
  std::snprintf(scan_text, sizeof scan_text,
                "zeta %.3f +- %.3f km at %" PRIu64 " samples; returns to %s; edges to %.0f cm, "
                "checked %.0f cm outside",
                scan.zeta_centre_km, scan.half_span_km, scan.samples, o.return_text.c_str(),
                scan.tolerance_km * 1e5, scan.probe_km * 1e5);
  table.add_note("scan", scan_text);
  if (found.incomplete_samples > 0) {
    table.add_note("incomplete samples", std::to_string(found.incomplete_samples) +
                                             " integrations stopped before the end (a collision)");
  }
  for (std::size_t i = 0; i < found.keyholes.size(); ++i) {
    std::vector<Cell> cells = keyhole_cells(found.keyholes[i], found.centre_zeta_km[i]);
    if (found.has_uncertainty) append_keyhole_risk(cells, found.risks[i]);
    table.add_row(std::move(cells));
  }
  table.add_note("keyholes", std::to_string(found.keyholes.size()) +
                                 (found.all_checked ? ", each self-checked" : ", a self-check FAILED"));
  if (found.has_uncertainty) {
    add_plane_uncertainty_note(table, found.encounter_uncertainty);
    table.add_note("line of variations", lov_text(found.line_of_variations, run));
    Table impacts = impact_table(found, run, o);
    // The impacts file comes before the report, so a failure to write it ends the run with nothing
    // on standard output.
    if (!o.impacts_path.empty() &&
        !write_output_file(PROGRAM, "--impacts", o.impacts_path, impacts.to_string(o.common.format))) {
      return EXIT_OUTPUT_FAILED;
    }
    const std::string text = paired_tables_output("keyholes", table, "impacts", impacts,
                                                  o.common.format, !o.impacts_path.empty());
    if (write_report(PROGRAM, stdout, text) != 0) return EXIT_OUTPUT_FAILED;
  } else if (write_report(PROGRAM, stdout, table.to_string(o.common.format)) != 0) {
    return EXIT_OUTPUT_FAILED;
  }
  // Tested after the report is out, so the user can see which keyhole failed. A failed write has
  // already returned and takes precedence over this status.
  if (!found.all_checked) {
    std::fprintf(stderr, "keyholes: a keyhole's self-check failed (its centre does not return "
                         "within b_E, or a point outside its edges does)\n");
    return EXIT_SELF_CHECK_FAILED;
  }
  return 0;
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  return apophis::run_with_checked_output(apophis::PROGRAM, apophis::run, argc, argv);
}
