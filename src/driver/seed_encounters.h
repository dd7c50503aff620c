// The approach search (analysis/approach_search.h) on the seed's run, and
// the table of bare `encounters`: the steps of close_approach's own
// integration (UTC MJD, the seed's AU and AU/day), searched one by one
// against the Earth of the daily report, each approach printed as it is
// completed.
#pragma once

#include <cstdio>

#include "analysis/approach_search.h"
#include "driver/close_approach.h"
#include "model/run_parameters.h"

namespace apophis {

// The last output time of the daily report, where the search ends: the
// first whole interval after REPORT_START_MJD that is not below
// REPORT_END_MJD (MJD 65425.0).
constexpr double report_span_end() {
  double t = REPORT_START_MJD;
  do {
    t = t + OUTPUT_INTERVAL;
  } while (t < REPORT_END_MJD);
  return t;
}

// The step just completed by the seed's integrator (the global one) into rec.
void record_step(const RunState& s, StepRecord& rec);

// Searches the step just completed by the seed's integrator (described by s).
void encounter_search_step(EncounterSearch& search, const RunState& s);

// The integration of close_approach one step at a time: the forward start,
// then adaptive steps until the step end reaches t_stop (within
// STEP_END_TOLERANCE), which are the very steps of the daily report.
// on_step(s) runs after every completed step, the first fixed one
// included; a status other than OK from it or from a step ends the loop.
template <typename OnStep>
StepStatus for_each_step(RunState& s, double t_stop, OnStep&& on_step) {
  StepStatus st = start_integration(s);
  if (st == StepStatus::OK) st = on_step(s);
  while (st == StepStatus::OK && t_stop - STEP_END_TOLERANCE > s.t_end) {
    st = take_step(s);
    if (st == StepStatus::OK) st = on_step(s);
  }
  return st;
}

// The run of close_approach searched step by step up to search.t_stop (set
// up with set_up_run_quiet first), the open approaches completed at the
// end.  Stops as the daily report does, when the Earth's position for a
// sample lay outside the ephemeris, and when out (if given) has failed.
StepStatus search_run(RunState& s, EncounterSearch& search, std::FILE* out = nullptr);

// "2029-04-13 21:46:03": a UTC MJD rounded to the second.
constexpr int UTC_TEXT_SIZE = 64;  // room for any int fields, not only real dates
void format_utc(double t_utc, char (&buf)[UTC_TEXT_SIZE]);

// The header line and one line per approach.
void print_encounter_header(std::FILE* out);
void print_encounter_line(std::FILE* out, const Approach& a);

// The whole program on the given ephemeris: approaches on out, a failure
// message on err.  Exit status 0, or that of close_approach for the same
// failures.
int run_encounters(const char* ephemeris_path, std::FILE* out, std::FILE* err);

}  // namespace apophis
