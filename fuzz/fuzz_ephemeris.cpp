// Arbitrary bytes as the ephemeris file: the opening, the record selection
// and a short stretch of the run must never crash, hang or misbehave.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/close_approach.h"
#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "fuzz_support.h"

using namespace apophis;

namespace {

std::FILE* sink() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

const std::string& scratch_path() {
  static const std::string p = fuzz::scratch_path("fuzz_ephemeris", ".dat");
  return p;
}

bool write_file(const uint8_t* data, size_t size) {
  return fuzz::write_file(scratch_path(), data, size);
}

void select_records_across_the_coverage() {
  const double a = ephemeris.coverage_start;
  const double b = ephemeris.coverage_end;
  const double times[] = {a,         a + 4.0,  a + 8.0,  a + 16.0, a + 32.0, b,
                          b - 1e-9,  b + 1e-9, a - 1.0,  0.5 * (a + b), NAN, INFINITY,
                          -INFINITY, 53442.0,  65425.0};
  for (const double t : times) {
    for (int body = 1; body <= BODY_COUNT; ++body) {
      Vec3 p;
      Vec3 v;
      body_state(body, t, p, v);
    }
    Vec3 p;
    Vec3 v;
    earth_heliocentric(t, p, v);
  }
}

// A stretch of the run: set-up, the forward start, a few weeks of adaptive
// steps and their report lines, as the driver makes them.
void run_stretch() {
  RunState s;
  if (set_up_run(scratch_path().c_str(), sink(), s) != EPH_OK) return;
  StepStatus st = start_integration(s);
  for (int day = 0; day < 40 && st == StepStatus::OK; ++day) {
    st = step_until(s, s.t_end + 1.0);
    if (st == StepStatus::OK) {
      s.t_out = s.t_end;
      st = print_report_line(sink(), s);
    }
  }
  report_stop(sink(), st, s);
  select_records_across_the_coverage();
  ::close(ephemeris.ephemeris_fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!write_file(data, size)) return 0;
  // As the programs open it; then once more without the join check, so
  // that records that do not join (almost every mutation) still reach the
  // evaluation and the integrator.
  ephemeris_check_joins = true;
  run_stretch();
  ephemeris_check_joins = false;
  run_stretch();
  return 0;
}
