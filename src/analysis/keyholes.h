// Keyholes on the target plane of one encounter: the intervals of zeta (at
// the nominal xi) from which the body returns within the capture radius of
// the planet at a later encounter.
//
// Units: km on the plane, days for the times of the returns (any one scale,
// e.g. TDB MJD).
//
// Method.  The line zeta_centre + [-D, +D] is sampled at M points
// (keyhole_grid_point, the same spread as the clones' zeta offsets); each
// sample's later approaches come from the caller (one integration each, so
// the grid is what a run shards and threads).  The approaches of all
// samples are grouped into returns by time: two approaches less than
// same_return_days apart (directly or through a chain) are the same return.
// Along the line each return has the margin m(zeta) = b / b_capture - 1,
// negative inside a keyhole.  Keyholes are found two ways:
//   - a run of samples with m < 0: its edges are bisected between the last
//     sample outside and the first inside;
//   - a keyhole narrower than the grid step shows as a local minimum of m
//     over three samples that are all outside: m is minimised there by a
//     golden-section search (the deep, narrow dip of a resonant return is
//     one-sided on either side of its minimum), and if the minimum is
//     negative its edges are bisected from it.
// Edges are refined to tolerance_km.  A keyhole cut by the end of the line
// is reported up to the end, flagged.
//
// Self-check (Keyhole::checked): the keyhole's centre, integrated on its
// own, gives the return within the capture radius, and the points probe_km
// outside each edge give none.
//
// The callback: returns(zeta_km) -> the later approaches from that point.
// It is called from several threads at once during the refinement (one
// keyhole candidate per thread), so it must build its own objects.  The
// results do not depend on the thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace apophis {

struct ReturnApproach {
  double time = 0.0;               // days
  double b_km = 0.0;               // impact parameter on the return's target plane
  double capture_radius_km = 0.0;  // b of the grazing hyperbola at the return's v_inf
};

using ReturnList = std::vector<ReturnApproach>;
using ReturnsFn = std::function<ReturnList(double zeta_km)>;

struct KeyholeScan {
  double zeta_centre_km = 0.0;     // the nominal zeta on the encounter's plane
  double half_span_km = 0.0;       // D > 0
  std::uint64_t samples = 0;       // M >= 3 grid points
  double same_return_days = 30.0;  // approaches closer in time are one return
  double tolerance_km = 1e-4;      // edges to 10 cm
  double probe_km = 0.0;           // self-check distance outside the edges; 0: 10 tolerances
  unsigned threads = 0;            // for the refinement; 0: all cores
};

// "" when the scan is usable, else what is wrong with it.
std::string check_scan(const KeyholeScan& scan);

// zeta of grid point i (0 <= i < M): zeta_centre + zeta_offset(i, M, D).
double keyhole_grid_point(const KeyholeScan& scan, std::uint64_t i);

struct Keyhole {
  double zeta_low_km = 0.0;
  double zeta_high_km = 0.0;
  double width_m = 0.0;
  double return_time = 0.0;        // of the return from the centre
  double centre_b_km = 0.0;        // its impact parameter from the centre
  double capture_radius_km = 0.0;  // and the capture radius there
  bool clipped_low = false;        // the keyhole goes on beyond the line's start
  bool clipped_high = false;       // or its end
  bool checked = false;            // the self-check passed
};

struct KeyholeResult {
  std::vector<Keyhole> keyholes;  // by zeta_low_km, then by return time
  std::string error;              // empty when the scan ran
  bool ok() const { return error.empty(); }
};

// grid[i]: the approaches of grid point i (size M), e.g. from run_items over
// keyhole_grid_point; the refinement calls `returns` for further points.
KeyholeResult find_keyholes(const KeyholeScan& scan, const std::vector<ReturnList>& grid,
                            const ReturnsFn& returns);

}  // namespace apophis
