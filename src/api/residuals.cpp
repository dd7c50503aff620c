/*
 * Computes observed minus computed values from the observation files and one propagation of the
 * orbit. The files are read into an ObservationFiles, whose path list gives each file the source
 * index that its records carry, so that a later error can name file and line. The observations'
 * time span, widened by a margin and taken to model time, sets the range over which a StepTrack is
 * built. ObserveSources then serves body and planet states from that track to the residual
 * computation. Data errors from the observation code are rethrown as the API's Error.
 */
#include "api/residuals.h"

#include <cstdio>
#include <utility>

#include "api/observe_sources.h"
#include "api/observe_track.h"
#include "observations/data_error.h"
#include "observations/data_paths.h"
#include "observations/high_precision.h"

namespace apophis {

namespace {

// Beyond the observations' span, for the light time (Apophis stays within
// 2.5 AU of the Earth: under 0.015 day) and the echo.
constexpr double TRACK_MARGIN_DAYS = 0.05;

std::string or_default(const std::string& given, const char* fallback) {
  return given.empty() ? fallback : given;
}

bool is_none(const std::string& path) { return path == "none"; }

// The size test keeps the subtraction from wrapping below zero for a short path. The match is
// case-sensitive, so a name ending in .PSV goes to the MPC reader.
bool ends_with(const std::string& s, const char* suffix) {
  const std::string t(suffix);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Reads every file; throws DataError.
void read_inputs(const ResidualsRequest& q, ObservationFiles& in) {
  std::vector<std::string>& paths = in.paths;
  const std::vector<std::string> optical_paths =
      q.observation_paths.empty() ? std::vector<std::string>{obs::OPTICAL_PATH} : q.observation_paths;
  for (const std::string& path : optical_paths) {
    // The index is the path's place in the list, so it is taken before the push. A "none" entry
    // uses one up too: for a.psv and none, these are 0 and 1, and the reductions come next as 2.
    const int source = static_cast<int>(paths.size());
    paths.push_back(path);
    if (is_none(path)) continue;
    std::vector<obs::OpticalObservation> records =
        ends_with(path, ".psv") ? obs::read_ades_psv_file(path, source) : obs::read_mpc80_file(path, source);
    for (obs::OpticalObservation& o : records) in.optical.push_back(std::move(o));
  }
  const std::string reductions = or_default(q.reductions_path, obs::HIGH_PRECISION_PATH);
  // Without optical records there is nothing for the reductions to replace, so their file is
  // neither read nor listed.
  if (!is_none(reductions) && !in.optical.empty()) {
    const int source = static_cast<int>(paths.size());
    paths.push_back(reductions);
    std::vector<obs::OpticalObservation> hp = obs::read_mpc80_file(reductions, source);
    const std::string sigmas = or_default(q.reduction_sigmas_path, obs::HIGH_PRECISION_SIGMAS_PATH);
    // The sigmas are attached while the reductions are still a list of their own, before the merge
    // joins them to the optical records.
    obs::attach_sigmas(hp, obs::read_high_precision_sigmas(sigmas), sigmas);
    in.duplicates_flagged += obs::merge_high_precision(in.optical, hp).originals_flagged;
  }
  // Runs after the merge, so that it looks over the joined list; both counts add up in
  // duplicates_flagged.
  in.duplicates_flagged += obs::flag_repeated_records(in.optical);

  const std::string radar = or_default(q.radar_path, obs::RADAR_PATH);
  if (!is_none(radar)) {
    const int source = static_cast<int>(paths.size());
    paths.push_back(radar);
    in.radar = obs::read_radar_file(radar, source);
  }
  in.observatories = obs::read_observatories_file(or_default(q.observatories_path, obs::OBSERVATORIES_PATH));
  const std::string eop = or_default(q.eop_path, obs::EOP_PATH);
  in.eop_path = eop;
  // With "none" has_eop stays false, and compute_residuals then passes a null table.
  if (!is_none(eop)) {
    in.eop = obs::read_finals_file(eop);
    in.has_eop = true;
  }
}

}  // namespace

ObservationFiles read_observation_files(const ResidualsRequest& q) {
  ObservationFiles in;
  try {
    read_inputs(q, in);
  } catch (const obs::DataError& e) {
    throw Error(ErrorKind::input, e.what());
  }
  return in;
}

void observation_model_span(ModelSetup& run, const obs::ResidualInput& input, double& t0, double& t1) {
  // The observations' span against the ephemeris, naming the record that
  // lies outside it.
  const obs::ObservationSpan span = obs::observation_span(input);
  const double lo = span.first_tdb - TRACK_MARGIN_DAYS;
  const double hi = span.last_tdb + TRACK_MARGIN_DAYS;
  // Only the modern model reads run.jpl, so its coverage says nothing about the seed's reader.
  if (run.choice != ForceModelChoice::SEED) {
    const EphemerisCoverage c = run.jpl.coverage();
    // The coverage is in Julian dates and the span in MJD, hence the offset. When both ends lie
    // outside, the first record is the one named.
    const bool early = lo < c.first_jd - MJD_TO_JD;
    if (early || hi > c.last_jd - MJD_TO_JD) {
      char text[240];
      std::snprintf(text, sizeof text, "the observation lies outside the ephemeris %s, which covers TDB JD %.1f to %.1f",
                    run.ephemeris_path.c_str(), c.first_jd, c.last_jd);
      throw Error(ErrorKind::ephemeris,
                  obs::DataError(obs::source_path(input, early ? span.first_source : span.last_source),
                                 early ? span.first_line : span.last_line, text)
                      .what());
    }
  }
  // The track is propagated in model time, so both widened ends are converted. A date before 1972
  // shows at the early end first, which is why the first record is named.
  if (!model_time_from_tdb(run, lo, t0) || !model_time_from_tdb(run, hi, t1)) {
    throw Error(ErrorKind::input, obs::DataError(obs::source_path(input, span.first_source), span.first_line,
                                                 "the observation lies before 1972, outside the UTC this program models")
                                      .what());
  }
}

ResidualsResult compute_residuals(ModelSetup& run, const ResidualsRequest& q) {
  ResidualsResult result;
  result.notes.orbit = run.orbit.name + " (" + run.orbit_path + ")";
  result.notes.model = model_description(run);
  result.notes.ephemeris = run.ephemeris_path;
  ObservationFiles in = read_observation_files(q);
  result.notes.paths = in.paths;
  result.notes.eop = in.eop_path;
  result.duplicates_flagged = in.duplicates_flagged;
  // Tested before the span is taken, since with no records there is no first or last time.
  if (in.optical.empty() && in.radar.empty()) {
    throw Error(ErrorKind::input, "no observations to compute: every input is empty or none");
  }

  // Holds pointers into the files read above, so in must stay alive and unchanged until the
  // residuals are done.
  obs::ResidualInput input;
  input.optical = &in.optical;
  input.radar = &in.radar;
  input.observatories = &in.observatories;
  input.eop = in.has_eop ? &in.eop : nullptr;
  input.paths = result.notes.paths;

  double t0 = 0.0;
  double t1 = 0.0;
  observation_model_span(run, input, t0, t1);
  // Declared before the sources, which keep a reference to it, and filled before they are first
  // asked for a state.
  StepTrack track;
  std::string error;
  if (!track.build(run, t0, t1, error)) throw Error(ErrorKind::integration, error);
  result.propagation_steps = static_cast<long>(track.step_count());

  ObserveSources sources(run, track);
  const auto body = [&sources](double t, Vec3& r, Vec3& v) { return sources.body(t, r, v); };
  const auto planets = [&sources](double t, BodyStates& s) { return sources.planets(t, s); };
  // The seed's model never counts as ICRF, and the test on the model comes first so that run.jpl
  // is not consulted for it.
  const obs::ModelSources model{body, planets, run.choice != ForceModelChoice::SEED && run.jpl.icrf()};
  try {
    // Record faults that show only now, such as an unknown station or a time outside the EOP
    // table, become input errors like those found on reading.
    result.residuals = obs::compute_residuals(input, model);
  } catch (const obs::DataError& e) {
    throw Error(ErrorKind::input, e.what());
  }
  result.summary = obs::summarise(result.residuals);
  return result;
}

}  // namespace apophis
