// close_approach: the daily report of 99942 Apophis, 2008 to 2038.  It takes
// no arguments but --help and reads no environment.
#include <cstdio>
#include <cstring>

#include "cli/program_io.h"
#include "driver/close_approach.h"
#include "ephemeris/ephemeris_file.h"
#include "model/run_parameters.h"

namespace {

// Runs the fixed report from the command line: main checks that the standard streams are usable,
// answers a lone help option, refuses other arguments and only then starts the run. The statuses
// of the help and of the run pass through finish_standard_output, while the two refusals return
// their own codes directly. This name goes to the helpers that report output trouble.
constexpr const char* PROGRAM = "close_approach";

// The epoch, H, G and the ephemeris path come from the shared constants, so those parts follow a
// change there. The dates in words and the list of statuses are plain text and must be kept in
// step by hand.
void help(std::FILE* f) {
  std::fprintf(
      f,
      "usage: close_approach\n"
      "\n"
      "Follows the asteroid 99942 Apophis from its osculating elements of 2005 March 13\n"
      "(MJD %.1f) to 2038 with a 15th-order Gauss-Radau integrator, under the Sun, the\n"
      "planets, Pluto and the Moon of the DE200 ephemeris, and prints a header (the\n"
      "elements and the initial state) and one line for every day from 2008 January 3 to\n"
      "2038 January 2 at 0h UTC: the date, the osculating a [AU], e and i [deg], the\n"
      "geocentric distance in AU and in km, the apparent magnitude (H = %.2f, G = %.2f)\n"
      "and the integrator's step size [day].\n"
      "\n"
      "It reads the ephemeris file %s, relative to the working directory.\n"
      "\n"
      "Exit status:\n"
      "  0    the report is complete\n"
      "  1    wrong arguments\n"
      "  2    the ephemeris file cannot be used (missing, not a regular file, wrong size or\n"
      "       coverage): header only, then the reason\n"
      "  3    the ephemeris holds a damaged record, or does not cover a time the run needs\n"
      "  4    the integration failed (the step size collapsed, or the state is not finite)\n"
      "  5    the report could not be written (disk full, closed pipe, closed output)\n"
      "  255  closing the ephemeris file failed\n"
      "Why the run stopped is printed at the end of the report and on standard error.\n",
      apophis::EPOCH_MJD, apophis::ABSOLUTE_MAGNITUDE_H, apophis::SLOPE_PARAMETER_G,
      apophis::EPHEMERIS_PATH);
}

}  // namespace

int main(int argc, char** argv) {
  if (!apophis::standard_streams_ready()) {
    apophis::report_closed_output(PROGRAM);
    return apophis::EXIT_OUTPUT_FAILED;
  }
  // Help counts only as the sole argument: "--help x" makes argc 3 and ends as a usage error.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    help(stdout);
    return apophis::finish_standard_output(PROGRAM, 0);
  }
  if (argc > 1) {
    std::fprintf(stderr, "usage: close_approach   (no arguments; --help tells what it does)\n");
    return apophis::EXIT_USAGE;
  }
  // The run is an argument of the call, so it has ended before finish_standard_output starts with
  // its status.
  return apophis::finish_standard_output(PROGRAM, apophis::run_close_approach());
}
