// Every observation's station checked against the observatory list before
// any computation: a ground-based optical record, a radar receiver or
// transmitter whose code is unknown or has no coordinates is refused with
// its file and line.  Satellite and roving records carry their observer's
// position on their second line and need no coordinates from the list
// (their code must still be known).
#pragma once

#include <string>
#include <vector>

#include "observations/observatories.h"
#include "observations/optical.h"
#include "observations/radar.h"

namespace apophis::obs {

// Throws DataError naming `file` and the record's line.
void require_sites(const std::vector<OpticalObservation>& observations, const ObservatoryTable& sites,
                   const std::string& file);
void require_sites(const std::vector<RadarObservation>& observations, const ObservatoryTable& sites,
                   const std::string& file);

}  // namespace apophis::obs
