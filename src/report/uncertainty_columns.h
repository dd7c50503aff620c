// The uncertainty columns of the modern programs' tables (the orbit's
// covariance mapped linearly, analysis/uncertainty.h), appended after a
// table's own columns.
//
// States (propagate --uncertainty): sigma_x, sigma_y, sigma_z (km, the
// equatorial ICRF axes), the 1-sigma ellipsoid's semi-axes (km, largest
// first), the velocity's sigma (m/s, the root of the trace) and the
// distance from the Earth's centre's sigma (km).
//
// Approaches (encounters): the sigma of the minimum distance (km) and its
// 3-sigma range, the sigma of the time of the minimum (s) and its 3-sigma
// range (UTC), then the target plane's 1-sigma ellipse: semi-major and
// semi-minor axes (km), the angle of the major axis from xi towards zeta
// (deg), sigma_xi and sigma_zeta (km).  Blank where the approach has no
// target plane.
#pragma once

#include <vector>

#include "analysis/approach_search.h"
#include "analysis/uncertainty.h"
#include "cli/table.h"

namespace apophis {

std::vector<Column> position_uncertainty_columns();
void append_position_uncertainty(std::vector<Cell>& cells, const PositionUncertainty& u);

std::vector<Column> approach_uncertainty_columns();
// a: the approach (TDB MJD, an AU of au_km kilometres).
void append_approach_uncertainty(std::vector<Cell>& cells, const Approach& a, double au_km,
                                 const ApproachUncertainty& u);

// Keyholes: the centre's distance from the nominal zeta in sigma_zeta and
// the probability of passing through the keyhole.
std::vector<Column> keyhole_risk_columns();
void append_keyhole_risk(std::vector<Cell>& cells, const KeyholeRisk& r);

// A note with the encounter's 1-sigma target-plane ellipse.
void add_plane_uncertainty_note(Table& table, const ApproachUncertainty& u);

// Two tables as one output: JSON {"key1": table1, "key2": table2}; CSV the
// first alone, one table that any CSV reader loads (the second goes to a
// file of its own); text the first, an empty line and the second, or the
// first alone when second_apart (the second written elsewhere).
std::string paired_tables_output(const std::string& key1, const Table& t1, const std::string& key2,
                                 const Table& t2, OutputFormat format, bool second_apart);

// observe: the 1-sigma sky-plane ellipse (semi-axes in arcsec, the
// position angle of its major axis from north through east) and the
// distance's sigma (km).
std::vector<Column> sky_uncertainty_columns();
void append_sky_uncertainty(std::vector<Cell>& cells, const SkyUncertainty& s);

// A table with `extra` columns after those of `base`.
Table with_columns(const Table& base, const std::vector<Column>& extra);

}  // namespace apophis
