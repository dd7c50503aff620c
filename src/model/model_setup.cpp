/*
 * Builds a ready-to-integrate model from the command-line options and answers questions about it
 * in that model's own time and units. set_up_model has to succeed first: it picks the files and
 * terms, reads the orbit, opens one of two ephemeris readers and fills the ModelSetup that the
 * other functions take. The seed's model uses a process-wide reader and UTC, the others the reader
 * held in the run and TDB, so most functions here branch on run.choice. The Earth's state, the
 * unit conversions and the coverage messages follow that same choice, which keeps their results
 * comparable with the propagated body.
 */
#include "model/model_setup.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "time/time_scales.h"
#include "time/time_text.h"

namespace apophis {

std::string model_help_footer(bool offer_seed, const std::string& more_defaults,
                              const std::string& more_statuses) {
  const std::string seed = offer_seed ? std::string(" (with --model seed: ") + DEFAULT_SEED_ORBIT_PATH +
                                            " and " + EPHEMERIS_PATH + ")"
                                      : "";
  // more_statuses is placed directly before the line for status 5, so it has to end with its own
  // newline; more_defaults needs no separator, as "; " is added here.
  return std::string("\nDefaults: --orbit ") + DEFAULT_ORBIT_PATH + ", --ephemeris " +
         DEFAULT_EPHEMERIS_PATH + ", --model full" + seed + ", relative to the working directory" +
         (more_defaults.empty() ? "" : "; " + more_defaults) +
         ".\n\n"
         "Exit status:\n"
         "  0    done\n"
         "  1    a wrong option or value\n"
         "  2    an input file (the orbit, the ephemeris, a shard to merge, a data file) or the\n"
         "       model cannot be used\n"
         "  3    the integration needs a time outside the ephemeris, or fails\n" +
         more_statuses +
         "  5    the output could not be written\n";
}

bool parse_terms(const std::string& text, ForceTerms& terms, std::string& error) {
  // Builds a local copy from the bare point masses, so the list replaces a model's default terms
  // rather than adding to them, and terms changes only on success. Names are case-sensitive: "GR"
  // is unknown.
  ForceTerms t = point_mass_terms();
  std::stringstream list(text);
  std::string name;
  int count = 0;
  bool none = false;
  while (std::getline(list, name, ',')) {
    ++count;
    if (name == "gr") {
      t.relativity = true;
    } else if (name == "j2") {
      t.j2 = true;
    } else if (name == "j3") {
      t.j3 = true;
    } else if (name == "j4") {
      t.j4 = true;
    } else if (name == "nongrav") {
      t.nongrav = true;
    } else if (name == "none") {
      none = true;
    } else {
      error = "unknown term \"" + name + "\" (known: gr, j2, j3, j4, nongrav, or none)";
      return false;
    }
  }
  // getline yields no empty item after a final comma, so "gr," would pass as "gr" without the test
  // on the text itself. A doubled comma, as in "gr,,j2", does yield an empty name and fails above
  // as unknown.
  if (count == 0 || (!text.empty() && text.back() == ',')) {
    error = "expected a list of terms such as gr,j2,nongrav (or none), got \"" + text + "\"";
    return false;
  }
  // count includes "none" itself, so "none" alone passes with 1 and leaves the point masses, while
  // "none,gr" or "gr,none" reaches 2 and is refused.
  if (none && count > 1) {
    error = "\"none\" stands alone in the list of terms";
    return false;
  }
  terms = t;
  return true;
}

void check_terms_option(const CommonOptions& options, const std::string& terms_text) {
  if (terms_text.empty()) return;
  if (options.model == ForceModelChoice::SEED) {
    throw CLI::ValidationError("--terms", "the seed's model has its own terms (Newtonian point masses)");
  }
  if (options.model == ForceModelChoice::NEWTONIAN) {
    throw CLI::ValidationError("--terms", "--model newtonian is the point masses alone; for other "
                                          "terms take --model full --terms LIST");
  }
  // The parsed terms are discarded: this call only reports a bad list while options are still
  // being parsed, and set_up_model parses the text again for the model.
  ForceTerms terms;
  std::string error;
  if (!parse_terms(terms_text, terms, error)) throw CLI::ValidationError("--terms", error);
}

// The seed's reader is asked on TDB, so the time goes from UTC to TT and from TT to TDB. There is
// no status to return; earth_state_native asks the reader's health afterwards.
void earth_at_utc(double t_utc, Vec3& r, Vec3& v) {
  double t_tt = 0.0;
  double offset_days = 0.0;
  utc_to_tt(t_utc, t_tt, offset_days);
  double t_tdb = 0.0;
  tt_to_tdb(t_tt, t_tdb);
  earth_heliocentric(t_tdb, r, v);
}

ModelSetup::~ModelSetup() {
  // The descriptor belongs to the global reader, so only a run that opened it may close it. A run
  // cannot be copied, which keeps this to one close for each opening.
  if (seed_reader_open) ::close(apophis::ephemeris.ephemeris_fd);
}

bool set_up_model(const CommonOptions& options, const std::string& terms_text,
                       ModelSetup& run, std::string& error) {
  run.choice = options.model;
  run.options = options;
  run.terms_text = terms_text;
  const bool seed = run.choice == ForceModelChoice::SEED;
  // A path given by the user wins for every model; only an empty one falls back to the default of
  // the chosen model.
  run.orbit_path = !options.orbit_path.empty() ? options.orbit_path
                   : seed                      ? DEFAULT_SEED_ORBIT_PATH
                                               : DEFAULT_ORBIT_PATH;
  run.ephemeris_path = !options.ephemeris_path.empty() ? options.ephemeris_path
                       : seed                          ? EPHEMERIS_PATH
                                                       : DEFAULT_EPHEMERIS_PATH;
  if (seed && !terms_text.empty()) {
    error = "--terms: the seed's model has its own terms (Newtonian point masses)";
    return false;
  }
  // Newtonian starts from the point masses, full from every term. A list then overrides that whole
  // choice: full with "gr" keeps relativity but drops J2 to J4 and the non-gravitational terms.
  ForceTerms terms = run.choice == ForceModelChoice::FULL ? all_force_terms() : point_mass_terms();
  if (!terms_text.empty() && !parse_terms(terms_text, terms, error)) {
    error = "--terms: " + error;
    return false;
  }
  if (!read_orbit_file(run.orbit_path, run.orbit, error)) return false;
  // The orbit file gives a Julian date and the model counts in MJD: JD 2473488.5 becomes 73488.0.
  const double epoch_mjd = run.orbit.epoch_tdb_jd - MJD_TO_JD;

  if (seed) {
    init_body_gm();
    const int status = open_ephemeris(run.ephemeris_path.c_str());
    if (status != EPH_OK) {
      error = run.ephemeris_path + ": the seed's ephemeris file cannot be used (status " +
              std::to_string(status) + ")";
      return false;
    }
    // Set only after the open succeeded; a failed open leaves it false and the destructor then
    // closes nothing.
    run.seed_reader_open = true;
    run.model = seed_model();
    run.au_km = AU_KM;
    // The seed's model integrates in its own AU and takes the epoch on its
    // UTC time variable; the state is the orbit's numbers as they stand.
    run.initial = OrbitState{epoch_mjd, run.orbit.position_au, run.orbit.velocity_au_per_day};
    return true;
  }

  const EphemerisError e = run.jpl.open(run.ephemeris_path);
  if (!e.ok()) {
    error = e.message;
    return false;
  }
  const NonGravParams nongrav{run.orbit.A1, run.orbit.A2, run.orbit.A3};
  run.model = modern_model(run.jpl, terms, nongrav);
  // The AU is the one in the ephemeris file's own constants, so it can be read only once the file
  // is open. States taken from the ephemeris are converted with it later.
  run.au_km = run.jpl.constants().au_km;
  run.initial = OrbitState{epoch_mjd, run.orbit.position_au, run.orbit.velocity_au_per_day};
  const std::string warning = icrf_frame_warning(run.jpl.constants());
  // A frame mismatch does not stop the set-up: the text is kept for the program to print and the
  // run remains usable.
  if (!warning.empty()) run.warnings += warning + "\n";
  return true;
}

Photometry photometry_of(const ModelSetup& run) {
  return Photometry{run.orbit.has_magnitude, run.orbit.H, run.orbit.G};
}

TimeScale model_scale(const ModelSetup& run) {
  return run.choice == ForceModelChoice::SEED ? TimeScale::UTC : TimeScale::TDB;
}

bool earth_state_native(ModelSetup& run, double t_model, Vec3& r, Vec3& v) {
  if (run.choice == ForceModelChoice::SEED) {
    earth_at_utc(t_model, r, v);
    // earth_at_utc reports no failure itself, so the result rests on the reader's state after the
    // call; r and v have been passed to it by then and count only when this is true.
    return ephemeris_healthy();
  }
  BodyStates b;
  if (!run.jpl.states(MJD_TO_JD, t_model, body_bit(EARTH) | body_bit(SUN), b)) return false;
  // The ephemeris gives both bodies from a common origin; subtracting the Sun makes the Earth
  // heliocentric, like the propagated body. Only these two bodies are asked for.
  r = {b.r[EARTH].x - b.r[SUN].x, b.r[EARTH].y - b.r[SUN].y, b.r[EARTH].z - b.r[SUN].z};
  v = {b.v[EARTH].x - b.v[SUN].x, b.v[EARTH].y - b.v[SUN].y, b.v[EARTH].z - b.v[SUN].z};
  return true;
}

bool earth_position_native(ModelSetup& run, double t_model, Vec3& r) {
  if (run.choice == ForceModelChoice::SEED) {
    Vec3 v;
    return earth_state_native(run, t_model, r, v);
  }
  BodyTable<Vec3> p;
  if (!run.jpl.positions(MJD_TO_JD, t_model, body_bit(EARTH) | body_bit(SUN), p)) return false;
  r = {p[EARTH].x - p[SUN].x, p[EARTH].y - p[SUN].y, p[EARTH].z - p[SUN].z};
  return true;
}

// For vectors in the ephemeris's unit, such as those of earth_state_native, whichever model is in
// use.
Vec3 native_to_au(const ModelSetup& run, const Vec3& x) { return ephemeris_to_au(x, run.au_km); }

Vec3 propagated_to_au(const ModelSetup& run, const Vec3& x) {
  // The modern propagator already works in au, so converting its states here would scale them a
  // second time; only the seed's come out in its own AU.
  return run.choice == ForceModelChoice::SEED ? ephemeris_to_au(x, run.au_km) : x;
}

namespace {

// "JD 2473488.5 (2060-02-05T00:00:00)" on the model's scale.
std::string jd_and_date(double mjd, TimeScale scale) {
  char jd[40];
  // One decimal suffices for midnight and noon, as 73488.0 prints JD 2473488.5; other times are
  // rounded to a tenth of a day.
  std::snprintf(jd, sizeof jd, "JD %.1f", mjd + MJD_TO_JD);
  std::string date;
  // A time that cannot be written as a date still gets its Julian date, so the message is never
  // lost.
  if (!format_iso_time(mjd, scale, 0, date)) return jd;
  return std::string(jd) + " (" + date + ")";
}

// The seed reader's limits are used as MJD unchanged, while the other reader gives Julian dates
// that need the offset removed. Both are meaningful only after set_up_model has opened the file.
void coverage_mjd(const ModelSetup& run, double& first, double& last) {
  if (run.choice == ForceModelChoice::SEED) {
    first = apophis::ephemeris.coverage_start;
    last = apophis::ephemeris.coverage_end;
    return;
  }
  const EphemerisCoverage c = run.jpl.coverage();
  first = c.first_jd - MJD_TO_JD;
  last = c.last_jd - MJD_TO_JD;
}

}  // namespace

std::string outside_ephemeris_message(const ModelSetup& run, double t_to_model) {
  const TimeScale scale = model_scale(run);
  const std::string name = scale == TimeScale::UTC ? "UTC" : "TDB";
  double first = 0.0;
  double last = 0.0;
  coverage_mjd(run, first, last);
  return "the integration to " + jd_and_date(t_to_model, scale) + " " + name +
         " needs the bodies outside the ephemeris " + run.ephemeris_path + ", which covers " +
         jd_and_date(first, scale) + " to " + jd_and_date(last, scale) + " " + name;
}

bool within_ephemeris(const ModelSetup& run, double t_model, std::string& error) {
  double first = 0.0;
  double last = 0.0;
  coverage_mjd(run, first, last);
  // Both ends of the coverage count as inside. Only this one time is tested, so a span needs a
  // call for each end. error is left alone on success.
  if (t_model >= first && t_model <= last) return true;
  error = outside_ephemeris_message(run, t_model);
  return false;
}

std::string model_description(const ModelSetup& run) {
  if (run.choice == ForceModelChoice::SEED) {
    return "seed (the seed's DE200 file and masses, Newtonian, UTC time variable)";
  }
  // Reads the terms in force in the built model, not the option's text, so defaults show as well.
  // With gr and j2 on DE405 the result is "full (DE405, ICRF; point masses, gr, J2)".
  const ForceTerms& t = run.model.terms;
  std::string terms = "point masses";
  if (t.relativity) terms += ", gr";
  if (t.j2) terms += ", J2";
  if (t.j3) terms += ", J3";
  if (t.j4) terms += ", J4";
  if (t.nongrav) terms += ", nongrav";
  const EphemerisConstants& c = run.jpl.constants();
  return std::string(run.choice == ForceModelChoice::FULL ? "full" : "newtonian") + " (DE" +
         std::to_string(c.number) + (c.icrf ? ", ICRF" : ", not ICRF") + "; " + terms + ")";
}

}  // namespace apophis
