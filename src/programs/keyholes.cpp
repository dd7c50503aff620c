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

namespace apophis {
namespace {

constexpr const char* PROGRAM = "keyholes";
constexpr int EXIT_SELF_CHECK_FAILED = 4;
constexpr long long MAX_SAMPLES = 1000000;  // about 40 core-hours of integration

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
  // resolved
  double encounter_tdb = 0.0;
  double return_tdb = 0.0;
  Shard shard;
};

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
        count_from_option("--samples", o.samples, 3, MAX_SAMPLES);
        count_from_option("--threads", o.threads, 0, MAX_THREADS);
        const ShardParse sp = parse_shard(o.shard_text);
        if (!sp.ok()) throw CLI::ValidationError("--shard", sp.error);
        o.shard = sp.shard;
        o.encounter_tdb = tdb_from_option("--encounter", o.encounter_text, o.common.scale);
        o.return_tdb = tdb_from_option("--return-before", o.return_text, o.common.scale);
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

  std::unique_ptr<ModelSetup> model;
  KeyholesResult found;
  try {
    model = open_model(o.common, o.terms);
    std::fputs(model->warnings.c_str(), stderr);
    found = scan_keyholes(*model, request);
  } catch (const Error& e) {
    std::fprintf(stderr, "keyholes: %s\n", e.what());
    return exit_status(e.kind());
  }
  if (!found.shard_text.empty()) return write_report(PROGRAM, stdout, found.shard_text);
  const ModelSetup& run = *model;
  const KeyholeScan& scan = found.scan;
  const TargetPlane& p = found.encounter.plane;
  Table table = keyhole_table();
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
    add_keyhole_row(table, found.keyholes[i], found.centre_zeta_km[i]);
  }
  table.add_note("keyholes", std::to_string(found.keyholes.size()) +
                                 (found.all_checked ? ", each self-checked" : ", a self-check FAILED"));
  if (write_report(PROGRAM, stdout, table.to_string(o.common.format)) != 0) return EXIT_OUTPUT_FAILED;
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
