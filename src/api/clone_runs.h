// What clone runs share (api/encounters.h, api/propagate.h; the programs'
// --clones): the options, the clones' set-up from an orbit file's rule,
// their start states, the run's hash and the shard files' merge.  States in
// the model's units at the orbit's epoch (TDB MJD); spans in km.
//
// Options: --clones N, --clone-rule zeta|gaussian|lov, --clone-encounter DATE,
// --clone-span D (km), --clone-sigmas S, --seed S, --threads T, --shard K/N,
// --merge FILES.
// Rules (analysis/clones.h): zeta, time-of-passage shifts over +-D km along
// zeta of the encounter, with d zeta / d delay measured over the span
// (measured_zeta_rate); gaussian, from the orbit file's covariance; lov,
// along the line of variations of the encounter over +-S sigmas
// (api/uncertainty.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/clones.h"
#include "analysis/shards.h"
#include "api/error.h"
#include "model/model_setup.h"

namespace CLI {
class App;
}

namespace apophis {

// --clones N: 1 to this many clones (each is a whole integration; the
// results are kept for the table).
constexpr long long MAX_CLONES = 1000000;

struct CloneOptions {
  long long count = 0;  // 0: the nominal orbit alone
  std::string rule;     // zeta or gaussian; default gaussian when the orbit has a covariance
  std::string encounter_text = "2029-04-13";
  double span_km = 1000.0;
  double span_sigmas = 3.0;  // lov rule: clones over -S..+S sigmas
  unsigned long long seed = 1;
  long long threads = 0;
  std::string shard_text = "1/1";
  std::vector<std::string> merge_files;
  // resolved by check_clone_options
  Shard shard;
  double encounter_tdb = 0.0;  // TDB MJD
};

void add_clone_options(CLI::App& app, CloneOptions& co);

// In the parse's resolve step: throws CLI::ValidationError naming the
// option (N outside 1..MAX_CLONES, T outside 0..MAX_THREADS, a negative
// seed, a clone option without --clones, a bad shard, a span not > 0, the
// seed's model).
void check_clone_options(const CLI::App& app, CloneOptions& co, const CommonOptions& o);

class RunPool;

// The clones' set-up on the nominal run (its orbit's state and covariance,
// the encounter for the zeta rule) and a line that describes it.  0, or
// the exit status with a message.  With a pool and more than one thread
// allowed, the zeta rule's two probes of the rate go side by side on a run
// of the pool (given back for the clones).
int set_up_clones(ModelSetup& run, const CloneOptions& co, CloneSetup& setup, std::string& note,
                  std::string& error, RunPool* pool = nullptr);

// The same, throwing Error of the status's kind with the message.
CloneSetup make_clones(ModelSetup& run, const CloneOptions& co, std::string& note,
                       RunPool* pool = nullptr);

// Clone k's state at the orbit's epoch (the run's units); throws
// std::runtime_error when the rule cannot make it.
OrbitState clone_state(const ModelSetup& run, const CloneSetup& setup, std::uint64_t k);

// Clone k's start: its state (as clone_state) and, into `model`, its A1..A3
// (the nominal ones unless the covariance varies them).  `model`: the
// clone's own set-up's, which it then integrates.
OrbitState clone_start_on(const ModelSetup& run, const CloneSetup& setup, std::uint64_t k,
                          PropagationModel& model);

// What the rows of a clone run depend on: the orbit's numbers, the model,
// the rule's data and `extra` (the program's own options), for the shards'
// run hash.
std::uint64_t clone_run_hash(const ModelSetup& run, const CloneSetup& setup,
                             const std::string& note, const std::string& extra);

// %.17g: the digits that give the same double back.
std::string exact_number(double x);

// Reads the shard files, merges them (merge_shards) and checks that they
// are of this run (its hash): the whole run's row text, or false with a
// message.
bool merge_shard_files(const std::vector<std::string>& paths, std::uint64_t run_hash,
                       std::string& merged, std::string& error);
// The same, throwing Error(input) "--merge: <why>".
std::string merged_shard_text(const std::vector<std::string>& paths, std::uint64_t run_hash);

}  // namespace apophis
