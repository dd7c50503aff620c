// The table of `keyholes`: one row per keyhole of a scanned target plane.
//
// Columns: the keyhole's zeta edges (km, 0.1 m), its width (m), the zeta at
// which its centre integrated alone crosses the encounter's plane (km);
// the return of the centre: its time (UTC to the second, or a TDB Julian
// Date before 1972; TDB JD), b on the return's plane (km, Earth radii of
// 6378.137 km) and the capture radius b_E there (km), blank when the centre
// gave no return; "edge" (low cut, high cut, both cut: the keyhole reaches
// the scan's end) and the self-check (passed, FAILED).
#pragma once

#include <string>
#include <vector>

#include "analysis/keyholes.h"
#include "cli/table.h"

namespace apophis {

Table keyhole_table();
// centre_zeta_km: the keyhole's centre integrated to the encounter (NaN: none).
void add_keyhole_row(Table& table, const Keyhole& k, double centre_zeta_km);
// The same row's cells, for tables that add columns of their own.
std::vector<Cell> keyhole_cells(const Keyhole& k, double centre_zeta_km);

// A TDB MJD as UTC text, or "JD x TDB" where UTC is not defined.
std::string tdb_date_text(double t_tdb, int decimals);

}  // namespace apophis
