// The model's set-up: from the options to an orbit, an ephemeris and a
// propagation model ready to integrate (ModelSetup), and the Earth's state
// in the model's time and units for the approaches and the tables.
//
// Models (--model):
//   full       DE405 (or --ephemeris), every term of full_force.h: point
//              masses, the Sun's relativity, the Earth's J2-J4, A1-A3;
//              integrated in TDB.  The default.
//   newtonian  the same ephemeris, point masses only.
//   seed       close_approach's model: the seed's reader and file
//              (../thouseph/ephtheo.dat, DE200), its mass constants,
//              Newtonian terms and UTC as the time variable.  The orbit
//              file's epoch is taken as that UTC time (so the 2005 orbit,
//              the default here, gives close_approach's own steps).
// --terms (with full) sets the terms beyond the point masses: a list of gr,
// j2, j3, j4, nongrav, or none.
//
// Times: every time the programs take or print is a TDB MJD (days) here;
// to_model_time/from_model_time convert for the seed's UTC variable.
// States out of the model are in au of IAU_AU_KM (the seed's AU of AU_KM is
// converted), heliocentric, the ephemeris's axes.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/program_io.h"
#include "common/common.h"
#include "dynamics/propagation.h"
#include "ephemeris/jpl_ephemeris.h"
#include "orbit/orbit_file.h"

namespace apophis {

constexpr const char* DEFAULT_ORBIT_PATH = "../orbits/apophis-jpl218.orbit";
constexpr const char* DEFAULT_SEED_ORBIT_PATH = "../orbits/apophis-2005.orbit";
constexpr const char* DEFAULT_EPHEMERIS_PATH = "../thouseph/de405.eph";

static_assert(USAGE_STATUS == EXIT_USAGE, "one usage status for every program");

// Exit statuses of the programs over a model set-up beyond EXIT_USAGE (1) and
// EXIT_OUTPUT_FAILED (5, program_io.h).
constexpr int EXIT_SETUP_FAILED = 2;        // orbit file, ephemeris or model unusable
constexpr int EXIT_PROPAGATION_FAILED = 3;  // outside the ephemeris, or the integration failed

// The --help footer of the programs over a model set-up: the defaults (the
// seed's only where the program offers its model) and the exit statuses,
// with a program's own defaults and statuses (lines between 3 and 5) added.
std::string model_help_footer(bool offer_seed = true, const std::string& more_defaults = "",
                              const std::string& more_statuses = "");

// "gr,j2,nongrav" -> the terms beyond the point masses; false with a reason.
bool parse_terms(const std::string& text, ForceTerms& terms, std::string& error);

// --terms checked as the options are parsed: throws CLI::ValidationError
// for an unknown term, or for terms with the seed's or the newtonian model
// (each has its own terms).
void check_terms_option(const CommonOptions& options, const std::string& terms_text);

struct ModelSetup {
  ForceModelChoice choice = ForceModelChoice::FULL;
  CommonOptions options;   // what it was set up from, for more set-ups alike (threads)
  std::string terms_text;
  OrbitFile orbit;
  std::string orbit_path;
  std::string ephemeris_path;
  JplEphemeris jpl;        // the ephemeris of the full and newtonian models
  PropagationModel model;
  // How every propagation of the run steps (the programs keep the default:
  // the global rule for the modern models; the seed's model always takes
  // the seed's rule).
  PropagationSettings propagation;
  OrbitState initial;      // at the orbit's epoch, in the model's time and units
  double au_km = 0.0;      // the model's own AU, km (the integrator's length unit)
  std::string warnings;    // for standard error (DE200 with an ICRF orbit)
  bool seed_reader_open = false;  // the seed's global reader, closed with the run

  ModelSetup() = default;
  ModelSetup(const ModelSetup&) = delete;
  ModelSetup& operator=(const ModelSetup&) = delete;
  ~ModelSetup();
};

// The origin of the states a table shows.
enum class Center { SUN, EARTH };

// The body and the Earth at one TDB instant, both heliocentric.
struct BodyAndEarth {
  double t_tdb_mjd = 0.0;
  Vec3 r_au;         // the body
  Vec3 v_au_per_day;
  Vec3 earth_r_au;   // the Earth's centre
  Vec3 earth_v_au_per_day;
};

// The magnitude law of the body; without H, no magnitudes (blank cells).
struct Photometry {
  bool known = false;
  double H = 0.0;
  double G = 0.15;
};

// The body's magnitude law from the run's orbit file.
Photometry photometry_of(const ModelSetup& run);

// Reads the orbit, opens the ephemeris and builds the model.  terms_text
// empty: the model's own terms.  False with a message naming the file or
// the option.
bool set_up_model(const CommonOptions& options, const std::string& terms_text,
                       ModelSetup& run, std::string& error);

// The scale of the model's time variable: TDB, or UTC for the seed's model.
TimeScale model_scale(const ModelSetup& run);

// The Earth's heliocentric state at the model's time t in the model's own
// units (its AU, AU/day): what the integration's body is compared with.
// False outside the ephemeris.
bool earth_state_native(ModelSetup& run, double t_model, Vec3& r, Vec3& v);
// Its position alone, bit for bit that of earth_state_native (the modern
// model's ephemeris then sums no velocity series).
bool earth_position_native(ModelSetup& run, double t_model, Vec3& r);

// A position or velocity in the model's own AU -> au of IAU_AU_KM.
Vec3 native_to_au(const ModelSetup& run, const Vec3& x);
// A state out of the propagator (au for the modern model, the seed's AU for
// the seed's) -> au.
Vec3 propagated_to_au(const ModelSetup& run, const Vec3& x);

// The Earth's heliocentric state from the seed's reader at a UTC MJD, read
// at the same instant on the TDB scale, as the daily report takes it (the
// seed's AU and AU/day).
void earth_at_utc(double t_utc, Vec3& r, Vec3& v);

// Why an integration to t_to (the model's time) stopped outside the
// ephemeris: "the integration to JD 2475131.5 TDB (2065-01-01T00:00:00)
// needs the bodies beyond the ephemeris PATH, which covers JD 2436912.5
// (1960-01-01T00:00:00) to JD 2473488.5 (2060-02-...) TDB".  For the seed's
// model the coverage is the seed reader's, on its UTC variable.
std::string outside_ephemeris_message(const ModelSetup& run, double t_to_model);

// False, with that message, when t_model (the model's time) lies outside
// the ephemeris's coverage: a span checked before a long run starts.
bool within_ephemeris(const ModelSetup& run, double t_model, std::string& error);

// "full (DE405, ICRF; point masses, gr, J2-J4, nongrav)" and the like.
std::string model_description(const ModelSetup& run);

}  // namespace apophis
