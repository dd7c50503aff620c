/*
 * Integrates the asteroid's orbit from fixed initial elements and prints a line for each output
 * time at which it is near enough to the Earth. RunState carries everything between the stages:
 * set-up fills it, the stepping functions move its start and end, and the report reads a position
 * inside the latest step. Set-up must come first, then the starting step, and only then stepping
 * towards output times. Each step returns a StepStatus, and the run turns the first one that is
 * not OK into a message and an exit status. The report line is formatted by hand, to printf's
 * layout.
 */
#include "driver/close_approach.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/program_io.h"
#include "common/fixed_text.h"
#include "dynamics/radau.h"
#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "model/run_parameters.h"
#include "orbit/elements.h"
#include "orbit/magnitude.h"
#include "time/calendar.h"
#include "time/time_scales.h"

namespace apophis {

namespace {

void print_header(std::FILE* out, const Vec3& r, const Vec3& v) {
  const ElementTriple& aei = INITIAL_ELEMENTS.aei;
  const ElementTriple& ang = INITIAL_ELEMENTS.angles;
  std::fprintf(out, " \n");
  std::fprintf(out, "   input\n");
  std::fprintf(out, "   minor body 99942 Apophis\n");
  std::fprintf(out, "   initial elements ecliptic heliocentric\n");
  std::fprintf(out, "   %19.8f  epoch in mjd         \n", EPOCH_MJD);
  std::fprintf(out, "   %19.8f  a semimajor axis   AU\n", aei[0]);
  std::fprintf(out, "   %19.8f  e eccentricity       \n", aei[1]);
  std::fprintf(out, "   %19.6f  i inclination degree \n", aei[2]);
  std::fprintf(out, "   %19.6f  O ascending node deg.\n", ang[0]);
  std::fprintf(out, "   %19.6f  o arg.perihelium deg.\n", ang[1]);
  std::fprintf(out, "   %19.6f  M mean anomaly degree\n", ang[2]);
  std::fprintf(out, " \n");
  std::fprintf(out, "   initial condition vector\n");
  std::fprintf(out, "   coordinate and velosity equator heliocentric\n");
  std::fprintf(out, "   %19.8f  moment in mjd        \n", EPOCH_MJD);
  std::fprintf(out, "   %19.9f  x  coordinate   in AU\n", r.x);
  std::fprintf(out, "   %19.9f  y  coordinate   in AU\n", r.y);
  std::fprintf(out, "   %19.9f  z  coordinate   in AU\n", r.z);
  std::fprintf(out, "   %19.12f  vx velosity in AU/day\n", v.x);
  std::fprintf(out, "   %19.12f  vy velosity in AU/day\n", v.y);
  std::fprintf(out, "   %19.12f  vz velosity in AU/day\n", v.z);
  std::fprintf(out, " \n");
}

bool finite(const Vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// A step may be used only if the ephemeris held every time it asked for,
// it moved the time on, and it ended on finite numbers.
StepStatus check_step(const RunState& s) {
  // Ephemeris health is tested first, so a step that asked for a time outside the coverage is
  // reported as that, even if its numbers are not finite either.
  if (!ephemeris_healthy()) return StepStatus::EPHEMERIS_FAULT;
  if (!std::isfinite(s.t_end) || !finite(s.r_end) || !finite(s.v_end) || !std::isfinite(s.h)) {
    return StepStatus::NOT_FINITE;
  }
  // Exact equality is meant: a step too small to change the double t_end has gone nowhere, and
  // repeating it could loop forever. NaN times were already caught above.
  if (s.t_end == s.t_start) return StepStatus::STALLED;
  return StepStatus::OK;
}

// Kept only for the messages of report_stop. The pointer is stored, not the characters, so the
// caller's path string must stay alive until the run has been reported.
const char* current_path = EPHEMERIS_PATH;

}  // namespace

// The header is printed whatever the status, which the caller must check before integrating. That
// works because the quiet set-up fills the state even when the ephemeris did not open.
int set_up_run(const char* ephemeris_path, std::FILE* out, RunState& s) {
  std::fprintf(out, "\n");
  std::fprintf(out, "to integrate orbit with minimum range and magnitude\n");
  const int status = set_up_run_quiet(ephemeris_path, s);
  std::fprintf(out, " \n");
  std::fprintf(out, " %5i   a try to open file\n", status);
  print_header(out, s.r_start, s.v_start);
  return status;
}

int set_up_run_quiet(const char* ephemeris_path, RunState& s) {
  current_path = ephemeris_path;
  init_body_gm();
  const int status = open_ephemeris(ephemeris_path);

  Vec3 r;
  Vec3 v;
  elements_to_state(EPOCH_MJD, INITIAL_ELEMENTS.aei, INITIAL_ELEMENTS.angles, EPOCH_MJD, r, v);

  // Start and end both sit at the epoch, a step of zero length, until start_integration takes the
  // first real one.
  s.t_start = EPOCH_MJD;
  s.r_start = r;
  s.v_start = v;
  s.t_end = EPOCH_MJD;
  s.r_end = r;
  s.v_end = v;
  s.t_out = REPORT_START_MJD;
  s.h = INITIAL_STEP;
  return status;
}

// Must follow set-up and precede step_until, which relies on a completed step. On failure the
// state is left as the failed step made it, so that report_stop can name its time.
StepStatus start_integration(RunState& s) {
  // Backward phase, only when the report starts before the state.
  if (s.t_out < s.t_start) {
    radau_init_constants();
    radau_reset();
    while (s.t_out < s.t_start) {
      radau_step_fixed(-s.h, s.t_start, s.r_start, s.v_start, s.t_end, s.r_end, s.v_end);
      const StepStatus st = check_step(s);
      if (st != StepStatus::OK) return st;
    }
    radau_accept(s.t_start, s.r_start, s.v_start, s.t_end, s.r_end, s.v_end);
  }

  // Forward start: one fixed step from the state.
  s.h = INITIAL_STEP;
  radau_init_constants();
  radau_reset();
  radau_step_fixed(s.h, s.t_start, s.r_start, s.v_start, s.t_end, s.r_end, s.v_end);
  return check_step(s);
}

// Takes no step when the last one already reaches the target, so one long step can serve several
// output times. A step may also end well past the target; the report then interpolates back into
// it.
StepStatus step_until(RunState& s, double t_target) {
  while (t_target - STEP_END_TOLERANCE > s.t_end) {
    radau_step_adaptive(s.h, s.t_start, s.r_start, s.v_start, s.t_end, s.r_end, s.v_end);
    const StepStatus st = check_step(s);
    if (st != StepStatus::OK) return st;
  }
  return StepStatus::OK;
}

// One pass of step_until's loop without a target time: the caller decides when to stop.
StepStatus take_step(RunState& s) {
  radau_step_adaptive(s.h, s.t_start, s.r_start, s.v_start, s.t_end, s.r_end, s.v_end);
  return check_step(s);
}

// OK does not mean that a line was written: it is also returned when the output time lies outside
// the current step or the distance is not below the limit.
StepStatus print_report_line(std::FILE* out, const RunState& s) {
  // The stepping stops as soon as the step end is within STEP_END_TOLERANCE
  // of the output time; an output time that lies that little past the end
  // is served from the same step (interpolated just beyond it), so that no
  // day is lost.
  if (s.t_start > s.t_out || s.t_out - STEP_END_TOLERANCE > s.t_end) return StepStatus::OK;

  Vec3 r_out;
  Vec3 v_out;
  radau_position_at(s.t_out - s.t_start, s.r_start, s.v_start, r_out, v_out);

  double t_tt = 0.0;
  double offset_days = 0.0;
  // The run counts time in UTC but the Earth's position is looked up in TDB, so the output time is
  // converted through TT first.
  utc_to_tt(s.t_out, t_tt, offset_days);
  double t_tdb = 0.0;
  tt_to_tdb(t_tt, t_tdb);
  Vec3 r_earth;
  earth_heliocentric_position(t_tdb, r_earth);
  if (!ephemeris_healthy()) return StepStatus::EPHEMERIS_FAULT;

  const Vec3 g{r_out.x - r_earth.x, r_out.y - r_earth.y, r_out.z - r_earth.z};
  const double delta = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
  // The negated test also drops a NaN distance, which a plain >= would let through.
  if (!(delta < REPORT_DISTANCE_LIMIT)) return StepStatus::OK;

  int day = 0, month = 0, year = 0, hour = 0, minute = 0;
  double seconds = 0.0;
  // The nudge enters only the calendar conversion; the interpolation and the Earth lookup above
  // used the unshifted time.
  mjd_to_calendar(s.t_out + CALENDAR_NUDGE, day, month, year, hour, minute, seconds);
  ElementTriple aei{};
  osculating_aei(r_out, v_out, aei);
  const double mag = apparent_magnitude_to_tenths(ABSOLUTE_MAGNITUDE_H, SLOPE_PARAMETER_G, r_out, g);
  const ReportValues values{year,   month,  day,   hour,         minute, aei[0],
                            aei[1], aei[2], delta, delta * AU_KM, mag,    s.h};
  char line[REPORT_LINE_CAPACITY];
  const auto length = static_cast<std::size_t>(format_report_line(values, line));
  // The stream may buffer, so a full count here does not prove delivery; finish checks that at the
  // end of the run.
  if (std::fwrite(line, 1, length, out) != length) return StepStatus::WRITE_FAILED;
  return StepStatus::OK;
}

namespace {

// Right-aligned in `width` columns as printf pads a number: spaces on the
// left, and a wider number keeps all its characters and pushes the rest of
// the line to the right.
char* put_field(char* out, const char* text, const char* text_end, int width) {
  const auto length = static_cast<int>(text_end - text);
  for (int pad = width - length; pad > 0; --pad) *out++ = ' ';
  std::memcpy(out, text, static_cast<std::size_t>(length));
  return out + length;
}

char* put_int_any(char* out, int value, int width) {
  // Eleven characters hold the longest 32-bit int, -2147483648, so to_chars cannot run out of
  // room.
  char text[11];
  return put_field(out, text, std::to_chars(text, text + sizeof text, value).ptr, width);
}

// A field whose text was written backwards to end at buffer_end in a buffer
// of blanks: its last `width` characters are the right-aligned field, copied
// as one block of constant size; a wider text is copied whole.
template <int width>
char* put_from_blanks(char* out, const char* buffer_end, const char* text) {
  // The caller must have at least `width` characters in front of buffer_end, with blanks before
  // the text. For width 3 and the text "4", the copied block is two blanks and the 4.
  const auto length = static_cast<std::size_t>(buffer_end - text);
  if (length <= static_cast<std::size_t>(width)) {
    std::memcpy(out, buffer_end - width, width);
    return out + width;
  }
  std::memcpy(out, text, length);
  return out + length;
}

// printf's %<width>i.  The run's integers (date and clock) have at most
// four digits; others take the general path.
template <int width>
char* put_int(char* out, int value) {
  // The copied block is taken from the eight-character buffer below, so a wider field would read
  // in front of it.
  static_assert(width <= 8);
  if (value < 0 || value >= 10000) return put_int_any(out, value, width);
  char text[8];
  std::memset(text, ' ', sizeof text);
  char* q = text + sizeof text;
  auto n = static_cast<unsigned>(value);
  // Tested at the end so that zero still yields one digit, as for the hour 0.
  do {
    *--q = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return put_from_blanks<width>(out, text + sizeof text, q);
}

// printf's %<width>.<precision>f: the exact fixed-point digits
// (common/fixed_text.h), right-aligned.
template <int width, int precision>
char* put_fixed(char* out, double value) {
  // The width bound keeps the block copy inside the text buffer. With at most 7 decimals and
  // values below 1e11, the scaled integer stays near 1e18 at most and fits 64 bits.
  static_assert(precision >= 0 && precision <= 7 && width <= FIXED_DIGITS_CAPACITY);
  // NaN, infinities and large values do not fit the short buffer and take the general path, where
  // a long text widens the line.
  if (!(std::fabs(value) < FIXED_TEXT_FAST_LIMIT)) {
    char wide[FIXED_TEXT_CAPACITY];
    const int length = fixed_text(value, precision, wide);
    return put_field(out, wide, wide + length, width);
  }
  char text[FIXED_DIGITS_CAPACITY];
  std::memset(text, ' ', sizeof text);
  char* const end = text + sizeof text;
  char* const first = fixed_digits(value, precision, end);
  // The digits may leave up to seven scratch zeros in front of their first
  // character: blanks again.
  if (first - text >= 8) {
    std::memcpy(first - 8, "        ", 8);
  } else {
    std::memset(text, ' ', static_cast<std::size_t>(first - text));
  }
  return put_from_blanks<width>(out, end, first);
}

}  // namespace

// At nominal widths the integers take 16 columns and the fixed-point fields 60, so a line is 77
// characters with its newline. Nothing here checks the room in `line`, and no terminating zero is
// written: callers must use the returned length.
int format_report_line(const ReportValues& v, char* line) {
  char* out = line;
  out = put_int<4>(out, v.year);
  out = put_int<3>(out, v.month);
  out = put_int<3>(out, v.day);
  out = put_int<3>(out, v.hour);
  out = put_int<3>(out, v.minute);
  out = put_fixed<10, 6>(out, v.a);
  out = put_fixed<10, 7>(out, v.e);
  out = put_fixed<9, 5>(out, v.i);
  out = put_fixed<9, 5>(out, v.delta);
  out = put_fixed<12, 1>(out, v.delta_km);
  out = put_fixed<5, 1>(out, v.magnitude);
  out = put_fixed<5, 2>(out, v.h);
  *out++ = '\n';
  return static_cast<int>(out - line);
}

void report_stop(std::FILE* out, StepStatus status, const RunState& s) {
  switch (status) {
    case StepStatus::OK:
    case StepStatus::WRITE_FAILED:  // reported by the caller, on another stream
      return;
    case StepStatus::EPHEMERIS_FAULT:
      // One status covers two causes. A failed read is named in preference to a time outside the
      // coverage, and in both cases the first such time is the one printed.
      if (ephemeris.read_failure_count > 0) {
        std::fprintf(out,
                     "run stopped: reading the record for MJD %.6f (TDB) from the ephemeris %s "
                     "failed: %s\n",
                     ephemeris.first_read_failure, current_path, ephemeris_reason());
      } else {
        std::fprintf(out,
                     "run stopped: the integration asked for MJD %.6f (TDB), outside the "
                     "ephemeris %s, which covers MJD %.6f to %.6f (TDB)\n",
                     ephemeris.first_out_of_coverage, current_path, ephemeris.coverage_start,
                     ephemeris.coverage_end);
      }
      return;
    case StepStatus::STALLED:
      std::fprintf(out,
                   "run stopped: the integration makes no progress at MJD %.6f (UTC); the "
                   "step size %.3e day is below the integrator's limit of 1e-12 day\n",
                   s.t_start, s.h);
      return;
    case StepStatus::NOT_FINITE:
      std::fprintf(out,
                   "run stopped: the integrated state is not finite after the step from MJD "
                   "%.6f (UTC)\n",
                   s.t_start);
      return;
  }
}

void report_unusable_ephemeris(std::FILE* out, const char* path, int status) {
  std::fprintf(out, "the ephemeris file %s cannot be used: %s (status %i)\n", path,
               ephemeris_reason(), status);
}

int run_close_approach() { return run_close_approach(EPHEMERIS_PATH, stdout, stderr); }

namespace {
constexpr const char* PROGRAM = "close_approach";

// The run's end: the report must have reached out, whatever else happened.
int finish(std::FILE* out, std::FILE* err, int status) {
  // Undelivered output outranks the status passed in, so a run that failed for another reason
  // still returns the output failure if its report was lost.
  int error = 0;
  if (!output_delivered(out, error)) {
    if (err != nullptr) report_write_failure(err, PROGRAM, error);
    return EXIT_OUTPUT_FAILED;
  }
  return status;
}
}  // namespace

int run_close_approach(const char* ephemeris_path, std::FILE* out, std::FILE* err) {
  RunState s;
  const int status = set_up_run(ephemeris_path, out, s);
  if (status != EPH_OK) {
    // No record was ever read: integrating now would use positions with no data.
    report_unusable_ephemeris(out, ephemeris_path, status);
    if (err != nullptr) {
      std::fprintf(err, "%s: ", PROGRAM);
      report_unusable_ephemeris(err, ephemeris_path, status);
    }
    return finish(out, err, exit_status_for_open(status));
  }

  // If writing the header already failed, the integration is skipped and the loop below is never
  // entered.
  StepStatus st = std::ferror(out) ? StepStatus::WRITE_FAILED : start_integration(s);
  while (st == StepStatus::OK) {
    // The time advances before anything is printed, so the first candidate line is one interval
    // after REPORT_START_MJD, not at it.
    s.t_out = s.t_out + OUTPUT_INTERVAL;
    while (s.t_out < s.t_start) s.t_out = s.t_out + OUTPUT_INTERVAL;

    st = step_until(s, s.t_out);
    if (st != StepStatus::OK) break;

    st = print_report_line(out, s);
    if (st != StepStatus::OK) break;
    // Tested after printing, so the first output time at or past the end is still reported.
    if (!(s.t_out < REPORT_END_MJD)) break;
  }

  if (st == StepStatus::WRITE_FAILED) {
    // Taken before any further call can overwrite errno; EIO stands in when no cause was recorded.
    const int error = errno != 0 ? errno : EIO;
    if (err != nullptr) report_write_failure(err, PROGRAM, error);
    ::close(ephemeris.ephemeris_fd);
    // Returns without finish, which could report the same write failure a second time.
    return EXIT_OUTPUT_FAILED;
  }
  if (st != StepStatus::OK) {
    // The reason goes to the report itself as well as to the error stream, so a saved report shows
    // why it ends early.
    report_stop(out, st, s);
    if (err != nullptr) {
      std::fprintf(err, "%s: ", PROGRAM);
      report_stop(err, st, s);
    }
    ::close(ephemeris.ephemeris_fd);
    return finish(out, err,
                  st == StepStatus::EPHEMERIS_FAULT ? EXIT_EPHEMERIS_FAULT : EXIT_INTEGRATION_FAULT);
  }
  // Delivery is checked before the ephemeris is closed and takes precedence; otherwise the result
  // of close, 0 on success, is the run's status.
  const int delivered = finish(out, err, 0);
  const int closed = ::close(ephemeris.ephemeris_fd);
  return delivered != 0 ? delivered : closed;
}

}  // namespace apophis
