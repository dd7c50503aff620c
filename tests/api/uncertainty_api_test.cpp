// The uncertainties against Monte Carlo clones of the same covariance (the
// state and A2) integrated with the full model: the mapped covariance
// against the clones' sample covariance before and after the 2029 pass,
// within the sampling error, with the nonlinearity figure printed; a
// keyhole's probability against the clones that pass through it, for an
// orbit built to pass near the 2036 keyhole with a covariance small enough
// for the keyhole to catch a fair share of the clones; and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "analysis/time_shift.h"
#include "analysis/clones.h"
#include "api/clone_runs.h"
#include "analysis/plane_approaches.h"
#include "api/encounters.h"
#include "api/keyholes.h"
#include "api/model.h"
#include "api/propagate.h"
#include "api/uncertainty.h"
#include "support/project_files.h"

namespace apophis {
namespace {

using test_support::de405_ephemeris;
using test_support::project_root;

std::string temp_path(const std::string& name) {
  return "/tmp/apophis-" + std::to_string(::getpid()) + "-" + name;
}

std::unique_ptr<ModelSetup> open_orbit(const std::string& path) {
  CommonOptions o;
  o.orbit_path = path;
  o.ephemeris_path = de405_ephemeris();
  return open_model(o, "");
}

std::string num(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", x);
  return b;
}

// An orbit file of the state r, v (au, au/day) at JPL 218's epoch with its
// A1, A2, H and the covariance c over x..vz, A2.
std::string write_orbit(const std::string& name, const Vec3& r, const Vec3& v, const OrbitFile& base,
                        const std::array<std::array<double, 9>, 9>& c) {
  const char* keys[9] = {"epoch", "x", "y", "z", "vx", "vy", "vz", "A1", "A2"};
  const double x[9] = {base.epoch_tdb_jd, r.x, r.y, r.z, v.x, v.y, v.z, base.A1, base.A2};
  std::string text = "name = test orbit\nH = 19.09\nG = 0.24\n";
  for (int i = 0; i < 9; ++i) {
    text += keys[i];
    text += " = ";
    text += num(x[i]);
    text += '\n';
  }
  text += "covariance_parameters = x y z vx vy vz A2\ncovariance =";
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j <= i; ++j) {
      text += ' ';
      text += num(c[i][j]);
    }
  }
  text += '\n';
  const std::string path = temp_path(name);
  std::ofstream(path) << text;
  return path;
}

OrbitFile illustrative() {
  OrbitFile o;
  std::string error;
  EXPECT_TRUE(read_orbit_file(project_root() + "/orbits/apophis-jpl218-cov.orbit", o, error)) << error;
  EXPECT_EQ(o.covariance_size, 7);
  return o;
}

// --- The linear mapping against the clones' sample covariance ----------------

// The clones' positions at the times against the mapping, along the major
// axis of the mapped ellipsoid (where nonlinearity shows first): the
// clones' sigma and mean there against the linear sigma and the nominal,
// within their sampling errors; and the nonlinearity figure, each clone's
// departure from its own linear prediction J dp (its epoch displacement
// dp through the partials), rms over the clones, in linear sigmas.
void compare_with_clones(const std::string& orbit_path, const char* label) {
  const std::unique_ptr<ModelSetup> run = open_orbit(orbit_path);
  const double times[] = {62227.0, 62270.0, 64784.0};  // 2029-04-01, 2029-05-14, 2036-04-01 TDB
  PropagateRequest nominal;
  for (const double t : times) {
    nominal.times.push_back(t);
    nominal.times_tdb.push_back(t);
  }
  nominal.uncertainty = true;
  const PropagateResult lin = propagate(*run, nominal);
  PropagateRequest cloned = nominal;
  cloned.uncertainty = false;
  const long long n = 300;
  cloned.clones.count = n;
  cloned.clones.rule = "gaussian";
  cloned.clones.seed = 11;
  const PropagateResult mc = propagate(*run, cloned);
  ASSERT_EQ(mc.rows.size(), static_cast<std::size_t>(n) * 3);
  std::string note;
  const CloneSetup setup = make_clones(*run, cloned.clones, note);
  const CovarianceMapping mapping(*run, times[0], times[2]);
  const ParameterCovariance& c0 = mapping.epoch_covariance();
  for (int k = 0; k < 3; ++k) {
    const MappedState m = mapping.at(times[k]);
    Matrix3 p{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) p[i][j] = m.covariance[i][j];
    std::array<double, 3> values{};
    Matrix3 axes{};
    symmetric_eigen3(p, values, axes);
    const double sigma = std::sqrt(values[0]);
    const Vec3 nominal_r = lin.rows[k].state.r_au;
    double mean = 0.0, second = 0.0, departure = 0.0;
    for (long long c = 0; c < n; ++c) {
      const Vec3& r = mc.rows[c * 3 + k].state.r_au;
      const CloneStart start = clone_start(setup, static_cast<std::uint64_t>(c));
      std::array<double, MAX_FIT_PARAMETERS> dp{};
      for (int i = 0; i < 6; ++i) dp[i] = start.state[i] - setup.nominal[i];
      if (c0.size > 6) dp[6] = start.nongrav[1] - setup.nominal_nongrav[1];  // A2
      const std::array<double, 6> predicted = mapping.displacement(times[k], dp);
      double along = 0.0, off = 0.0;
      for (int i = 0; i < 3; ++i) {
        along += (r[i] - nominal_r[i]) * axes[i][0];
        off += square(r[i] - nominal_r[i] - predicted[i]);
      }
      mean += along;
      second += along * along;
      departure += off;
    }
    mean /= n;
    const double ratio = std::sqrt((second - n * mean * mean) / (n - 1)) / sigma;
    const double offset = mean / sigma;
    const double nonlinearity = std::sqrt(departure / n) / sigma;
    std::printf("[ figure   ] %s, TDB MJD %.0f: linear 1-sigma semi-axis %.4g km; clones' sigma "
                "along it %.4f of it, their mean %+.3f sigma from the nominal (%lld clones, "
                "sampling errors %.3f and %.3f); departure from the linear prediction %.2e sigma\n",
                label, times[k], sigma * IAU_AU_KM, ratio, offset, n, 1.0 / std::sqrt(2.0 * (n - 1)),
                1.0 / std::sqrt(double(n)), nonlinearity);
    // Within 3.5 times the sampling error of a sigma and of a mean.
    EXPECT_NEAR(ratio, 1.0, 3.5 / std::sqrt(2.0 * (n - 1))) << label << " " << times[k];
    EXPECT_NEAR(offset, 0.0, 3.5 / std::sqrt(double(n))) << label << " " << times[k];
    EXPECT_LT(nonlinearity, 0.05) << label << " " << times[k];
  }
}

TEST(UncertaintyAgainstClones, StateDominatedCovariance) {
  compare_with_clones(project_root() + "/orbits/apophis-jpl218-cov.orbit", "illustrative covariance");
}

// The same state with its sigmas cut thirtyfold and A2's raised fourfold: A2
// then carries most of the spread, so a wrong A2 column of the partials or
// a clone that keeps the nominal A2 shows.
TEST(UncertaintyAgainstClones, A2DominatedCovariance) {
  const OrbitFile o = illustrative();
  std::array<std::array<double, 9>, 9> c = o.full_covariance;
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 7; ++j) c[i][j] *= (i < 6 ? 0.03 : 4.0) * (j < 6 ? 0.03 : 4.0);
  }
  const std::string path = write_orbit("a2.orbit", o.position_au, o.velocity_au_per_day, o, c);
  // Without A2's variance the 2029 spread would be a fraction of it.
  std::array<std::array<double, 9>, 9> without = c;
  for (int i = 0; i < 7; ++i) without[6][i] = without[i][6] = i == 6 ? 1e-40 : 0.0;
  const std::string path_without =
      write_orbit("a2-without.orbit", o.position_au, o.velocity_au_per_day, o, without);
  auto position_variance = [](const std::string& orbit) {
    const std::unique_ptr<ModelSetup> run = open_orbit(orbit);
    const MappedState m = CovarianceMapping(*run, 62227.0, 62228.0).at(62227.0);
    return m.covariance[0][0] + m.covariance[1][1] + m.covariance[2][2];
  };
  const double share = 1.0 - position_variance(path_without) / position_variance(path);
  std::printf("[ figure   ] A2's share of the 2029-04-01 position variance: %.3f\n", share);
  EXPECT_GT(share, 0.7);
  std::remove(path_without.c_str());
  compare_with_clones(path, "A2-dominated covariance");
  std::remove(path.c_str());
}

// --- A keyhole's probability against the clones through it ------------------

// JPL 218 moved along its orbit so that its 2029 plane point lies 0.3 km
// above the centre of the 2036 keyhole, with the illustrative covariance
// shrunk to a 2029 sigma_zeta of about 1 km: the 612 m keyhole then holds
// about a fifth of the clones.
TEST(UncertaintyAgainstClones, KeyholeProbabilityMatchesTheClonesThatImpact) {
  const OrbitFile base = illustrative();
  const std::unique_ptr<ModelSetup> run = open_orbit(project_root() + "/orbits/apophis-jpl218-cov.orbit");
  KeyholeRequest zoom;
  zoom.encounter_tdb = 62239.0;
  zoom.encounter_text = "2029-04-13";
  zoom.return_tdb = 65059.0;  // 2037-01-01
  zoom.half_span_km = 3.0;
  zoom.centre_offset_km = -1243.2;
  zoom.samples = 7;
  zoom.uncertainty = true;
  const KeyholesResult found = scan_keyholes(*run, zoom);
  ASSERT_EQ(found.keyholes.size(), 1u);
  ASSERT_TRUE(found.has_uncertainty);
  const Keyhole& k = found.keyholes[0];
  // At JPL 218 itself the keyhole is some 38 sigma away: no probability to speak of.
  EXPECT_LT(found.risks[0].sigma_from_nominal, -30.0);
  EXPECT_LT(found.risks[0].probability, 1e-100);

  const double target = 0.5 * (k.zeta_low_km + k.zeta_high_km) + 0.3;
  const double dt = time_shift_for_zeta(target - found.encounter.plane.zeta_km, found.zeta_rate_km_s);
  const ShiftedState moved = shift_along_orbit(base.position_au, base.velocity_au_per_day,
                                               GAUSS_K * GAUSS_K, dt);
  ASSERT_EQ(moved.status, TimeShiftStatus::ok);
  std::array<std::array<double, 9>, 9> c = base.full_covariance;
  const double shrink = 1.0 / 33.0;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) c[i][j] *= shrink * shrink;
  const std::string path = write_orbit("keyhole.orbit", moved.position, moved.velocity, base, c);
  const std::unique_ptr<ModelSetup> near = open_orbit(path);

  KeyholeRequest scan = zoom;
  scan.centre_offset_km = 0.0;
  scan.half_span_km = 1.5;
  const KeyholesResult here = scan_keyholes(*near, scan);
  ASSERT_EQ(here.keyholes.size(), 1u) << "nominal zeta " << here.encounter.plane.zeta_km << " km, aimed at "
                                      << target << " km";
  const double p = here.risks[0].probability;
  std::printf("[ figure   ] keyhole %.4f-%.4f km, nominal zeta %.4f km, sigma_zeta %.4f km: "
              "probability %.4f (linear mapping), sigma distance %+.3f\n",
              here.keyholes[0].zeta_low_km, here.keyholes[0].zeta_high_km,
              here.encounter.plane.zeta_km, here.encounter_uncertainty.plane_ellipse.sigma2, p,
              here.risks[0].sigma_from_nominal);
  ASSERT_GT(p, 0.1);
  ASSERT_LT(p, 0.4);

  EncountersRequest clones;
  clones.to_tdb = 64845.0;  // 2036-06-01
  clones.clones.count = 300;
  clones.clones.rule = "gaussian";
  clones.clones.seed = 5;
  const EncountersResult r = find_encounters(*near, clones);
  std::vector<bool> hit(300, false);
  for (const EncounterRow& row : r.rows) {
    if (row.approach.t_min > 64700.0 && row.plane.b_km < row.plane.capture_radius_km) hit[row.clone] = true;
  }
  int hits = 0;
  for (const bool h : hit) hits += h ? 1 : 0;
  const double share = hits / 300.0;
  const double sigma = std::sqrt(p * (1.0 - p) / 300.0);
  std::printf("[ figure   ] %d of 300 clones hit in 2036: %.4f against %.4f +- %.4f\n", hits, share,
              p, sigma);
  EXPECT_NEAR(share, p, 3.0 * sigma);
  std::remove(path.c_str());
}

// --- The line of variations ----------------------------------------------------

// Two steps along the line of variations from the epoch, integrated to the
// 2029 pass, move the plane point by twice its image per sigma: sigma_zeta
// along zeta.
TEST(LineOfVariations, TwoStepsMoveZetaByTwoSigma) {
  const std::unique_ptr<ModelSetup> run = open_orbit(project_root() + "/orbits/apophis-jpl218-cov.orbit");
  const double t_to = 62245.0;  // 2029-04-19
  const ApproachRun nominal = find_plane_approaches(*run, run->initial, t_to, 62230.0);
  ASSERT_EQ(nominal.approaches.size(), 1u);
  const PlaneApproach& n = nominal.approaches[0];
  const CovarianceMapping mapping(*run, run->initial.mjd, t_to);
  const ApproachUncertainty u = mapping.approach(*run, n.approach);
  const LineOfVariations lov = line_of_variations(*run, mapping, n.approach, u);
  EXPECT_NEAR(lov.plane_step_km[1], u.plane_ellipse.sigma2, 1e-9);
  OrbitState start = run->initial;
  for (int i = 0; i < 3; ++i) {
    start.r[i] += 2.0 * lov.epoch_step[i];
    start.v[i] += 2.0 * lov.epoch_step[i + 3];
  }
  run->model.nongrav.a2 += 2.0 * lov.epoch_step[6];
  const ApproachRun moved = find_plane_approaches(*run, start, t_to, 62230.0);
  ASSERT_EQ(moved.approaches.size(), 1u);
  const TargetPlane& p = moved.approaches[0].plane;
  std::printf("[ figure   ] two steps along the line of variations: zeta %+.4f km (2 sigma_zeta "
              "%.4f), xi %+.4f km (expected %+.4f)\n",
              p.zeta_km - n.plane.zeta_km, 2.0 * lov.plane_step_km[1], p.xi_km - n.plane.xi_km,
              2.0 * lov.plane_step_km[0]);
  EXPECT_NEAR(p.zeta_km - n.plane.zeta_km, 2.0 * lov.plane_step_km[1], 1e-3 * lov.plane_step_km[1]);
  EXPECT_NEAR(p.xi_km - n.plane.xi_km, 2.0 * lov.plane_step_km[0], 0.01);
}

// --- Refusals -----------------------------------------------------------------

TEST(UncertaintyRefusals, NoCovarianceNotPositiveDefiniteSeedAndClones) {
  const std::unique_ptr<ModelSetup> plain = open_orbit(project_root() + "/orbits/apophis-jpl218.orbit");
  PropagateRequest at2029;
  at2029.times = {62239.0};
  at2029.times_tdb = {62239.0};
  at2029.uncertainty = true;
  try {
    propagate(*plain, at2029);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::input);
    EXPECT_NE(std::string(e.what()).find("apophis-jpl218.orbit has none"), std::string::npos) << e.what();
  }
  EncountersRequest enc;
  enc.to_tdb = 62300.0;
  enc.uncertainty = true;
  EXPECT_THROW(find_encounters(*plain, enc), Error);

  const OrbitFile o = illustrative();
  std::array<std::array<double, 9>, 9> c = o.full_covariance;
  c[6][6] = -c[6][6];
  const std::string path = write_orbit("bad.orbit", o.position_au, o.velocity_au_per_day, o, c);
  const std::unique_ptr<ModelSetup> bad = open_orbit(path);
  try {
    propagate(*bad, at2029);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::input);
    EXPECT_NE(std::string(e.what()).find("not positive definite: the variance of A2"), std::string::npos)
        << e.what();
  }
  std::remove(path.c_str());

  const std::unique_ptr<ModelSetup> good = open_orbit(project_root() + "/orbits/apophis-jpl218-cov.orbit");
  PropagateRequest with_clones = at2029;
  with_clones.clones.count = 3;
  try {
    propagate(*good, with_clones);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::bad_value);
  }
}

}  // namespace
}  // namespace apophis
