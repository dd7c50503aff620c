/*
 * Turns the clone options of a command line into a CloneSetup, derives each clone's start from it
 * by index, and ties shard files to the run they belong to. The options must be registered, parsed
 * and then resolved by check_clone_options, since the set-up reads the encounter's time that this
 * last step fills in. Once made, the set-up is only read, so a clone's start depends on its index
 * and not on the clones before it. The note written with the set-up is more than a message: it is
 * part of the text that clone_run_hash hashes, and a merge is refused when that hash differs. The
 * option checks throw CLI::ValidationError, the set-up and the merge return a message, and thin
 * wrappers turn that message into an Error.
 */
#include "api/clone_runs.h"

#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "analysis/plane_approaches.h"
#include "api/uncertainty.h"
#include "common/text_file.h"
#include "report/run_tables.h"

namespace apophis {

namespace {

// Days, handed to find_encounter with the encounter's date by both the lov and the zeta rule, so
// that both search with the same window.
constexpr double ENCOUNTER_WINDOW_DAYS = 10.0;

}  // namespace

void add_clone_options(CLI::App& app, CloneOptions& co) {
  app.add_option("--clones", co.count,
                 "N clones of the orbit (1 to " + std::to_string(MAX_CLONES) + "), one row per clone");
  app.add_option("--clone-rule", co.rule,
                 "zeta (time-of-passage shifts over +-span along zeta), gaussian (from the "
                 "orbit file's covariance) or lov (along the line of variations of the "
                 "encounter, from the covariance); default gaussian when the file has a covariance")
      ->check(CLI::IsMember({"zeta", "gaussian", "lov"}));
  app.add_option("--clone-encounter", co.encounter_text,
                 "the encounter whose zeta the zeta rule moves along (default 2029-04-13)");
  app.add_option("--clone-span", co.span_km, "zeta rule: clones over -D..+D km (default 1000)");
  app.add_option("--clone-sigmas", co.span_sigmas,
                 "lov rule: clones over -S..+S sigmas of the encounter's zeta (default 3)");
  app.add_option("--seed", co.seed, "gaussian rule: the deviates' seed, >= 0 (default 1)")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Looks at the text because the field is unsigned and cannot hold a sign: "-5" is
            // refused here. An empty return string is CLI11's sign for a valid value.
            return !text.empty() && text[0] == '-' ? "a seed >= 0, got " + text : std::string();
          },
          "SEED>=0"));
  app.add_option("--threads", co.threads,
                 "threads, up to " + std::to_string(MAX_THREADS) +
                     " (default 0: all cores); the output does not change");
  app.add_option("--shard", co.shard_text, "K/N: integrate only the K-th of N slices of the clones");
  app.add_option("--merge", co.merge_files, "shard outputs to join (the same options)");
  // A merge takes its rows from files and integrates no clones, so a slice has no meaning with it.
  // Both options must already be registered, as get_option throws for an unknown name.
  app.get_option("--merge")->excludes(app.get_option("--shard"));
}

void check_clone_options(const CLI::App& app, CloneOptions& co, const CommonOptions& o) {
  // Checked only when given: the default 0 stands for the nominal orbit alone and lies outside the
  // range, so an explicit --clones 0 is an error.
  if (app.count("--clones") > 0) count_from_option("--clones", co.count, 1, MAX_CLONES);
  count_from_option("--threads", co.threads, 0, MAX_THREADS);
  const ShardParse sp = parse_shard(co.shard_text);
  if (!sp.ok()) throw CLI::ValidationError("--shard", sp.error);
  co.shard = sp.shard;
  // The counts are summed before the comparison, so one option given is enough. --threads is left
  // out of the sum and is accepted without --clones.
  const bool clone_options = app.count("--clone-rule") + app.count("--clone-encounter") +
                                 app.count("--clone-span") + app.count("--clone-sigmas") +
                                 app.count("--seed") +
                                 app.count("--shard") + app.count("--merge") > 0;
  if (co.count == 0 && clone_options) {
    throw CLI::ValidationError("--clones", "the clone options need --clones N");
  }
  // Without clones the spans go unchecked and the encounter's date is not resolved, so
  // encounter_tdb keeps its default.
  if (co.count == 0) return;
  if (o.model == ForceModelChoice::SEED) {
    throw CLI::ValidationError("--model", "clones need the full or the newtonian model");
  }
  // The negated comparison also catches NaN, which compares false with everything; isfinite then
  // catches infinity. Both spans are checked whichever rule is chosen.
  if (!(co.span_km > 0.0) || !std::isfinite(co.span_km)) {
    throw CLI::ValidationError("--clone-span", "the span must be a positive distance (km)");
  }
  if (!(co.span_sigmas > 0.0) || !std::isfinite(co.span_sigmas)) {
    throw CLI::ValidationError("--clone-sigmas", "the span must be a positive number of sigmas");
  }
  co.encounter_tdb = tdb_from_option("--clone-encounter", co.encounter_text, o.scale);
}

// Each rule fills only its own fields of `setup`, and setup.rule tells the readers which ones
// count. The gaussian rule needs no integration; lov and zeta first have to find the encounter.
// After a nonzero return `setup` may be partly filled and must not be used.
int set_up_clones(ModelSetup& run, const CloneOptions& co, CloneSetup& setup, std::string& note,
                  std::string& error, RunPool* pool) {
  setup.count = static_cast<std::uint64_t>(co.count);
  setup.nominal = {run.initial.r.x, run.initial.r.y, run.initial.r.z,
                   run.initial.v.x, run.initial.v.y, run.initial.v.z};
  // The lov rule is never a default: it has to be asked for by name.
  const std::string rule = !co.rule.empty()              ? co.rule
                           : run.orbit.has_covariance ? "gaussian"
                                                      : "zeta";
  if (rule == "gaussian") {
    if (!run.orbit.has_covariance) {
      error = "--clone-rule gaussian: the orbit file has no covariance";
      return EXIT_SETUP_FAILED;
    }
    // Factors the 6x6 block of the state, also when the covariance has more parameters. failed_row
    // counts from 0, hence the + 1 in the message.
    const CovarianceFactor f = cholesky(run.orbit.covariance);
    if (f.status != CovarianceStatus::ok) {
      error = std::string("the orbit's covariance: ") + describe(f.status) + " (row " +
              std::to_string(f.failed_row + 1) + ")";
      return EXIT_SETUP_FAILED;
    }
    setup.rule = CloneRule::gaussian;
    setup.lower = f.lower;
    setup.seed = co.seed;
    setup.nominal_nongrav = {run.orbit.A1, run.orbit.A2, run.orbit.A3};
    // More than six parameters means that some of A1..A3 were fitted too. The flags in `varied`
    // say which, since a size of 7 alone could mean any one of the three.
    if (run.orbit.covariance_size > 6) {
      setup.size = run.orbit.covariance_size;
      setup.varied = {run.orbit.covariance_a1, run.orbit.covariance_a2, run.orbit.covariance_a3};
      if (!cholesky_lower(run.orbit.full_covariance, setup.size, setup.lower_full)) {
        error = "the orbit's covariance of " + covariance_parameter_names(run.orbit) +
                ": not positive definite";
        return EXIT_SETUP_FAILED;
      }
      note = std::to_string(co.count) + " Gaussian clones from the orbit's covariance of " +
             covariance_parameter_names(run.orbit) + ", seed " + std::to_string(co.seed);
      return 0;
    }
    note = std::to_string(co.count) + " Gaussian clones from the orbit's covariance, seed " +
           std::to_string(co.seed);
    return 0;
  }
  PlaneApproach enc;
  if (rule == "lov") {
    try {
      check_uncertainty_model(run);
      if (!find_encounter(run, co.encounter_tdb, ENCOUNTER_WINDOW_DAYS, enc, error)) {
        error = "--clone-encounter " + co.encounter_text + ": " + error;
        // The exit status hangs on the words "no approach" in find_encounter's message: with them
        // the date given is at fault, otherwise the propagation is. Rewording that message changes
        // the status here and in the zeta branch below.
        return error.find("no approach") != std::string::npos ? EXIT_USAGE : EXIT_PROPAGATION_FAILED;
      }
      // The mapping runs 0.01 day (14.4 minutes) past the minimum, so that the minimum lies inside
      // its span and not at its very end.
      const CovarianceMapping mapping(run, run.initial.mjd, enc.approach.t_min + 0.01);
      const ApproachUncertainty u = mapping.approach(run, enc.approach);
      const LineOfVariations lov = line_of_variations(run, mapping, enc.approach, u);
      setup.rule = CloneRule::line_of_variations;
      setup.size = mapping.epoch_covariance().size;
      setup.varied = {run.orbit.covariance_a1, run.orbit.covariance_a2, run.orbit.covariance_a3};
      setup.nominal_nongrav = {run.orbit.A1, run.orbit.A2, run.orbit.A3};
      // Nine entries: six of the state and three for A1..A3.
      for (int i = 0; i < 9; ++i) setup.lov_step[i] = lov.epoch_step[i];
      setup.half_span_sigmas = co.span_sigmas;
      char text[240];
      std::snprintf(text, sizeof text,
                    "%lld clones along the line of variations of %s over +-%.3g sigma (sigma_zeta "
                    "%.3f km)",
                    co.count, utc_text_of_tdb(enc.approach.t_min, 0).c_str(), co.span_sigmas,
                    lov.plane_step_km[1]);
      note = text;
      return 0;
    } catch (const Error& e) {
      // Calls in this branch may throw Error; it becomes the message and status by which this
      // function reports failure.
      error = e.what();
      return exit_status(e.kind());
    }
  }
  if (!find_encounter(run, co.encounter_tdb, ENCOUNTER_WINDOW_DAYS, enc, error)) {
    error = "--clone-encounter " + co.encounter_text + ": " + error;
    return error.find("no approach") != std::string::npos ? EXIT_USAGE : EXIT_PROPAGATION_FAILED;
  }
  double rate = 0.0;
  std::unique_ptr<ModelSetup> second;
  // Zero threads means all cores, so only an explicit 1 rules out the second run.
  if (pool != nullptr && co.threads != 1) {
    std::string why;
    second = pool->take(why);  // none to be had: one probe after the other
  }
  const bool measured = measured_zeta_rate(run, enc, co.span_km, rate, error, second.get());
  // Given back before the result is looked at, so that a failed measurement does not keep the run
  // from the pool.
  if (pool != nullptr) pool->give_back(std::move(second));
  if (!measured) {
    error = "--clone-rule zeta: " + error;
    return EXIT_PROPAGATION_FAILED;
  }
  setup.rule = CloneRule::zeta_shift;
  setup.half_span_km = co.span_km;
  setup.zeta_per_delay_km_s = rate;
  // The square of the Gaussian constant is the Sun's GM in au^3/day^2, which fits states in au and
  // days.
  setup.mu = GAUSS_K * GAUSS_K;
  char text[200];
  std::snprintf(text, sizeof text,
                "%lld clones over zeta %+.3f km +- %.3f km on the plane of %s (time-of-passage "
                "shifts)",
                co.count, enc.plane.zeta_km, co.span_km,
                utc_text_of_tdb(enc.approach.t_min, 0).c_str());
  note = text;
  return 0;
}

CloneSetup make_clones(ModelSetup& run, const CloneOptions& co, std::string& note, RunPool* pool) {
  CloneSetup setup;
  std::string error;
  const int status = set_up_clones(run, co, setup, note, error, pool);
  if (status != 0) throw Error(error_kind_for_status(status), error);
  return setup;
}

OrbitState clone_state(const ModelSetup& run, const CloneSetup& setup, std::uint64_t k) {
  const CloneStart s = clone_start(setup, k);
  if (s.status != CloneStatus::ok) throw std::runtime_error(describe(s.status));
  return OrbitState{run.initial.mjd, {s.state[0], s.state[1], s.state[2]},
                    {s.state[3], s.state[4], s.state[5]}};
}

OrbitState clone_start_on(const ModelSetup& run, const CloneSetup& setup, std::uint64_t k,
                          PropagationModel& model) {
  const CloneStart s = clone_start(setup, k);
  if (s.status != CloneStatus::ok) throw std::runtime_error(describe(s.status));
  // A pooled model serves one clone after another, so the parameters are written each time;
  // otherwise a clone would inherit those of the one before. The zeta rule leaves nominal_nongrav
  // unset, so there the model keeps its own values.
  if (setup.rule != CloneRule::zeta_shift) {
    model.nongrav = NonGravParams{s.nongrav[0], s.nongrav[1], s.nongrav[2]};
  }
  return OrbitState{run.initial.mjd, {s.state[0], s.state[1], s.state[2]},
                    {s.state[3], s.state[4], s.state[5]}};
}

// Seventeen significant digits: 0.1 becomes 0.10000000000000001. The longest result has 24
// characters, well within the buffer.
std::string exact_number(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// The number of clones and the seed enter only through `note`, so a change to its wording, or
// dropping a number from it, changes what counts as the same run.
std::uint64_t clone_run_hash(const ModelSetup& run, const CloneSetup& setup,
                             const std::string& note, const std::string& extra) {
  std::string canonical = "epoch=" + exact_number(run.orbit.epoch_tdb_jd);
  for (const double x : setup.nominal) canonical += " " + exact_number(x);
  canonical += " A=" + exact_number(run.orbit.A1) + "," + exact_number(run.orbit.A2) + "," +
               exact_number(run.orbit.A3) + " model=" + model_description(run) + " " + note;
  if (setup.rule == CloneRule::gaussian) {
    for (const auto& row : setup.lower) {
      for (const double x : row) canonical += " " + exact_number(x);
    }
    if (setup.size > 6) {
      // The first six rows of a lower Cholesky factor depend only on the leading 6x6 block, so
      // only the further rows are added, each up to its diagonal: a size of 8 adds 7 + 8 = 15
      // numbers.
      for (int i = 6; i < setup.size; ++i) {
        for (int j = 0; j <= i; ++j) canonical += " " + exact_number(setup.lower_full[i][j]);
      }
    }
  } else if (setup.rule == CloneRule::line_of_variations) {
    canonical += " lov";
    for (const double x : setup.lov_step) canonical += " " + exact_number(x);
    canonical += " sigmas=" + exact_number(setup.half_span_sigmas);
  } else {
    // The rate is measured anew by each process and hashed to the last digit, so shards match only
    // when their measurements agree exactly.
    canonical += " rate=" + exact_number(setup.zeta_per_delay_km_s);
  }
  return options_hash(canonical + " " + extra);
}

bool merge_shard_files(const std::vector<std::string>& paths, std::uint64_t run_hash,
                       std::string& merged, std::string& error) {
  std::vector<ShardInput> inputs;
  for (const std::string& path : paths) {
    ShardInput in;
    in.name = path;
    const TextFileResult r = read_text_file(path, SHARD_FILE_MAX_BYTES, in.text);
    if (!r.ok()) {
      error = path + ": cannot be read: " + r.reason;
      return false;
    }
    inputs.push_back(std::move(in));
  }
  const MergeResult m = merge_shards(inputs);
  if (!m.ok()) {
    error = m.error;
    return false;
  }
  char expected[24];
  // Sixteen hex digits with leading zeros, then a space: a hash of 255 is sought as "run
  // 00000000000000ff ".
  std::snprintf(expected, sizeof expected, "run %016" PRIx64 " ", run_hash);
  if (m.output.find(expected) == std::string::npos) {
    error = "the shards are of another run (other options)";
    return false;
  }
  // Written only after every check has passed; on failure the caller's string is untouched.
  merged = m.output;
  return true;
}

std::string merged_shard_text(const std::vector<std::string>& paths, std::uint64_t run_hash) {
  std::string merged;
  std::string error;
  if (!merge_shard_files(paths, run_hash, merged, error)) {
    throw Error(ErrorKind::input, "--merge: " + error);
  }
  return merged;
}

}  // namespace apophis
