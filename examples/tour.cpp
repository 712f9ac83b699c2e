// The road of one scene update: a small hierarchy of nodes, one update, then the world positions,
// the Fubini–Study distances between them and how a few bounding spheres classify against a
// frustum.
//
// Two things to watch in the output. A node's world position is composed along geodesics from
// its parent's world position and its own local position, while its world transform is the
// product of the transforms down the hierarchy: the two are composed independently, so the two
// columns of the first table do not agree in general. And a pointer from getNode is valid only
// until the graph's next non-const operation (the update reorders the records in place), which
// is why each loop below looks its node up again.

#include <orv/orv.hpp>

#include <array>
#include <cstdio>
#include <memory_resource>
#include <numbers>

namespace {

struct Placement {
    std::uint64_t id;
    std::uint64_t parent;  // 0: a root
    const char* name;
    orv::HomVec4 local_position;
    orv::PGL4 local_transform;
};

const char* cullName(orv::CullResult r) {
    switch (r) {
    case orv::CullResult::inside:
        return "inside";
    case orv::CullResult::outside:
        return "outside";
    case orv::CullResult::partial:
        return "partial";
    }
    return "?";
}

}  // namespace

int main() {
    using namespace orv;

    std::printf("orv %s: one scene update\n\n", ORV_VERSION_STRING);

    // A sun at the origin with two planets, one of which has a moon.
    const std::array<Placement, 5> placements = {{
        {1, 0, "sun", HomVec4::init(0, 0, 0, 1), PGL4::identity()},
        {2, 1, "planet A", HomVec4::init(0.2, 0, 0, 1), pglTranslate(0.2, 0, 0)},
        {3, 1, "planet B", HomVec4::init(0, -0.4, 0.1, 1), pglRotateZ(std::numbers::pi / 6)},
        {4, 2, "moon of A", HomVec4::init(0, 0.05, 0, 1), pglScale(0.5, 0.5, 0.5)},
        {5, 4, "probe", HomVec4::init(0.01, 0, 0.01, 1), PGL4::identity()},
    }};

    std::pmr::monotonic_buffer_resource arena(64 * 1024);
    SceneGraph graph = SceneGraph::init(&arena);
    for (const Placement& p : placements) {
        const auto added = p.parent == 0
                               ? graph.addRootNode(EntityId::init(p.id))
                               : graph.addChildNode(EntityId::init(p.id), EntityId::init(p.parent));
        if (!added) {
            std::fprintf(stderr, "could not add node %llu\n",
                         static_cast<unsigned long long>(p.id));
            return 1;
        }
        SceneNode* node = graph.getNode(EntityId::init(p.id));
        node->setLocalPosition(p.local_position);
        node->local_transform = p.local_transform;
    }

    graph.updateWorldTransforms();

    // World position and world transform applied to (0, 0, 0, 1), side by side: composed
    // independently, they need not name the same point (planet B and the moon show it).
    std::printf("%-10s %5s %-38s %s\n", "node", "depth", "world position (x, y, z, w)",
                "world transform applied to (0, 0, 0, 1), dehomogenised");
    std::array<HomVec4, placements.size()> world{};
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const SceneNode* node = graph.getNode(EntityId::init(placements[i].id));
        world[i] = node->world_position;
        const auto origin = node->world_transform.apply(HomVec4::init(0, 0, 0, 1)).cartesian3();
        std::printf("%-10s %5u (%8.5f, %8.5f, %8.5f, %8.5f)   (%6.3f, %6.3f, %6.3f)\n",
                    placements[i].name, static_cast<unsigned>(node->depth), world[i].x, world[i].y,
                    world[i].z, world[i].w, origin[0], origin[1], origin[2]);
    }

    std::printf("\nFubini–Study distances between world positions, radians\n%-10s", "");
    for (const Placement& p : placements)
        std::printf(" %10s", p.name);
    std::printf("\n");
    for (std::size_t i = 0; i < placements.size(); ++i) {
        std::printf("%-10s", placements[i].name);
        for (std::size_t j = 0; j < placements.size(); ++j)
            std::printf(" %10.6f", geodesicDistance(world[i], world[j]));
        std::printf("\n");
    }

    // A frustum looking down the w axis: the four planes x ± w ≥ 0, y ± w ≥ 0 and a range of
    // Fubini–Study distance from an observer behind the sun. The plane test reads the sign of
    // each centre's representative; these centres all have w ≥ 0, as points in view should.
    const FrustumPlanes planes = {{{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}}};
    const HomVec4 observer = HomVec4::init(0, 0, -1, 1);
    const double near_fs = 0.001;
    const double far_fs = 1.0;

    std::array<FSBoundingSphere, 4> spheres = {
        FSBoundingSphere::init(world[0], 0.1),                   // the sun
        FSBoundingSphere::init(world[1], 0.05),                  // planet A
        FSBoundingSphere::init(HomVec4::init(1, 0, 0, 0), 0.2),  // far off on the x axis
        FSBoundingSphere::init(world[2], 0.3).merge(FSBoundingSphere::init(world[3], 0.3)),
    };
    const std::array<const char*, 4> sphere_names = {"sun", "planet A", "x at infinity",
                                                     "B merged with moon"};
    std::array<CullResult, 4> results{};
    frustumCullBatch(spheres, planes, observer, near_fs, far_fs, results);

    std::printf("\nBounding spheres against the frustum (near %.3f, far %.3f rad)\n", near_fs,
                far_fs);
    std::printf("%-20s %-38s %8s  %s\n", "sphere", "centre", "radius", "class");
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        const HomVec4 c = spheres[i].center;
        std::printf("%-20s (%8.5f, %8.5f, %8.5f, %8.5f) %8.5f  %s\n", sphere_names[i], c.x, c.y,
                    c.z, c.w, spheres[i].radius, cullName(results[i]));
    }

    graph.deinit();
    return 0;
}
