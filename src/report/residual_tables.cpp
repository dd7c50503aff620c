/*
 * Turns a list of residuals and its summary into two tables and prints them in the requested
 * format. residuals_output is the way in: it builds the residual table first, returns it alone for
 * CSV, and otherwise builds the summary table too and joins the pair. Rows are matched to columns
 * by position alone, so the column list and the add_row calls must change together. A NaN in a
 * numeric column or an empty string in a text column stands for a value that does not apply to the
 * row.
 */
#include "report/residual_tables.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "time/time_text.h"

namespace apophis {

namespace {

// Fills the numeric cells that do not apply, so that an optical row and a radar row can share one
// set of columns.
constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

// A time that cannot be formatted gives an empty cell, so the record still keeps its row.
std::string time_text(const obs::UtcEpoch& t) {
  std::string s;
  // MPC times carry up to 1e-6 day (0.09 s).
  return format_iso_time(t.mjd(), TimeScale::UTC, 2, s) ? s : "";
}

// The order of the tests is a precedence: being in use wins over every flag, and a record that is
// both superseded and duplicate reads "superseded". "no" is left for a record out of use with none
// of the three flags.
const char* use_text(const obs::Residual& r) {
  if (r.in_use) return "yes";
  if (r.flags & obs::FLAG_SUPERSEDED) return "superseded";
  if (r.flags & obs::FLAG_DUPLICATE) return "duplicate";
  if (r.flags & obs::FLAG_REJECTED) return "rejected";
  return "no";
}

}  // namespace

// Rows follow the input order and nothing is filtered out: records not in use are listed too, with
// the reason in the use column.
Table residual_table(const std::vector<obs::Residual>& residuals, const ResidualNotes& notes) {
  using S = Column::Style;
  // The 22 columns serve both kinds of row below. Seven decimals of a degree are 0.00036 arcsec,
  // finer than the 0.001 arcsec shown for O-C.
  Table t({{"time", "UTC", S::TEXT, 0},
           {"station", "", S::TEXT, 0},
           {"kind", "", S::TEXT, 0},
           {"ra_obs", "deg", S::FIXED, 7},
           {"dec_obs", "deg", S::FIXED, 7},
           {"ra_comp", "deg", S::FIXED, 7},
           {"dec_comp", "deg", S::FIXED, 7},
           {"o_c_ra", "arcsec", S::FIXED, 3},
           {"o_c_dec", "arcsec", S::FIXED, 3},
           {"sigma_ra", "arcsec", S::FIXED, 3},
           {"sigma_dec", "arcsec", S::FIXED, 3},
           {"radar_obs", "", S::FIXED, 3},
           {"radar_comp", "", S::FIXED, 3},
           {"o_c_radar", "", S::FIXED, 3},
           {"sigma_radar", "", S::FIXED, 3},
           {"radar_unit", "", S::TEXT, 0},
           {"norm_ra", "", S::FIXED, 3},
           {"norm_dec", "", S::FIXED, 3},
           {"norm_radar", "", S::FIXED, 3},
           {"use", "", S::TEXT, 0},
           {"sigma_rule", "", S::TEXT, 0},
           {"source", "", S::TEXT, 0}});
  t.add_note("orbit", notes.orbit);
  t.add_note("model", notes.model);
  t.add_note("ephemeris", notes.ephemeris);
  // The exact text "none" selects the first wording; any other value is printed as the name of the
  // source.
  t.add_note("earth orientation", notes.eop == "none" ? std::string("none (UT1 = UTC, no polar motion)")
                                                      : notes.eop + " (UT1-UTC, polar motion, dPsi, dEps)");
  t.add_note("places", "astrometric (light time, no aberration), ephemeris axes; O-C in RA is x cos Dec");
  for (const obs::Residual& r : residuals) {
    const std::string source =
        (static_cast<std::size_t>(r.source) < notes.paths.size() ? notes.paths[r.source] : std::string("?")) +
        ":" + std::to_string(r.line);
    const char* use = use_text(r);
    // Angles are held in radians and converted here, while O-C and the sigmas are already in
    // arcsec. For an optical record xi_1 and xi_2 go to norm_ra and norm_dec.
    if (r.kind == obs::ResidualKind::optical) {
      t.add_row({time_text(r.time), r.station, "optical", r.ra_observed * RAD_TO_DEG, r.dec_observed * RAD_TO_DEG,
                 r.ra_computed * RAD_TO_DEG, r.dec_computed * RAD_TO_DEG, r.d_ra_arcsec, r.d_dec_arcsec,
                 r.sigma_ra_arcsec, r.sigma_dec_arcsec, NONE, NONE, NONE, NONE, "", r.xi_1, r.xi_2, NONE, use,
                 r.rule, source});
    } else {
      // Whatever is neither optical nor delay is shown as Doppler in Hz, so a new kind would need
      // a branch of its own. A radar record has one coordinate, and its xi_1 goes to norm_radar.
      const bool delay = r.kind == obs::ResidualKind::delay;
      t.add_row({time_text(r.time), r.station, delay ? "delay" : "doppler", NONE, NONE, NONE, NONE, NONE, NONE,
                 NONE, NONE, r.observed, r.computed, r.o_c, r.sigma, delay ? "us" : "Hz", NONE, NONE, r.xi_1,
                 use, r.rule, source});
    }
  }
  return t;
}

Table summary_table(const obs::ResidualSummary& s) {
  using S = Column::Style;
  Table t({{"group", "", S::TEXT, 0},
           {"name", "", S::TEXT, 0},
           {"count", "", S::FIXED, 0},
           {"rms_ra", "arcsec", S::FIXED, 3},
           {"rms_dec", "arcsec", S::FIXED, 3},
           {"rms_radar", "", S::FIXED, 3},
           {"rms_norm", "", S::FIXED, 3}});
  t.add_note("summary", "records in use: " + std::to_string(s.in_use) + " of " + std::to_string(s.total) +
                            "; RMS over those in use; rms_radar in us (delay) or Hz (doppler); rms_norm over "
                            "every coordinate");
  // Picks which RMS cells a group can show. A group with 10 optical records out of 12 shows the RA
  // and Dec values and leaves rms_radar blank; rms_radar appears for a group without optical
  // records. The normalised RMS has no unit, so it is given for mixed groups as well.
  const auto row = [&t](const char* group, const std::string& name, const obs::RmsGroup& g) {
    const bool optical = g.optical > 0;
    const bool radar = g.count > g.optical;
    t.add_row({group, name, static_cast<double>(g.count), optical ? g.rms_ra_arcsec : NONE,
               optical ? g.rms_dec_arcsec : NONE, radar && !optical ? g.rms_value : NONE, g.rms_normalised});
  };
  // The list fixes the order of the rows, with the total last. A kind absent from the summary gets
  // no row.
  for (const char* kind : {"optical", "delay", "doppler", "all"}) {
    const auto it = s.by_kind.find(kind);
    if (it != s.by_kind.end()) row("kind", kind, it->second);
  }
  for (const auto& [station, g] : s.by_station) row("station", station, g);
  for (const auto& [year, g] : s.by_year) row("year", std::to_string(year), g);
  return t;
}

std::string residuals_output(const std::vector<obs::Residual>& rows, const obs::ResidualSummary& s,
                             const ResidualNotes& notes, OutputFormat format) {
  const Table residuals = residual_table(rows, notes);
  if (format == OutputFormat::CSV) return residuals.to_string(format);
  const Table summary = summary_table(s);
  if (format == OutputFormat::JSON) {
    // Each table writes its own JSON text, which is parsed again so that it nests as an object and
    // not as a quoted string. The ordered type keeps the keys in the order of insertion.
    nlohmann::ordered_json j;
    j["residuals"] = nlohmann::ordered_json::parse(residuals.to_string(format));
    j["summary"] = nlohmann::ordered_json::parse(summary.to_string(format));
    return j.dump(2) + "\n";
  }
  return residuals.to_string(format) + "\n" + summary.to_string(format);
}

}  // namespace apophis
