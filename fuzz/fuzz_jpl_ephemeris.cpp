// Arbitrary bytes as a self-describing ephemeris file: opening, and the
// states, positions and single bodies at times across and beyond the
// coverage, must never crash, hang or misbehave.
#include <cmath>
#include <cstdint>
#include <string>

#include "ephemeris/jpl_ephemeris.h"
#include "fuzz_support.h"

using namespace apophis;

namespace {

const std::string& scratch_path() {
  static const std::string p = fuzz::scratch_path("fuzz_jpl_ephemeris", ".eph");
  return p;
}

bool write_file(const uint8_t* data, size_t size) {
  return fuzz::write_file(scratch_path(), data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!write_file(data, size)) return 0;
  JplEphemeris eph;
  if (!eph.open(scratch_path()).ok()) return 0;
  const EphemerisCoverage c = eph.coverage();
  const double a = c.first_jd;
  const double b = c.last_jd;
  const double times[][2] = {{a, 0.0},         {a, 4.0},      {a, c.span_days}, {b, 0.0},
                             {b, -1e-9},       {b, 1e-9},     {a, -1.0},        {0.5 * (a + b), 0.0},
                             {NAN, 0.0},       {a, INFINITY}, {-INFINITY, 0.0}, {2451545.0, 1e300},
                             {2451545.0, 0.3}, {b, -0.5 * c.span_days}};
  BodyStates s;
  BodyTable<Vec3> r;
  for (const auto& t : times) {
    eph.states(t[0], t[1], s);
    eph.positions(t[0], t[1], r);
    for (int body = 0; body <= BODY_COUNT + 1; ++body) {
      Vec3 p;
      Vec3 v;
      eph.file_body_km(body, t[0], t[1], p, v);
    }
  }
  (void)eph.fault_message();
  JplEphemeris copy(eph);
  copy.states(a, 0.0, s);
  return 0;
}
