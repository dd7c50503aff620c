/*
 * Joins a second, re-measured set of optical records to a full record file and marks the records
 * that should not be counted twice. Sigmas are read one line at a time, combined per coordinate
 * and paired with the re-reductions by position in the list. The merge then carries them to the
 * full set by exact record text. Two later passes walk the records in station and time order, so
 * that each record is compared only with near neighbours. Records are flagged in place and none is
 * erased.
 */
#include "observations/high_precision.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "common/cr_math.h"
#include "observations/bounded_file.h"
#include "observations/data_error.h"
#include "observations/text_fields.h"

namespace apophis::obs {

namespace {

// MJD differences are in days, so the limit is written in days too: 2 / 86400, about 2.3e-5.
constexpr double SAME_EXPOSURE_DAYS = 2.0 / SECONDS_PER_DAY;  // the originals lie within 2 s
constexpr double REPEAT_SEPARATION_RAD = DEG_TO_RAD / 3600.0;  // 1"

double quadrature(double a, double b, double c) { return std::sqrt(a * a + b * b + c * c); }

// Angle between two directions, by the haversine form (exact near zero),
// with the correctly rounded functions: the same flags on every machine.
double separation(double ra1, double dec1, double ra2, double dec2) {
  const double s1 = cr::sin(0.5 * (dec2 - dec1));
  const double s2 = cr::sin(0.5 * (ra2 - ra1));
  return 2.0 * cr::asin(std::sqrt(s1 * s1 + cr::cos(dec1) * cr::cos(dec2) * s2 * s2));
}

// Indices of `all` by station, then time (ties in the order of `all`).
// The keys are copied out first: sorting them is far cheaper than
// comparing strings inside the large records.
std::vector<std::size_t> by_station_and_time(const std::vector<OpticalObservation>& all) {
  struct Key {
    std::uint32_t station;
    double t;
    std::size_t index;
  };
  std::vector<Key> keys(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    // Packs three characters into one integer, first character highest, so that integer order
    // equals text order: "568" becomes 0x353638. A shorter code is filled with zero bytes.
    std::uint32_t code = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      code = code << 8 | (c < all[k].station.size() ? static_cast<unsigned char>(all[k].station[c]) : 0u);
    }
    keys[k] = {code, all[k].time.mjd(), k};
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.station != b.station) return a.station < b.station;
    if (a.t != b.t) return a.t < b.t;
    // std::sort is not stable; the index as last key makes the order total and hence the same on
    // every run.
    return a.index < b.index;
  });
  std::vector<std::size_t> order(all.size());
  for (std::size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].index;
  return order;
}

}  // namespace

std::vector<HighPrecisionSigmas> read_high_precision_sigmas(const std::string& path) {
  const TextFile file = read_text_file(path);
  std::vector<HighPrecisionSigmas> out;
  out.reserve(file.lines.size());
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    std::string_view rest = file.lines[i];
    HighPrecisionSigmas s;
    s.line = number;
    for (std::size_t k = 0; k < 6; ++k) {
      const std::size_t comma = rest.find(',');
      // The first five fields must be followed by a comma and the sixth must not, so both five and
      // seven numbers on a line are refused.
      if ((k < 5) != (comma != std::string_view::npos)) {
        throw DataError(path, number, "a line must hold six comma-separated sigmas (arcsec)");
      }
      const std::string_view field = trim(rest.substr(0, comma));
      if (!parse_float(field, s.components[k]) || s.components[k] < 0.0) {
        throw DataError(path, number, "sigma " + std::to_string(k + 1) + " " + quoted(field) +
                                          " is not a number of arcsec >= 0");
      }
      if (comma != std::string_view::npos) rest.remove_prefix(comma + 1);
    }
    // Even indices belong to RA, odd ones to Dec. RA components 0.3, 0.4 and 0 give 0.5 arcsec.
    s.ra_arcsec = quadrature(s.components[0], s.components[2], s.components[4]);
    s.dec_arcsec = quadrature(s.components[1], s.components[3], s.components[5]);
    // Written as "not greater than zero" so that a NaN would be refused as well.
    if (!(s.ra_arcsec > 0.0) || !(s.dec_arcsec > 0.0)) {
      throw DataError(path, number, "a coordinate whose sigmas are all zero");
    }
    out.push_back(s);
  }
  return out;
}

void attach_sigmas(std::vector<OpticalObservation>& reductions, const std::vector<HighPrecisionSigmas>& sigmas,
                   const std::string& sigmas_path) {
  // The pairing below is by index alone, so an equal count is the one thing that can be checked
  // here.
  if (sigmas.size() != reductions.size()) {
    throw DataError(sigmas_path, 0, "has " + std::to_string(sigmas.size()) + " lines of sigmas for " +
                                        std::to_string(reductions.size()) + " records: one line per record, in order");
  }
  for (std::size_t k = 0; k < reductions.size(); ++k) {
    reductions[k].sigma_ra_arcsec = sigmas[k].ra_arcsec;
    reductions[k].sigma_dec_arcsec = sigmas[k].dec_arcsec;
  }
}

MergeCounts merge_high_precision(std::vector<OpticalObservation>& all,
                                 const std::vector<OpticalObservation>& reductions) {
  MergeCounts counts;
  std::unordered_map<std::string_view, std::size_t> by_text;
  by_text.reserve(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    // emplace keeps the first entry for a key: if a text occurs twice in `all`, the earlier record
    // receives the sigmas. Records without text are not matched.
    if (!all[k].text.empty()) by_text.emplace(all[k].text, k);
  }
  // Runs parallel to `all`, and so has to grow with it when the missing records are appended.
  std::vector<bool> reduced(all.size(), false);
  std::vector<OpticalObservation> missing;  // appended after the search: `by_text` views into `all`
  for (const auto& r : reductions) {
    const auto it = r.text.empty() ? by_text.end() : by_text.find(r.text);
    if (it != by_text.end()) {
      all[it->second].sigma_ra_arcsec = r.sigma_ra_arcsec;
      all[it->second].sigma_dec_arcsec = r.sigma_dec_arcsec;
      reduced[it->second] = true;
      ++counts.matched;
    } else {
      missing.push_back(r);
    }
  }
  // push_back may move the records and with them the characters the keys view, so the map is
  // emptied first.
  by_text.clear();
  for (auto& r : missing) {
    all.push_back(std::move(r));
    reduced.push_back(true);
  }
  // The originals of the re-reduced exposures: same station, another
  // catalogue, within 2 s.  Records sorted by station and time, each
  // re-reduction looks at its neighbours only.
  const std::vector<std::size_t> order = by_station_and_time(all);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const OpticalObservation& r = all[order[i]];
    if (!reduced[order[i]]) continue;
    // Returns whether the walk should go on. Because of the sort, the first record of another
    // station or beyond 2 s ends the search in that direction. Records that are themselves
    // re-reductions, or share the catalogue code, are passed over without a flag.
    auto check = [&](std::size_t j) {
      OpticalObservation& o = all[order[j]];
      if (o.station != r.station || std::fabs(o.time.mjd() - r.time.mjd()) > SAME_EXPOSURE_DAYS) return false;
      if (!reduced[order[j]] && o.in_use() && o.catalogue != r.catalogue) {
        o.flags |= FLAG_DUPLICATE;
        ++counts.originals_flagged;
      }
      return true;
    };
    // The test comes before the decrement, so the unsigned index starts at i - 1, and i = 0 runs
    // no step at all.
    for (std::size_t j = i; j-- > 0 && check(j);) {
    }
    for (std::size_t j = i + 1; j < order.size() && check(j); ++j) {
    }
  }
  return counts;
}

int flag_repeated_records(std::vector<OpticalObservation>& all) {
  const std::vector<std::size_t> order = by_station_and_time(all);
  auto time_of = [&](std::size_t k) { return all[k].time.mjd(); };
  int flagged = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const OpticalObservation& a = all[order[i]];
    if (!a.in_use()) continue;
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      OpticalObservation& b = all[order[j]];
      if (b.station != a.station) break;
      const int coarser = std::min(a.time_decimals, b.time_decimals);
      // Half a unit of the coarser last decimal: with 5 decimals 0.5e-5 day, about 0.43 s. The
      // extra 1e-9 day absorbs rounding in the MJD values.
      const double tolerance = 0.5 / power_of_ten(coarser) + 1e-9;
      if (time_of(order[j]) - time_of(order[i]) > tolerance) break;
      if (b.in_use() && separation(a.ra, a.dec, b.ra, b.dec) <= REPEAT_SEPARATION_RAD) {
        // The later line of the file is the repeat.
        OpticalObservation& later = (b.source > a.source || (b.source == a.source && b.line > a.line))
                                        ? b : all[order[i]];
        later.flags |= FLAG_DUPLICATE;
        ++flagged;
        // The outer record has just become the repeat, so it must not go on to flag others.
        if (&later == &all[order[i]]) break;
      }
    }
  }
  return flagged;
}

OpticalSet read_optical_set(const std::string& optical_path, const std::string& reductions_path,
                            const std::string& sigmas_path) {
  OpticalSet set;
  set.observations = read_mpc80_file(optical_path, 0);
  std::vector<OpticalObservation> reductions = read_mpc80_file(reductions_path, 1);
  // The sigmas must be in place before the merge, which copies them. The search for repeats comes
  // last so that it also covers records the merge appended.
  attach_sigmas(reductions, read_high_precision_sigmas(sigmas_path), sigmas_path);
  set.merge = merge_high_precision(set.observations, reductions);
  set.repeated_flagged = flag_repeated_records(set.observations);
  return set;
}

}  // namespace apophis::obs
