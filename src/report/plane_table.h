// The target-plane columns of the modern encounters table, and the clone's
// index column of a clone run.
//
// Columns after those of encounter_table (run_tables.h): v_inf (km/s),
// b, xi, zeta (km and Earth radii of 6378.137 km) and the capture radius
// b_E (km and Earth radii) of the osculating geocentric hyperbola at the
// minimum (analysis/target_plane.h).  Blank where the approach has no
// target plane (the seed's model, a bound geocentric orbit); xi and zeta
// blank where the plane has no zeta axis.
#pragma once

#include <cstdint>

#include "analysis/approach_search.h"
#include "analysis/target_plane.h"
#include "cli/table.h"
#include "report/run_tables.h"

namespace apophis {

// with_clone: a first column "clone", the clone's index.
Table encounter_plane_table(bool with_clone);

// plane == nullptr: the target-plane cells blank.  clone: the index, when
// the table has its column.
void add_encounter_plane_row(Table& table, const Approach& a, const TargetPlane* plane,
                             double au_km, const Photometry& p, bool with_clone,
                             std::uint64_t clone);

}  // namespace apophis
