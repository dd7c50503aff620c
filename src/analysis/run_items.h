// Running the items of one shard (clones, scan samples) on T threads.
//
// run_items(count, shard, threads, body) calls body(i) for every item i of
// 0 .. count-1 that the shard owns (shards.h), on `threads` threads
// (0 = all cores), and returns the results in order of i.  Each result goes
// to a slot of its own, so the returned vector is the same, bit for bit,
// whatever the thread count; a shard's results are exactly the single run's
// results at the items it owns.
//
// body(std::uint64_t item) -> Result must build its own objects (its
// integrator, force model, ephemeris reader) or use only shared objects
// that it does not change; Result must be default-constructible and
// movable.  The exception of the lowest failing item is rethrown
// (parallel_for.h).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/parallel_for.h"
#include "analysis/shards.h"

namespace apophis {

template <typename Body>
auto run_items(std::uint64_t count, const Shard& shard, unsigned threads, Body&& body) {
  using Result = decltype(body(std::uint64_t{0}));
  const std::vector<std::uint64_t> items = owned_items(count, shard);
  std::vector<Result> results(items.size());
  parallel_for(items.size(), threads, [&](std::size_t slot) { results[slot] = body(items[slot]); });
  return results;
}

}  // namespace apophis
