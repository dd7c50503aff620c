// The long sweep of the correctly rounded functions against MPFR:
//   build/tools/cr_math_sweep [arguments per function, default 10^7] [threads]
// Prints, per function and family, how many arguments were compared and how
// many differ from MPFR's correctly rounded value (the only pass is zero).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/cr_math_sweep.h"

int main(int argc, char** argv) {
  using namespace apophis::cr_test;
  const long long per_function = argc > 1 ? std::atoll(argv[1]) : 10000000LL;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
  long long total = 0, bad = 0;
  const auto fns = functions();
  for (const Function& f : fns) {
    const long long per_family = per_function / static_cast<long long>(f.families.size()) + 1;
    long long f_total = 0, f_bad = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < f.families.size(); ++k) {
      std::vector<SweepResult> parts(static_cast<std::size_t>(threads));
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
          const std::uint64_t seed = 0x5eed0000ULL + 1000003ULL * k + 7919ULL * static_cast<std::uint64_t>(t);
          parts[static_cast<std::size_t>(t)] = sweep(f, f.families[k], per_family / threads + 1, seed);
        });
      }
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
    std::fflush(stdout);
    total += f_total;
    bad += f_bad;
  }
  std::printf("all: %lld checked, %lld mismatches\n", total, bad);
  return bad == 0 ? 0 : 1;
}
