// The Python module `apophis`: the library (src/api/) for notebooks.
//
// Each function opens the model (api/model.h) from its arguments, calls
// the library with the GIL released and returns the program's table as a
// dict of numpy arrays: one array per column, keyed as the CSV columns
// (distance_km, time_TDB_JD), float64 for numbers (NaN for a blank cell),
// str for texts, int64 for the clone index.  The numbers are the ones the
// programs print, before their rounding to the column's decimals.
//
// Times: a str, a number or an array of either; texts are ISO 8601 dates
// or Julian Dates as the programs read them, numbers Julian Dates; both on
// `scale`.  A number is handed to the same parser as its shortest text
// (Python's repr), so 2462240.25 gives the bits that the same JD on a
// command line gives.
//
// Errors: apophis::Error of kind bad_value and ephemeris (a time the
// ephemeris does not cover) -> ValueError, input and output (files) ->
// OSError, integration -> RuntimeError; a wrong argument -> ValueError.
// The messages are the programs' after their name.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/clone_runs.h"
#include "api/encounters.h"
#include "api/error.h"
#include "api/fit.h"
#include "api/keyholes.h"
#include "api/model.h"
#include "api/observe.h"
#include "api/propagate.h"
#include "api/residuals.h"
#include "api/visibility.h"
#include "cli/options.h"
#include "observations/data_error.h"
#include "observations/data_paths.h"
#include "observations/earth_orientation.h"
#include "observing/site.h"
#include "observing/sky.h"
#include "orbit/orbit_file.h"
#include "report/fit_tables.h"
#include "report/keyhole_table.h"
#include "report/observe_tables.h"
#include "report/plane_table.h"
#include "report/run_tables.h"
#include "report/visibility_tables.h"
#include "time/time_text.h"
#include "time/utc.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace apophis {
namespace {

// A wrong argument of a Python call (ValueError), as the programs refuse a
// wrong option.
struct BadArgument : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The project's root: $APOPHIS_ROOT, else the source tree the module was
// built from.  The default ephemeris files lie in its thouseph/.
std::string project_root() {
  // The variable is read anew on each call, while the module's `root` attribute is set once at
  // import. An empty value counts as unset, so `APOPHIS_ROOT=` falls back to the source tree
  // instead of giving paths that start at "/".
  const char* env = std::getenv("APOPHIS_ROOT");
  return env != nullptr && env[0] != '\0' ? env : APOPHIS_SOURCE_DIR;
}

// An orbit file as read, and where from (the model re-reads the path for
// each thread of a clone run, so an Orbit is read-only).
struct Orbit {
  // The parsed contents serve the Python properties and write(); an integration does not use them.
  OrbitFile file;
  // Kept exactly as given, so a relative path is resolved against the working directory of the
  // moment when a later call opens it. orbit_path_of hands on this text and nothing else of the
  // Orbit.
  std::string path;
};

// Backs Orbit.read and the read-back of a fitted orbit in fit_py. A refusal is thrown as kind
// `input`, which the module's translator turns into OSError with the reader's message unchanged.
Orbit read_orbit(const std::string& path) {
  Orbit o;
  std::string error;
  if (!read_orbit_file(path, o.file, error)) throw Error(ErrorKind::input, error);
  o.path = path;
  return o;
}

// Reduces the accepted forms of the orbit argument to a path, since the model opens a file and not
// an Orbit. If the file has changed since Orbit.read, the run therefore uses the new contents
// while the object's properties still show the old ones. Anything that is not an Orbit, a str or
// an os.PathLike ends in a TypeError.
std::string orbit_path_of(const py::object& orbit) {
  if (py::isinstance<Orbit>(orbit)) return orbit.cast<const Orbit&>().path;
  if (py::isinstance<py::str>(orbit)) return orbit.cast<std::string>();
  const py::module_ os = py::module_::import("os");
  if (py::isinstance(orbit, os.attr("PathLike"))) return py::str(os.attr("fspath")(orbit));
  throw py::type_error("orbit: an apophis.Orbit or the path of an orbit file");
}

// The match is exact and case-sensitive: "utc" is accepted, "UTC" is refused with a ValueError
// that quotes it.
TimeScale scale_of(const std::string& s) {
  if (s == "utc") return TimeScale::UTC;
  if (s == "tt") return TimeScale::TT;
  if (s == "tdb") return TimeScale::TDB;
  throw BadArgument("scale: utc, tt or tdb, got \"" + s + "\"");
}

// The choice made here also decides two things further on: which default ephemeris model_options
// picks, and whether MaybeReleased lets go of the GIL.
ForceModelChoice model_of(const std::string& s) {
  if (s == "full") return ForceModelChoice::FULL;
  if (s == "newtonian") return ForceModelChoice::NEWTONIAN;
  if (s == "seed") return ForceModelChoice::SEED;
  throw BadArgument("model: full, newtonian or seed, got \"" + s + "\"");
}

// The options of api/model.h from the Python arguments; the ephemeris's
// default is the project's thouseph/ file of the model.
CommonOptions model_options(const py::object& orbit, const std::string& model,
                            const std::optional<std::string>& terms,
                            const std::optional<std::string>& ephemeris, TimeScale scale) {
  // Path, model and scale are filled in before check_terms_option is given the structure, so it
  // sees the choices that the terms belong to.
  CommonOptions o;
  o.orbit_path = orbit_path_of(orbit);
  o.model = model_of(model);
  // Set even when the caller left `model` at its Python default, because here the model always
  // arrives as a value.
  o.model_given = true;
  o.scale = scale;
  try {
    // None becomes the empty text, the same one that the callers later pass to open_model, so the
    // check and the model see identical terms.
    check_terms_option(o, terms.value_or(""));
  } catch (const CLI::Error& e) {
    // CLI::Error derives from std::runtime_error, so left alone it would reach Python as a
    // RuntimeError; rethrown as BadArgument it becomes a ValueError like the other wrong
    // arguments.
    throw BadArgument(e.what());
  }
  // A given ephemeris path is taken as it stands, relative to the working directory; the project's
  // root is put in front of the default names only.
  o.ephemeris_path = ephemeris ? *ephemeris
                     : o.model == ForceModelChoice::SEED
                         ? project_root() + "/thouseph/ephtheo.dat"
                         : project_root() + "/thouseph/de405.eph";
  return o;
}

// The texts of the times: a str, a number, or a sequence or array of either.
std::vector<std::string> time_texts(const py::object& times, const char* what) {
  // Stays in the order of the input, one text per time, so that index k here is the k that error
  // messages such as "times[2]" report. An empty sequence gives an empty vector.
  std::vector<std::string> texts;
  // Shared by the scalar and the array branch, so both treat an element alike: text goes through
  // unchanged, and a number is turned into text, leaving a single parser to decide what a valid
  // time is.
  const auto add = [&](const py::handle& t) {
    if (py::isinstance<py::str>(t)) {
      texts.push_back(t.cast<std::string>());
      return;
    }
    // Python's bool is a subclass of int, so without this test True would pass the cast below and
    // be read as Julian Date 1.0.
    if (py::isinstance<py::bool_>(t)) throw BadArgument(std::string(what) + ": a time, not a bool");
    double jd = 0.0;
    try {
      // The handle is only borrowed from the list or the caller; taking a new reference gives an
      // object that can be cast without upsetting the count. The cast also accepts number-like
      // objects that convert to a float, and throws cast_error for the rest.
      jd = py::reinterpret_borrow<py::object>(t).cast<double>();
    } catch (const py::cast_error&) {
      throw BadArgument(std::string(what) + ": ISO 8601 texts or Julian Dates");
    }
    // Python's shortest text of the number: the digits a user types.
    texts.push_back(py::repr(py::float_(jd)).cast<std::string>());
  };
  // Plain scalars skip NumPy altogether. A NumPy float64 is a Python float and is taken here too,
  // while a NumPy int64 is not a Python int and goes through asarray below as a zero-dimensional
  // array.
  if (py::isinstance<py::str>(times) || py::isinstance<py::float_>(times) ||
      py::isinstance<py::int_>(times)) {
    add(times);
    return texts;
  }
  // asarray brings lists, tuples and arrays to one form. The later reshape(-1) makes a
  // zero-dimensional array into one element, and tolist() gives back plain Python objects, which
  // is what the tests in `add` look for.
  const py::array a = py::module_::import("numpy").attr("asarray")(times);
  // Tables of times are refused instead of being flattened, since the result has one row per time
  // and the shape would be lost.
  if (a.ndim() > 1) throw BadArgument(std::string(what) + ": one time or a one-dimensional array");
  for (const py::handle t : a.attr("reshape")(-1).attr("tolist")()) add(t);
  return texts;
}

// One time on `scale`: its MJD on the scale and in TDB, as the programs'
// time options give them.
void resolve_time(const std::string& text, TimeScale scale, const std::string& what, double& mjd,
                  double& tdb) {
  // The text is parsed twice, once staying on its scale and once converted to TDB. If the first
  // parse fails the second is not run, so `error` holds the message of the parse that failed. Both
  // outputs are Modified Julian Dates: JD 2462240.25 gives an `mjd` of 2462240.25 - 2400000.5 =
  // 62239.75.
  std::string error;
  if (!parse_time(text, scale, mjd, error) || !parse_time_to_tdb(text, scale, tdb, error)) {
    throw BadArgument(what + ": " + error);
  }
}

// For arguments that mean a single instant. A list or array with one element is accepted; an empty
// one, or one with two or more, is refused.
std::string one_time_text(const py::object& time, const char* what) {
  const std::vector<std::string> texts = time_texts(time, what);
  if (texts.size() != 1) throw BadArgument(std::string(what) + ": one time");
  return texts[0];
}

// Drops the date on the original scale, for requests that are kept in TDB throughout.
double tdb_of(const py::object& time, TimeScale scale, const char* what) {
  double mjd = 0.0;
  double tdb = 0.0;
  resolve_time(one_time_text(time, what), scale, what, mjd, tdb);
  return tdb;
}

// The clone options checked as the programs check theirs (api/clone_runs.h).
CloneOptions clone_options(long long count, const std::optional<std::string>& rule,
                           const std::string& encounter, double span_km, unsigned long long seed,
                           long long threads, const CommonOptions& common) {
  // The Python arguments are laid out as a command line and parsed by the same CLI11 options that
  // add_clone_options declares, so ranges, defaults and combinations are judged by one set of
  // rules. The parser writes its results into `co`, which must therefore stay in place until the
  // parse is over.
  CloneOptions co;
  CLI::App app;
  add_clone_options(app, co);
  // The first entry stands for the program's name, which CLI11 does not read as an option. The
  // thread count is passed even without clones, so it is checked in that case too.
  std::vector<std::string> args{"apophis", "--threads", std::to_string(threads)};
  // With a count of 0 the encounter, span, seed and rule are not passed on, hence not checked:
  // their values have no effect on a run of the nominal orbit. A negative count does go to the
  // parser, which then judges it.
  if (count != 0) {
    args.insert(args.end(), {"--clones", std::to_string(count), "--clone-encounter", encounter,
                             "--clone-span", exact_number(span_km), "--seed", std::to_string(seed)});
    // Passed only when given, so that check_clone_options can tell a missing rule from a chosen
    // one.
    if (rule) args.insert(args.end(), {"--clone-rule", *rule});
  }
  // These pointers refer to the strings inside `args`; nothing may be added to `args` after this
  // point, as a reallocation would leave them dangling.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    // Runs after the parse because it looks at which options `app` has received, at the parsed
    // values and at the model's options together.
    check_clone_options(app, co, common);
  } catch (const CLI::Error& e) {
    throw BadArgument(e.what());
  }
  return co;
}

// A request's fault as a ValueError naming the Python argument: the
// option's name without its dashes, "--ut1-utc" -> "ut1_utc".
[[noreturn]] void refuse(const RequestFault& f) {
  // The option has to contain a character other than a dash: for a text of dashes alone
  // find_first_not_of returns npos and substr throws. A name without leading dashes passes with
  // position 0, so "step" stays "step" and "--min-altitude" becomes "min_altitude".
  std::string name = f.option.substr(f.option.find_first_not_of('-'));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  throw BadArgument(name + ": " + f.why);
}

// A table's columns as numpy arrays, keyed as its CSV header.
py::dict table_dict(const Table& table) {
  // Creates Python objects throughout, so it must be called with the GIL held. The callers fill a
  // plain C++ Table while the GIL is released and call this after that scope has closed.
  const py::module_ np = py::module_::import("numpy");
  py::dict out;
  const std::vector<Column>& columns = table.columns();
  const std::vector<std::vector<Cell>>& rows = table.rows();
  // Column j of the header is cell j of each row, so a row must have as many cells as there are
  // columns; the indexing below does not check it. Keys must differ as well, since a repeated key
  // would replace the earlier array in the dict.
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const std::string key = column_key(columns[j]);
    if (columns[j].style == Column::Style::TEXT) {
      // Texts are gathered in a list first because NumPy's str arrays have a fixed width, which
      // NumPy takes from the longest entry once it has seen them all.
      py::list texts;
      for (const std::vector<Cell>& row : rows) texts.append(row[j].text);
      out[key.c_str()] = np.attr("array")(texts, "dtype"_a = "str");
    } else if (key == "clone") {
      // Cells carry their numbers as doubles; a clone index is a small whole number, so the
      // conversion back to an integer is exact.
      py::array_t<long long> a(static_cast<py::ssize_t>(rows.size()));
      // Writes through this view skip the bounds check, which is sound as the array was made with
      // rows.size() elements and i stays below that.
      auto m = a.mutable_unchecked<1>();
      for (std::size_t i = 0; i < rows.size(); ++i) {
        m(static_cast<py::ssize_t>(i)) = static_cast<long long>(rows[i][j].number);
      }
      out[key.c_str()] = a;
    } else {
      // A blank cell arrives here as its stored number and needs no branch of its own; the column
      // stays float64 whatever it holds.
      py::array_t<double> a(static_cast<py::ssize_t>(rows.size()));
      auto m = a.mutable_unchecked<1>();
      for (std::size_t i = 0; i < rows.size(); ++i) m(static_cast<py::ssize_t>(i)) = rows[i][j].number;
      out[key.c_str()] = a;
    }
  }
  return out;
}

// The seed's model reads one global ephemeris file: its calls keep the GIL,
// so that two Python threads never share that reader.
struct MaybeReleased {
  // With `release` false nothing is constructed and the GIL stays with the caller for the whole
  // scope.
  explicit MaybeReleased(bool release) {
    if (release) released.emplace();
  }
  // The destructor of the held object takes the GIL back at the end of the scope, also when an
  // exception leaves it, so the translator and the code after the block can use Python again.
  // While it holds a value, no Python object may be created, copied or destroyed in the scope.
  std::optional<py::gil_scoped_release> released;
};

// Works in three stages: the Python arguments are turned into C++ values with the GIL held, the
// model is opened and integrated with it released, and the finished table becomes a dict with it
// held again. The other functions that run a model follow the same stages, and a Python object
// used in the middle one would break them.
py::dict propagate_py(const py::object& orbit, const py::object& times, const std::string& center,
                      const std::string& scale, const std::string& model,
                      const std::optional<std::string>& terms,
                      const std::optional<std::string>& ephemeris, long long clones,
                      const std::optional<std::string>& clone_rule,
                      const std::string& clone_encounter, double clone_span, unsigned long long seed,
                      long long threads) {
  const TimeScale ts = scale_of(scale);
  const CommonOptions common = model_options(orbit, model, terms, ephemeris, ts);
  // Checked before the conversion below, which would otherwise take any text other than "earth" as
  // the Sun.
  if (center != "sun" && center != "earth") {
    throw BadArgument("center: sun or earth, got \"" + center + "\"");
  }
  PropagateRequest request;
  request.scale = ts;
  request.center = center == "earth" ? Center::EARTH : Center::SUN;
  const std::vector<std::string> texts = time_texts(times, "times");
  // Fills two parallel vectors, where entry k of both belongs to the same requested time: one on
  // the caller's scale, one in TDB.
  for (std::size_t k = 0; k < texts.size(); ++k) {
    double mjd = 0.0;
    double tdb = 0.0;
    resolve_time(texts[k], ts, "times[" + std::to_string(k) + "]", mjd, tdb);
    // The order is tested in TDB, the scale of the integration. Equal neighbours are allowed: the
    // dates 13, 13, 14 April pass, while 14, 13 April is refused at k = 1. The test on k comes
    // first because back() on an empty vector is undefined.
    if (k > 0 && tdb < request.times_tdb.back()) {
      throw BadArgument("times: the times must be in ascending order");
    }
    request.times.push_back(mjd);
    request.times_tdb.push_back(tdb);
  }
  request.clones = clone_options(clones, clone_rule, clone_encounter, clone_span, seed, threads, common);
  // Governs both the header and the rows below; the two must agree, or the cells would shift by
  // one against their columns.
  const bool cloned = clones > 0;
  Table table = state_table();
  if (cloned) {
    // The clone column goes in front of the state columns. table_dict recognises it by its key and
    // makes it int64 instead of float64.
    std::vector<Column> columns{{"clone", "", Column::Style::FIXED, 0}};
    for (const Column& c : table.columns()) columns.push_back(c);
    table = Table{columns};
  }
  {
    // The block exists for the lifetime of this object. It also destroys `run` before the GIL is
    // taken back, because locals go in reverse order of construction.
    MaybeReleased gil(common.model != ForceModelChoice::SEED);
    const std::unique_ptr<ModelSetup> run = open_model(common, terms.value_or(""));
    const Photometry photometry = photometry_of(*run);
    // The callback runs while the GIL may be released, so it only touches the C++ table. It
    // receives the rows one at a time, and their order of arrival is the order of the output.
    propagate(*run, request, [&](const StateRow& row) {
      std::vector<Cell> cells;
      if (cloned) cells.emplace_back(static_cast<double>(row.clone));
      // The cells come in a temporary vector that lives until the loop ends, so they can be moved
      // out of it rather than copied.
      for (Cell& c : state_cells(row.state, request.center, photometry)) cells.push_back(std::move(c));
      table.add_row(std::move(cells));
    });
  }
  return table_dict(table);
}

// Follows the stages of propagate_py, but the approaches come back as one result instead of
// through a callback. The result may be partial when the integration stopped early.
py::dict encounters_py(const py::object& orbit, const py::object& start, const py::object& end,
                       const std::string& scale, const std::string& model,
                       const std::optional<std::string>& terms,
                       const std::optional<std::string>& ephemeris, long long clones,
                       const std::optional<std::string>& clone_rule,
                       const std::string& clone_encounter, double clone_span,
                       unsigned long long seed, long long threads) {
  const TimeScale ts = scale_of(scale);
  const CommonOptions common = model_options(orbit, model, terms, ephemeris, ts);
  EncountersRequest request;
  // Without a start the request keeps its own default for the beginning of the span, and the order
  // test below has nothing to compare.
  if (!start.is_none()) request.from_tdb = tdb_of(start, ts, "start");
  request.to_tdb = tdb_of(end, ts, "end");
  // An end equal to the start is refused as well. Writing the test as a negated "greater than"
  // also refuses a NaN on either side.
  if (!start.is_none() && !(request.to_tdb > request.from_tdb)) {
    throw BadArgument("end: the end must follow the start");
  }
  // Converted here, before the GIL is released, along with the other arguments.
  request.clones = clone_options(clones, clone_rule, clone_encounter, clone_span, seed, threads, common);
  const bool cloned = clones > 0;
  // The nominal orbit's approaches with their surroundings (the shadow,
  // the Moon, the geostationary ring, the equator), as the program's table.
  Table table = encounter_plane_table(cloned, !cloned);
  // Carries the reason out of the block, where the result itself is destroyed. An empty text
  // stands for a completed search.
  std::string stopped;
  {
    MaybeReleased gil(common.model != ForceModelChoice::SEED);
    const std::unique_ptr<ModelSetup> run = open_model(common, terms.value_or(""));
    const EncountersResult r = find_encounters(*run, request);
    const Photometry photometry = photometry_of(*run);
    for (const EncounterRow& row : r.rows) {
      // The flags `cloned` and `!cloned` must be the ones that shaped the table above, so that
      // header and cells match. A missing plane or missing surroundings go in as null pointers;
      // the pointers refer to the row and are needed only during the call.
      add_encounter_plane_row(table, row.approach, row.has_plane ? &row.plane : nullptr, r.au_km,
                              photometry, cloned, row.clone, !cloned,
                              row.has_surroundings ? &row.surroundings : nullptr);
    }
    if (!r.completed) stopped = r.stop_reason;
  }
  // The programs print the approaches found and then fail: here the
  // integration's failure is the exception.
  if (!stopped.empty()) throw Error(ErrorKind::integration, stopped);
  return table_dict(table);
}

// A tuple is first written out as the text form "LON,LAT[,HEIGHT]", so one parser and one set of
// range checks serve both ways of giving a site.
GeodeticSite site_of(const py::object& site) {
  std::string text;
  if (py::isinstance<py::str>(site)) {
    text = site.cast<std::string>();
  } else {
    const std::vector<double> v = site.cast<std::vector<double>>();
    // Two numbers leave the height out of the text altogether, and parse_site decides what that
    // means; one number, or four, is refused here.
    if (v.size() != 2 && v.size() != 3) {
      throw BadArgument("site: (longitude, latitude[, height]): degrees east, degrees north, metres");
    }
    // The comma goes before every number but the first: two values give "a,b" and three give
    // "a,b,c".
    for (std::size_t k = 0; k < v.size(); ++k) text += (k ? "," : "") + exact_number(v[k]);
  }
  GeodeticSite s;
  std::string error;
  if (!parse_site(text, s, error)) throw BadArgument("site: " + error);
  return s;
}

// Works in UTC from end to end, as the fixed scale passed to model_options shows. It returns two
// tables: the observations arrive through a callback, the events in the final result.
py::dict observe_py(const py::object& orbit, const py::object& site, const py::object& start,
                    const py::object& end, const std::string& step, const std::string& model,
                    const std::optional<std::string>& terms,
                    const std::optional<std::string>& ephemeris, double ut1_utc,
                    const py::object& refraction, double min_altitude,
                    const std::optional<std::string>& eop_path) {
  const CommonOptions common = model_options(orbit, model, terms, ephemeris, TimeScale::UTC);
  ObserveRequest request;
  request.site = site_of(site);
  // resolve_time always yields a TDB value too. It is not used here, but its conversion still has
  // to succeed for the time to be accepted.
  double tdb = 0.0;
  resolve_time(one_time_text(start, "start"), TimeScale::UTC, "start", request.from_utc, tdb);
  resolve_time(one_time_text(end, "end"), TimeScale::UTC, "end", request.to_utc, tdb);
  std::string error;
  if (!parse_step_days(step, request.step_days, error)) throw BadArgument("step: " + error);
  request.ut1_minus_utc_s = ut1_utc;
  request.min_altitude_deg = min_altitude;
  // None and False both mean no refraction. The cast to bool is reached only after the type test,
  // so a pair of numbers is not read as a truth value.
  if (!refraction.is_none() && !(py::isinstance<py::bool_>(refraction) && !refraction.cast<bool>())) {
    request.refraction = true;
    // True alone keeps the request's default atmosphere; a pair replaces temperature and pressure
    // together, in that order.
    if (!py::isinstance<py::bool_>(refraction)) {
      const std::vector<double> tp = refraction.cast<std::vector<double>>();
      if (tp.size() != 2) throw BadArgument("refraction: True or (temperature C, pressure hPa)");
      request.atmosphere.temperature_c = tp[0];
      request.atmosphere.pressure_hpa = tp[1];
    }
  }
  // Placed after all the caller's settings are in and before a data file or the ephemeris is
  // opened, so a bad value is reported at once and under its Python name.
  if (const auto fault = observe_request_fault(request)) refuse(*fault);
  // The IERS parameters when the file covers the whole span, as the
  // program takes them; otherwise the span is observed without them.
  const std::string eop_file = eop_path.value_or(project_root() + "/data/eop/finals-1980.txt");
  // Declared outside the block that follows because the request keeps a pointer to it: the table
  // must outlive observe_pass.
  obs::EopTable eop;
  if (eop_file != "none") {
    try {
      eop = obs::read_finals_file(eop_file);
    } catch (const obs::DataError& e) {
      // DataError is not a kind that the module's translator knows; wrapped as `input` it becomes
      // an OSError, like other files that cannot be used.
      throw Error(ErrorKind::input, e.what());
    }
    // Both ends must lie within the table, limits included. A span that sticks out by an hour at
    // one side goes without the table entirely, so that a single pass is not computed half with
    // and half without the corrections.
    if (request.from_utc >= eop.first_mjd() && request.to_utc <= eop.last_mjd()) {
      request.eop = &eop;
    } else {
      char text[400];
      // snprintf cuts the message at 399 characters, so a very long path shortens the warning and
      // cannot overrun the buffer.
      std::snprintf(text, sizeof text,
                    "the span lies outside the Earth orientation file %s, which covers UTC MJD %.1f "
                    "to %.1f: UT1-UTC %.3f s (ut1_utc), polar motion and nutation corrections left out",
                    eop_file.c_str(), eop.first_mjd(), eop.last_mjd(), ut1_utc);
      // Issued while the GIL is still held. If the caller's warning filters turn warnings into
      // errors, this raises and the observation does not start.
      py::module_::import("warnings").attr("warn")(text);
    }
  }
  Table rows = observation_table();
  Table events = event_table();
  {
    MaybeReleased gil(common.model != ForceModelChoice::SEED);
    const std::unique_ptr<ModelSetup> run = open_model(common, terms.value_or(""));
    // Read once from the opened model and used for both tables, so that observations and events
    // treat a body without an absolute magnitude alike.
    const bool magnitude_known = run->orbit.has_magnitude;
    // The rows are added during the pass, possibly without the GIL, so the callback is confined to
    // the C++ table.
    const ObserveResult r = observe_pass(*run, request, [&](const ObservationRow& row) {
      add_observation_row(rows, row.utc_mjd, row.observation, magnitude_known);
    });
    for (const EventRow& e : r.events) {
      add_event_row(events, e.kind.c_str(), e.utc_mjd, e.observation, magnitude_known, e.at_span_end);
    }
  }
  py::dict out;
  out["observations"] = table_dict(rows);
  out["events"] = table_dict(events);
  return out;
}

// Scans the target plane for keyholes; the encounter time goes into the request twice, as the
// caller's text and as a TDB date.
py::dict keyholes_py(const py::object& orbit, double zeta_span, const py::object& encounter,
                     const py::object& return_before, double zeta_offset, long long samples,
                     const std::string& scale, const std::string& model,
                     const std::optional<std::string>& terms,
                     const std::optional<std::string>& ephemeris, long long threads) {
  const TimeScale ts = scale_of(scale);
  const CommonOptions common = model_options(orbit, model, terms, ephemeris, ts);
  // The sign is tested before the conversion to an unsigned type, where -1 would turn into
  // 18446744073709551615 samples. Non-negative counts go on to keyhole_request_fault with the rest
  // of the request.
  if (samples < 0) throw BadArgument("samples: at least 3 samples along zeta");
  if (threads < 0) throw BadArgument("threads: a number of threads >= 0 (0: all cores)");
  KeyholeRequest request;
  // Both values come from the same argument through the same conversion to text, so they describe
  // the same instant.
  request.encounter_text = one_time_text(encounter, "encounter");
  request.encounter_tdb = tdb_of(encounter, ts, "encounter");
  request.return_tdb = tdb_of(return_before, ts, "return_before");
  request.half_span_km = zeta_span;
  request.centre_offset_km = zeta_offset;
  request.samples = static_cast<std::uint64_t>(samples);
  request.threads = static_cast<unsigned>(threads);
  // Takes the model besides the request, because whether a scan is possible may depend on it.
  if (const auto fault = keyhole_request_fault(request, common.model)) refuse(*fault);
  Table table = keyhole_table();
  bool all_checked = true;
  {
    // Released without a condition here, for whatever model keyhole_request_fault has let through.
    py::gil_scoped_release released;
    const std::unique_ptr<ModelSetup> run = open_model(common, terms.value_or(""));
    const KeyholesResult found = scan_keyholes(*run, request);
    for (std::size_t i = 0; i < found.keyholes.size(); ++i) {
      // The zeta of the centre is kept in a vector parallel to the keyholes; index i must mean the
      // same keyhole in both.
      add_keyhole_row(table, found.keyholes[i], found.centre_zeta_km[i]);
    }
    // Copied out of the block because issuing the warning needs the GIL, which is not held here.
    all_checked = found.all_checked;
  }
  py::dict out = table_dict(table);
  // The program exits with status 4; the table still tells which failed.
  if (!all_checked) {
    // A failed check does not discard the table: the dict is complete before the warning. It
    // reaches the caller unless warnings are set to raise.
    py::module_::import("warnings").attr("warn")("a keyhole's self-check failed (see 'self-check')");
  }
  return out;
}

// A data file's path: the argument, else the shipped file under the
// project's root (the library's defaults are relative to build/).
std::string data_path(const std::optional<std::string>& given, const char* shipped) {
  // A given path is not joined to the root and is passed on untouched, and so is the word 'none'.
  if (given) return *given;
  const std::string relative = shipped;
  // Keeps what follows the last "../": "../data/a.txt" has it at position 0, so the text from
  // position 3, "data/a.txt", is put under the root. The shipped path must contain "../"; without
  // it rfind returns npos, the sum wraps around to 2 and two characters of the name would be lost.
  return project_root() + "/" + relative.substr(relative.rfind("../") + 3);
}

// Collects the paths of the data files, given or shipped, and lets compute_residuals read them
// together with the model. Nothing is opened at this level, so an unusable file is reported from
// inside the released block.
py::dict residuals_py(const py::object& orbit, const std::optional<std::vector<std::string>>& observations,
                      const std::optional<std::string>& reductions,
                      const std::optional<std::string>& reduction_sigmas,
                      const std::optional<std::string>& radar,
                      const std::optional<std::string>& observatories,
                      const std::optional<std::string>& eop, const std::string& model,
                      const std::optional<std::string>& terms,
                      const std::optional<std::string>& ephemeris) {
  const CommonOptions common = model_options(orbit, model, terms, ephemeris, TimeScale::UTC);
  ResidualsRequest request;
  // None stands for the one shipped optical file. An empty list is a choice of its own and stays
  // empty, so no optical file is read.
  request.observation_paths =
      observations ? *observations : std::vector<std::string>{data_path(std::nullopt, obs::OPTICAL_PATH)};
  request.reductions_path = data_path(reductions, obs::HIGH_PRECISION_PATH);
  request.reduction_sigmas_path = data_path(reduction_sigmas, obs::HIGH_PRECISION_SIGMAS_PATH);
  request.radar_path = data_path(radar, obs::RADAR_PATH);
  request.observatories_path = data_path(observatories, obs::OBSERVATORIES_PATH);
  request.eop_path = data_path(eop, obs::EOP_PATH);
  // Left empty until the block fills them, since both tables are made from results that do not
  // live beyond it.
  std::optional<Table> rows;
  std::optional<Table> summary;
  {
    MaybeReleased gil(common.model != ForceModelChoice::SEED);
    const std::unique_ptr<ModelSetup> run = open_model(common, terms.value_or(""));
    const ResidualsResult r = compute_residuals(*run, request);
    // Builds a C++ table and no Python object, which is why it may run before the GIL is back.
    rows.emplace(residual_table(r.residuals, r.notes));
    summary.emplace(summary_table(r.summary));
  }
  py::dict out;
  out["residuals"] = table_dict(*rows);
  out["summary"] = table_dict(*summary);
  return out;
}

// The fitted orbit's covariance (symmetric, its lower triangle mirrored,
// as the orbit file gives it) as a float64 numpy array.
py::array_t<double> covariance_array(const OrbitFile& orbit) {
  // The side follows the number of fitted parameters, unlike the `covariance` property of Orbit,
  // which is always the 6x6 block of the state.
  const py::ssize_t n = orbit.covariance_size;
  py::array_t<double> a({n, n});
  auto v = a.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < n; ++i) {
    for (py::ssize_t j = 0; j < n; ++j) {
      // Reads the whole square, so both triangles of full_covariance have to be filled, not just
      // the lower one.
      v(i, j) = orbit.full_covariance[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    }
  }
  return a;
}

void write_text_file(const std::string& path, const std::string& text) {
  // Binary mode keeps line ends as they are in the text. An existing file is truncated at this
  // point, before the new contents are known to fit.
  std::ofstream f(path, std::ios::binary);
  // The flush belongs to the test: small texts sit in the stream's buffer, and a full disk shows
  // only when they are written out. Left to the destructor, that failure would go unnoticed.
  if (!f || !f.write(text.data(), static_cast<std::streamsize>(text.size())) || !f.flush()) {
    throw Error(ErrorKind::output, path + ": cannot be written");
  }
}

// Fits first and writes afterwards: a fit that fails throws before a file is created. The
// observation files follow the same rules as in residuals_py, and the orbit argument is only the
// starting point.
py::dict fit_py(const std::optional<std::vector<std::string>>& observations,
                const std::optional<std::string>& radar, const py::object& orbit, const std::string& fit,
                const py::object& epoch, const py::object& start, const py::object& until,
                const std::optional<std::string>& out, const std::optional<std::string>& reductions,
                const std::optional<std::string>& reduction_sigmas,
                const std::optional<std::string>& observatories, const std::optional<std::string>& eop,
                const std::string& model, const std::optional<std::string>& terms,
                const std::optional<std::string>& ephemeris) {
  // Both branches are given the type py::object, as the conditional operator needs a common type
  // for a str and the caller's object.
  const py::object start_orbit =
      orbit.is_none() ? py::object(py::str(project_root() + "/orbits/apophis-jpl218.orbit")) : orbit;
  const CommonOptions common = model_options(start_orbit, model, terms, ephemeris, TimeScale::UTC);
  FitRequest q;
  // An alias into the request, so the paths set through it below are the ones that fit_orbit
  // receives.
  ResidualsRequest& files = q.files;
  files.observation_paths =
      observations ? *observations : std::vector<std::string>{data_path(std::nullopt, obs::OPTICAL_PATH)};
  files.reductions_path = data_path(reductions, obs::HIGH_PRECISION_PATH);
  files.reduction_sigmas_path = data_path(reduction_sigmas, obs::HIGH_PRECISION_SIGMAS_PATH);
  files.radar_path = data_path(radar, obs::RADAR_PATH);
  files.observatories_path = data_path(observatories, obs::OBSERVATORIES_PATH);
  files.eop_path = data_path(eop, obs::EOP_PATH);
  std::string error;
  if (!parse_fitted_parameters(fit, q.fitted, error)) throw BadArgument("fit: " + error);
  // As the program's --epoch (TDB), --from and --until (UTC).
  if (!epoch.is_none()) q.epoch_tdb_mjd = tdb_of(epoch, TimeScale::TDB, "epoch");
  // Omitted times leave the request's own defaults in place, here and for the epoch and the end.
  if (!start.is_none()) q.from_tdb_mjd = tdb_of(start, TimeScale::UTC, "start");
  if (!until.is_none()) q.until_tdb_mjd = tdb_of(until, TimeScale::UTC, "until");
  // Compared in TDB after the conversion from UTC; equal times are allowed.
  if (q.from_tdb_mjd > q.until_tdb_mjd) throw BadArgument("until: is before start");
  // Outlives the block because the arrays, the tables and the orbit's text below are all made from
  // it once the GIL is back.
  std::optional<FitOrbitResult> r;
  {
    MaybeReleased gil(common.model != ForceModelChoice::SEED);
    const std::unique_ptr<ModelSetup> run = open_model(common, terms.value_or(""));
    r.emplace(fit_orbit(*run, q));
  }
  if (!r->ok()) {
    // Thrown as kind `integration`, so Python sees a RuntimeError carrying the fit's status and
    // its message.
    throw Error(ErrorKind::integration, std::string("the fit did not converge (") +
                                            fit_status_name(r->outcome.fit.status) + "): " + r->message());
  }
  const FitResult& f = r->outcome.fit;
  py::dict d;
  d["parameters"] = r->outcome.parameter_names;
  // Held in a named vector so that data() stays valid while the array below is made from it.
  const Eigen::VectorXd sigmas = f.sigmas();  // of N^-1's diagonal, as the program prints them
  // Without an owner object given, pybind11 copies the numbers, so this array and the next one
  // stay valid after the result is destroyed.
  d["values"] = py::array_t<double>(f.parameters.size(), f.parameters.data());
  d["sigmas"] = py::array_t<double>(sigmas.size(), sigmas.data());
  py::list units;
  for (std::size_t k = 0; k < r->outcome.parameter_names.size(); ++k) {
    // The unit follows from the position alone: indices 0-2 are the position, 3-5 the velocity,
    // and from 6 on the accelerations. A fit of 'state,a1,a2' has eight parameters and so gives 3,
    // 3 and 2 units. Changing the order of the parameters means changing this line.
    units.append(k < 3 ? "au" : k < 6 ? "au/day" : "au/day^2");
  }
  d["units"] = units;
  d["covariance"] = covariance_array(r->orbit);
  if (r->outcome.fitted.a2) {
    d["da_dt_m_per_yr"] = r->da_dt_m_per_yr;
    d["da_dt_sigma_m_per_yr"] = r->da_dt_sigma_m_per_yr;
  } else {
    // The keys are present in either case, so a caller can look them up without knowing what was
    // fitted.
    d["da_dt_m_per_yr"] = py::none();
    d["da_dt_sigma_m_per_yr"] = py::none();
  }
  d["chi2"] = f.chi2;
  d["rms_norm"] = f.normalized_rms;
  d["iterations"] = table_dict(fit_iteration_table(*r));
  d["solution"] = table_dict(fit_solution_table(*r));
  d["residuals"] = table_dict(fit_residual_table(*r));
  d["stations"] = table_dict(fit_station_table(*r));
  // The fitted orbit, read back from its file (the functions integrate a
  // file): `out`, else a file of its own in the temporary directory.
  std::string path;
  if (out) {
    path = *out;
  } else {
    // mkstemp creates the file under a name not in use and returns an open descriptor along with
    // the path.
    const py::tuple made = py::module_::import("tempfile").attr("mkstemp")("suffix"_a = ".orbit", "prefix"_a = "apophis-fitted-");
    // The file is written by its path below, so the descriptor is closed here; otherwise each call
    // would leak one.
    py::module_::import("os").attr("close")(made[0]);
    path = made[1].cast<std::string>();
  }
  // Must come before the read-back. The file is left in place afterwards, because the returned
  // Orbit refers to it by path and later calls open it again.
  write_text_file(path, fitted_orbit_text(*r));
  d["orbit"] = read_orbit(path);
  // None when the caller named no file; the place of the temporary one is still found as the
  // `path` of the returned Orbit.
  d["path"] = out ? py::object(py::str(path)) : py::object(py::none());
  return d;
}

// Angles arrive in degrees and are needed in two forms: the criteria of the search take radians,
// while the table's notes keep the caller's degrees.
py::dict visibility_py(const py::object& orbit, const py::object& start, const py::object& end,
                       const std::string& step, double grid_step, double min_altitude,
                       double sun_altitude, const std::optional<double>& magnitude, double ut1_utc,
                       const std::string& model, const std::optional<std::string>& terms,
                       const std::optional<std::string>& ephemeris, long long threads) {
  const CommonOptions common = model_options(orbit, model, terms, ephemeris, TimeScale::UTC);
  VisibilityRequest request;
  // Receives the TDB date that resolve_time insists on; the request itself is kept in UTC.
  double tdb = 0.0;
  resolve_time(one_time_text(start, "start"), TimeScale::UTC, "start", request.from_utc, tdb);
  resolve_time(one_time_text(end, "end"), TimeScale::UTC, "end", request.to_utc, tdb);
  std::string error;
  if (!parse_step_days(step, request.step_days, error)) throw BadArgument("step: " + error);
  request.grid.step_deg = grid_step;
  request.ut1_minus_utc_s = ut1_utc;
  // The degree limits checked before the radians, as the program does.
  if (!(std::fabs(min_altitude) <= 90.0)) throw BadArgument("min_altitude: the altitude must lie within -90 ... 90 degrees");
  // As with the limit above, the negated comparison refuses NaN too, since every ordered
  // comparison with NaN is false.
  if (!(std::fabs(sun_altitude) <= 90.0)) throw BadArgument("sun_altitude: the altitude must lie within -90 ... 90 degrees");
  // Tested as a signed number, because the conversion to unsigned below would turn -1 into a huge
  // count.
  if (threads < 0) throw BadArgument("threads: a number of threads >= 0 (0: all cores)");
  // Infinity takes the place of a missing limit, so the comparison needs no special case: any
  // finite magnitude is brighter.
  const double limit = magnitude.value_or(std::numeric_limits<double>::infinity());
  // With the default of 10 degrees this gives about 0.1745 rad, and -12 degrees for the Sun gives
  // about -0.2094 rad.
  request.criteria.min_altitude_rad = min_altitude * DEG_TO_RAD;
  request.criteria.max_sun_altitude_rad = sun_altitude * DEG_TO_RAD;
  request.criteria.magnitude_limit = limit;
  request.threads = static_cast<unsigned>(threads);
  // Returns null for a usable request, otherwise one text of the form "option: reason".
  if (const char* why = visibility_request_error(request)) {
    const std::string text = why;
    const std::size_t colon = text.find(": ");
    // Splits at the first ": ", so a later colon stays in the reason: "--step: a: b" gives
    // "--step" and "a: b". The separator has to be there, as otherwise the whole text would be
    // taken for the option. refuse does not return, so the code below runs only for a valid
    // request.
    refuse({text.substr(0, colon), text.substr(colon + 2)});
  }
  // Filled by position, so the order must follow the members of VisibilityTableNotes; most are
  // doubles, and a swap would compile without complaint.
  const VisibilityTableNotes notes{request.from_utc, request.to_utc,  request.step_days, ut1_utc,
                                   min_altitude,     sun_altitude,     limit};
  std::optional<Table> table;
  {
    MaybeReleased gil(common.model != ForceModelChoice::SEED);
    const std::unique_ptr<ModelSetup> run = open_model(common, terms.value_or(""));
    const VisibilityResult r = map_visibility(*run, request);
    // Made inside the block because it needs the opened model as well as the grid's cells.
    table.emplace(visibility_grid_table(request.grid, r.cells, r.magnitude_known, notes, *run));
  }
  return table_dict(*table);
}

// Gives a new array on each access, so changing it in Python leaves the Orbit as it was read.
py::array_t<double> vec3(const Vec3& v) {
  py::array_t<double> a(3);
  auto m = a.mutable_unchecked<1>();
  m(0) = v.x;
  m(1) = v.y;
  m(2) = v.z;
  return a;
}

}  // namespace
}  // namespace apophis

// Runs once, at import. The order of the `_a` names in each def must match the order of the C++
// parameters, since pybind11 pairs them by position; two swapped names of the same type would
// compile and exchange their values.
PYBIND11_MODULE(apophis, m) {
  using namespace apophis;
  m.doc() =
      "99942 Apophis and other small bodies: propagation, close approaches with their target "
      "planes, the sky of a site, the keyholes of an encounter, the residuals, the orbit fit and "
      "a night's visibility over the Earth, from orbit files.\n\n"
      "Every function returns the table of the program of the same name as a dict of numpy "
      "arrays keyed as its CSV columns (the unit in the key: distance_km, time_TDB_JD).  "
      "Times are ISO 8601 texts or Julian Dates (numbers or texts), alone or in arrays.  Units: "
      "au = 149597870.700 km, au/day, km, km/s, degrees; states heliocentric or geocentric, "
      "equatorial ICRF axes; elements ecliptic J2000.  Errors: ValueError for a bad value or a "
      "time outside the ephemeris, OSError for a file, RuntimeError for an integration that "
      "fails; the messages are the programs'.";
  // A snapshot for the user to read. Changing it in Python does not move the default files, which
  // ask project_root() again.
  m.attr("root") = project_root();

  // An exception that neither handler catches leaves the lambda, and pybind11 then tries its other
  // translators, so its own cast and type errors keep their usual Python classes.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Error& e) {
      // Each case returns as soon as the Python error is set. A new ErrorKind needs a case here,
      // or it would fall out of the switch with no Python error set.
      switch (e.kind()) {
        case ErrorKind::bad_value:
        case ErrorKind::ephemeris: PyErr_SetString(PyExc_ValueError, e.what()); return;
        case ErrorKind::input:
        case ErrorKind::output: PyErr_SetString(PyExc_OSError, e.what()); return;
        case ErrorKind::integration: PyErr_SetString(PyExc_RuntimeError, e.what()); return;
      }
    } catch (const BadArgument& e) {
      // BadArgument derives from std::runtime_error, which pybind11 would by itself report as a
      // RuntimeError.
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });

  // No constructor is bound, so Python gets an Orbit only from read() or from a fit, and each one
  // has a path behind it.
  py::class_<Orbit>(m, "Orbit",
                    "The initial conditions of a small body, from an orbit file (orbits/*.orbit: "
                    "key = value; see the README).  Read-only: the functions integrate the file "
                    "at `path`.")
      .def_static("read", &read_orbit, "path"_a,
                  "Reads and checks an orbit file.  OSError naming the file and line when it "
                  "cannot be used.")
      .def(
          "write",
          [](const Orbit& o, const std::string& path) { write_text_file(path, orbit_text(o.file)); },
          "path"_a,
          "Writes the orbit as an orbit file (its form, every number to 17 digits: reading it "
          "back gives the same numbers).  OSError when the file cannot be written.")
      .def_property_readonly("path", [](const Orbit& o) { return o.path; }, "the file read")
      .def_property_readonly("name", [](const Orbit& o) { return o.file.name; })
      .def_property_readonly("epoch", [](const Orbit& o) { return o.file.epoch_tdb_jd; },
                             "epoch of the state, TDB Julian Date")
      .def_property_readonly("position", [](const Orbit& o) { return vec3(o.file.position_au); },
                             "heliocentric position at the epoch, au, equatorial ICRF")
      .def_property_readonly("velocity", [](const Orbit& o) { return vec3(o.file.velocity_au_per_day); },
                             "heliocentric velocity at the epoch, au/day, equatorial ICRF")
      .def_property_readonly(
          "elements",
          [](const Orbit& o) -> py::object {
            // An orbit given as a state has no elements of its own, and none are computed from the
            // state here.
            if (!o.file.from_elements) return py::none();
            const OrbitalElements& e = o.file.elements;
            return py::dict("a"_a = e.aei[0], "e"_a = e.aei[1], "i"_a = e.aei[2],
                            "node"_a = e.angles[0], "peri"_a = e.angles[1], "M"_a = e.angles[2]);
          },
          "the file's elements (a au; i, node, peri, M degrees, ecliptic J2000), or None when it "
          "gives a state")
      .def_property_readonly("nongrav", [](const Orbit& o) { return py::make_tuple(o.file.A1, o.file.A2, o.file.A3); },
                             "(A1, A2, A3), au/day^2: radial, transverse, normal")
      .def_property_readonly("H", [](const Orbit& o) -> py::object {
            // The float is wrapped as py::object so that both branches of the conditional have a
            // common type.
            return o.file.has_magnitude ? py::object(py::float_(o.file.H)) : py::none();
          }, "absolute magnitude, or None (then no magnitudes)")
      .def_property_readonly("G", [](const Orbit& o) { return o.file.G; }, "slope parameter")
      .def_property_readonly(
          "covariance",
          [](const Orbit& o) -> py::object {
            if (!o.file.has_covariance) return py::none();
            // Fixed at the six components of the state, even when the file's full covariance
            // covers further fitted parameters.
            py::array_t<double> c({6, 6});
            auto m2 = c.mutable_unchecked<2>();
            for (py::ssize_t i = 0; i < 6; ++i) {
              for (py::ssize_t j = 0; j < 6; ++j) m2(i, j) = o.file.covariance[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            }
            return py::object(c);
          },
          "6x6 covariance of (x, y, z, vx, vy, vz), au^2, au^2/day, au^2/day^2, or None")
      .def("__repr__", [](const Orbit& o) { return "<apophis.Orbit " + o.file.name + " from " + o.path + ">"; });

  // Shared by the help texts below. The joined std::string is a temporary that lives until its def
  // statement ends, which is enough because pybind11 keeps its own copy of the text.
  const char* model_args =
      "orbit: an apophis.Orbit or an orbit file's path.  model: 'full' (point masses, the Sun's "
      "relativity, the Earth's J2-J4, A1-A3; DE405), 'newtonian' (point masses) or 'seed' (the "
      "2005 model on its DE200 file, UTC time variable).  terms: the terms beyond the point "
      "masses, e.g. 'gr,j2,nongrav' or 'none' (default: the model's).  ephemeris: the file "
      "(default: thouseph/de405.eph, or ephtheo.dat for the seed, under apophis.root).";
  const char* clone_args =
      "clones: N clones (one row per clone and time, first column 'clone'); clone_rule 'zeta' "
      "(time-of-passage shifts over +-clone_span km along zeta of clone_encounter) or "
      "'gaussian' (the orbit's covariance, deviates of `seed`); threads: 0 for all cores, the "
      "rows do not depend on it.  The GIL is released during the integration.";

  // The defaults are turned into Python objects here, at import. That is why `times` may be any
  // object, while None for `terms`, `ephemeris` or `clone_rule` arrives as an empty optional.
  m.def("propagate", &propagate_py, "orbit"_a, "times"_a, "center"_a = "sun", "scale"_a = "utc",
        "model"_a = "full", "terms"_a = py::none(), "ephemeris"_a = py::none(), "clones"_a = 0,
        "clone_rule"_a = py::none(), "clone_encounter"_a = "2029-04-13", "clone_span"_a = 1000.0,
        "seed"_a = 1, "threads"_a = 0,
        (std::string("The state of the body at `times` (ascending, on `scale`: 'utc', 'tt' or "
                     "'tdb').  Returns the columns of the program propagate: time_UTC (str), "
                     "time_TDB_JD; x_au, y_au, z_au, vx_au_day, vy_au_day, vz_au_day about "
                     "`center` ('sun' or 'earth'), equatorial ICRF; the heliocentric osculating "
                     "a_au, e, i_deg, node_deg, peri_deg, M_deg (ecliptic J2000); distance_au, "
                     "distance_km from the Earth's centre; mag (H-G; NaN without H).\n\n") +
         model_args + "\n\n" + clone_args)
            .c_str());
  // The default end is a text and goes through the same parser as a caller's, so it is read on
  // `scale`: the instant shifts slightly between 'utc' and 'tdb'.
  m.def("encounters", &encounters_py, "orbit"_a, "start"_a = py::none(), "end"_a = "2038-01-01",
        "scale"_a = "utc", "model"_a = "full", "terms"_a = py::none(), "ephemeris"_a = py::none(),
        "clones"_a = 0, "clone_rule"_a = py::none(), "clone_encounter"_a = "2029-04-13",
        "clone_span"_a = 1000.0, "seed"_a = 1, "threads"_a = 0,
        (std::string("The close approaches to the Earth within 0.2 au from `start` (default the "
                     "orbit's epoch) to `end` (on `scale`).  Returns the columns of the program "
                     "encounters: minimum_TDB_JD, minimum_UTC (str, to 0.01 s); distance_au, "
                     "distance_km, distance_Earth_radii (6378.137 km); v_rel_km_s; mag, "
                     "brightest (within a day) and brightest_at_UTC; the target plane: "
                     "v_inf_km_s, b_km, xi_km, zeta_km (and in Earth radii), b_E_km (the "
                     "capture radius); around each approach of the nominal orbit (not of "
                     "clones) the Earth's shadow (shadow, penumbra_in_UTC ... umbra_out_UTC), "
                     "moon_closest_UTC, moon_distance_km, moon_surface_km, geo_in_UTC, "
                     "geo_out_UTC, min_altitude_km, equator_UTC, equator_distance_km, "
                     "equator_longitude_deg.  NaN or '' where there is none (no plane with the "
                     "seed's model).  "
                     "RuntimeError when the integration stops before `end`.\n\n") +
         model_args + "\n\n" + clone_args)
            .c_str());
  // `eop` here is the parameter eop_path of observe_py; None selects the shipped file, and only
  // the text 'none' switches it off.
  m.def("observe", &observe_py, "orbit"_a, "site"_a, "start"_a, "end"_a, "step"_a = "5m",
        "model"_a = "full", "terms"_a = py::none(), "ephemeris"_a = py::none(), "ut1_utc"_a = 0.0,
        "refraction"_a = py::none(), "min_altitude"_a = 0.0, "eop"_a = py::none(),
        (std::string("Where the body stands in the sky of `site` ('LON,LAT[,HEIGHT]' or a tuple: "
                     "degrees east, geodetic degrees north on WGS84, metres) from `start` to "
                     "`end` (UTC) every `step` ('30s', '5m', '1h', '1d' or days).  ut1_utc: "
                     "UT1-UTC, s, when the IERS file `eop` (default data/eop/finals-1980.txt "
                     "under apophis.root, 2000-2025; 'none' to leave it out) does not cover the "
                     "span (a warning says so).  refraction: None, True (10 C, 1010 hPa) or (C, hPa).  "
                     "min_altitude: of the rises and sets, degrees.  Returns {'observations': "
                     "..., 'events': ...}, the two tables of the program observe: time_UTC, "
                     "ra_deg, dec_deg (astrometric J2000), ra_app_deg, dec_app_deg, "
                     "hour_angle_deg, azimuth_deg, altitude_deg, distance_km, range_rate_km_s, "
                     "phase_deg, elongation_deg, magnitude_mag, shadow, rate_deg_min, sun_altitude_deg, "
                     "twilight, moon_distance_deg; and the events (closest, highest, "
                     "brightest, rise, set) with their time to the second.\n\n") +
         model_args)
            .c_str());
  // zeta_span has no default and so stands before the encounter, although the span is centred on
  // that encounter's plane.
  m.def("keyholes", &keyholes_py, "orbit"_a, "zeta_span"_a, "encounter"_a = "2029-04-13",
        "return_before"_a = "2060-01-01", "zeta_offset"_a = 0.0, "samples"_a = 201,
        "scale"_a = "utc", "model"_a = "full", "terms"_a = py::none(), "ephemeris"_a = py::none(),
        "threads"_a = 0,
        (std::string("The keyholes of the target plane of the encounter near `encounter`: "
                     "`samples` time-of-passage clones over zeta_nominal + zeta_offset +- "
                     "zeta_span (km), integrated to `return_before`; the intervals of zeta "
                     "whose return comes within the capture radius, edges to 10 cm, each "
                     "self-checked.  Returns the columns of the program keyholes: zeta_low_km, "
                     "zeta_high_km, width_m, centre_integrated_km, return_UTC, return_TDB_JD, "
                     "b_centre_km, b_centre_Earth_radii, b_E_km, edge, self-check.  One sample "
                     "is one propagation (about 0.15 s from 2021 to 2060): threads (0: all "
                     "cores) share them, the GIL released; the result does not depend on "
                     "them.\n\n") +
         model_args)
            .c_str());
  // `observations` must be a list even for a single file: pybind11 does not convert a str to a
  // vector of strings, so a bare path ends in a TypeError and is not split into characters.
  m.def("residuals", &residuals_py, "orbit"_a, "observations"_a = py::none(),
        "reductions"_a = py::none(), "reduction_sigmas"_a = py::none(), "radar"_a = py::none(),
        "observatories"_a = py::none(), "eop"_a = py::none(), "model"_a = "full",
        "terms"_a = py::none(), "ephemeris"_a = py::none(),
        (std::string("Observed minus computed for every observation of the body: optical "
                     "positions (MPC 80-column or ADES PSV files, a list), the high-precision "
                     "re-reductions with their sigmas, the radar table, with the observatory "
                     "codes and the IERS finals `eop`; each defaults to the shipped file under "
                     "apophis.root/data, 'none' leaves it out.  Returns {'residuals': ..., "
                     "'summary': ...}, the program residuals' tables: time_UTC, station, kind; "
                     "ra_obs_deg, dec_obs_deg, ra_comp_deg, dec_comp_deg; o_c_ra_arcsec (RA x "
                     "cos Dec), o_c_dec_arcsec and their sigmas (arcsec); radar_obs, radar_comp, "
                     "o_c_radar, sigma_radar in radar_unit (us for a delay, Hz for a Doppler "
                     "shift); norm_ra, norm_dec, norm_radar (O-C / sigma); use, sigma_rule, "
                     "source; then counts and RMS by kind, station and year.\n\n") +
         model_args)
            .c_str());
  // Every argument has a default, so fit() alone runs on the shipped observations from the shipped
  // orbit.
  m.def("fit", &fit_py, "observations"_a = py::none(), "radar"_a = py::none(), "orbit"_a = py::none(),
        "fit"_a = "state,a2", "epoch"_a = py::none(), "start"_a = py::none(), "until"_a = py::none(),
        "out"_a = py::none(), "reductions"_a = py::none(), "reduction_sigmas"_a = py::none(),
        "observatories"_a = py::none(), "eop"_a = py::none(), "model"_a = "full", "terms"_a = py::none(),
        "ephemeris"_a = py::none(),
        (std::string("The orbit fitted to the observations by weighted least squares (Gauss-Newton "
                     "with a Levenberg-Marquardt safeguard), outliers rejected and recovered by "
                     "their chi^2, as the program fit.  observations (a list of MPC 80-column or "
                     "ADES PSV files), radar, reductions, reduction_sigmas, observatories, eop: "
                     "as for residuals (default the shipped files, 'none' leaves one out).  "
                     "orbit: the start (default orbits/apophis-jpl218.orbit).  fit: 'state', "
                     "'state,a2' or 'state,a1,a2'.  epoch: of the fitted state, TDB (default "
                     "2021-01-01).  start, until: fit only the observations from / up to these UTC "
                     "times.  out: also write the fitted orbit with its covariance to this file.\n\n"
                     "Returns a dict: parameters (names x, y, z, vx, vy, vz, A1, A2), values, "
                     "sigmas (1-sigma, float64 arrays) and units (au, au/day, au/day^2); "
                     "covariance (float64, parameters x parameters, in those units); "
                     "da_dt_m_per_yr and da_dt_sigma_m_per_yr (the semi-major axis drift of A2, "
                     "m/yr; None when A2 is not fitted); chi2, rms_norm (normalised RMS); the "
                     "program's tables as dicts of arrays: iterations (pass, iteration, chi2, "
                     "rms_norm, rejected, lambda, correction_sigma), solution, residuals (RMS "
                     "by kind: rms_ra_arcsec, rms_dec_arcsec, rms_radar in us or Hz, rms_norm), "
                     "stations (used, rejected, rms_norm by station); orbit, the fitted "
                     "apophis.Orbit (read from `out`, else from a new file in the temporary "
                     "directory), and path (`out` or None).  The GIL is released during the "
                     "fit.  RuntimeError when the fit does not converge, with the reason "
                     "(too few observations, a singular normal matrix, corrections or "
                     "rejections that do not settle).\n\n") +
         model_args)
            .c_str());
  // A `magnitude` of None arrives as an empty optional, which visibility_py turns into an infinite
  // limit.
  m.def("visibility", &visibility_py, "orbit"_a, "start"_a, "end"_a, "step"_a = "1m",
        "grid_step"_a = 1.0, "min_altitude"_a = 10.0, "sun_altitude"_a = -12.0,
        "magnitude"_a = py::none(), "ut1_utc"_a = 0.0, "model"_a = "full", "terms"_a = py::none(),
        "ephemeris"_a = py::none(), "threads"_a = 0,
        (std::string("Where on the Earth the body can be seen over a night from `start` to `end` "
                     "(UTC, at most 48 hours), sampled every `step` ('30s', '1m' ... '10m'): on a "
                     "world grid `grid_step` degrees apart (latitudes -90 ... 90 geodetic WGS84, "
                     "longitudes -180 ... east), the time the body stands at or above "
                     "`min_altitude` (degrees, geometric) while the Sun's centre is at or below "
                     "`sun_altitude` (degrees), brighter than `magnitude` (None: no limit) and "
                     "out of the Earth's umbra.  ut1_utc: UT1-UTC, s.  Returns the columns of "
                     "the program visibility, one row per grid point, latitude-major: "
                     "latitude_deg, longitude_deg, visible_h, first_UTC, last_UTC, best_UTC "
                     "(str, '' when never visible), peak_altitude_deg, azimuth_deg, "
                     "magnitude_mag (NaN when never visible, or without H).  threads: 0 for "
                     "all cores; the GIL is released and the result does not depend on "
                     "them.\n\n") +
         model_args)
            .c_str());
}
