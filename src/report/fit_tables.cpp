/*
 * Turns a finished orbit fit into four tables and joins them into one output string. Each table
 * builder reads the same const FitOrbitResult and adds rows whose cells stand in the order of the
 * columns declared at its top, so a column and its cell have to be moved together. Quantities that
 * do not apply to a row are passed as NaN. fit_output builds all four tables whatever the format,
 * then either nests them in one JSON object or strings them together as text.
 */
#include "report/fit_tables.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>


namespace apophis {

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
constexpr double AU_IN_KM = 149597870.700;
// 1 au/day is 149597870.7 / 86400, about 1731.457 km/s.
constexpr double KM_S_PER_AU_DAY = AU_IN_KM / 86400.0;

// These notes describe the whole run, so they go on the iteration table alone, which fit_output
// puts first.
void add_notes(Table& t, const FitOrbitResult& r) {
  t.add_note("start", r.notes.orbit);
  t.add_note("model", r.notes.model);
  t.add_note("ephemeris", r.notes.ephemeris);
  t.add_note("fitted", fitted_parameters_text(r.outcome.fitted) + " at " + r.notes.epoch);
}

}  // namespace

Table fit_iteration_table(const FitOrbitResult& r) {
  using S = Column::Style;
  Table t({{"pass", "", S::FIXED, 0},
           {"iteration", "", S::FIXED, 0},
           {"chi2", "", S::FIXED, 3},
           {"rms_norm", "", S::FIXED, 5},
           {"rejected", "", S::FIXED, 0},
           {"lambda", "", S::SCIENTIFIC, 1},
           {"correction", "sigma", S::SCIENTIFIC, 3}});
  add_notes(t, r);
  char text[200];
  std::snprintf(text, sizeof text,
                "%d optical records and %d radar read; %d superseded or duplicated and %d outside "
                "--from/--until left out",
                r.optical_read, r.radar_read, r.left_out_flagged, r.left_out_span);
  t.add_note("observations", text);
  for (const FitIteration& it : r.outcome.fit.iterations) {
    // The counts go in as double; their columns' FIXED style with 0 decimals shows them as whole
    // numbers.
    t.add_row({static_cast<double>(it.pass), static_cast<double>(it.iteration), it.chi2, it.normalized_rms,
               static_cast<double>(it.rejected), it.lambda, it.correction});
  }
  return t;
}

Table fit_solution_table(const FitOrbitResult& r) {
  using S = Column::Style;
  // Two columns are named sigma: the first is in the unit of its row, the second in km or mm/s,
  // and the unit in the heading tells them apart.
  Table t({{"parameter", "", S::TEXT, 0},
           {"value", "", S::SCIENTIFIC, 15},
           {"sigma", "", S::SCIENTIFIC, 4},
           {"unit", "", S::TEXT, 0},
           {"sigma", "km or mm/s", S::FIXED, 6}});
  const FitResult& f = r.outcome.fit;
  char text[240];
  // The rejected count is derived: residuals holds used and rejected observations alike, so 120
  // residuals with 117 used give 3 rejected.
  std::snprintf(text, sizeof text,
                "chi2 %.3f over %d rows of %d observations (%d rejected); normalised RMS %.5f; condition "
                "number %.3g (scaled design matrix)",
                f.chi2, f.rows_used, f.observations_used,
                static_cast<int>(r.outcome.residuals.size()) - f.observations_used, f.normalized_rms,
                f.condition_number);
  t.add_note("solution", text);
  // The drift values are read only when A2 was fitted; without it both this note and the closing
  // da/dt row are left out.
  if (r.outcome.fitted.a2) {
    std::snprintf(text, sizeof text,
                  "%.1f +- %.1f m/yr, the semi-major axis drift of A2 (transverse, (1 au / r)^2, "
                  "averaged over the orbit)",
                  r.da_dt_m_per_yr, r.da_dt_sigma_m_per_yr);
    t.add_note("da/dt", text);
  }
  const Eigen::VectorXd sigma = f.sigmas();
  // The unit follows from the index alone, so the parameters must come as three positions, three
  // velocities, then accelerations. f.parameters and sigma need an entry for each name.
  for (int k = 0; k < static_cast<int>(r.outcome.parameter_names.size()); ++k) {
    const std::string& name = r.outcome.parameter_names[k];
    const bool position = k < 3;
    const bool velocity = k >= 3 && k < 6;
    // A position sigma of 1e-9 au reads as 0.149598 km; a velocity sigma of 1e-12 au/day is
    // 1.731e-9 km/s, and the factor 1e6 makes it 0.001731 mm/s. From index 6 on there is no
    // readable form.
    const char* unit = position ? "au" : velocity ? "au/day" : "au/day^2";
    // The sigma in km (position) or mm/s (velocity), for reading.
    const double readable = position ? sigma(k) * AU_IN_KM : velocity ? sigma(k) * KM_S_PER_AU_DAY * 1e6 : NONE;
    t.add_row({name, f.parameters(k), sigma(k), unit, readable});
  }
  // The drift that A2 means, with the sigma of A2 alone.
  if (r.outcome.fitted.a2) t.add_row({"da/dt", r.da_dt_m_per_yr, r.da_dt_sigma_m_per_yr, "m/yr", NONE});
  return t;
}

Table fit_station_table(const FitOrbitResult& r) {
  using S = Column::Style;
  Table t({{"station", "", S::TEXT, 0},
           {"used", "", S::FIXED, 0},
           {"rejected", "", S::FIXED, 0},
           {"rms_norm", "", S::FIXED, 3}});
  for (const auto& [name, c] : r.stations) {
    // The counts and the RMS come from two separate maps; a station that the summary does not hold
    // keeps its row, with NaN for the RMS.
    const auto g = r.summary.by_station.find(name);
    t.add_row({name, static_cast<double>(c.used), static_cast<double>(c.rejected),
               g != r.summary.by_station.end() ? g->second.rms_normalised : NONE});
  }
  return t;
}

Table fit_residual_table(const FitOrbitResult& r) {
  using S = Column::Style;
  Table t({{"kind", "", S::TEXT, 0},
           {"used", "", S::FIXED, 0},
           {"rms_ra", "arcsec", S::FIXED, 3},
           {"rms_dec", "arcsec", S::FIXED, 3},
           {"rms_radar", "", S::FIXED, 3},
           {"rms_norm", "", S::FIXED, 4}});
  t.add_note("residuals", "at the solution, over the observations used; rms_radar in us (delay) or Hz (doppler)");
  for (const auto& [name, g] : r.summary.by_kind) {
    // Radar kinds have one measured value and no RA or Dec, so each row fills either the two angle
    // columns or rms_radar, and rms_norm in both cases.
    const bool radar = name == "delay" || name == "doppler";
    t.add_row({name, static_cast<double>(g.count), radar ? NONE : g.rms_ra_arcsec, radar ? NONE : g.rms_dec_arcsec,
               radar ? g.rms_value : NONE, g.rms_normalised});
  }
  return t;
}

std::string fit_output(const FitOrbitResult& r, OutputFormat format) {
  // The order here has to match keys below, since tables and names are paired by index.
  const Table tables[] = {fit_iteration_table(r), fit_solution_table(r), fit_residual_table(r),
                          fit_station_table(r)};
  if (format == OutputFormat::JSON) {
    static const char* const keys[] = {"iterations", "solution", "residuals", "stations"};
    // ordered_json keeps the keys in insertion order; the plain json type would sort them by name.
    nlohmann::ordered_json j;
    // Each table's own JSON text is parsed back so that it nests as an object, not as a quoted
    // string; parse throws if the text is not valid JSON.
    for (int k = 0; k < 4; ++k) j[keys[k]] = nlohmann::ordered_json::parse(tables[k].to_string(format));
    return j.dump(2) + "\n";
  }
  std::string s;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) s += '\n';
    s += tables[k].to_string(format);
  }
  return s;
}

}  // namespace apophis
