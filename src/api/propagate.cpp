/*
 * Turns requested times into rows of body and Earth states, for the nominal orbit or a set of
 * clones. The times first go to the model's time variable; then the nominal orbit is integrated in
 * one pass, or propagate_clones takes over. There the states come from threads or from merged
 * shard text, as flat vectors of six numbers a time in the propagator's units. Conversion to au
 * and pairing with the Earth wait until a row is made, which goes straight to the sink. A run of
 * one shard out of several stops earlier, with text and no rows.
 */
#include "api/propagate.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "analysis/plane_approaches.h"
#include "analysis/run_items.h"

namespace apophis {

namespace {

std::string earth_outside_message(double t_model) {
  char text[120];
  std::snprintf(text, sizeof text, "the Earth's state at MJD %.6f is outside the ephemeris", t_model);
  return text;
}

// The Earth's state at the model time t in au (the velocity NaN when not
// asked for); throws Error(ephemeris) outside the ephemeris.
void earth_au(ModelSetup& run, double t, bool with_velocity, Vec3& r, Vec3& v) {
  Vec3 er;
  Vec3 ev;
  // A velocity that was not asked for is NaN rather than zero, so arithmetic that uses it by
  // mistake gives NaN instead of a plausible number.
  constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();
  const bool ok = with_velocity ? earth_state_native(run, t, er, ev) : earth_position_native(run, t, er);
  if (!ok) throw Error(ErrorKind::ephemeris, earth_outside_message(t));
  r = native_to_au(run, er);
  v = with_velocity ? native_to_au(run, ev) : Vec3{NO_VALUE, NO_VALUE, NO_VALUE};
}

// Each clone's states at the times, six numbers a time, from the merged
// shard text.
std::vector<std::vector<double>> parse_clone_states(const std::string& merged, std::uint64_t count,
                                                    std::size_t n) {
  // Indexed by clone number, not by line, so the rows may come in any order.
  std::vector<std::vector<double>> states(count);
  std::istringstream in(merged);
  std::string line;
  // Two heading lines are dropped unread; a third would fail below as a row of another run, since
  // a row must begin with a clone number.
  std::getline(in, line);
  std::getline(in, line);
  std::vector<bool> seen(count, false);
  char text[160];
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::uint64_t k = 0;
    // Rejects an empty line, an index past the run and a clone given twice; without the last test
    // a repeated row would append its numbers to the first one's.
    if (!(row >> k) || k >= count || seen[k]) {
      std::snprintf(text, sizeof text, "--merge: a row of another run: %.60s", line.c_str());
      throw Error(ErrorKind::input, text);
    }
    seen[k] = true;
    std::string x;
    while (row >> x) states[k].push_back(std::strtod(x.c_str(), nullptr));
    // Six numbers a time: with 3 times a row holds 18 after its index. The row loop indexes by
    // this layout without further checks.
    if (states[k].size() != 6 * n) {
      std::snprintf(text, sizeof text, "--merge: clone %llu has %zu numbers, not %zu",
                    static_cast<unsigned long long>(k), states[k].size(), 6 * n);
      throw Error(ErrorKind::input, text);
    }
  }
  // Rows that are each valid can still leave a gap, as when one shard's file was not given.
  for (std::uint64_t k = 0; k < count; ++k) {
    if (!seen[k]) {
      std::snprintf(text, sizeof text, "--merge: clone %llu is missing",
                    static_cast<unsigned long long>(k));
      throw Error(ErrorKind::input, text);
    }
  }
  return states;
}

// The states of N clones at the times: on threads, in shards, or merged
// from shards.
void propagate_clones(ModelSetup& run, const PropagateRequest& request,
                      const std::vector<double>& times,
                      const std::function<void(const StateRow&)>& sink, PropagateResult& result) {
  const CloneOptions& co = request.clones;
  RunPool pool(run.options, run.terms_text, run.propagation);
  // Comes before the hash, which takes in the clone note along with the set-up.
  const CloneSetup setup = make_clones(run, co, result.clone_note, &pool);
  // The centre and the exact model times join the hash, so shards made for other times or another
  // centre carry a different identity.
  std::string extra =
      request.center == Center::EARTH ? "propagate center=earth" : "propagate center=sun";
  for (const double t : times) {
    extra += ' ';
    extra += exact_number(t);
  }
  const std::uint64_t hash = clone_run_hash(run, setup, result.clone_note, extra);
  const std::size_t n = times.size();

  std::vector<std::vector<double>> states;
  if (!co.merge_files.empty()) {
    states = parse_clone_states(merged_shard_text(co.merge_files, hash), setup.count, n);
  } else {
    try {
      states = run_items(setup.count, co.shard, static_cast<unsigned>(co.threads), [&](std::uint64_t k) {
        std::string why;
        // Each clone integrates on a set-up taken from the pool, because run is shared by the
        // threads.
        std::unique_ptr<ModelSetup> own = pool.take(why);
        if (!own) throw std::runtime_error(why);
        const OrbitState start = clone_start_on(run, setup, k, own->model);
        std::vector<OrbitState> out(n);
        Propagator propagator(own->model, own->propagation);
        const PropagationStatus st = propagator.states_at(start, times, out);
        pool.give_back(std::move(own));
        if (st != PropagationStatus::ok) {
          throw std::runtime_error("clone " + std::to_string(k) + ": " +
                                   propagation_status_name(st) + ": " + propagator.fault_message());
        }
        // Flattened as x y z vx vy vz for each time and left in the propagator's units, so that
        // computed and merged states go through the same conversion below.
        std::vector<double> x;
        for (const OrbitState& s : out) {
          for (const Vec3& w : {s.r, s.v}) {
            x.push_back(w.x);
            x.push_back(w.y);
            x.push_back(w.z);
          }
        }
        return x;
      });
    } catch (const std::exception& e) {
      throw Error(ErrorKind::integration, e.what());
    }
    // With several shards, states[j] belongs to clone items[j], not to clone j. This branch must
    // return before the row loop, which takes the position in states as the clone's index.
    if (co.shard.count > 1) {
      const std::vector<std::uint64_t> items = owned_items(setup.count, co.shard);
      std::vector<std::string> rows;
      for (std::size_t j = 0; j < items.size(); ++j) {
        std::string row = std::to_string(items[j]);
        for (const double x : states[j]) {
          row += ' ';
          row += exact_number(x);
        }
        rows.push_back(std::move(row));
      }
      const std::vector<std::string> titles{"# clone (x y z vx vy vz at each time, au, au/day)..."};
      result.shard_text = format_rows(co.shard, hash, titles, rows);
      return;
    }
  }

  // The Earth does not depend on the clone, so it is read once a time and shared. Reading it here
  // also means that a time outside the ephemeris throws before any row reaches the sink.
  std::vector<Vec3> er(n);
  std::vector<Vec3> ev(n);
  for (std::size_t j = 0; j < n; ++j) earth_au(run, times[j], request.earth_velocity, er[j], ev[j]);
  for (std::uint64_t k = 0; k < states.size(); ++k) {
    for (std::size_t j = 0; j < n; ++j) {
      // The block for time j starts at 6 * j: for j = 2, the position is elements 12 to 14 and the
      // velocity 15 to 17.
      const double* x = &states[k][6 * j];
      StateRow row;
      row.clone = k;
      // The caller's TDB value, since times[j] is on the model's scale and may be UTC.
      row.state.t_tdb_mjd = request.times_tdb[j];
      row.state.r_au = propagated_to_au(run, {x[0], x[1], x[2]});
      row.state.v_au_per_day = propagated_to_au(run, {x[3], x[4], x[5]});
      row.state.earth_r_au = er[j];
      row.state.earth_v_au_per_day = ev[j];
      sink(row);
    }
  }
}

}  // namespace

PropagateResult propagate(ModelSetup& run, const PropagateRequest& request,
                          const std::function<void(const StateRow&)>& sink) {
  PropagateResult result;
  const TimeScale scale = model_scale(run);
  // Model times, index for index with request.times and request.times_tdb; the rows rely on the
  // three lists matching.
  std::vector<double> times(request.times.size());
  for (std::size_t k = 0; k < times.size(); ++k) {
    if (!convert_time(request.times[k], request.scale, scale, times[k])) {
      throw Error(ErrorKind::bad_value, "a time before 1972 for the seed's UTC time variable");
    }
  }
  if (request.clones.count > 0) {
    if (request.uncertainty) {
      throw Error(ErrorKind::bad_value, "the uncertainties are those of the nominal orbit: not with --clones");
    }
    propagate_clones(run, request, times, sink, result);
    return result;
  }
  // Mapped once over the whole span and then read at each time. The first and last entries bound
  // the span only because the times ascend, and an empty list has neither.
  std::unique_ptr<CovarianceMapping> mapping;
  if (request.uncertainty && !times.empty()) {
    mapping = std::make_unique<CovarianceMapping>(run, times.front(), times.back());
  }
  std::vector<OrbitState> states(times.size());
  Propagator propagator(run.model, run.propagation);
  const PropagationStatus st = propagator.states_at(run.initial, times, states);
  if (st != PropagationStatus::ok) {
    // The propagator's status decides the kind of error: a bad model is the input's fault, an
    // ephemeris fault keeps its own kind, and the rest counts as integration.
    const ErrorKind kind = st == PropagationStatus::bad_model         ? ErrorKind::input
                           : st == PropagationStatus::ephemeris_fault ? ErrorKind::ephemeris
                                                                      : ErrorKind::integration;
    throw Error(kind, std::string(propagation_status_name(st)) + ": " + propagator.fault_message());
  }
  for (std::size_t k = 0; k < states.size(); ++k) {
    StateRow row;
    row.state.t_tdb_mjd = request.times_tdb[k];
    row.state.r_au = propagated_to_au(run, states[k].r);
    row.state.v_au_per_day = propagated_to_au(run, states[k].v);
    // Must precede the uncertainty, which is taken relative to this Earth position. A throw here
    // leaves the earlier rows already handed to the sink.
    earth_au(run, times[k], request.earth_velocity, row.state.earth_r_au, row.state.earth_v_au_per_day);
    if (mapping) {
      row.has_uncertainty = true;
      row.uncertainty = position_uncertainty(mapping->at(times[k]), row.state.earth_r_au);
    }
    sink(row);
  }
  return result;
}

PropagateResult propagate(ModelSetup& run, const PropagateRequest& request) {
  std::vector<StateRow> rows;
  // The streaming form leaves result.rows empty, so the collected rows can be moved in afterwards;
  // for a shard they stay empty.
  PropagateResult result = propagate(run, request, [&rows](const StateRow& row) { rows.push_back(row); });
  result.rows = std::move(rows);
  return result;
}

}  // namespace apophis
