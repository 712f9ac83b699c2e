// Fuzz target for the geodesic operations: great circles, exp and log maps, the distance along
// a geodesic, orthogonal velocities, parallel transport, renormalisation and RK4 integration on
// a memory resource that fails at a chosen allocation.

#include <orv/geodesic.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "memory_resources.hpp"

namespace {

using namespace orv;
using namespace orv::fuzz;

void checkExpLog(Reader& in) {
    const HomVec4 p = in.point();
    const HomVec4 q = in.point();
    const HomVec4 v = in.point();
    const double t = in.value();

    // logMap: the zero vector, positive zeros, whenever the distance is below 1e-15.
    const HomVec4 l = logMap(p, q);
    if (fsDistance(p, q) < 1e-15) ORV_FUZZ_CHECK(same(l, HomVec4::zero()));

    // expMap and geodesicScaled return p bit for bit below a speed of 1e-15.
    if (v.norm() < 1e-15) {
        ORV_FUZZ_CHECK(same(expMap(p, v), p));
        ORV_FUZZ_CHECK(std::bit_cast<std::uint64_t>(expMap(p, v).x)
                       == std::bit_cast<std::uint64_t>(p.x));
        ORV_FUZZ_CHECK(same(geodesicScaled(p, v, t), p));
    }
    ORV_FUZZ_CHECK(same(expMap(p, HomVec4::zero()), p));

    // For unit p and q on the same hemisphere, exp undoes log.
    if (finite(p) && finite(q) && moderate(p) && moderate(q)) {
        const HomVec4 pu = p.normalize();
        HomVec4 qu = q.normalize();
        if (pu.dot(qu) < 0.0) qu = negated(qu);
        const double d = fsDistance(pu, qu);
        if (d > 1e-6 && d < HALF_PI - 1e-6) {
            const HomVec4 back = expMap(pu, logMap(pu, qu));
            ORV_FUZZ_CHECK(std::abs(back.x - qu.x) < 1e-6 && std::abs(back.y - qu.y) < 1e-6
                           && std::abs(back.z - qu.z) < 1e-6 && std::abs(back.w - qu.w) < 1e-6);
            const HomVec4 lv = logMap(pu, qu);
            ORV_FUZZ_CHECK(std::abs(lv.norm() - d) < 1e-9);  // its length is the distance
            ORV_FUZZ_CHECK(std::abs(lv.dot(pu)) < 1e-9);     // tangent at p
        }
    }
}

void checkAlongGeodesic(Reader& in) {
    const double t = in.value();
    const double d = fsDistanceAlongGeodesic(t);
    if (!std::isfinite(t)) {
        ORV_FUZZ_CHECK(std::isnan(d));
    } else {
        ORV_FUZZ_CHECK(d >= 0.0 && d <= HALF_PI);
        ORV_FUZZ_CHECK(same(d, fsDistanceAlongGeodesic(-t)));
    }
}

void checkOrthogonal(Reader& in) {
    const HomVec4 p = in.point();
    const HomVec4 o = orthogonalVelocity(p);
    if (anyNan(p)) ORV_FUZZ_CHECK(allNan(o));
    // The zero vector gives (0, 0, 0, 1) by value; its zeros carry the sign of (−p_k)·p_i.
    if (p.x == 0.0 && p.y == 0.0 && p.z == 0.0 && p.w == 0.0)
        ORV_FUZZ_CHECK(o.x == 0.0 && o.y == 0.0 && o.z == 0.0 && o.w == 1.0);
    if (finite(p) && moderate(p) && p.norm() >= 1e-15) {
        const HomVec4 pu = p.normalize();
        const HomVec4 ou = orthogonalVelocity(pu);
        ORV_FUZZ_CHECK(unitWithin(ou, 1e-12));
        ORV_FUZZ_CHECK(std::abs(ou.dot(pu)) < 1e-12);

        // Transport along the circle through pu with tangent ou keeps the norm of w.
        const HomVec4 w = in.point();
        const double t = in.value();
        if (finite(w) && moderate(w) && std::abs(t) < 1e6) {
            const HomVec4 moved = parallelTransport(pu, ou, w, t);
            ORV_FUZZ_CHECK(std::abs(moved.norm() - w.norm()) <= 1e-9 * (1.0 + w.norm()));
            const HomVec4 on_circle = geodesicExact(pu, ou, t);
            ORV_FUZZ_CHECK(unitWithin(on_circle, 1e-12));
        }
    }
}

void checkStates(Reader& in) {
    const HomVec4 q = in.point();
    const HomVec4 v = in.point();
    const GeodesicState s = GeodesicState::fromHomVec4(q, v);
    ORV_FUZZ_CHECK(same(s.pos(), q) && same(s.vel(), v));
    const GeodesicState rhs = freeGeodesicRhs(in.value(), s);
    ORV_FUZZ_CHECK(same(rhs.pos(), v));  // dq/dt is the velocity, bit for bit

    const GeodesicState r = renormalizeOnS3(s);
    const double n = q.norm();
    if (n < 1e-15) {
        ORV_FUZZ_CHECK(same(r.pos(), q) && same(r.vel(), v));
    } else if (std::isnan(n)) {
        ORV_FUZZ_CHECK(allNan(r.pos()));
    } else if (std::isfinite(n) && finite(v) && moderate(q) && moderate(v)) {
        ORV_FUZZ_CHECK(unitWithin(r.pos(), 1e-14));
        ORV_FUZZ_CHECK(std::abs(r.vel().dot(r.pos())) <= 1e-12 * (1.0 + v.norm()));
    }
}

int g_calls = 0;

GeodesicState countingRhs(double t, GeodesicState state) {
    ++g_calls;
    return freeGeodesicRhs(t, state);
}

void checkIntegrate(Reader& in) {
    const GeodesicState y0 = GeodesicState::fromHomVec4(in.point(), in.point());
    const double t0 = in.value();
    const double t1 = in.value();
    const std::uint8_t mode = in.byte();
    std::uint32_t n_steps = mode % 8;
    if (mode == 0xff) n_steps = UINT32_MAX;  // n_steps + 1 would wrap
    orv::test::FailingResource resource;
    const bool fail = (in.byte() & 1) != 0;
    if (fail) resource.failAfter(0);
    g_calls = 0;
    {
        auto traj = rk4Integrate(countingRhs, t0, t1, y0, n_steps, &resource);
        if (n_steps == UINT32_MAX) {
            ORV_FUZZ_CHECK(!traj && traj.error() == Error::limit_reached);
            ORV_FUZZ_CHECK(g_calls == 0 && resource.allocations == 0);
        } else if (fail) {
            ORV_FUZZ_CHECK(!traj && traj.error() == Error::out_of_memory);
            ORV_FUZZ_CHECK(g_calls == 0 && resource.bytes_outstanding == 0);
        } else {
            ORV_FUZZ_CHECK(traj.has_value());
            ORV_FUZZ_CHECK(traj->size() == std::size_t{n_steps} + 1);
            ORV_FUZZ_CHECK(resource.allocations == 1);  // one allocation of the final size
            ORV_FUZZ_CHECK(g_calls == static_cast<int>(4 * n_steps));
            ORV_FUZZ_CHECK(same((*traj)[0].pos(), y0.pos()) && same((*traj)[0].vel(), y0.vel()));
            // Each element is one step from the one before it, the time advanced by adding h.
            const double h = (t1 - t0) / static_cast<double>(n_steps);
            double t = t0;
            for (std::size_t i = 1; i < traj->size(); ++i) {
                const GeodesicState want = rk4Step(freeGeodesicRhs, t, (*traj)[i - 1], h);
                ORV_FUZZ_CHECK(same(want.pos(), (*traj)[i].pos()));
                ORV_FUZZ_CHECK(same(want.vel(), (*traj)[i].vel()));
                t = t + h;
            }
        }
    }
    ORV_FUZZ_CHECK(resource.bytes_outstanding == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    int steps = 0;
    while (!in.empty() && steps++ < 32) {
        switch (in.byte() % 5) {
        case 0:
            checkExpLog(in);
            break;
        case 1:
            checkAlongGeodesic(in);
            break;
        case 2:
            checkOrthogonal(in);
            break;
        case 3:
            checkStates(in);
            break;
        default:
            checkIntegrate(in);
            break;
        }
    }
    return 0;
}
