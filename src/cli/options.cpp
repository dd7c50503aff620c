/*
 * Registers the programs' shared command-line options and turns their texts into checked numbers.
 * Parsing has two stages: CLI11 first stores raw texts and named choices in CommonOptions, then
 * the program's resolve function converts the values that depend on more than one option. The
 * plain parsers return false with a reason, and the *_from_option functions turn that into a CLI
 * error naming the option. parse_command_line runs the stages in order and reduces every CLI error
 * to one exit status.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>
#include <ostream>

#include "common/common.h"
#include "time/time_text.h"

namespace apophis {

// "5m" becomes 5 * 60 / 86400 = 0.00347 day, while "0.5" has no unit letter and stays half a day.
// Units are lower case only: "5M" is left whole and then fails as a number.
bool parse_step_days(std::string_view text, double& days, std::string& error) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  double per_unit = 1.0;  // days per unit of the number
  std::string_view number = text;
  if (!number.empty()) {
    switch (number.back()) {
      case 's': per_unit = 1.0 / SECONDS_PER_DAY; break;
      case 'm': per_unit = 60.0 / SECONDS_PER_DAY; break;
      case 'h': per_unit = 3600.0 / SECONDS_PER_DAY; break;
      case 'd': per_unit = 1.0; break;
      default: per_unit = 0.0; break;
    }
    // Zero marks a last character that is no unit; it is then left in the text, for the number
    // parser to accept as a digit or refuse.
    if (per_unit != 0.0) {
      number.remove_suffix(1);
    } else {
      per_unit = 1.0;
    }
  }
  double value = 0.0;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, value);
  // ptr != end refuses anything left over, as in "5ms", where only the s is taken off and "5m"
  // remains. A bare "s" leaves an empty number.
  if (number.empty() || ec != std::errc() || ptr != end) {
    error = "expected a step as a number with s, m, h or d (30s, 5m, 1h, 1d) or a number of "
            "days, got " + quoted;
    return false;
  }
  const double d = value * per_unit;
  // Tested after scaling, and needed although the text parsed: from_chars also accepts "inf" and
  // "nan". A NaN fails d > 0 as well.
  if (!(std::isfinite(d) && d > 0.0)) {
    error = "the step must be positive and finite, got " + quoted;
    return false;
  }
  days = d;
  return true;
}

// Fails in two ways with different reasons: text that is no time, and a time that cannot be
// converted from its scale. tdb_mjd is written only after both steps succeed.
bool parse_time_to_tdb(std::string_view text, TimeScale scale, double& tdb_mjd,
                       std::string& error) {
  double mjd = 0.0;
  if (!parse_time(text, scale, mjd, error)) return false;
  double out = 0.0;
  if (!convert_time(mjd, scale, TimeScale::TDB, out)) {
    error = "\"" + std::string(text) + "\" is outside the " + time_scale_name(scale) +
            " this program models (UTC from 1972 on)";
    return false;
  }
  tdb_mjd = out;
  return true;
}

void add_orbit_option(CLI::App& app, CommonOptions& o) {
  // No CLI::ExistingFile: a file that cannot be used is the reader's to
  // name, with status 2 (EXIT_SETUP_FAILED), not a wrong option.
  app.add_option("--orbit", o.orbit_path, "orbit file (orbits/*.orbit: key = value)");
}

void add_ephemeris_option(CLI::App& app, CommonOptions& o) {
  app.add_option("--ephemeris", o.ephemeris_path, "planetary ephemeris file");
}

namespace {

// An option whose value is one of a few names (any case), stored as the
// matching value; the help and the error list the names, not the values.
template <typename T>
CLI::Option* add_choice_option(CLI::App& app, const std::string& name,
                               std::vector<std::pair<std::string, T>> choices, T& target,
                               const std::string& description) {
  std::vector<std::string> names;
  for (const auto& c : choices) names.push_back(c.first);
  return app
      .add_option_function<std::string>(
          name,
          [choices, &target](const std::string& value) {
            // Runs during parsing, after this function has returned: choices is therefore captured
            // by value, while target is a reference and must outlive the parse. check() does not
            // rewrite the value, so it is lowered here, and the names in choices must be in lower
            // case to match.
            for (const auto& c : choices) {
              if (CLI::detail::to_lower(value) == c.first) target = c.second;
            }
          },
          description)
      ->check(CLI::IsMember(names, CLI::ignore_case));
}

}  // namespace

// Leaving "seed" out of the list makes the parser itself refuse it, so a program without that
// model needs no check of its own. model_given separates a typed "--model full" from the default,
// which the model value alone cannot show.
void add_model_option(CLI::App& app, CommonOptions& o, bool offer_seed) {
  std::vector<std::pair<std::string, ForceModelChoice>> models{
      {"full", ForceModelChoice::FULL}, {"newtonian", ForceModelChoice::NEWTONIAN}};
  if (offer_seed) models.emplace_back("seed", ForceModelChoice::SEED);
  add_choice_option<ForceModelChoice>(app, "--model", models, o.model,
                                      offer_seed ? "force model: full, newtonian or seed (default full)"
                                                 : "force model: full or newtonian (default full)")
      ->each([&o](const std::string&) { o.model_given = true; });
}

void add_terms_option(CLI::App& app, std::string& terms) {
  app.add_option("--terms", terms,
                 "terms beyond the point masses: gr, j2, j3, j4, nongrav (a list), or none");
}

// Only the texts are stored: --scale may come after --from on the command line, so a time cannot
// be converted until everything is parsed.
void add_span_options(CLI::App& app, CommonOptions& o) {
  app.add_option("--from", o.from_text, "start: ISO 8601 date or Julian Date, on --scale");
  app.add_option("--to", o.to_text, "end: ISO 8601 date or Julian Date, on --scale");
}

void add_scale_option(CLI::App& app, CommonOptions& o) {
  add_choice_option<TimeScale>(app, "--scale",
                               {{"utc", TimeScale::UTC}, {"tt", TimeScale::TT},
                                {"tdb", TimeScale::TDB}},
                               o.scale, "time scale of the times given (default utc)");
}

void add_format_option(CLI::App& app, CommonOptions& o) {
  add_choice_option<OutputFormat>(app, "--format",
                                  {{"text", OutputFormat::TEXT}, {"csv", OutputFormat::CSV},
                                   {"json", OutputFormat::JSON}},
                                  o.format, "output (default text)");
}

// A program registers this or add_format_option, not both, since the two use the same option name.
void add_text_json_format_option(CLI::App& app, CommonOptions& o) {
  add_choice_option<OutputFormat>(app, "--format", {{"text", OutputFormat::TEXT}, {"json", OutputFormat::JSON}},
                                  o.format, "output (default text)");
}

double tdb_from_option(const std::string& option, const std::string& text, TimeScale scale) {
  double tdb = 0.0;
  std::string error;
  if (!parse_time_to_tdb(text, scale, tdb, error)) throw CLI::ValidationError(option, error);
  return tdb;
}

// The returned value stays on the given scale. The TDB conversion is run only for its exception,
// so that a time accepted here will not fail later when it is converted.
double mjd_from_option(const std::string& option, const std::string& text, TimeScale scale) {
  double mjd = 0.0;
  std::string error;
  if (!parse_time(text, scale, mjd, error)) throw CLI::ValidationError(option, error);
  tdb_from_option(option, text, scale);  // the same text, checked for the conversion
  return mjd;
}

double step_from_option(const std::string& option, const std::string& text) {
  double days = 0.0;
  std::string error;
  if (!parse_step_days(text, days, error)) throw CLI::ValidationError(option, error);
  return days;
}

void refuse_empty_values(int argc, const char* const* argv) {
  // From the command line itself: CLI11 stores "" alike for an empty value
  // and for an option of an optional value given bare (--refraction).
  for (int k = 1; k < argc; ++k) {
    // Scanning starts at 1 because argv[0] is the program's name.
    const std::string_view arg = argv[k];
    std::string option;
    if (arg.empty()) {
      // For --from '' the empty word itself says nothing, so the option before it is named. An
      // empty word after anything that does not start with a dash is reported as "an argument".
      option = k > 1 && argv[k - 1][0] == '-' ? argv[k - 1] : "an argument";
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--" && arg.back() == '=') {
      // "--orbit=" is reported as "--orbit".
      option = std::string(arg.substr(0, arg.size() - 1));
    } else {
      continue;
    }
    throw CLI::ValidationError(option,
                               "an empty value: give one, or leave the option out for its default");
  }
}

// Both limits are allowed values. The count arrives as a signed long long, so a negative entry is
// still visible here and is refused instead of wrapping into a huge size.
long long count_from_option(const std::string& option, long long value, long long least,
                            long long most) {
  if (value < least || value > most) {
    throw CLI::ValidationError(option, "must be from " + std::to_string(least) + " to " +
                                           std::to_string(most) + ", got " +
                                           std::to_string(value));
  }
  return value;
}

void set_usage(CLI::App& app, const std::string& usage) {
  // usage is captured by value because the app keeps this function and calls it later, when
  // app.exit reports an error.
  app.failure_message([usage](const CLI::App* a, const CLI::Error& e) {
    return a->get_name() + ": " + e.what() + "\nusage: " + usage + " (--help for all)\n";
  });
}

// An empty resolve is allowed and skipped. Only CLI parse errors are handled here; other
// exceptions, such as an Error thrown inside resolve, pass on to the caller.
int parse_command_line(CLI::App& app, int argc, const char* const* argv,
                       const std::function<void()>& resolve, std::ostream& out,
                       std::ostream& err) {
  try {
    app.parse(argc, argv);
    // Runs after the parse, so --help, which CLI11 raises as an exception, is served first, and
    // before resolve, so an empty text is refused before it is converted.
    refuse_empty_values(argc, argv);
    if (resolve) resolve();
  } catch (const CLI::ParseError& e) {
    // exit() prints help to out and errors to err, and returns CLI11's own code for the kind of
    // error. All codes but success become USAGE_STATUS, so scripts see one value for a wrong
    // command line.
    const int code = app.exit(e, out, err);
    return code == static_cast<int>(CLI::ExitCodes::Success) ? 0 : USAGE_STATUS;
  }
  // CONTINUE is negative and so differs from both statuses returned above; callers must compare
  // with it, not with zero, as zero means that help was printed.
  return CONTINUE;
}

}  // namespace apophis
