#include "observations/weights.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace apophis::obs {

namespace {

// MJDs of the dates in Veres et al. 2017's tables.
constexpr double MJD_1890 = 11368.0;
constexpr double MJD_1950 = 33282.0;
constexpr double MJD_2003_JAN = 52640.0;
constexpr double MJD_2003_SEP = 52883.0;
constexpr double MJD_2014_JAN = 56658.0;

bool is_one_of(char c, const char* letters) { return c != '\0' && std::strchr(letters, c) != nullptr; }

constexpr char UCAC4 = 'q';
constexpr char PPMXL = 't';
constexpr char USNO_B1 = 'o';

OpticalSigma both(double s, std::string rule) { return {s, s, std::move(rule)}; }

// Table 3 (surveys) and the catalogue-free entries of Table 4.
struct StationEntry {
  const char* code;
  double sigma;
};
constexpr StationEntry FIXED_STATIONS[] = {
    {"704", 1.0},  {"G96", 0.5},  {"F51", 0.2},  {"G45", 0.6},  {"699", 0.8},  {"D29", 0.75},
    {"C51", 1.0},  {"E12", 0.75}, {"608", 0.6},  {"J75", 1.0},  {"645", 0.3},  {"673", 0.3},
    {"689", 0.5},  {"950", 0.5},  {"H01", 0.3},  {"J04", 0.4},  {"W84", 0.5},
    // The LCO 1-m network.
    {"K91", 0.4},  {"K92", 0.4},  {"K93", 0.4},  {"Q63", 0.4},  {"Q64", 0.4},  {"V37", 0.4},
    {"W85", 0.4},  {"W86", 0.4},  {"W87", 0.4},  {"E10", 0.4},  {"F65", 0.4},
};

// Table 2: stations whose accuracy changed at a date.
struct DatedEntry {
  const char* code;
  double from_mjd;
  double before, after;
  const char* label_before;
  const char* label_after;
};
constexpr DatedEntry DATED_STATIONS[] = {
    {"703", MJD_2014_JAN, 1.0, 0.8, "703 before 2014", "703 from 2014"},
    {"691", MJD_2003_JAN, 0.6, 0.5, "691 before 2003", "691 from 2003"},
    {"644", MJD_2003_SEP, 0.6, 0.4, "644 before 2003-09", "644 from 2003-09"},
};

// Table 4's catalogue cases: a station (with a program code in note 1, or
// any), the catalogues the entry covers, its sigma.  A record of such a
// station with another catalogue falls to the defaults.
enum class Catalogues { usno_b1, ppmxl, ucac4_or_ppmxl, ppmxl_or_gaia, gaia };
struct CatalogueEntry {
  const char* code;
  char program;  // note 1, or 0 for any
  Catalogues catalogues;
  double sigma;
  const char* label;
};
constexpr CatalogueEntry CATALOGUE_STATIONS[] = {
    {"568", 0, Catalogues::usno_b1, 0.5, "568 USNO-B1.0"},
    {"568", 0, Catalogues::ppmxl, 0.2, "568 PPMXL"},
    {"568", 0, Catalogues::gaia, 0.1, "568 Gaia"},
    {"G83", '2', Catalogues::ucac4_or_ppmxl, 0.3, "G83 UCAC-4/PPMXL"},
    {"G83", '2', Catalogues::gaia, 0.2, "G83 Gaia"},
    {"309", '&', Catalogues::ucac4_or_ppmxl, 0.3, "309 UCAC-4/PPMXL"},
    {"309", '&', Catalogues::gaia, 0.2, "309 Gaia"},
    {"Y28", 0, Catalogues::ppmxl_or_gaia, 0.3, "Y28 PPMXL/Gaia"},
    {"T09", 0, Catalogues::gaia, 0.1, "T09 Gaia"},
    {"T12", 0, Catalogues::gaia, 0.1, "T12 Gaia"},
    {"T14", 0, Catalogues::gaia, 0.1, "T14 Gaia"},
};

bool covers(Catalogues c, char letter) {
  switch (c) {
    case Catalogues::usno_b1: return letter == USNO_B1;
    case Catalogues::ppmxl: return letter == PPMXL;
    case Catalogues::ucac4_or_ppmxl: return letter == UCAC4 || letter == PPMXL;
    case Catalogues::ppmxl_or_gaia: return letter == PPMXL || gaia_catalogue(letter);
    case Catalogues::gaia: return gaia_catalogue(letter);
  }
  return false;
}

// Tables 2 to 4; false when the record's station (and catalogue) has no
// entry there.
bool station_entry(const OpticalObservation& o, OpticalSigma& out) {
  for (const DatedEntry& e : DATED_STATIONS) {
    if (o.station != e.code) continue;
    out = o.time.mjd() < e.from_mjd ? both(e.before, e.label_before) : both(e.after, e.label_after);
    return true;
  }
  for (const CatalogueEntry& e : CATALOGUE_STATIONS) {
    if (o.station == e.code && (e.program == 0 || o.note1 == e.program) && covers(e.catalogues, o.catalogue)) {
      out = both(e.sigma, e.label);
      return true;
    }
  }
  for (const StationEntry& e : FIXED_STATIONS) {
    if (o.station == e.code) {
      out = both(e.sigma, e.code);
      return true;
    }
  }
  return false;
}

// Table 5 and the CCD defaults, by note 2 (how the position was measured).
OpticalSigma by_technique(const OpticalObservation& o) {
  switch (o.note2) {
    case 'P':
    case ' ': {
      const double t = o.time.mjd();
      if (t < MJD_1890) return both(10.0, "photographic to 1890");
      if (t < MJD_1950) return both(5.0, "photographic to 1950");
      return both(2.5, "photographic");
    }
    case 'E': return both(0.2, "occultation");
    case 'H': return both(0.2, "Hipparcos");
    case 'T': return both(0.5, "transit circle");
    case 'e': return both(0.75, "encoder");
    case 'M': return both(2.0, "micrometer");
    case 'S': return both(1.5, "satellite");
    case 'n': return both(1.0, "mini-normal place");
    default: break;  // C and B (CCD, CMOS), X (superseded CCD), V (roving) and the rest
  }
  return o.catalogue == ' ' ? both(1.5, "CCD no catalogue") : both(1.0, "CCD");
}

}  // namespace

bool gaia_catalogue(char mpc_letter) { return is_one_of(mpc_letter, "UVWX36"); }

OpticalSigma station_sigma(const OpticalObservation& o) {
  if (o.sigma_ra_arcsec > 0.0 && o.sigma_dec_arcsec > 0.0) {
    return {o.sigma_ra_arcsec, o.sigma_dec_arcsec, "own"};
  }
  OpticalSigma s;
  return station_entry(o, s) ? s : by_technique(o);
}

std::vector<OpticalWeight> optical_weights(const std::vector<OpticalObservation>& observations,
                                           const ObservatoryTable& observatories) {
  // The local night of each record in use: (station, floor(JD_UTC + lon/360)).
  std::vector<long> night(observations.size(), 0);
  std::map<std::pair<std::string, long>, int> counts;
  for (std::size_t i = 0; i < observations.size(); ++i) {
    const OpticalObservation& o = observations[i];
    const Observatory* site = observatories.find(o.station);
    const double lon = site != nullptr && site->has_coordinates ? site->east_longitude_deg : 0.0;
    night[i] = static_cast<long>(std::floor(o.time.jd() + lon / 360.0));
    if (o.in_use()) ++counts[{o.station, night[i]}];
  }
  std::vector<OpticalWeight> out(observations.size());
  for (std::size_t i = 0; i < observations.size(); ++i) {
    const OpticalObservation& o = observations[i];
    const OpticalSigma s = station_sigma(o);
    OpticalWeight& w = out[i];
    w.rule = s.rule;
    w.night_count = o.in_use() ? counts[{o.station, night[i]}] : 0;
    w.batch_factor = w.night_count > 4 ? std::sqrt(w.night_count / 4.0) : 1.0;
    w.sigma_ra_arcsec = s.ra_arcsec * w.batch_factor;
    w.sigma_dec_arcsec = s.dec_arcsec * w.batch_factor;
  }
  return out;
}

}  // namespace apophis::obs
