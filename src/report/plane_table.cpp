/*
 * Builds the wide encounter row: an optional clone index, the cells of the ordinary encounters
 * table, nine target-plane cells and, on request, fourteen on the shadow, the Moon, the
 * geostationary ring and the equator. encounter_plane_table and encounter_plane_cells assemble
 * these blocks in the same order, so with_clone and with_surroundings must be the same for the
 * table and for each of its rows. A missing plane or missing surroundings still fills its cells
 * with blanks, which keeps later columns in place.
 */
#include "report/plane_table.h"

#include <cmath>
#include <limits>

#include "report/observe_tables.h"
#include "time/time_text.h"
#include "time/utc.h"

namespace apophis {

namespace {

constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

// UTC to 0.1 s, the events' refinement (1e-6 day); blank for none.
std::string time_cell(double utc_mjd) {
  std::string text;
  // NaN stands for "no such event" in the callers, so it is caught here before any formatting.
  if (!std::isfinite(utc_mjd) || !format_iso_time(utc_mjd, TimeScale::UTC, 1, text)) return "";
  return text;
}

// The first entry into a zone and the last exit from it in the window.
void zone_times(const ShadowPass& p, ShadowEventKind entry, ShadowEventKind exit, double& in, double& out) {
  in = NO_VALUE;
  out = NO_VALUE;
  // This relies on events being in time order. With entries at 10.1 and 10.3 and exits at 10.2 and
  // 10.4, in is 10.1 and out is 10.4. A window that starts inside the zone may have an exit and no
  // entry, which leaves in as NaN.
  for (const ShadowEvent& e : p.events) {
    if (e.kind == entry && std::isnan(in)) in = e.utc_mjd;
    if (e.kind == exit) out = e.utc_mjd;
  }
}

// Returns fourteen cells in the order of the "around" columns of encounter_plane_table, on both
// return paths.
std::vector<Cell> surroundings_cells(const PassSurroundings* s, double t_min_tdb) {
  std::vector<Cell> cells;
  if (s == nullptr) {
    // The columns' blanks: text, then the number columns as NaN.
    const std::string none;
    // Text and number blanks have to follow the same sequence as the cells filled below.
    return {none, none, none, none, none, none, NO_VALUE, NO_VALUE, none, none, NO_VALUE, none, NO_VALUE, NO_VALUE};
  }
  const ShadowPass& sh = s->shadow;
  // The deepest zone entered: an entry event, or the zone the window starts in.
  const char* deepest = sh.zone_at_start == ShadowZone::lit ? "none" : shadow_zone_name(sh.zone_at_start);
  // Ranks order the zones as penumbra 1, antumbra 2, umbra 3. A window starting in the antumbra
  // gets 1, which leaves its name standing, since a penumbra entry does not exceed it.
  int rank = sh.zone_at_start == ShadowZone::umbra ? 3 : sh.zone_at_start == ShadowZone::lit ? 0 : 1;
  for (const ShadowEvent& e : sh.events) {
    const int k = e.kind == ShadowEventKind::umbra_entry      ? 3
                  : e.kind == ShadowEventKind::antumbra_entry ? 2
                  : e.kind == ShadowEventKind::penumbra_entry ? 1
                                                              : 0;
    // Only a deeper zone replaces the name: from a lit start, a penumbra entry (1) and an umbra
    // entry (3) end at "umbra", and the exits that follow rank 0 and change nothing.
    if (k > rank) {
      rank = k;
      deepest = k == 3 ? "umbra" : k == 2 ? "antumbra" : "penumbra";
    }
  }
  double p_in = 0.0;
  double p_out = 0.0;
  double u_in = 0.0;
  double u_out = 0.0;
  zone_times(sh, ShadowEventKind::penumbra_entry, ShadowEventKind::penumbra_exit, p_in, p_out);
  zone_times(sh, ShadowEventKind::umbra_entry, ShadowEventKind::umbra_exit, u_in, u_out);
  cells.emplace_back(deepest);
  // The order of this list is the column order: penumbra in and out, then umbra in and out.
  for (const double t : {p_in, p_out, u_in, u_out}) cells.emplace_back(time_cell(t));
  const FlybyGeometry& f = s->flyby;
  // A minimum at the end of the window is merely the smallest value seen there, not a closest
  // approach, so all three Moon cells stay blank.
  const bool moon = !f.moon_closest.at_span_end;
  cells.emplace_back(moon ? time_cell(f.moon_closest.t) : std::string());
  cells.emplace_back(moon ? f.moon_closest.value : NO_VALUE);
  cells.emplace_back(moon ? f.moon_closest.value - MOON_RADIUS_KM : NO_VALUE);
  double geo_in = NO_VALUE;
  double geo_out = NO_VALUE;
  for (const RingCrossing& c : f.ring) {
    // The same first-in, last-out rule as for the shadow zones, again relying on time order; a
    // body that never comes inside the ring leaves both cells blank.
    if (!c.outward && std::isnan(geo_in)) geo_in = c.utc_mjd;
    if (c.outward) geo_out = c.utc_mjd;
  }
  cells.emplace_back(time_cell(geo_in));
  cells.emplace_back(time_cell(geo_out));
  // A lowest height found at the window's end is no true minimum and is left blank.
  cells.emplace_back(f.lowest.at_span_end ? NO_VALUE : f.lowest.value);
  // The equator crossing nearest the minimum.
  const EquatorCrossing* nearest = nullptr;
  // The crossings are in UTC while the minimum is in TDB; the two scales differ by more than a
  // minute in the present era, so the minimum is converted before the times are compared.
  double t_min_utc = t_min_tdb;
  convert_time(t_min_tdb, TimeScale::TDB, TimeScale::UTC, t_min_utc);
  for (const EquatorCrossing& c : f.equator) {
    // Crossings 0.05 day before and 0.02 day after the minimum give the later one. The strict
    // comparison keeps the first of two equally near crossings.
    if (nearest == nullptr || std::fabs(c.utc_mjd - t_min_utc) < std::fabs(nearest->utc_mjd - t_min_utc)) {
      nearest = &c;
    }
  }
  cells.emplace_back(nearest != nullptr ? time_cell(nearest->utc_mjd) : std::string());
  cells.emplace_back(nearest != nullptr ? nearest->distance_km : NO_VALUE);
  cells.emplace_back(nearest != nullptr ? nearest->longitude_rad * RAD_TO_DEG : NO_VALUE);
  return cells;
}

}  // namespace

Table encounter_plane_table(bool with_clone, bool with_surroundings) {
  using Style = Column::Style;
  std::vector<Column> columns;
  if (with_clone) columns.push_back({"clone", "", Style::FIXED, 0});
  // Held by name so that the Table outlives the loop over its columns; before C++23 a temporary
  // inside the range expression would be destroyed before the first pass.
  const Table base = encounter_table();
  for (const Column& c : base.columns()) columns.push_back(c);
  const std::vector<Column> plane{
      {"v_inf", "km/s", Style::FIXED, 4},
      {"b", "km", Style::FIXED, 3},
      {"b", "Earth radii", Style::FIXED, 4},
      {"xi", "km", Style::FIXED, 3},
      {"xi", "Earth radii", Style::FIXED, 4},
      {"zeta", "km", Style::FIXED, 3},
      {"zeta", "Earth radii", Style::FIXED, 4},
      {"b_E", "km", Style::FIXED, 3},
      {"b_E", "Earth radii", Style::FIXED, 4},
  };
  columns.insert(columns.end(), plane.begin(), plane.end());
  if (with_surroundings) {
    const std::vector<Column> around{
        {"shadow", "", Style::TEXT, 0},
        {"penumbra_in", "UTC", Style::TEXT, 0},
        {"penumbra_out", "UTC", Style::TEXT, 0},
        {"umbra_in", "UTC", Style::TEXT, 0},
        {"umbra_out", "UTC", Style::TEXT, 0},
        {"moon_closest", "UTC", Style::TEXT, 0},
        {"moon_distance", "km", Style::FIXED, 1},
        {"moon_surface", "km", Style::FIXED, 1},
        {"geo_in", "UTC", Style::TEXT, 0},
        {"geo_out", "UTC", Style::TEXT, 0},
        {"min_altitude", "km", Style::FIXED, 1},
        {"equator", "UTC", Style::TEXT, 0},
        {"equator_distance", "km", Style::FIXED, 1},
        {"equator_longitude", "deg", Style::FIXED, 3},
    };
    columns.insert(columns.end(), around.begin(), around.end());
  }
  return Table{columns};
}

void add_encounter_plane_row(Table& table, const Approach& a, const TargetPlane* plane,
                             double au_km, const Photometry& p, bool with_clone,
                             std::uint64_t clone, bool with_surroundings,
                             const PassSurroundings* surroundings) {
  table.add_row(encounter_plane_cells(a, plane, au_km, p, with_clone, clone, with_surroundings,
                                      surroundings));
}

std::vector<Cell> encounter_plane_cells(const Approach& a, const TargetPlane* plane, double au_km,
                                        const Photometry& p, bool with_clone, std::uint64_t clone,
                                        bool with_surroundings,
                                        const PassSurroundings* surroundings) {
  std::vector<Cell> cells;
  // A double holds whole numbers exactly up to 2^53, so clone indices up to that size are shown
  // unchanged.
  if (with_clone) cells.emplace_back(static_cast<double>(clone));
  for (Cell& c : encounter_cells(a, au_km, p)) cells.push_back(std::move(c));
  // There are two levels of blanks. With frame_undefined the hyperbola still gives v_inf, b and
  // b_E, and only xi and zeta are blank; with any other status but ok, or no plane, all nine are.
  const bool hyperbola = plane != nullptr && (plane->status == TargetPlaneStatus::ok ||
                                              plane->status == TargetPlaneStatus::frame_undefined);
  // axes implies hyperbola, so plane is not null wherever either flag is true, and the conditional
  // cells below never dereference a null pointer.
  const bool axes = hyperbola && plane->status == TargetPlaneStatus::ok;
  const double r = EARTH_RADIUS_KM;
  cells.emplace_back(hyperbola ? plane->v_inf_km_s : NO_VALUE);
  cells.emplace_back(hyperbola ? plane->b_km : NO_VALUE);
  // Each length is given twice, in km and divided by the Earth's radius: 19134.411 km is 3.0000
  // radii.
  cells.emplace_back(hyperbola ? plane->b_km / r : NO_VALUE);
  cells.emplace_back(axes ? plane->xi_km : NO_VALUE);
  cells.emplace_back(axes ? plane->xi_km / r : NO_VALUE);
  cells.emplace_back(axes ? plane->zeta_km : NO_VALUE);
  cells.emplace_back(axes ? plane->zeta_km / r : NO_VALUE);
  cells.emplace_back(hyperbola ? plane->capture_radius_km : NO_VALUE);
  cells.emplace_back(hyperbola ? plane->capture_radius_km / r : NO_VALUE);
  if (with_surroundings) {
    // surroundings is looked at only when the table has its columns; a null pointer then gives
    // fourteen blanks, not a shorter row.
    for (Cell& c : surroundings_cells(surroundings, a.t_min)) cells.push_back(std::move(c));
  }
  return cells;
}

}  // namespace apophis
