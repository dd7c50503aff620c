// The tables of the modern programs: the state of a small body at requested
// times (propagate) and its close approaches to the Earth (encounters with
// options), as rows of one Table (cli/table.h) printed as text, CSV or JSON.
//
// Units and frames: states in au (149 597 870.700 km) and au/day,
// equatorial ICRF axes, heliocentric or geocentric; times given as TDB MJDs
// and shown as TDB Julian Dates and as UTC (ISO 8601, the complete UTC of
// time/utc.h; blank before 1972); osculating elements heliocentric,
// ecliptic and equinox of J2000 (orbit/elements.h, GM of the Sun = k^2).
#pragma once

#include "analysis/approach_search.h"
#include "cli/table.h"
#include "common/common.h"
#include "model/model_setup.h"

namespace apophis {

// Columns: time (UTC), time (TDB JD), x, y, z, vx, vy, vz relative to the
// center, the heliocentric osculating a, e, i, node, peri, M, the distance
// from the Earth in au and km, the apparent magnitude.
Table state_table();
void add_state_row(Table& table, const BodyAndEarth& s, Center center, const Photometry& p);
// The same row's cells, for tables that add columns of their own.
std::vector<Cell> state_cells(const BodyAndEarth& s, Center center, const Photometry& p);

// Columns: the minimum's time as a TDB Julian Date (1e-8 day) and in UTC
// (to 0.01 s), the distance in au, km (to 1 m) and Earth radii, the
// relative speed (km/s), the magnitude at the minimum, the brightest
// magnitude within a day and its time (UTC).  The approach's times are TDB
// MJDs, its distance and speed in an AU of au_km kilometres and per day.
Table encounter_table();
void add_encounter_row(Table& table, const Approach& a, double au_km, const Photometry& p);
// The same row's cells, for tables that add columns of their own.
std::vector<Cell> encounter_cells(const Approach& a, double au_km, const Photometry& p);

// A TDB MJD as UTC text with `decimals` digits of seconds, "" where UTC is
// not defined (before 1972).
std::string utc_text_of_tdb(double t_tdb_mjd, int decimals);

}  // namespace apophis
