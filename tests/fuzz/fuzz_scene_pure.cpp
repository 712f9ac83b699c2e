// Fuzz target for the scene module's pure operations: scene nodes by themselves, geodesic
// composition, bounding spheres (construction, predicates, merge) and frustum culling, singly
// and in batches, on values decoded from raw bytes.

#include <orv/scene.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.hpp"

namespace {

using namespace orv;
using namespace orv::fuzz;

FSBoundingSphere rawSphere(Reader& in) {
    // Half of the spheres come from init, half field by field as a caller may build them.
    const HomVec4 c = in.point();
    const double r = in.value();
    if (in.byte() & 1) return FSBoundingSphere::init(c, r);
    return {c, r};
}

void checkNode(Reader& in) {
    SceneNode node = SceneNode::init(EntityId::init(in.u64()));
    ORV_FUZZ_CHECK(node.isRoot() && node.dirty && node.depth == 0);
    const HomVec4 pos = in.point();
    node.dirty = false;
    node.setLocalPosition(pos);
    const double n = pos.norm();
    ORV_FUZZ_CHECK(node.dirty);
    if (n > 1e-15) {
        ORV_FUZZ_CHECK(same(node.local_position, pos.normalize()));
        if (std::isfinite(n)) ORV_FUZZ_CHECK(unitWithin(node.local_position, 1e-14));
    } else {
        ORV_FUZZ_CHECK(isOrigin(node.local_position));  // also for a NaN norm
    }
    const SceneNode before = node;
    const EntityId parent = EntityId::init(in.u64());
    const std::uint32_t depth = (in.byte() & 1) ? UINT32_MAX : in.u32();
    node.dirty = false;
    node.setParent(parent, depth);
    if (depth == UINT32_MAX) {
        ORV_FUZZ_CHECK(node.parent_id.id == before.parent_id.id && node.depth == before.depth);
    } else {
        ORV_FUZZ_CHECK(node.parent_id.id == parent.id && node.depth == depth + 1 && node.dirty);
        ORV_FUZZ_CHECK(node.isRoot() == !parent.isValid());
    }
    node.detach();
    ORV_FUZZ_CHECK(node.isRoot() && node.depth == 0 && node.dirty);
    ORV_FUZZ_CHECK(same(node.local_position, before.local_position));
}

void checkCompose(Reader& in) {
    const HomVec4 parent = in.point();
    const HomVec4 child = in.point();
    const HomVec4 r = geodesicCompose(parent, child);
    // A child with no direction away from (0, 0, 0, 1) leaves the parent, normalised.
    if (fsDistance(HomVec4::init(0, 0, 0, 1), child) < 1e-15)
        ORV_FUZZ_CHECK(same(r, parent.normalize()));
    if (finite(parent) && finite(child) && moderate(parent) && moderate(child)) {
        const double pn = parent.norm();
        if (pn >= 1e-15) {
            const HomVec4 pu = parent.normalize();
            const HomVec4 ru = geodesicCompose(pu, child.normalize());
            ORV_FUZZ_CHECK(isOrigin(ru) || unitWithin(ru, 1e-12) || anyNan(ru));
            ORV_FUZZ_CHECK(!anyNan(ru));
        }
        // From (0, 0, 0, 1) a unit child with w ≥ 0 comes back, up to the last bits.
        const HomVec4 cu = child.normalize();
        if (cu.w >= 0.0 && fsDistance(HomVec4::init(0, 0, 0, 1), cu) < HALF_PI - 1e-6) {
            const HomVec4 back = geodesicCompose(HomVec4::init(0, 0, 0, 1), cu);
            ORV_FUZZ_CHECK(fsDistance(back, cu) < 1e-6);
        }
    }
    const double g = geodesicDistance(parent, child);
    ORV_FUZZ_CHECK(same(g, fsDistance(parent, child)));
}

void checkSpheres(Reader& in) {
    const HomVec4 c = in.point();
    const double r = in.value();
    const FSBoundingSphere s = FSBoundingSphere::init(c, r);
    const double n = c.norm();
    // Radius: never above π/2, NaN giving π/2, no lower clamp.
    ORV_FUZZ_CHECK(s.radius <= HALF_PI);
    if (std::isnan(r) || r >= HALF_PI)
        ORV_FUZZ_CHECK(same(s.radius, HALF_PI));
    else
        ORV_FUZZ_CHECK(same(s.radius, r));
    // Centre: unit, or (0, 0, 0, 1) for a norm of at most 1e-15 or NaN. A norm that overflows
    // to infinity is divided as it is, without rescaling, and gives no unit centre.
    if (n > 1e-15 && std::isfinite(n))
        ORV_FUZZ_CHECK(unitWithin(s.center, 1e-14));
    else if (!(n > 1e-15))
        ORV_FUZZ_CHECK(isOrigin(s.center));

    const FSBoundingSphere a = rawSphere(in);
    const FSBoundingSphere b = rawSphere(in);
    const HomVec4 p = in.point();
    const bool inter = a.intersects(b);
    ORV_FUZZ_CHECK(inter == b.intersects(a));
    if (std::isnan(a.radius)) {
        ORV_FUZZ_CHECK(!a.contains(p) && !a.containsSphere(b) && !inter);
    }
    ORV_FUZZ_CHECK(a.contains(p) == a.contains(negated(p)));
    // A point without direction is at distance 0 from every centre.
    if (a.radius >= 0.0) ORV_FUZZ_CHECK(a.contains(HomVec4::zero()));
    if (a.containsSphere(b) && b.radius >= 0.0) ORV_FUZZ_CHECK(inter);

    const FSBoundingSphere m = a.merge(b);
    if (!std::isnan(a.radius) && !std::isnan(b.radius)) {
        ORV_FUZZ_CHECK(!std::isnan(m.radius));
        ORV_FUZZ_CHECK(m.radius >= a.radius && m.radius >= b.radius);
    }
    const double d = fsDistance(a.center, b.center);
    if (a.radius >= d + b.radius) {
        ORV_FUZZ_CHECK(same(m.center, a.center) && same(m.radius, a.radius));
    } else if (b.radius >= d + a.radius) {
        ORV_FUZZ_CHECK(same(m.center, b.center) && same(m.radius, b.radius));
    } else {
        ORV_FUZZ_CHECK(same(m.radius, ((d + a.radius) + b.radius) / 2));
        // Sound inputs (unit centres, radii in [0, π/2]): the merged sphere covers both.
        const bool sound = finite(a.center) && finite(b.center) && unitWithin(a.center, 1e-14)
                           && unitWithin(b.center, 1e-14) && a.radius >= 0.0 && a.radius <= HALF_PI
                           && b.radius >= 0.0 && b.radius <= HALF_PI;
        if (sound && m.radius < HALF_PI) {
            ORV_FUZZ_CHECK(fsDistance(m.center, a.center) + a.radius <= m.radius + 1e-7);
            ORV_FUZZ_CHECK(fsDistance(m.center, b.center) + b.radius <= m.radius + 1e-7);
        }
    }
}

FrustumPlanes planes(Reader& in) {
    FrustumPlanes pl{};
    for (auto& row : pl)
        for (double& e : row)
            e = in.value();
    // Zero and NaN rows now and then.
    const std::uint8_t mask = in.byte();
    for (std::size_t i = 0; i < 4; ++i) {
        if (mask & (1u << i)) pl[i] = {0.0, 0.0, 0.0, 0.0};
        if (mask & (16u << i)) pl[i][i] = std::numeric_limits<double>::quiet_NaN();
    }
    return pl;
}

void checkCull(Reader& in) {
    const FSBoundingSphere s = rawSphere(in);
    const FrustumPlanes pl = planes(in);
    const HomVec4 observer = in.point();
    const double near_fs = in.value();
    const double far_fs = in.value();
    const CullResult res = cullSphereFrustum(s, pl, observer, near_fs, far_fs);
    ORV_FUZZ_CHECK(res == CullResult::inside || res == CullResult::outside
                   || res == CullResult::partial);
    // A NaN radius makes every comparison false: nothing culls, nothing clips.
    if (std::isnan(s.radius)) ORV_FUZZ_CHECK(res == CullResult::inside);

    // A plane with a NaN coefficient is ignored exactly like a plane of four zeros.
    FrustumPlanes cleaned = pl;
    for (auto& row : cleaned) {
        bool nan_row = false;
        for (const double e : row)
            nan_row = nan_row || std::isnan(e);
        if (nan_row) row = {0.0, 0.0, 0.0, 0.0};
    }
    ORV_FUZZ_CHECK(cullSphereFrustum(s, cleaned, observer, near_fs, far_fs) == res);

    // A NaN bound of the range is no bound: it never culls and never clips.
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double near_eff = std::isnan(near_fs) ? -inf : near_fs;
    const double far_eff = std::isnan(far_fs) ? inf : far_fs;
    ORV_FUZZ_CHECK(cullSphereFrustum(s, pl, observer, near_eff, far_eff) == res);

    // Without planes and range, only NaN-free outcomes are possible: inside or partial for a
    // non-negative radius.
    const FrustumPlanes none{};
    if (s.radius >= 0.0) {
        const CullResult open = cullSphereFrustum(s, none, observer, -inf, inf);
        ORV_FUZZ_CHECK(open == CullResult::inside);
    }

    // The batch: the first min(n, m) results, the rest untouched.
    std::array<FSBoundingSphere, 4> spheres{};
    for (auto& sp : spheres)
        sp = rawSphere(in);
    const std::size_t ns = in.byte() % 5;
    const std::size_t nr = in.byte() % 5;
    std::array<CullResult, 4> results{};
    std::memset(results.data(), 0xAB, sizeof results);
    frustumCullBatch(std::span<const FSBoundingSphere>(spheres.data(), ns), pl, observer, near_fs,
                     far_fs, std::span<CullResult>(results.data(), nr));
    const std::size_t n = ns < nr ? ns : nr;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i < n) {
            ORV_FUZZ_CHECK(results[i]
                           == cullSphereFrustum(spheres[i], pl, observer, near_fs, far_fs));
        } else {
            ORV_FUZZ_CHECK(static_cast<std::uint8_t>(results[i]) == 0xAB);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    int steps = 0;
    while (!in.empty() && steps++ < 16) {
        switch (in.byte() % 4) {
        case 0:
            checkNode(in);
            break;
        case 1:
            checkCompose(in);
            break;
        case 2:
            checkSpheres(in);
            break;
        default:
            checkCull(in);
            break;
        }
    }
    return 0;
}
