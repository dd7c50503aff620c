#include "analysis/target_plane.h"

#include <cmath>

namespace apophis {

namespace {

Vec3 scaled(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

Vec3 sum(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

Vec3 unit(const Vec3& a) { return scaled(a, 1.0 / norm3(a)); }

// Below this ratio |V_P x eta| / |V_P| the zeta axis is left undefined: its
// direction would be set by rounding.
constexpr double PARALLEL_LIMIT = 1e-12;

}  // namespace

const char* describe(TargetPlaneStatus status) {
  switch (status) {
    case TargetPlaneStatus::ok:
      return "ok";
    case TargetPlaneStatus::not_hyperbolic:
      return "not a hyperbolic flyby: the body is bound to the planet (e <= 1)";
    case TargetPlaneStatus::frame_undefined:
      return "b-plane axes undefined: the planet's velocity is zero or parallel to v_inf";
    case TargetPlaneStatus::invalid_input:
      return "invalid state for the target plane (non-finite, r = 0, mu <= 0 or radius <= 0)";
  }
  return "unknown target-plane status";
}

double impact_parameter_from_pericentre(double q_km, double v_inf_km_s, double mu_km3_s2) {
  return q_km * std::sqrt(1.0 + 2.0 * mu_km3_s2 / (q_km * square(v_inf_km_s)));
}

double capture_radius(double radius_km, double v_inf_km_s, double mu_km3_s2) {
  return impact_parameter_from_pericentre(radius_km, v_inf_km_s, mu_km3_s2);
}

TargetPlane target_plane(const Vec3& position_km, const Vec3& velocity_km_s, double mu_km3_s2,
                         double radius_km, const Vec3& planet_velocity_km_s) {
  TargetPlane tp;
  const Vec3& r = position_km;
  const Vec3& v = velocity_km_s;
  const double mu = mu_km3_s2;
  if (!finite3(r) || !finite3(v) || !finite3(planet_velocity_km_s) || !std::isfinite(mu) ||
      !std::isfinite(radius_km) || !(mu > 0.0) || !(radius_km > 0.0)) {
    return tp;
  }
  const double rn = norm3(r);
  if (!(rn > 0.0)) {
    return tp;
  }

  const double v2 = dot3(v, v);
  const Vec3 h = cross3(r, v);
  // Eccentricity vector e = ((v^2 - mu/r) r - (r.v) v) / mu.
  const Vec3 e_vec = scaled(sum(scaled(r, v2 - mu / rn), scaled(v, -dot3(r, v))), 1.0 / mu);
  const double e2 = dot3(e_vec, e_vec);
  tp.eccentricity = std::sqrt(e2);

  const double energy = 0.5 * v2 - mu / rn;
  if (!(energy > 0.0)) {
    tp.status = TargetPlaneStatus::not_hyperbolic;
    return tp;
  }
  const double v_inf = std::sqrt(2.0 * energy);
  tp.v_inf_km_s = v_inf;

  // Incoming asymptote: U/|U| = (e_hat + sqrt(e^2 - 1) (h_hat x e_hat)) / e, and
  // sqrt(e^2 - 1) = h v_inf / mu, so U/|U| = (e + (v_inf/mu) h x e) / e^2.  This
  // form stays finite for h -> 0 (the radial hyperbola, e -> 1, U along -r).
  tp.eta = unit(sum(e_vec, scaled(cross3(h, e_vec), v_inf / mu)));

  // Far out on the incoming branch r ~ B + U t, so h = v_inf B x eta and
  // B = eta x h / v_inf (in the plane of the orbit, perpendicular to eta).
  const Vec3 B = scaled(cross3(tp.eta, h), 1.0 / v_inf);
  const double hn = norm3(h);
  tp.b_km = hn / v_inf;
  // q = a (1 - e) with a = -mu / v_inf^2; as h^2 / (mu (1 + e)) it keeps its
  // digits for large e, where e - 1 would cancel.
  tp.pericentre_km = (hn * hn) / (mu * (1.0 + tp.eccentricity));
  tp.capture_radius_km = capture_radius(radius_km, v_inf, mu);
  tp.b_radii = tp.b_km / radius_km;

  const Vec3 vp_cross_eta = cross3(planet_velocity_km_s, tp.eta);
  const double cross_norm = norm3(vp_cross_eta);
  tp.zeta_per_delay_km_s = cross_norm;
  if (!(cross_norm > PARALLEL_LIMIT * norm3(planet_velocity_km_s))) {
    tp.status = TargetPlaneStatus::frame_undefined;
    return tp;
  }
  tp.xi_axis = scaled(vp_cross_eta, 1.0 / cross_norm);
  tp.zeta_axis = cross3(tp.xi_axis, tp.eta);
  tp.xi_km = dot3(B, tp.xi_axis);
  tp.zeta_km = dot3(B, tp.zeta_axis);
  tp.xi_radii = tp.xi_km / radius_km;
  tp.zeta_radii = tp.zeta_km / radius_km;
  tp.status = TargetPlaneStatus::ok;
  return tp;
}

TargetPlane target_plane_au(const Vec3& position_au, const Vec3& velocity_au_day,
                            double gm_au3_day2, double radius_km,
                            const Vec3& planet_velocity_au_day) {
  constexpr double KM_S = AU_KM / SECONDS_PER_DAY;  // km/s per AU/day
  const double gm_km3_s2 = gm_au3_day2 * (AU_KM * AU_KM * AU_KM) / (SECONDS_PER_DAY * SECONDS_PER_DAY);
  return target_plane(scaled(position_au, AU_KM), scaled(velocity_au_day, KM_S), gm_km3_s2,
                      radius_km, scaled(planet_velocity_au_day, KM_S));
}

}  // namespace apophis
