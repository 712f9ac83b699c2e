#pragma once

/// @file
///
/// orv geodesics: great circles on the unit 3-sphere S3 in closed form, the exponential and
/// logarithm maps, parallel transport, and a fixed-step RK4 integrator of geodesic states.
///
/// Nothing here normalises or validates its input unless it says so: each operation applies its
/// formula to the vectors it is given, in the written order of operations, bit for bit (a NaN
/// result as the kernel describes: a NaN, its sign and payload not fixed). No operation keeps
/// state; only rk4Integrate allocates, from the caller's memory resource.
///
/// Threads: every function may run on any number of threads at once. rk4Integrate allocates
/// from the resource it is given, on the calling thread, and calls the right-hand side there:
/// concurrent calls are as safe as that resource and that function are.

#include <orv/kernel.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <vector>

namespace orv {

// ---- Great circles ------------------------------------------------------------------------

/// cos t·p + sin t·v, component by component, not normalised. For unit p, v with p·v = 0 this is
/// the point at arc length t (radians) on the great circle leaving p along v: t = π gives −p.
[[nodiscard]] HomVec4 geodesicExact(HomVec4 p, HomVec4 v, double t) noexcept;
/// The point at time t on the great circle through p with velocity v, run at angular speed |v|:
/// cos(|v|·t)·p_i + (sin(|v|·t)·v_i)·(1/|v|), not normalised. |v| < 1e-15 returns p unchanged;
/// a NaN |v| gives NaN components.
[[nodiscard]] HomVec4 geodesicScaled(HomVec4 p, HomVec4 v, double t) noexcept;
/// geodesicScaled(p, v, 1): the point at arc length |v| from p along v, not normalised (off S3
/// when v is not orthogonal to p). |v| < 1e-15 returns p bit for bit.
[[nodiscard]] HomVec4 expMap(HomVec4 p, HomVec4 v) noexcept;
/// (d / sin d)·(q − cos d·p) with d = fsDistance(p, q), p and q used as given (q is not flipped).
/// For unit p, q with p·q ≥ 0: tangent at p, of length d, and expMap(p, logMap(p, q)) ≈ q.
/// For p·q < 0 it keeps a component 2·(p·q)·d/sin d along p. d or |sin d| below 1e-15 (q a
/// multiple of p of either sign, a norm below 1e-15, NaN or infinity) gives (0, 0, 0, 0).
[[nodiscard]] HomVec4 logMap(HomVec4 p, HomVec4 q) noexcept;
/// Fubini–Study distance from γ(0) to γ(t) on a unit-speed great circle: min(r, π − r) with
/// r = fmod(|t|, π), in [0, π/2]; even and π-periodic. NaN or infinite t gives NaN.
[[nodiscard]] double fsDistanceAlongGeodesic(double t) noexcept;
/// normalize(e_k − p_k·p) for the axis k of p's smallest |coordinate| (ties: w, then x, then y):
/// a unit vector, orthogonal to p when |p| = 1. Components other than k are (−p_k)·p_i, so their
/// zeros are often −0. The zero vector gives (0, 0, 0, 1); a NaN coordinate gives NaN throughout.
[[nodiscard]] HomVec4 orthogonalVelocity(HomVec4 p) noexcept;
/// w rotated by the angle t (radians) in the plane of p and v (p ↦ cos t·p + sin t·v), with what
/// lies outside that plane kept. Norm-preserving for orthonormal p, v; nothing is normalised.
[[nodiscard]] HomVec4 parallelTransport(HomVec4 p, HomVec4 v, HomVec4 w, double t) noexcept;

// ---- Geodesic states and RK4 ----------------------------------------------------------------

/// A position q and a velocity v (index 0..3 = x, y, z, w), or a derivative (dq/dt, dv/dt).
/// Enforces nothing: |q| = 1 and q·v = 0 hold only after renormalizeOnS3.
struct GeodesicState {
    std::array<double, 4> q;  ///< position (or dq/dt), x, y, z, w
    std::array<double, 4> v;  ///< velocity at q (or dv/dt), x, y, z, w

    /// The state holding both arrays unchanged.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr GeodesicState
    init(std::array<double, 4> position, std::array<double, 4> velocity) noexcept {
        return {position, velocity};
    }
    /// q = (position.x, .y, .z, .w), v likewise from velocity; nothing is normalised.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr GeodesicState
    fromHomVec4(HomVec4 position, HomVec4 velocity) noexcept {
        return {{position.x, position.y, position.z, position.w},
                {velocity.x, velocity.y, velocity.z, velocity.w}};
    }

    /// The position as a HomVec4: (q[0], q[1], q[2], q[3]).
    ORV_DETAIL_ISA [[nodiscard]] constexpr HomVec4 pos() const noexcept {
        return HomVec4::init(q[0], q[1], q[2], q[3]);
    }
    /// The velocity as a HomVec4: (v[0], v[1], v[2], v[3]).
    ORV_DETAIL_ISA [[nodiscard]] constexpr HomVec4 vel() const noexcept {
        return HomVec4::init(v[0], v[1], v[2], v[3]);
    }
};

/// A right-hand side: the derivative of `state` at time t, dq/dt in q and dv/dt in v.
using RhsFn = GeodesicState (*)(double t, GeodesicState state);
/// The states of an integration, on the caller's memory resource.
using Trajectory = std::pmr::vector<GeodesicState>;

/// a + b over all eight components: q[i] = a.q[i] + b.q[i], v[i] = a.v[i] + b.v[i].
ORV_DETAIL_ISA [[nodiscard]] constexpr GeodesicState addState(GeodesicState a,
                                                              GeodesicState b) noexcept {
    GeodesicState r{};
    for (std::size_t i = 0; i < 4; ++i) {
        r.q[i] = (detail::Fp(a.q[i]) + detail::Fp(b.q[i])).v;
        r.v[i] = (detail::Fp(a.v[i]) + detail::Fp(b.v[i])).v;
    }
    return r;
}
/// s·k over all eight components: q[i] = s.q[i]·k, v[i] = s.v[i]·k.
ORV_DETAIL_ISA [[nodiscard]] constexpr GeodesicState scaleState(GeodesicState s,
                                                                double k) noexcept {
    GeodesicState r{};
    for (std::size_t i = 0; i < 4; ++i) {
        r.q[i] = (detail::Fp(s.q[i]) * detail::Fp(k)).v;
        r.v[i] = (detail::Fp(s.v[i]) * detail::Fp(k)).v;
    }
    return r;
}

/// The free geodesic flow q'' = −|q'|²·q on the unit sphere: returns (v, (−|v|²)·q), with |v|²
/// summed x, y, z, w in order. The time is ignored; |q| = 1 is assumed, not divided by.
/// A +0 component of q gives −0 in the result's v (unless |v|² is NaN).
[[nodiscard]] GeodesicState freeGeodesicRhs(double t, GeodesicState state) noexcept;
/// One classic RK4 step of size h from y at time t under f; f is called exactly four times, at
/// t, t + 0.5·h, t + 0.5·h, t + h. Normalises nothing. Precondition: f is not null. An exception
/// thrown by f propagates.
[[nodiscard]] GeodesicState rk4Step(RhsFn f, double t, GeodesicState y, double h);
/// n_steps RK4 steps of h = (t1 − t0)/n_steps from y0 at t0, the time advanced by repeated
/// addition of h. Returns n_steps + 1 states (element 0 is y0, element i the state after i
/// steps) in one allocation from `resource`, which the caller owns; n_steps = 0 gives {y0}
/// without calling f. Errors: out_of_memory when the allocation fails, whatever the resource
/// throws (f is then never called), also for a null resource, which supplies nothing; limit_reached
/// for n_steps = 4294967295, whose n_steps + 1 overflows 32 bits (nothing is allocated or called).
/// Precondition: f is not null. An exception thrown by f propagates, and the trajectory is
/// released.
[[nodiscard]] std::expected<Trajectory, Error> rk4Integrate(RhsFn f,
                                                            double t0,
                                                            double t1,
                                                            GeodesicState y0,
                                                            std::uint32_t n_steps,
                                                            std::pmr::memory_resource* resource);
/// q divided by |q|, and v minus its component along the new q (its length is not restored).
/// |q| < 1e-15 returns the state unchanged; a NaN |q| gives NaN throughout.
[[nodiscard]] GeodesicState renormalizeOnS3(GeodesicState state) noexcept;

}  // namespace orv
