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
#include "observing/flyby.h"
#include "report/run_tables.h"

namespace apophis {

// with_clone: a first column "clone", the clone's index.  with_surroundings:
// after the target plane, what happens around the encounter
// (observing/flyby.h's PassSurroundings), times UTC to 0.1 s:
//   shadow                     the deepest zone of the Earth's shadow the body
//                              enters in the window (none, penumbra, umbra,
//                              antumbra)
//   penumbra_in, penumbra_out  the first entry into the penumbra and the last
//   umbra_in, umbra_out        exit from it, and the same for the umbra (at
//                              the body)
//   moon_closest [UTC]         the closest approach to the Moon, its distance
//   moon_distance, moon_surface [km]  from the Moon's centre and surface
//   geo_in, geo_out [UTC]      the first crossing of the geostationary radius
//                              inward and the last outward
//   min_altitude [km]          the lowest height above the WGS84 ellipsoid
//   equator [UTC]              the crossing of the true equator of date
//   equator_distance [km],     nearest the minimum, its distance from the
//   equator_longitude [deg]    Earth's centre and Earth-fixed longitude
// Blank where there is none in the window (or no surroundings).
Table encounter_plane_table(bool with_clone, bool with_surroundings = false);

// plane == nullptr: the target-plane cells blank.  clone: the index, when
// the table has its column.  surroundings: their cells, when the table has
// their columns (nullptr: blank).
void add_encounter_plane_row(Table& table, const Approach& a, const TargetPlane* plane,
                             double au_km, const Photometry& p, bool with_clone,
                             std::uint64_t clone, bool with_surroundings = false,
                             const PassSurroundings* surroundings = nullptr);

// The same row's cells, for tables that add columns of their own.
std::vector<Cell> encounter_plane_cells(const Approach& a, const TargetPlane* plane, double au_km,
                                        const Photometry& p, bool with_clone, std::uint64_t clone,
                                        bool with_surroundings = false,
                                        const PassSurroundings* surroundings = nullptr);

}  // namespace apophis
