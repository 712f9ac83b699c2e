#include <orv/geodesic.hpp>

#include <cmath>
#include <numbers>

// Geodesics on S3. Points and vectors are plain 4-vectors (x, y, z, w); the great circle through
// a unit p with unit tangent v is γ(t) = cos t·p + sin t·v, and since γ(t + π) = −γ(t) names the
// same projective point, distances along it repeat with period π. No function normalises its
// input: callers that need points on S3 normalise what they get back.
//
// The numerical side carries a GeodesicState (q, v) through fixed RK4 steps. The integrator
// writes every state into one trajectory allocated up front with its final size, so a step
// never allocates, and it never renormalises: drift off S3 is the caller's to correct with
// renormalizeOnS3.
//
// Every formula below is evaluated in its written order with one named intermediate per symbol;
// products that feed a sum go through detail::mul so that none is fused into an FMA.

namespace orv {

namespace {

using detail::mul;

// Below this a norm, speed or distance has no direction to follow.
constexpr double NORM_FLOOR = 1e-15;

[[nodiscard]] constexpr std::array<double, 4> components(HomVec4 a) noexcept {
    return {a.x, a.y, a.z, a.w};
}

[[nodiscard]] constexpr HomVec4 fromComponents(const std::array<double, 4>& c) noexcept {
    return HomVec4::init(c[0], c[1], c[2], c[3]);
}

}  // namespace

// ---- Great circles ------------------------------------------------------------------------

HomVec4 geodesicExact(HomVec4 p, HomVec4 v, double t) noexcept {
    const double c = detail::crCos(t);
    const double s = detail::crSin(t);
    return HomVec4::init(mul(c, p.x) + mul(s, v.x), mul(c, p.y) + mul(s, v.y),
                         mul(c, p.z) + mul(s, v.z), mul(c, p.w) + mul(s, v.w));
}

HomVec4 geodesicScaled(HomVec4 p, HomVec4 v, double t) noexcept {
    const double speed = v.norm();  // |v|, the angular speed
    // No direction to move in; a NaN speed fails the test and flows on into NaN components.
    if (speed < NORM_FLOOR) return p;
    const double a = mul(speed, t);  // angle covered after time t
    const double c = detail::crCos(a);
    const double s = detail::crSin(a);
    const double inv_speed = 1.0 / speed;  // the one division
    // c·p_i + (s·v_i)·inv_speed: s·v_i first, then the reciprocal.
    return HomVec4::init(
        mul(c, p.x) + mul(mul(s, v.x), inv_speed), mul(c, p.y) + mul(mul(s, v.y), inv_speed),
        mul(c, p.z) + mul(mul(s, v.z), inv_speed), mul(c, p.w) + mul(mul(s, v.w), inv_speed));
}

HomVec4 expMap(HomVec4 p, HomVec4 v) noexcept {
    return geodesicScaled(p, v, 1.0);
}

HomVec4 logMap(HomVec4 p, HomVec4 q) noexcept {
    const double d = fsDistance(p, q);  // in [0, π/2]; 0 for degenerate or NaN input
    // q names p's point (or the pair is degenerate): no direction leads from p to q.
    if (d < NORM_FLOOR) return HomVec4::zero();
    const double cos_d = detail::crCos(d);
    const double sin_d = detail::crSin(d);
    // Guards the division below; unreachable for d in [1e-15, π/2], kept as the formula's floor.
    if (std::abs(sin_d) < NORM_FLOOR) return HomVec4::zero();
    const double scale = d / sin_d;
    // scale·(q_i − cos_d·p_i), q used as given: for p·q < 0 the result is not tangent at p.
    return HomVec4::init(mul(scale, q.x - mul(cos_d, p.x)), mul(scale, q.y - mul(cos_d, p.y)),
                         mul(scale, q.z - mul(cos_d, p.z)), mul(scale, q.w - mul(cos_d, p.w)));
}

double fsDistanceAlongGeodesic(double t) noexcept {
    constexpr double PI = std::numbers::pi;  // 3.141592653589793
    const double abs_t = std::abs(t);
    // fmod is exact, and for abs_t ≥ 0 it is also the floored modulo: reduced ∈ [0, π).
    const double reduced = std::fmod(abs_t, PI);
    const double mirrored = PI - reduced;
    // The smaller of the two, reduced on a tie; NaN (from NaN or infinite t) falls through.
    return reduced <= mirrored ? reduced : mirrored;
}

HomVec4 orthogonalVelocity(HomVec4 p) noexcept {
    const std::array<double, 4> pc = components(p);
    const double aw = std::abs(p.w);
    const double ax = std::abs(p.x);
    const double ay = std::abs(p.y);
    const double az = std::abs(p.z);
    // The axis of smallest |coordinate|, ties to w, then x, then y; a NaN compares false.
    std::size_t k = 2;  // z
    if (ax >= aw && ay >= aw && az >= aw)
        k = 3;  // w
    else if (ay >= ax && az >= ax)
        k = 0;  // x
    else if (az >= ay)
        k = 1;  // y
    const double p_k = pc[k];
    const double neg_p_k = -p_k;
    // u = e_k − p_k·p: component k is 1 − p_k·p_k, every other one (−p_k)·p_i.
    std::array<double, 4> u{};
    for (std::size_t i = 0; i < 4; ++i)
        u[i] = i == k ? 1.0 - mul(p_k, p_k) : mul(neg_p_k, pc[i]);
    return fromComponents(u).normalize();
}

HomVec4 parallelTransport(HomVec4 p, HomVec4 v, HomVec4 w, double t) noexcept {
    const double c = detail::crCos(t);
    const double s = detail::crSin(t);
    const double wp = w.dot(p);  // w's component along p
    const double wv = w.dot(v);  // w's component along v
    // The in-plane part (wp, wv) rotated by t: each coefficient from its two products.
    const double along_p = mul(wp, c) - mul(wv, s);
    const double along_v = mul(wp, s) + mul(wv, c);
    const std::array<double, 4> pc = components(p);
    const std::array<double, 4> vc = components(v);
    const std::array<double, 4> wc = components(w);
    std::array<double, 4> r{};
    for (std::size_t i = 0; i < 4; ++i) {
        const double parallel = mul(along_p, pc[i]) + mul(along_v, vc[i]);
        const double perpendicular = (wc[i] - mul(wp, pc[i])) - mul(wv, vc[i]);
        r[i] = parallel + perpendicular;
    }
    return fromComponents(r);
}

// ---- Geodesic states and RK4 ----------------------------------------------------------------

GeodesicState freeGeodesicRhs(double /*t: the flow is autonomous*/, GeodesicState state) noexcept {
    const std::array<double, 4>& q = state.q;
    const std::array<double, 4>& v = state.v;
    const double speed_sq =
        ((mul(v[0], v[0]) + mul(v[1], v[1])) + mul(v[2], v[2])) + mul(v[3], v[3]);
    const double neg_speed_sq = -speed_sq;
    GeodesicState rate{};
    rate.q = v;  // dq/dt = v
    for (std::size_t i = 0; i < 4; ++i)
        rate.v[i] = mul(neg_speed_sq, q[i]);  // dv/dt = −|v|²·q
    return rate;
}

GeodesicState rk4Step(RhsFn f, double t, GeodesicState y, double h) {
    const double half_h = mul(0.5, h);
    const double t_mid = t + half_h;
    const double t_end = t + h;
    const GeodesicState k1 = f(t, y);
    const GeodesicState k2 = f(t_mid, addState(y, scaleState(k1, half_h)));
    const GeodesicState k3 = f(t_mid, addState(y, scaleState(k2, half_h)));
    const GeodesicState k4 = f(t_end, addState(y, scaleState(k3, h)));
    // (k1 + 2·k2) + (2·k3 + k4), the two halves formed first.
    const GeodesicState combined =
        addState(addState(k1, scaleState(k2, 2.0)), addState(scaleState(k3, 2.0), k4));
    const double h_sixth = h / 6.0;
    return addState(y, scaleState(combined, h_sixth));
}

std::expected<Trajectory, Error> rk4Integrate(RhsFn f,
                                              double t0,
                                              double t1,
                                              GeodesicState y0,
                                              std::uint32_t n_steps,
                                              std::pmr::memory_resource* resource) {
    // The count of states is formed at 32-bit width: n_steps = 2^32 − 1 would wrap to 0.
    const std::uint32_t n_states = n_steps + 1u;
    if (n_states == 0) return std::unexpected(Error::limit_reached);

    // No resource supplies nothing: the request below then fails like any other refusal.
    Trajectory trajectory{resource != nullptr ? resource : std::pmr::null_memory_resource()};
    try {
        trajectory.reserve(n_states);  // the one allocation, of the final size
    } catch (...) {
        // Whatever the resource throws when it cannot supply the memory, and std::length_error
        // where size_t cannot hold the byte count (32-bit targets). Only the allocation is
        // guarded: an exception of f below reaches the caller.
        return std::unexpected(Error::out_of_memory);
    }
    trajectory.push_back(y0);
    if (n_steps == 0) return trajectory;  // no step, so the step size is never needed

    const double h = (t1 - t0) / static_cast<double>(n_steps);  // one division for every step
    double t = t0;
    for (std::uint32_t i = 1; i <= n_steps; ++i) {
        // Within the reserved capacity: push_back cannot reallocate here.
        trajectory.push_back(rk4Step(f, t, trajectory.back(), h));
        t = t + h;  // repeated addition, never t0 + i·h
    }
    return trajectory;
}

GeodesicState renormalizeOnS3(GeodesicState state) noexcept {
    const HomVec4 q = state.pos();
    const double n = q.norm();
    // No direction to project onto; a NaN norm fails the test and gives NaN throughout.
    if (n < NORM_FLOOR) return state;
    const HomVec4 q_norm = HomVec4::init(q.x / n, q.y / n, q.z / n, q.w / n);
    const HomVec4 v = state.vel();
    const double vn = v.dot(q_norm);  // v's component along the new position
    // v − vn·q_norm: only the normal part goes, the length is not restored.
    const HomVec4 v_tangent = HomVec4::init(v.x - mul(vn, q_norm.x), v.y - mul(vn, q_norm.y),
                                            v.z - mul(vn, q_norm.z), v.w - mul(vn, q_norm.w));
    return GeodesicState::fromHomVec4(q_norm, v_tangent);
}

}  // namespace orv
