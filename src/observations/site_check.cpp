/*
 * Walks the records in the order given and throws at the first whose station fails the lookup, so
 * a normal return means the whole list passed. The two overloads differ in which codes a record
 * carries.
 */
#include "observations/site_check.h"

#include "observations/data_error.h"

namespace apophis::obs {

void require_sites(const std::vector<OpticalObservation>& observations, const ObservatoryTable& sites,
                   const std::string& file) {
  std::string why;
  for (const auto& o : observations) {
    if (o.observer != ObserverKind::Ground) {
      // Being listed is enough here: find() is asked only for the code, not for coordinates.
      if (sites.find(o.station) == nullptr) {
        throw DataError(file, o.line, "observatory code '" + o.station + "' is not in the observatory list");
      }
    } else if (sites.site(o.station, why) == nullptr) {
      throw DataError(file, o.line, why);
    }
  }
}

void require_sites(const std::vector<RadarObservation>& observations, const ObservatoryTable& sites,
                   const std::string& file) {
  std::string why;
  for (const auto& r : observations) {
    if (sites.site(r.receiver, why) == nullptr) throw DataError(file, r.line, "receiver: " + why);
    if (sites.site(r.transmitter, why) == nullptr) throw DataError(file, r.line, "transmitter: " + why);
  }
}

}  // namespace apophis::obs
