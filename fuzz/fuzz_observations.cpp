// Arbitrary bytes as each of the observation files: every reader must
// either return records that make sense (finite, in range) or refuse with a
// DataError naming the file and a line that exists (0 for the file as a
// whole); any other exception, a crash or a hang is a finding.  The first
// byte chooses the reader, so that one corpus reaches all of them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "observations/data_error.h"
#include "observations/earth_orientation.h"
#include "observations/high_precision.h"
#include "observations/observatories.h"
#include "observations/optical.h"
#include "observations/radar.h"

using namespace apophis;
using namespace apophis::obs;

namespace {

constexpr double TWO_PI = 6.283185307179586;

void check_optical(const std::vector<OpticalObservation>& records) {
  for (const auto& o : records) {
    if (!(o.ra >= 0.0 && o.ra < TWO_PI) || !(std::fabs(o.dec) <= TWO_PI / 4.0 + 1e-15)) std::abort();
    if (!(o.time.fraction >= 0.0 && o.time.fraction < 1.0)) std::abort();
    if (!(o.ra_precision_arcsec > 0.0) || !(o.dec_precision_arcsec > 0.0)) std::abort();
    if (!std::isfinite(o.magnitude) || !std::isfinite(o.sigma_ra_arcsec) || !std::isfinite(o.sigma_dec_arcsec)) {
      std::abort();
    }
    if (o.station.size() != 3) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = fuzz::scratch_path("fuzz_observations", ".txt");
  if (!fuzz::write_file(path, data + 1, size - 1)) return 0;
  std::size_t lines = 1;
  for (std::size_t k = 1; k < size; ++k) lines += data[k] == '\n';
  try {
    switch (data[0] % 6) {
      case 0: check_optical(read_mpc80_file(path)); break;
      case 1: {
        const auto records = read_ades_psv_file(path);
        check_optical(records);
        // What was read is written and read back to the same records.
        const auto again = parse_ades_psv(write_ades_psv(records), "again");
        if (again.size() != records.size()) std::abort();
        for (std::size_t k = 0; k < again.size(); ++k) {
          const OpticalObservation& a = records[k];
          const OpticalObservation& b = again[k];
          if (std::fabs(a.ra - b.ra) > 1e-14 || std::fabs(a.dec - b.dec) > 1e-14 ||
              a.time.mjd_day != b.time.mjd_day || std::fabs(a.time.fraction - b.time.fraction) > 1e-8 ||
              a.station != b.station || a.catalogue != b.catalogue || a.number != b.number ||
              a.sigma_ra_arcsec != b.sigma_ra_arcsec || a.superseded() != b.superseded()) {
            std::abort();
          }
        }
        break;
      }
      case 2:
        for (const auto& r : read_radar_file(path)) {
          if (!(r.sigma > 0.0) || !std::isfinite(r.value) || !(r.frequency_mhz > 0.0)) std::abort();
        }
        break;
      case 3: {
        const ObservatoryTable table = read_observatories_file(path);
        for (const auto& o : table.entries()) {
          if (o.has_coordinates && !(o.east_longitude_deg >= 0.0 && o.east_longitude_deg < 360.0)) std::abort();
        }
        break;
      }
      case 4: {
        const EopTable t = read_finals_file(path);
        EopValues v;
        std::string why;
        for (double f : {0.0, 0.37, 0.999}) {
          const double mjd = t.first_mjd() + f * (t.last_mjd() - t.first_mjd());
          if (!t.at(mjd, v, why) || !std::isfinite(v.ut1_utc_s) || !std::isfinite(v.dpsi)) std::abort();
        }
        break;
      }
      default:
        for (const auto& s : read_high_precision_sigmas(path)) {
          if (!(s.ra_arcsec > 0.0) || !std::isfinite(s.ra_arcsec) || !std::isfinite(s.dec_arcsec)) std::abort();
        }
        break;
    }
  } catch (const DataError& e) {
    if (e.file() != path || e.line() < 0 || static_cast<std::size_t>(e.line()) > lines) std::abort();
  } catch (const std::invalid_argument&) {
    // write_ades_psv refuses a record it cannot express; only the ADES
    // case writes, and only from what it read: that is a finding too.
    std::abort();
  }
  return 0;
}
