// The long sweep of the correctly rounded functions against MPFR:
//   build/tools/cr_math_sweep [arguments per function, default 10^7] [threads]
// Prints, per function and family, how many arguments were compared and how
// many differ from MPFR's correctly rounded value (the only pass is zero).
//   build/tools/cr_math_sweep --args FILE
// checks instead every call recorded by a build with APOPHIS_RECORD_CR_ARGS
// (lines "name x y decided"), and counts the calls the fast path left to MPFR.
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/cr_math_sweep.h"

namespace {

// Replays each recorded call through both cr and mpfr of the function it names and compares the
// two results bit for bit, so the file needs to hold only arguments. Returns 2 if the file cannot
// be opened, 1 if the check fails and 0 if it passes.
int check_recorded(const char* path) {
  using namespace apophis::cr_test;
  std::FILE* f = std::fopen(path, "r");
  if (!f) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 2;
  }
  // The map points into fns, so fns must stay alive and unchanged while lines are read.
  std::map<std::string, const Function*> by_name;
  const auto fns = functions();
  for (const Function& fn : fns) by_name[fn.name] = &fn;
  struct Count {
    long long calls = 0, mismatches = 0, undecided = 0;
  };
  std::map<std::string, Count> counts;
  char name[16];
  double x = 0.0, y = 0.0;
  int decided = 0;
  long long bad_lines = 0;
  // The width 15 leaves the last byte of name for the terminator; %la also reads hexadecimal
  // floating text, which carries a double without rounding.
  while (std::fscanf(f, "%15s %la %la %d", name, &x, &y, &decided) == 4) {
    const auto it = by_name.find(name);
    if (it == by_name.end()) {
      ++bad_lines;
      continue;
    }
    Count& c = counts[name];
    ++c.calls;
    if (!decided) ++c.undecided;
    if (!same_bits(it->second->cr(x, y), it->second->mpfr(x, y))) {
      // The post-increment prints only the first mismatch of each function; later ones are just
      // counted.
      if (c.mismatches++ == 0) std::printf("  MISMATCH %s(%a, %a)\n", name, x, y);
    }
  }
  std::fclose(f);
  long long total = 0, bad = 0, undecided = 0;
  for (const auto& [n, c] : counts) {
    std::printf("%-6s %10lld calls, %lld mismatches, %lld left to MPFR\n", n.c_str(), c.calls,
                c.mismatches, c.undecided);
    total += c.calls;
    bad += c.mismatches;
    undecided += c.undecided;
  }
  std::printf("all: %lld calls, %lld mismatches, %lld left to MPFR, %lld unreadable lines\n", total,
              bad, undecided, bad_lines);
  // An empty recording fails too: zero mismatches over zero calls proves nothing.
  return bad == 0 && bad_lines == 0 && total > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace apophis::cr_test;
  if (argc > 2 && std::strcmp(argv[1], "--args") == 0) return check_recorded(argv[2]);
  const long long per_function = argc > 1 ? std::atoll(argv[1]) : 10000000LL;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
  long long total = 0, bad = 0;
  const auto fns = functions();
  for (const Function& f : fns) {
    // The + 1 makes up for the truncating division: 10000000 over 3 families gives 3333334 each,
    // 10000002 in all.
    const long long per_family = per_function / static_cast<long long>(f.families.size()) + 1;
    long long f_total = 0, f_bad = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < f.families.size(); ++k) {
      // Sized before the threads start, so each writes its own slot without a lock and no slot
      // moves.
      std::vector<SweepResult> parts(static_cast<std::size_t>(threads));
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it; the references hold because
        // the pool is joined within this iteration.
        pool.emplace_back([&, t] {
          // The seed depends only on family and thread index, so a run repeats exactly for the
          // same count and thread number; k = 1, t = 2 adds 1000003 + 15838.
          const std::uint64_t seed = 0x5eed0000ULL + 1000003ULL * k + 7919ULL * static_cast<std::uint64_t>(t);
          parts[static_cast<std::size_t>(t)] = sweep(f, f.families[k], per_family / threads + 1, seed);
        });
      }
      // The slots may be read only after every join.
      for (auto& th : pool) th.join();
      long long c = 0, m = 0;
      for (const auto& p : parts) {
        c += p.checked;
        m += p.mismatches;
        if (p.mismatches) std::printf("  MISMATCH %s\n", p.first_mismatch.c_str());
      }
      std::printf("%-6s %-42s %11lld checked, %lld mismatches\n", f.name, f.families[k].name, c, m);
      f_total += c;
      f_bad += m;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-6s total %lld checked, %lld mismatches (%.0f s)\n", f.name, f_total, f_bad, s);
    // Shows each function's result as soon as it is done, even when stdout is a pipe or a file.
    std::fflush(stdout);
    total += f_total;
    bad += f_bad;
  }
  std::printf("all: %lld checked, %lld mismatches\n", total, bad);
  return bad == 0 ? 0 : 1;
}
