// The library's one error type: what went wrong, in the words the programs
// print after their name ("encounters: <message>"), and of which kind, so
// that a program turns it into its exit status and the Python module into
// an exception (ValueError for a bad value, OSError for a file).
//
//   bad_value    an option or argument that cannot be used (exit 1)
//   input        a file that cannot be used: the orbit, the ephemeris at
//                opening, shard files to merge; a model that cannot be
//                built from them (exit 2)
//   ephemeris    a time the run needs that the ephemeris does not cover, or
//                a record that cannot be read (exit 3)
//   integration  an integration that fails or stops (exit 3)
//   output       a result that could not be written (exit 5)
#pragma once

#include <stdexcept>
#include <string>

namespace apophis {

enum class ErrorKind { bad_value, input, ephemeris, integration, output };

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

// A request's value that a capability refuses before it runs: the option
// it comes from, as the programs name it ("--ut1-utc"), and why.  The
// programs report it as a wrong option (exit 1), the Python module as a
// ValueError naming its argument.
struct RequestFault {
  std::string option;
  std::string why;
};

// The exit status of the programs over a model set-up for an error of this
// kind: 1, 2, 3, 3, 5 in the order of ErrorKind.
int exit_status(ErrorKind kind);

// The kind for one of those exit statuses (EXIT_USAGE, EXIT_SETUP_FAILED,
// EXIT_PROPAGATION_FAILED, EXIT_OUTPUT_FAILED): the inverse of exit_status
// for the library's own functions that still return a status.
ErrorKind error_kind_for_status(int status);

}  // namespace apophis
