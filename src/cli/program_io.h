// The programs' standard streams and the way the report leaves them.
//
// A report that did not reach its destination is a failure of its own: a
// full disk, a closed pipe (with SIGPIPE ignored), a file-size limit, or a
// standard output that was closed when the program started.
#pragma once

#include <cstdio>
#include <string>

#include "common/common.h"  // EXIT_USAGE

namespace apophis {

constexpr int EXIT_OUTPUT_FAILED = 5;  // the report could not be written

// Standard input, output and error that are closed at start are opened on
// /dev/null, so that no file the program opens later takes descriptor 0, 1
// or 2; SIGXFSZ is ignored, so that a write beyond a file-size limit
// (ulimit -f) fails with EFBIG, "File too large", and is reported with
// status 5 instead of killing the program.  Returns false when standard
// output was closed: the report has nowhere to go.
bool standard_streams_ready();

// Writes a report's text to out.  On a failed write (this one, or an
// earlier one the stream remembers) reports it on standard error with the
// failing write's own reason and returns EXIT_OUTPUT_FAILED; else 0.  A
// later failure of the final flush is finish_standard_output's to report.
int write_report(const char* program, std::FILE* out, const std::string& text);

// "<program>: cannot write the report: <the system's error text>" on err
// (standard error in the programs).
void report_write_failure(std::FILE* err, const char* program, int error);

// The same when standard output was closed at start.
void report_closed_output(const char* program);

// Flushes the stream and reports whether everything written to it arrived;
// error gets errno of the failure (EIO when the stream only remembers that
// an earlier write failed).
bool output_delivered(std::FILE* out, int& error);

// At the program's end: flushes and closes standard output, reporting a
// failure (unless status says it was reported already).  Returns the exit
// status to use: status itself, or EXIT_OUTPUT_FAILED.
int finish_standard_output(const char* program, int status);

// Writes text to the file at path (a second output, as --events or
// --track names it); false after saying on standard error
// "<program>: <option> <path>: <the system's reason>".
bool write_output_file(const char* program, const char* option, const std::string& path,
                       const std::string& text);

// A modern program's whole main: the standard streams made ready (a closed
// standard output fails at once with EXIT_OUTPUT_FAILED), then run, then
// finish_standard_output.
int run_with_checked_output(const char* program, int (*run)(int, char**), int argc, char** argv);

}  // namespace apophis
