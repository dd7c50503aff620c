// encounters [EPHEMERIS]: the close approaches of the run to the Earth.
// Without an argument it reads the same file as close_approach.
#include <cstdio>
#include <cstring>

#include "driver/encounters.h"
#include "driver/program_io.h"
#include "ephemeris/ephemeris_file.h"

namespace {

constexpr const char* PROGRAM = "encounters";

void usage(std::FILE* f) {
  std::fprintf(f,
               "usage: encounters [EPHEMERIS]\n"
               "  lists the close approaches of 99942 Apophis to the Earth within %.1f AU,\n"
               "  MJD %.1f to %.1f (UTC); EPHEMERIS defaults to %s\n",
               apophis::ENCOUNTER_DISTANCE_LIMIT, apophis::EPOCH_MJD, apophis::report_span_end(),
               apophis::EPHEMERIS_PATH);
}

}  // namespace

int main(int argc, char** argv) {
  if (!apophis::standard_streams_ready()) {
    apophis::report_closed_output(PROGRAM);
    return apophis::EXIT_OUTPUT_FAILED;
  }
  const char* path = apophis::EPHEMERIS_PATH;
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    usage(stdout);
    return apophis::finish_standard_output(PROGRAM, 0);
  }
  if (argc > 2 || (argc == 2 && (argv[1][0] == '\0' || argv[1][0] == '-'))) {
    usage(stderr);
    return apophis::EXIT_USAGE;
  }
  if (argc == 2) path = argv[1];
  return apophis::finish_standard_output(PROGRAM, apophis::run_encounters(path, stdout, stderr));
}
