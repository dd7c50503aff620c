/*
 * Runs the approach search alongside the integration and prints a table row for each approach
 * found. run_encounters sets up the run and writes the header, then search_run hands every
 * completed step to the search, which calls back into print_to with the output stream. Steps are
 * read from the global integrator, so each one is recorded before the next is taken.
 */
#include "driver/seed_encounters.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "cli/program_io.h"
#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "model/model_setup.h"
#include "time/calendar.h"

namespace apophis {

void record_step(const RunState& s, StepRecord& rec) {
  rec.t_start = s.t_start;
  rec.t_end = s.t_end;
  rec.r_start = s.r_start;
  rec.v_start = s.v_start;
  rec.r_end = s.r_end;
  rec.v_end = s.v_end;
  // radau holds the step just completed, so the record must be filled before take_step moves on.
  rec.poly = radau;
}

void encounter_search_step(EncounterSearch& S, const RunState& s) {
  StepRecord rec;
  record_step(s, rec);
  encounter_search_step(S, rec);
}

StepStatus search_run(RunState& s, EncounterSearch& search, std::FILE* out) {
  const StepStatus st = for_each_step(s, search.t_stop, [&search, out](const RunState& step) {
    encounter_search_step(search, step);
    // A report that cannot be written stops the search at once.
    if (out != nullptr && std::ferror(out)) return StepStatus::WRITE_FAILED;
    // Checked after the search, since sampling the Earth's position there can itself raise the
    // fault.
    return ephemeris_healthy() ? StepStatus::OK : StepStatus::EPHEMERIS_FAULT;
  });
  // Approaches still open are completed only when the run reached t_stop; a stopped run leaves
  // them unreported.
  if (st == StepStatus::OK) encounter_search_finish(search);
  return st;
}

void format_utc(double t_utc, char (&buf)[UTC_TEXT_SIZE]) {
  double day = std::floor(t_utc);
  long sec = std::lround((t_utc - day) * SECONDS_PER_DAY);
  // Rounding can fill the day: a fraction of 0.999999 is 86399.91 s, which rounds to 86400 and
  // becomes 00:00:00 of the next day. The fraction is below one, so a single carry is enough.
  if (sec >= 86400) {
    day = day + 1.0;
    sec = sec - 86400;
  }
  int d = 0, mo = 0, y = 0, hh = 0, mm = 0;
  double ss = 0.0;
  mjd_to_calendar(day + 0.5, d, mo, y, hh, mm, ss);  // noon: the date, clear of any rounding
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02ld:%02ld:%02ld", y, mo, d, sec / 3600, sec / 60 % 60,
                sec % 60);
}

// Each name is right-aligned over its column, so that the header reads as
// the table and a script can skip it as a comment.
void print_encounter_header(std::FILE* out) {
  std::fprintf(out, "%-19s %14s %14s %14s %14s %13s %6s %10s %20s\n", "# minimum (UTC)", "MJD (UTC)",
               "distance [AU]", "distance [km]", "[Earth radii]", "v_rel [km/s]", "mag",
               "brightest", "brightest at (UTC)");
}

void print_encounter_line(std::FILE* out, const Approach& a) {
  char t_min[UTC_TEXT_SIZE];
  char t_bright[UTC_TEXT_SIZE];
  format_utc(a.t_min, t_min);
  format_utc(a.t_brightest, t_bright);
  std::fprintf(out, "%s %14.6f %14.9f %14.1f %14.3f %13.3f %6.2f %10.2f  %s\n", t_min, a.t_min,
               a.distance, a.distance * AU_KM, a.distance * AU_KM / EARTH_RADIUS_KM,
               a.speed * AU_KM / SECONDS_PER_DAY, a.magnitude, a.brightest, t_bright);
  // The leading # lets a script skip this note as it skips the header.
  if (window_cut(a)) {
    std::fprintf(out, "#   brightest searched over MJD %.6f to %.6f only\n", a.window_start,
                 a.window_end);
  }
}

namespace {
void print_to(const Approach& a, void* context) {
  print_encounter_line(static_cast<std::FILE*>(context), a);
}
}  // namespace

int run_encounters(const char* ephemeris_path, std::FILE* out, std::FILE* err) {
  // Static, so one object serves every call: encounter_search_init sets it up anew each time, and
  // calls must not overlap.
  static EncounterSearch search;
  RunState s;
  const int status = set_up_run_quiet(ephemeris_path, s);
  if (status != EPH_OK) {
    std::fprintf(err, "encounters: ");
    report_unusable_ephemeris(err, ephemeris_path, status);
    return exit_status_for_open(status);
  }
  print_encounter_header(out);
  encounter_search_init(search, earth_at_utc, report_span_end(), print_to, out);
  const StepStatus st = search_run(s, search, out);
  int error = 0;
  const bool delivered = output_delivered(out, error);
  // A failed write is left to the message below. When the run stopped for another reason and the
  // output failed too, both are reported and EXIT_OUTPUT_FAILED is returned.
  if (st != StepStatus::OK && st != StepStatus::WRITE_FAILED) {
    std::fprintf(err, "encounters: ");
    report_stop(err, st, s);
  }
  const int closed = ::close(ephemeris.ephemeris_fd);
  if (!delivered || st == StepStatus::WRITE_FAILED) {
    // EIO stands in when the failure left no error number.
    report_write_failure(err, "encounters", error != 0 ? error : EIO);
    return EXIT_OUTPUT_FAILED;
  }
  if (st != StepStatus::OK) {
    return st == StepStatus::EPHEMERIS_FAULT ? EXIT_EPHEMERIS_FAULT : EXIT_INTEGRATION_FAULT;
  }
  return closed;
}

}  // namespace apophis
