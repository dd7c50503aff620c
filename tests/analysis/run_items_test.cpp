// The parallel loop and the run of a shard's items: every item once, the
// same results bit for bit on 1, 2, 7 threads and all cores, and the same
// failure whatever the thread count.
#include "analysis/run_items.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/clone_run_support.h"

namespace apophis {
namespace {

const unsigned THREAD_COUNTS[] = {1, 2, 7, 0};

TEST(ParallelFor, RunsEveryIndexExactlyOnce) {
  for (const unsigned threads : THREAD_COUNTS) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
      std::vector<std::atomic<int>> hits(count);
      parallel_for(count, threads, [&](std::size_t i) { hits[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(hits[i].load(), 1) << "index " << i << ", " << threads << " threads";
      }
    }
  }
}

TEST(ParallelFor, RethrowsTheLowestFailingIndexWhateverTheThreadCount) {
  for (const unsigned threads : THREAD_COUNTS) {
    SCOPED_TRACE(threads);
    try {
      parallel_for(500, threads, [](std::size_t i) {
        if (i == 137 || i == 301 || i == 499) {
          throw std::runtime_error("item " + std::to_string(i));
        }
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "item 137");
    }
  }
}

TEST(RunItems, CloneResultsAreTheSameBitsOnAnyThreadCount) {
  const CloneSetup setup = test::small_clone_setup(60);
  const auto body = [&](std::uint64_t k) { return test::clone_rows(setup, k); };
  const auto serial = run_items(setup.count, Shard{1, 1}, 1, body);
  ASSERT_EQ(serial.size(), setup.count);
  EXPECT_EQ(serial[17], test::clone_rows(setup, 17));
  for (const unsigned threads : {2u, 7u, 0u}) {
    EXPECT_EQ(run_items(setup.count, Shard{1, 1}, threads, body), serial) << threads << " threads";
  }
}

TEST(RunItems, AShardRunsExactlyItsItemsInOrder) {
  const auto body = [](std::uint64_t i) { return i; };
  EXPECT_EQ(run_items(10, Shard{2, 4}, 3, body), (std::vector<std::uint64_t>{1, 5, 9}));
  EXPECT_EQ(run_items(10, Shard{4, 4}, 3, body), (std::vector<std::uint64_t>{3, 7}));
  // More shards than items: some shards own nothing.
  EXPECT_TRUE(run_items(3, Shard{5, 8}, 2, body).empty());
}

}  // namespace
}  // namespace apophis
