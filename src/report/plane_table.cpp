#include "report/plane_table.h"

#include <limits>

namespace apophis {

namespace {

constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

}  // namespace

Table encounter_plane_table(bool with_clone) {
  using Style = Column::Style;
  std::vector<Column> columns;
  if (with_clone) columns.push_back({"clone", "", Style::FIXED, 0});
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
  return Table{columns};
}

void add_encounter_plane_row(Table& table, const Approach& a, const TargetPlane* plane,
                             double au_km, const Photometry& p, bool with_clone,
                             std::uint64_t clone) {
  std::vector<Cell> cells;
  if (with_clone) cells.emplace_back(static_cast<double>(clone));
  for (Cell& c : encounter_cells(a, au_km, p)) cells.push_back(std::move(c));
  const bool hyperbola = plane != nullptr && (plane->status == TargetPlaneStatus::ok ||
                                              plane->status == TargetPlaneStatus::frame_undefined);
  const bool axes = hyperbola && plane->status == TargetPlaneStatus::ok;
  const double r = EARTH_RADIUS_KM;
  cells.emplace_back(hyperbola ? plane->v_inf_km_s : NO_VALUE);
  cells.emplace_back(hyperbola ? plane->b_km : NO_VALUE);
  cells.emplace_back(hyperbola ? plane->b_km / r : NO_VALUE);
  cells.emplace_back(axes ? plane->xi_km : NO_VALUE);
  cells.emplace_back(axes ? plane->xi_km / r : NO_VALUE);
  cells.emplace_back(axes ? plane->zeta_km : NO_VALUE);
  cells.emplace_back(axes ? plane->zeta_km / r : NO_VALUE);
  cells.emplace_back(hyperbola ? plane->capture_radius_km : NO_VALUE);
  cells.emplace_back(hyperbola ? plane->capture_radius_km / r : NO_VALUE);
  table.add_row(std::move(cells));
}

}  // namespace apophis
