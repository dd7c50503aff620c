// Options shared by the modern programs, and the parsing of their values.
//
// Times: an ISO 8601 date ("2029-04-13", "2029-04-13T18:00", seconds with
// decimals) or a Julian Date ("2462240.5", "JD2462240.5"), read on the scale
// that --scale names (utc, tt or tdb; default utc) and turned into TDB, the
// integration's time, by the complete UTC of time/utc.h.
//
// Steps: a number with a unit, "30s", "5m", "1h", "1d" (decimals allowed),
// or a plain number of days; positive and finite.
//
// Errors: CLI11 reports a wrong option or value with a message naming the
// option; parse_command_line prints it with the usage hint and the program
// exits with USAGE_STATUS.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "cli/table.h"
#include "common/common.h"  // EXIT_USAGE
#include "time/utc.h"

namespace CLI {
class App;
}

namespace apophis {

enum class ForceModelChoice { FULL, NEWTONIAN, SEED };

// "30s" -> 30/86400 day and so on.  False (days untouched) with a reason.
bool parse_step_days(std::string_view text, double& days, std::string& error);

// Time text on `scale` -> MJD on TDB.  False (tdb_mjd untouched) with a
// reason: text that is neither form, or UTC before 1972.
bool parse_time_to_tdb(std::string_view text, TimeScale scale, double& tdb_mjd,
                       std::string& error);

// The options' raw values, filled in by CLI11 as it parses.
struct CommonOptions {
  std::string orbit_path;      // --orbit
  std::string ephemeris_path;  // --ephemeris
  ForceModelChoice model = ForceModelChoice::FULL;
  bool model_given = false;
  std::string from_text;  // --from
  std::string to_text;    // --to
  TimeScale scale = TimeScale::UTC;
  OutputFormat format = OutputFormat::TEXT;
};

// Registers the options on `app`; each writes into `o`.
void add_orbit_option(CLI::App& app, CommonOptions& o);
void add_ephemeris_option(CLI::App& app, CommonOptions& o);
// --model full|newtonian|seed, or full|newtonian alone when the program
// cannot run the seed's model (offer_seed false).
void add_model_option(CLI::App& app, CommonOptions& o, bool offer_seed = true);
// --terms: the text of the terms beyond the point masses (parse_terms reads it)
void add_terms_option(CLI::App& app, std::string& terms);
void add_span_options(CLI::App& app, CommonOptions& o);  // --from, --to
void add_scale_option(CLI::App& app, CommonOptions& o);  // --scale utc|tt|tdb
void add_format_option(CLI::App& app, CommonOptions& o); // --format text|csv|json
// --format text|json, for a report of several tables of different columns
void add_text_json_format_option(CLI::App& app, CommonOptions& o);

// --threads T: 0 (all cores) to this many threads.
constexpr long long MAX_THREADS = 1024;

// Every refusal of the command line ends the same way in every program:
//   PROGRAM: --option: what is wrong
//   usage: USAGE (--help for all)
void set_usage(CLI::App& app, const std::string& usage);

// The status after a wrong option: the programs' EXIT_USAGE (common/common.h).
constexpr int USAGE_STATUS = 1;

constexpr int CONTINUE = -1;

// app.parse(argc, argv) and then `resolve` (which may throw CLI errors for
// values that need more than one option, as a time on --scale), refusing
// empty values first (refuse_empty_values).  Returns
// CONTINUE when the program should go on; otherwise the status to exit
// with: 0 after --help (printed on out), USAGE_STATUS after an error (printed
// on err with a hint to --help).
int parse_command_line(CLI::App& app, int argc, const char* const* argv,
                       const std::function<void()>& resolve, std::ostream& out,
                       std::ostream& err);

// Throws CLI::ValidationError naming the first option given an empty value
// (--from '', --terms '', --orbit=): an empty text is never read as the
// default.  parse_command_line calls it before `resolve`.
void refuse_empty_values(int argc, const char* const* argv);

// A count or size that sizes memory or work, checked against its stated
// limits before anything is allocated; throws CLI::ValidationError naming
// the option and the limits.  Returns value.
long long count_from_option(const std::string& option, long long value, long long least,
                            long long most);

// A time option's text on the parsed scale -> TDB MJD; throws
// CLI::ValidationError naming `option` when it is not a time.
double tdb_from_option(const std::string& option, const std::string& text, TimeScale scale);
// The same time as an MJD on `scale` itself (checked to convert to TDB).
double mjd_from_option(const std::string& option, const std::string& text, TimeScale scale);
// A step option's text -> days; throws CLI::ValidationError.
double step_from_option(const std::string& option, const std::string& text);

}  // namespace apophis
