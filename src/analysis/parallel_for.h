// A parallel loop over the indices 0 .. count-1 without a thread pool: the
// calling thread and threads-1 others each take the next index from one
// atomic counter until none is left.
//
// The body writes its result for index i into a slot of its own (a vector
// sized beforehand, indexed by i), so the results do not depend on the number
// of threads or on which thread ran which index.  The body must not share
// other mutable state between indices.
//
// If a body throws, no further indices are handed out, the threads are
// joined, and the exception of the lowest failing index is rethrown: the
// same failure whatever the thread count, since every lower index had been
// handed out and finished by then.  If no further thread can be started,
// the threads that did start do all the work, with the same results.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace apophis {

// All cores (std::thread::hardware_concurrency), at least 1.
inline unsigned default_thread_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// threads == 0 means default_thread_count(); never more threads than indices.
template <typename Body>
void parallel_for(std::size_t count, unsigned threads, Body&& body) {
  if (threads == 0) {
    threads = default_thread_count();
  }
  const std::size_t workers = std::min<std::size_t>(threads, count);
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      body(i);
    }
    return;
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  std::size_t failed_index = count;
  auto work = [&]() {
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) {
        return;
      }
      try {
        body(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failure_mutex);
        if (i < failed_index) {
          failed_index = i;
          failure = std::current_exception();
        }
        stop.store(true, std::memory_order_relaxed);
      }
    }
  };

  std::vector<std::thread> others;
  others.reserve(workers - 1);
  for (std::size_t t = 1; t < workers; ++t) {
    try {
      others.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: those that started (and this one) do
      // all the work, and the results are the same.
      break;
    }
  }
  work();
  for (auto& th : others) {
    th.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace apophis
