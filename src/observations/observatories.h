// The MPC observatory codes as the data package ships them (one header line,
// then fixed columns): 1-3 code, 6-16 east longitude (deg), 18-28 rho cos phi',
// 30-40 rho sin phi' (signed), both in Earth equatorial radii (geocentric),
// 42-52 type (optical, radar, satellite, roving, occultation), 54- name.
// Codes of space-based, roving and some occultation observers have blank
// coordinates: they are kept in the table, and a lookup of their site says
// why it cannot give one (never a silent zero; 500 is the geocentre and has
// real zeros).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace apophis::obs {

struct Observatory {
  std::string code;               // three characters
  bool has_coordinates = false;
  double east_longitude_deg = 0;  // deg, east of Greenwich, [0, 360)
  double rho_cos_phi = 0;         // Earth equatorial radii
  double rho_sin_phi = 0;         // Earth equatorial radii, + north
  std::string type;               // "optical", "radar", "satellite", "roving", "occultation"
  std::string name;
  int line = 0;                   // line in the file
};

class ObservatoryTable {
 public:
  ObservatoryTable() = default;
  explicit ObservatoryTable(std::vector<Observatory> entries);  // sorted by code inside

  // The entry, or nullptr for an unknown code.
  const Observatory* find(std::string_view code) const;

  // The entry with coordinates.  When the code is unknown or has none returns
  // nullptr and says why in `why` (naming the code, its name and type).
  const Observatory* site(std::string_view code, std::string& why) const;

  const std::vector<Observatory>& entries() const { return entries_; }

 private:
  std::vector<Observatory> entries_;
};

// Throws DataError on a malformed line or a repeated code.
ObservatoryTable read_observatories_file(const std::string& path);

}  // namespace apophis::obs
