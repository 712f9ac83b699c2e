#include "orv_scene.hpp"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <numbers>
#include <utility>

// A scene graph is a flat list of node records in a std::pmr::vector. The hierarchy lives only
// in each node's parent_id and depth: there is no child list and no index, so every lookup is a
// linear search that returns the first record with the id (ids need not be unique). An update
// first orders the records stably by depth, so a parent inserted before its child precedes it;
// it then walks the list once, composing each child from the world values that its parent holds
// at that moment. The list never holds more than 2^32 − 1 records, so its size fits count().
//
// Bounding spheres and culling are pure functions of values; the graph calls neither.

namespace orv {

namespace {

// The largest number of nodes a graph holds: count() and the depths are 32-bit.
constexpr std::size_t MAX_NODES = UINT32_MAX;

constexpr HomVec4 ORIGIN = HomVec4::init(0.0, 0.0, 0.0, 1.0);

constexpr double HALF_PI = std::numbers::pi / 2;

}  // namespace

// ---- Scene nodes ----------------------------------------------------------------------------

void SceneNode::setLocalPosition(HomVec4 pos) noexcept {
    const double n = pos.norm();
    // Strict, so a norm of exactly 1e-15 and a NaN norm (comparison false) store the origin.
    if (n > 1e-15) {
        local_position = pos.normalize();
    } else {
        local_position = ORIGIN;
    }
    dirty = true;
}

HomVec4 geodesicCompose(HomVec4 parent_world, HomVec4 child_local) noexcept {
    // The child's offset as a vector at the origin; tangent there only when its w is not
    // negative. It is applied at the parent as it stands, without transport or projection.
    const HomVec4 tangent = logMap(ORIGIN, child_local);
    const HomVec4 transported = expMap(parent_world, tangent);
    return transported.normalize();
}

// ---- Scene graph ----------------------------------------------------------------------------

SceneGraph SceneGraph::init(std::pmr::memory_resource* allocator) noexcept {
    // Without a resource nothing can be allocated; the null resource reports exactly that.
    return SceneGraph(allocator != nullptr ? allocator : std::pmr::null_memory_resource());
}

SceneGraph& SceneGraph::operator=(SceneGraph&& other) noexcept {
    // A pmr vector keeps its resource on assignment and would copy element by element (and may
    // allocate) when the resources differ. Rebuilding the list instead returns this graph's
    // storage and takes over other's storage and resource, which cannot fail.
    if (this != &other) {
        std::destroy_at(&nodes);
        std::construct_at(&nodes, std::move(other.nodes));
        renormalize_counter = other.renormalize_counter;
        renormalize_interval = other.renormalize_interval;
    }
    return *this;
}

void SceneGraph::deinit() noexcept {
    // Swapping with an empty list on the same resource is the one way to give back the storage
    // that cannot allocate; the temporary returns it as it goes.
    std::pmr::vector<SceneNode>(nodes.get_allocator()).swap(nodes);
}

std::expected<void, Error> SceneGraph::append(const SceneNode& node) noexcept {
    if (nodes.size() >= MAX_NODES || nodes.size() >= nodes.max_size())
        return std::unexpected(Error::limit_reached);
    try {
        nodes.push_back(node);  // strong guarantee: a node copies without throwing
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error::out_of_memory);
    }
    return {};
}

std::expected<void, Error> SceneGraph::addRootNode(EntityId id) noexcept {
    SceneNode node = SceneNode::init(id);
    node.dirty = false;
    node.world_position = node.local_position;
    node.world_transform = node.local_transform;
    return append(node);
}

std::expected<void, Error> SceneGraph::addChildNode(EntityId id, EntityId parent_id) noexcept {
    const SceneNode* parent = getNode(parent_id);
    // A parent that is not (yet) in the graph counts as depth 0: the child takes depth 1.
    const std::uint32_t parent_depth = parent != nullptr ? parent->depth : 0;
    if (parent_depth == UINT32_MAX) return std::unexpected(Error::limit_reached);
    SceneNode node = SceneNode::init(id);
    node.setParent(parent_id, parent_depth);
    return append(node);
}

SceneNode* SceneGraph::getNode(EntityId id) noexcept {
    for (SceneNode& node : nodes)
        if (node.id.id == id.id) return &node;
    return nullptr;
}

const SceneNode* SceneGraph::getNode(EntityId id) const noexcept {
    for (const SceneNode& node : nodes)
        if (node.id.id == id.id) return &node;
    return nullptr;
}

std::uint32_t SceneGraph::count() const noexcept {
    // The insertions keep the size within 32 bits; a caller who grows `nodes` directly past
    // that sees the largest count rather than a wrapped one.
    const std::size_t n = nodes.size();
    return n < MAX_NODES ? static_cast<std::uint32_t>(n) : UINT32_MAX;
}

std::uint32_t SceneGraph::maxDepth() const noexcept {
    std::uint32_t deepest = 0;
    for (const SceneNode& node : nodes)
        if (node.depth > deepest) deepest = node.depth;
    return deepest;
}

void SceneGraph::updateWorldTransforms() noexcept {
    // Phase 1: stable order by depth. Insertion sort moves a record only past strictly deeper
    // ones, so equal depths keep their order: the result is that of a bubble sort with strict
    // exchanges, found in place without allocating, in linear time on an ordered list.
    const std::size_t n = nodes.size();
    for (std::size_t i = 1; i < n; ++i) {
        if (!(nodes[i - 1].depth > nodes[i].depth)) continue;
        const SceneNode moving = nodes[i];
        std::size_t j = i;
        while (j > 0 && nodes[j - 1].depth > moving.depth) {
            nodes[j] = nodes[j - 1];
            --j;
        }
        nodes[j] = moving;
    }

    // Phase 2: world values in the new order. Each child reads its parent's values as they are
    // now: already updated when the parent stands earlier, from the last update otherwise.
    for (SceneNode& node : nodes) {
        if (!node.dirty && node.isRoot()) continue;  // a clean root is up to date
        if (!node.isRoot()) {
            const SceneNode* parent = getNode(node.parent_id);
            if (parent != nullptr) {
                const HomVec4 world_position =
                    geodesicCompose(parent->world_position, node.local_position);
                const PGL4 world_transform = parent->world_transform.mul(node.local_transform);
                node.world_position = world_position;
                node.world_transform = world_transform;
                node.dirty = false;
                continue;
            }
            node.detach();  // the parent is gone: the node becomes a root for good
        }
        node.world_position = node.local_position;
        node.world_transform = node.local_transform;
        node.dirty = false;
    }

    // Phase 3: pull drifted world positions back onto S3 every renormalize_interval-th call.
    // The counter saturates instead of wrapping; it then meets any interval and is reset.
    if (renormalize_counter < UINT32_MAX) renormalize_counter += 1;
    if (renormalize_counter >= renormalize_interval) {
        renormalize_counter = 0;
        for (SceneNode& node : nodes) {
            const double wnorm = node.world_position.norm();
            // Off S3 by more than 1e-10, and with a direction to keep; NaN fails both.
            if (std::abs(wnorm - 1.0) > 1e-10 && wnorm > 1e-15)
                node.world_position = node.world_position.normalize();
        }
    }
}

// ---- Bounding spheres -----------------------------------------------------------------------

FSBoundingSphere FSBoundingSphere::init(HomVec4 center, double radius) noexcept {
    const double n = center.norm();
    // Strict: a norm of exactly 1e-15, or NaN, has no direction worth storing.
    const HomVec4 stored_center = n > 1e-15 ? center.normalize() : ORIGIN;
    // A comparison, not std::min: a NaN radius becomes π/2, the sphere that covers everything.
    const double stored_radius = radius < HALF_PI ? radius : HALF_PI;
    return {stored_center, stored_radius};
}

FSBoundingSphere FSBoundingSphere::merge(FSBoundingSphere other) const noexcept {
    const double d = fsDistance(center, other.center);
    // Inclusive, self first: equal spheres give self.
    if (radius >= d + other.radius) return *this;
    if (other.radius >= d + radius) return other;

    const double new_radius = ((d + radius) + other.radius) / 2;

    // c and −c name one point, but logMap toward the representative on the far hemisphere
    // points away from it. Aim at the representative on the near side so that the step below
    // runs along the arc of length d between the two centres.
    const HomVec4 target =
        center.dot(other.center) < 0.0
            ? HomVec4::init(-other.center.x, -other.center.y, -other.center.z, -other.center.w)
            : other.center;
    const HomVec4 tangent = logMap(center, target);
    const double t_norm = tangent.norm();
    if (t_norm < 1e-15) return {center, new_radius};  // no direction to move in

    // Step so that the new centre lies new_radius − radius from `center` and so
    // new_radius − other.radius from other's: both spheres then fit. Equal radii give d/2.
    const double s = (d + (other.radius - radius)) / 2;
    const HomVec4 step = HomVec4::init((tangent.x / t_norm) * s, (tangent.y / t_norm) * s,
                                       (tangent.z / t_norm) * s, (tangent.w / t_norm) * s);
    const HomVec4 new_center = expMap(center, step).normalize();
    return {new_center, new_radius};
}

// ---- Frustum culling ------------------------------------------------------------------------

CullResult cullSphereFrustum(FSBoundingSphere sphere,
                             const FrustumPlanes& planes,
                             HomVec4 observer,
                             double near_fs,
                             double far_fs) noexcept {
    // The centre as stored: its sign and length enter the plane forms.
    const double x = sphere.center.x;
    const double y = sphere.center.y;
    const double z = sphere.center.z;
    const double w = sphere.center.w;
    const double r = sphere.radius;

    bool all_inside = true;
    for (const auto& plane : planes) {
        const double a = plane[0];
        const double b = plane[1];
        const double c = plane[2];
        const double dw = plane[3];
        const double center_val =
            ((detail::mul(a, x) + detail::mul(b, y)) + detail::mul(c, z)) + detail::mul(dw, w);
        const double plane_norm = std::sqrt(
            ((detail::mul(a, a) + detail::mul(b, b)) + detail::mul(c, c)) + detail::mul(dw, dw));
        // The form over its norm is the sine of the angle to the plane's great sphere; it is
        // compared with the radius directly. Strict, and false on NaN: NaN never culls.
        if (center_val < -r * plane_norm) return CullResult::outside;
        if (center_val < r * plane_norm) all_inside = false;
    }

    const double d_obs = fsDistance(observer, sphere.center);
    if (near_fs > d_obs + r) return CullResult::outside;  // wholly nearer than near_fs
    if (d_obs - r > far_fs) return CullResult::outside;   // wholly farther than far_fs
    if (near_fs > d_obs - r || d_obs + r > far_fs) all_inside = false;  // straddles the range
    return all_inside ? CullResult::inside : CullResult::partial;
}

void frustumCullBatch(std::span<const FSBoundingSphere> spheres,
                      const FrustumPlanes& planes,
                      HomVec4 observer,
                      double near_fs,
                      double far_fs,
                      std::span<CullResult> results) noexcept {
    const std::size_t n = spheres.size() < results.size() ? spheres.size() : results.size();
    for (std::size_t i = 0; i < n; ++i)
        results[i] = cullSphereFrustum(spheres[i], planes, observer, near_fs, far_fs);
}

}  // namespace orv
