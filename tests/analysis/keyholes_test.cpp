// The keyhole search on synthetic returns whose keyholes are known in
// closed form: on a return's plane the body passes at
// b(zeta) = sqrt((alpha (zeta - zeta_k))^2 + xi_r^2), the stretching alpha
// of a resonant return, so that the keyhole is
// zeta_k +- sqrt(b_capture^2 - xi_r^2) / alpha.
#include "analysis/keyholes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "analysis/run_items.h"

namespace apophis {
namespace {

struct SyntheticReturn {
  double time;        // day of the return (drifts slowly with zeta)
  double alpha;       // d b / d zeta
  double zeta_k;      // where the return passes nearest
  double xi_r;        // its miss along the other axis of its plane
  double capture_km;  // its capture radius
  double from = -1e9;  // the return exists only for zeta in [from, to]
  double to = 1e9;

  double half_width() const { return std::sqrt(capture_km * capture_km - xi_r * xi_r) / alpha; }
};

ReturnList approaches(const std::vector<SyntheticReturn>& model, double zeta) {
  ReturnList list;
  for (const SyntheticReturn& r : model) {
    if (zeta < r.from || zeta > r.to) {
      continue;
    }
    const double d = r.alpha * (zeta - r.zeta_k);
    list.push_back({r.time + 1e-4 * zeta, std::sqrt(d * d + r.xi_r * r.xi_r), r.capture_km});
  }
  return list;
}

KeyholeScan scan_2000km() {
  KeyholeScan scan;
  scan.zeta_centre_km = 31.7;
  scan.half_span_km = 2000.0;
  scan.samples = 4001;  // a 1 km step
  scan.tolerance_km = 1e-5;
  return scan;
}

KeyholeResult run_scan(const KeyholeScan& scan, const ReturnsFn& fn) {
  const std::vector<ReturnList> grid = run_items(
      scan.samples, Shard{1, 1}, 4, [&](std::uint64_t i) { return fn(keyhole_grid_point(scan, i)); });
  return find_keyholes(scan, grid, fn);
}

// 2036 (a 240 m keyhole, between two grid points), 2037 (a 48 km one
// across many), a return that never comes within its capture radius, and a
// 2034 keyhole cut by the end of the line.
const std::vector<SyntheticReturn> MODEL = {
    {64000.0, 1e5, 123.4567, 5000.0, 13000.0},
    {64400.0, 500.0, -870.2, 2000.0, 12100.0},
    {65000.0, 2e4, 400.0, 14000.0, 13500.0},
    {63200.0, 80.0, 2031.0, 0.0, 12800.0, 1500.0, 1e9},
};

TEST(Keyholes, FindsNarrowAndWideKeyholesAndTheirEdges) {
  const KeyholeScan scan = scan_2000km();
  std::atomic<long> calls{0};
  const ReturnsFn fn = [&](double zeta) {
    ++calls;
    return approaches(MODEL, zeta);
  };
  const KeyholeResult result = run_scan(scan, fn);
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.keyholes.size(), 3u);

  const Keyhole& wide = result.keyholes[0];
  const Keyhole& narrow = result.keyholes[1];
  const Keyhole& clipped = result.keyholes[2];
  const double tol = 2.0 * scan.tolerance_km;

  EXPECT_NEAR(wide.zeta_low_km, MODEL[1].zeta_k - MODEL[1].half_width(), tol);
  EXPECT_NEAR(wide.zeta_high_km, MODEL[1].zeta_k + MODEL[1].half_width(), tol);
  EXPECT_NEAR(wide.return_time, 64400.0 + 1e-4 * MODEL[1].zeta_k, 1e-6);
  EXPECT_NEAR(wide.centre_b_km, MODEL[1].xi_r, 1e-3);
  EXPECT_EQ(wide.capture_radius_km, 12100.0);

  EXPECT_NEAR(narrow.zeta_low_km, MODEL[0].zeta_k - MODEL[0].half_width(), tol);
  EXPECT_NEAR(narrow.zeta_high_km, MODEL[0].zeta_k + MODEL[0].half_width(), tol);
  EXPECT_NEAR(narrow.width_m, 2000.0 * MODEL[0].half_width(), 2000.0 * tol);
  EXPECT_LT(narrow.width_m, 1000.0) << "narrower than the grid step";

  EXPECT_NEAR(clipped.zeta_low_km, MODEL[3].zeta_k - MODEL[3].half_width(), tol);
  EXPECT_EQ(clipped.zeta_high_km, scan.zeta_centre_km + scan.half_span_km);
  EXPECT_TRUE(clipped.clipped_high);
  EXPECT_FALSE(clipped.clipped_low);

  for (const Keyhole& k : result.keyholes) {
    EXPECT_TRUE(k.checked);
    EXPECT_LT(k.centre_b_km, k.capture_radius_km);
    EXPECT_NEAR(k.width_m, (k.zeta_high_km - k.zeta_low_km) * 1000.0, 1e-9);
  }
  // The refinement costs tens of integrations a keyhole, not another grid.
  EXPECT_LT(calls.load() - static_cast<long>(scan.samples), 400);
}

TEST(Keyholes, TheSameKeyholesOnAnyThreadCount) {
  KeyholeScan scan = scan_2000km();
  const ReturnsFn fn = [](double zeta) { return approaches(MODEL, zeta); };
  scan.threads = 1;
  const KeyholeResult serial = run_scan(scan, fn);
  for (const unsigned threads : {2u, 7u}) {
    scan.threads = threads;
    const KeyholeResult again = run_scan(scan, fn);
    ASSERT_EQ(again.keyholes.size(), serial.keyholes.size());
    for (std::size_t i = 0; i < serial.keyholes.size(); ++i) {
      EXPECT_EQ(again.keyholes[i].zeta_low_km, serial.keyholes[i].zeta_low_km);
      EXPECT_EQ(again.keyholes[i].zeta_high_km, serial.keyholes[i].zeta_high_km);
      EXPECT_EQ(again.keyholes[i].centre_b_km, serial.keyholes[i].centre_b_km);
    }
  }
}

TEST(Keyholes, NoneWhereNoReturnComesWithinItsCaptureRadius) {
  const std::vector<SyntheticReturn> misses = {{65000.0, 2e4, 400.0, 14000.0, 13500.0},
                                               {64000.0, 1e5, 123.4567, 13000.5, 13000.0}};
  const KeyholeResult result =
      run_scan(scan_2000km(), [&](double zeta) { return approaches(misses, zeta); });
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_TRUE(result.keyholes.empty());
}

TEST(Keyholes, TheSelfCheckFailsWhereTheCentreDoesNotHit) {
  // A keyhole with a hole at its centre (two keyholes closer than the
  // refinement can tell): found, but not confirmed.
  const SyntheticReturn r{64000.0, 1e3, 10.0, 0.0, 13000.0};
  const ReturnsFn fn = [&](double zeta) {
    ReturnList list = approaches({r}, zeta);
    if (std::fabs(zeta - r.zeta_k) < 1e-3) {
      list[0].b_km = 2.0 * r.capture_km;
    }
    return list;
  };
  const KeyholeResult result = run_scan(scan_2000km(), fn);
  ASSERT_EQ(result.keyholes.size(), 1u);
  EXPECT_FALSE(result.keyholes[0].checked);
}

TEST(Keyholes, BadScansAreRefusedWithAReason) {
  const ReturnsFn fn = [](double zeta) { return approaches(MODEL, zeta); };
  struct Case {
    const char* name;
    KeyholeScan scan;
    std::size_t grid_size;
    const char* error_part;
  };
  auto with = [](auto change) {
    KeyholeScan s = scan_2000km();
    change(s);
    return s;
  };
  const Case cases[] = {
      {"zero_span", with([](KeyholeScan& s) { s.half_span_km = 0.0; }), 4001, "positive distance"},
      {"negative_span", with([](KeyholeScan& s) { s.half_span_km = -5.0; }), 4001, "positive distance"},
      {"two_samples", with([](KeyholeScan& s) { s.samples = 2; }), 2, "at least 3 samples"},
      {"zero_tolerance", with([](KeyholeScan& s) { s.tolerance_km = 0.0; }), 4001, "tolerance"},
      {"nan_centre", with([](KeyholeScan& s) { s.zeta_centre_km = std::nan(""); }), 4001, "finite"},
      {"grid_mismatch", scan_2000km(), 4000, "the grid has 4000 samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyholeResult r = find_keyholes(c.scan, std::vector<ReturnList>(c.grid_size), fn);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace apophis
