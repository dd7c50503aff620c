// The run: set-up and header, the integration schedule and the daily report.
#pragma once

#include <cstdio>

#include "common/common.h"
#include "ephemeris/ephemeris_file.h"

namespace apophis {

// The driver's run state: the last completed step (start and end), the
// output time and the step size.  It is handed to the integrator on every call.
struct RunState {
  double t_start = 0.0;
  Vec3 r_start;
  Vec3 v_start;
  double t_end = 0.0;
  Vec3 r_end;
  Vec3 v_end;
  double t_out = 0.0;
  double h = 0.0;
};

// Exit statuses beyond the result of closing the file (0, or -1 when the
// close fails), wrong arguments (1) and a report that cannot be written (5,
// see program_io.h).
constexpr int EXIT_EPHEMERIS_UNUSABLE = 2;  // open_ephemeris refused the file
constexpr int EXIT_EPHEMERIS_FAULT = 3;     // a damaged record, a time outside the coverage, a failed read
constexpr int EXIT_INTEGRATION_FAULT = 4;   // the step size collapsed, or the state is not finite

// The exit status for a refusal by open_ephemeris: a damaged record is an
// ephemeris fault (3), anything else leaves the file unusable (2).
constexpr int exit_status_for_open(int status) {
  return status == EPH_BAD_RECORD ? EXIT_EPHEMERIS_FAULT : EXIT_EPHEMERIS_UNUSABLE;
}

// WRITE_FAILED: a report line did not reach the stream (errno tells why).
enum class StepStatus { OK, EPHEMERIS_FAULT, STALLED, NOT_FINITE, WRITE_FAILED };

// Set-up: banner, mass table, ephemeris, header; the run state as the
// integration schedule expects it.  Returns the open status.
int set_up_run(const char* ephemeris_path, std::FILE* out, RunState& s);

// The same set-up without printing anything (reports of their own).
int set_up_run_quiet(const char* ephemeris_path, RunState& s);

// Backward phase when the report starts before the state, then the forward
// start (one fixed step of INITIAL_STEP).
StepStatus start_integration(RunState& s);

// Adaptive steps until the step end lies within STEP_END_TOLERANCE of
// t_target or beyond it.  Every step is checked before it is used: the
// ephemeris must have covered it, it must have advanced, and its end state
// must be finite.
StepStatus step_until(RunState& s, double t_target);
// One adaptive step, checked as step_until checks each of its steps.
StepStatus take_step(RunState& s);

// The report line for s.t_out, when the last step holds it and the distance
// is below the limit; nothing otherwise.  Fails when the ephemeris did not
// hold the Earth's position, or when the line could not be written.
StepStatus print_report_line(std::FILE* out, const RunState& s);

// The printed values of one report line, in the order of the line.
struct ReportValues {
  int year, month, day, hour, minute;
  double a, e, i;   // osculating semi-major axis (AU), eccentricity, inclination (deg)
  double delta;     // geocentric distance, AU
  double delta_km;  // the same in km
  double magnitude;
  double h;  // the driver's current step size, days
};
// The report line exactly as printf's
//   "%4i%3i%3i%3i%3i%10.6f%10.7f%9.5f%9.5f%12.1f%5.1f%5.2f\n"
// writes it, into line (no terminating zero); returns its length.  Any
// values fit in REPORT_LINE_CAPACITY: an int takes at most 11 characters,
// a fixed-point double at most a sign, 309 digits, the point and 7 decimals.
constexpr int REPORT_LINE_CAPACITY = 5 * 11 + 7 * (1 + 309 + 1 + 7) + 1;
int format_report_line(const ReportValues& v, char* line);

// Prints why the run stopped (one line on out).
void report_stop(std::FILE* out, StepStatus status, const RunState& s);

// "the ephemeris file <path> cannot be used: <reason> (status N)", the line
// that follows the header when open_ephemeris refuses the file.
void report_unusable_ephemeris(std::FILE* out, const char* path, int status);

// The whole run, with the fixed ephemeris path and standard output.  The
// report goes to out; why the run stopped, or that the report could not be
// written, goes to err as well (err may be null).  Returns the exit status.
int run_close_approach();
// The same run on another file and streams (tests, tools).
int run_close_approach(const char* ephemeris_path, std::FILE* out, std::FILE* err = nullptr);

}  // namespace apophis
