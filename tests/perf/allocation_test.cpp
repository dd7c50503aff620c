// The run allocates nothing on the heap: the whole run, in-process, on the
// real ephemeris, with every allocation of the process counted.
//
// The count sees malloc, calloc and realloc (operator new and the C
// library's own allocations go through them): in a plain build this binary
// replaces them and forwards to glibc's allocator; under AddressSanitizer,
// which owns the allocator, the sanitizer's allocation hook counts instead.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>

#include "driver/close_approach.h"
#include "ephemeris/jpl_ephemeris.h"
#include "support/project_files.h"

namespace {
std::atomic<long> allocations{0};
void count_one() { allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

// GCC says __SANITIZE_ADDRESS__, clang __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define APOPHIS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define APOPHIS_UNDER_ASAN 1
#endif
#endif

#if defined(APOPHIS_UNDER_ASAN)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
namespace {
void on_malloc(const volatile void*, std::size_t) { count_one(); }
void on_free(const volatile void*) {}
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}  // namespace
#else
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
  count_one();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  count_one();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  count_one();
  return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace apophis {
namespace {

using test_support::real_ephemeris;

// The counting itself works: a known allocation is seen.
TEST(Allocation, TheCountSeesAnAllocation) {
  const long before = allocations.load();
  void* volatile p = std::malloc(64);
  std::free(p);
  std::string* volatile s = new std::string(100, 'x');
  delete s;
  EXPECT_GE(allocations.load() - before, 2);
}

// Set-up, 8,652 steps and 10,958 report lines.  stdio allocates a stream's
// buffer at the stream's first write (the program's standard output gets
// its buffer at the first banner line); that one allocation is made here
// before the run, by a first write to the stream.
TEST(Allocation, TheWholeRunAllocatesNothing) {
  std::FILE* out = std::fopen("/dev/null", "w");
  ASSERT_NE(out, nullptr);
  std::fputc('\n', out);
  std::fflush(out);
  const std::string path = real_ephemeris();

  const long before = allocations.load();
  const int status = run_close_approach(path.c_str(), out);
  const long during = allocations.load() - before;

  std::fclose(out);
  EXPECT_EQ(status, 0) << path;
  EXPECT_EQ(during, 0);
}

// After open(), the DE405 reader allocates nothing: states and positions
// over the whole coverage, reading a new record at almost every call.
TEST(Allocation, TheDe405ReaderAllocatesNothingAfterOpening) {
  JplEphemeris eph;
  const EphemerisError e = eph.open(test_support::de405_ephemeris());
  ASSERT_TRUE(e.ok()) << e.message;
  const EphemerisCoverage c = eph.coverage();
  BodyStates s;
  BodyTable<Vec3> r;
  bool ok = true;

  const long before = allocations.load();
  for (int k = 0; k < 5000; ++k) {
    const double t = std::fmod(0.7548776662466927 * k, 1.0) * (c.last_jd - c.first_jd);
    ok = eph.states(c.first_jd, t, s) && ok;
    ok = eph.positions(c.first_jd, t, r) && ok;
  }
  const long during = allocations.load() - before;

  EXPECT_TRUE(ok) << eph.fault_message();
  EXPECT_EQ(during, 0);
}

}  // namespace
}  // namespace apophis
