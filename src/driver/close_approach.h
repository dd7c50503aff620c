// The run: set-up and header, the integration schedule and the daily report.
#pragma once

#include <cstdio>

#include "common/common.h"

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
// close fails).
constexpr int EXIT_EPHEMERIS_UNUSABLE = 2;  // open_ephemeris gave a negative status
constexpr int EXIT_EPHEMERIS_FAULT = 3;     // a time outside the coverage, or a failed read
constexpr int EXIT_INTEGRATION_FAULT = 4;   // the step size collapsed, or the state is not finite

enum class StepStatus { OK, EPHEMERIS_FAULT, STALLED, NOT_FINITE };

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
// is below the limit; nothing otherwise.  Fails only when the ephemeris did
// not hold the Earth's position.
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

// The whole run, with the fixed ephemeris path and standard output.
int run_close_approach();
// The same run on another file and stream (tests, tools).
int run_close_approach(const char* ephemeris_path, std::FILE* out);

}  // namespace apophis
