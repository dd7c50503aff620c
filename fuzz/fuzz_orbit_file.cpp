// Arbitrary bytes as an orbit file: the parser must never crash or hang,
// and what it accepts must be an orbit the programs can integrate (a finite
// state off the Sun's centre, elements of an ellipse); what it refuses it
// refuses with a line number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orbit/orbit_file.h"

using namespace apophis;

namespace {

bool finite(const Vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  OrbitFile orbit;
  std::string error;
  if (!parse_orbit_text(text, orbit, error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  if (!std::isfinite(orbit.epoch_tdb_jd)) std::abort();
  if (!std::isfinite(orbit.A1) || !std::isfinite(orbit.A2) || !std::isfinite(orbit.A3)) std::abort();
  if (orbit.from_elements) {
    if (!(orbit.elements.aei[0] > 0.0) || !(orbit.elements.aei[1] >= 0.0) ||
        !(orbit.elements.aei[1] < 1.0)) {
      std::abort();
    }
  } else {
    if (!finite(orbit.position_au) || !finite(orbit.velocity_au_per_day)) std::abort();
    if (dot3(orbit.position_au, orbit.position_au) == 0.0) std::abort();
  }
  return 0;
}
