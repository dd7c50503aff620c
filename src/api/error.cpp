/*
 * Turns error kinds into the programs' exit statuses and back; two kinds share one status, so the
 * round trip loses which it was.
 */
#include "api/error.h"

#include "cli/program_io.h"
#include "model/model_setup.h"

namespace apophis {

int exit_status(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::bad_value:
      return EXIT_USAGE;
    case ErrorKind::input:
      return EXIT_SETUP_FAILED;
    case ErrorKind::ephemeris:
    case ErrorKind::integration:
      return EXIT_PROPAGATION_FAILED;
    case ErrorKind::output:
      return EXIT_OUTPUT_FAILED;
  }
  return EXIT_PROPAGATION_FAILED;
}

ErrorKind error_kind_for_status(int status) {
  switch (status) {
    case EXIT_USAGE:
      return ErrorKind::bad_value;
    case EXIT_SETUP_FAILED:
      return ErrorKind::input;
    case EXIT_OUTPUT_FAILED:
      return ErrorKind::output;
    // EXIT_PROPAGATION_FAILED lands here, so an ephemeris error comes back as integration.
    default:
      return ErrorKind::integration;
  }
}

}  // namespace apophis
