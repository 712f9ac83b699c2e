#pragma once

/// @file
///
/// orv scene graph: scene nodes with local and world values, geodesic composition of positions,
/// the depth-ordered scene graph with periodic renormalisation, Fubini–Study bounding spheres and
/// their classification against a frustum.
///
/// Threads: nothing here starts a thread, takes a lock or keeps state outside its objects, and
/// distinct objects share nothing. Const members (SceneGraph::getNode const, count, maxDepth) and
/// the free functions (geodesicCompose, cullSphereFrustum, frustumCullBatch, …) only read, so any
/// number of threads may call them at once on shared graphs and spheres; a non-const member, or
/// a write through a pointer from getNode, needs exclusive access to the graph. A SceneGraph
/// allocates from its resource only inside its insertions, on the calling thread, and inside an
/// update after a caller grew `nodes` by hand.
///
/// A pointer from getNode is valid until the graph's next non-const operation: an update
/// reorders the records in place, so a SceneNode* kept across it names another node afterwards.
/// A node's world_position and world_transform are composed independently and do not agree in
/// general. Culling reads the sign of a sphere's centre: build centres of points in view with
/// w ≥ 0.

#include <orv/ecs.hpp>
#include <orv/geodesic.hpp>
#include <orv/kernel.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <span>
#include <vector>

namespace orv {

// ---- Scene nodes --------------------------------------------------------------------------

/// One object of a scene hierarchy: its local values (relative to its parent), its world values,
/// a link to its parent by id, its depth and a dirty mark. A plain value that owns no memory.
/// Position and transform are carried side by side; neither is derived from the other, so
/// world_transform applied to (0, 0, 0, 1) is in general not the point world_position.
struct SceneNode {
    EntityId id;             ///< given by the caller; neither unique nor necessarily valid
    HomVec4 local_position;  ///< relative to the parent, as seen from (0, 0, 0, 1)
    PGL4 local_transform;    ///< relative to the parent; only a caller changes it after init
    HomVec4 world_position;  ///< written by SceneGraph::updateWorldTransforms
    PGL4 world_transform;    ///< written by SceneGraph::updateWorldTransforms
    EntityId parent_id;      ///< EntityId::invalid() marks a root
    std::uint32_t depth;     ///< 0 for a root; the parent's depth + 1, fixed when the parent is set
    bool dirty;              ///< set by every mutator below, cleared only by the scene graph

    /// A dirty root with this id at (0, 0, 0, 1), both transforms the identity, depth 0.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr SceneNode init(EntityId id) noexcept {
        return {id,
                HomVec4::init(0.0, 0.0, 0.0, 1.0),
                PGL4::identity(),
                HomVec4::init(0.0, 0.0, 0.0, 1.0),
                PGL4::identity(),
                EntityId::invalid(),
                0,
                true};
    }

    /// True when parent_id is the invalid id; depth is not consulted.
    ORV_DETAIL_ISA [[nodiscard]] constexpr bool isRoot() const noexcept {
        return !parent_id.isValid();
    }

    /// Stores pos normalised (sign kept) and marks the node dirty. A norm of at most 1e-15, or a
    /// NaN norm, stores (0, 0, 0, 1). An overflowing norm is not rescaled: the stored vector is
    /// what HomVec4::normalize gives (finite coordinates 0, infinite ones NaN). World values wait
    /// for the next update.
    void setLocalPosition(HomVec4 pos) noexcept;
    /// Links the node under parent_id (stored unchanged, not looked up, not tested for validity),
    /// sets depth = parent_depth + 1 and marks the node dirty. parent_depth = 2^32 − 1 leaves
    /// the depth without room: the node is left entirely unchanged, dirty mark included.
    ORV_DETAIL_ISA constexpr void setParent(EntityId parent_id_,
                                            std::uint32_t parent_depth) noexcept {
        if (parent_depth == UINT32_MAX) return;  // depth + 1 would wrap
        parent_id = parent_id_;
        depth = parent_depth + 1;
        dirty = true;
    }
    /// Makes the node a dirty root of depth 0; positions and transforms are kept.
    ORV_DETAIL_ISA constexpr void detach() noexcept {
        parent_id = EntityId::invalid();
        depth = 0;
        dirty = true;
    }
};

/// A child's world position: logMap at (0, 0, 0, 1) toward child_local, applied unchanged with
/// expMap at parent_world (no parallel transport, no projection), then normalised. Neither input
/// is normalised first; a negative-w child_local gives another point than its negation.
[[nodiscard]] HomVec4 geodesicCompose(HomVec4 parent_world, HomVec4 child_local) noexcept;

/// fsDistance(a, b): radians in [0, π/2], blind to sign and scale, 0 when a norm is below 1e-15.
ORV_DETAIL_ISA [[nodiscard]] inline double geodesicDistance(HomVec4 a, HomVec4 b) noexcept {
    return fsDistance(a, b);
}

// ---- Scene graph --------------------------------------------------------------------------

/// @cond ORV_INTERNAL
namespace detail {

/// Internal: a scene graph's index by id, kept and read only by the library.
struct SceneIndex {
    /// A node id and the position of the first node with it; unused: position 2^32 − 1.
    struct Slot {
        std::uint64_t id;
        std::uint32_t position;
    };
    std::pmr::vector<Slot> slots;         ///< open addressing, a power of two of slots
    std::pmr::vector<std::uint64_t> ids;  ///< the ids indexed, by position; its size is the room
    std::uint64_t key;                    ///< the graph's own key for spreading ids over slots
    std::size_t indexed;                  ///< the positions indexed, or SIZE_MAX for none
};

}  // namespace detail
/// @endcond

/// The nodes of one hierarchy in a flat list, linked only by parent ids. Lookups find the first
/// node with the id through an index by id kept beside the list: O(1) expected, for ids in the
/// graph and ids not in it alike, also for ids chosen to collide: the index mixes each id with
/// a key of the graph's own that differs from process to process. Move-only; owns the list, the
/// index and the update's scratch, all on the resource given to init. Holds at most 2^32 − 1
/// nodes.
///
/// A caller may change `nodes` and any field of its records directly, ids included. The next
/// update sees any such change, and the next insertion one that left the list longer or shorter;
/// that call and all after it are exact again. Until then a lookup (also an insertion's lookup of
/// its parent) returns a node with the id sought or nullptr, never another node or a place outside
/// the list, and may miss a record that the change added, moved or renamed.
struct SceneGraph {
    std::pmr::vector<SceneNode> nodes;         ///< insertion order until the first update
    std::uint32_t renormalize_counter = 0;     ///< updates since the last renormalisation pass
    std::uint32_t renormalize_interval = 100;  ///< the pass runs when the counter reaches this

    /// An empty graph on `resource`, counter 0, interval 100. Allocates nothing. A null
    /// resource gives a graph that can hold nothing: every insertion reports out_of_memory.
    [[nodiscard]] static SceneGraph init(std::pmr::memory_resource* resource) noexcept;

    /// Takes over other's nodes, index and scratch without allocating; other is left empty.
    SceneGraph(SceneGraph&& other) noexcept;
    /// Releases this graph's storage, then takes over other's nodes, index, scratch and resource.
    SceneGraph& operator=(SceneGraph&& other) noexcept;
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;
    /// Releases the graph's storage. Defined in the library, which alone destroys the index.
    ~SceneGraph();

    /// Returns all storage to the resource and leaves the graph empty; every pointer into it
    /// becomes invalid. Calling it twice is harmless; the destructor releases the storage too.
    void deinit() noexcept;

    /// Appends a clean root with this id at (0, 0, 0, 1), world values = local values. The id is
    /// not tested. Error::out_of_memory when the list, its index or the update's scratch cannot
    /// grow, Error::limit_reached at 2^32 − 1 nodes; the graph is then unchanged. O(1) amortised;
    /// O(n) once after a direct change of the list's length, which it indexes afresh.
    [[nodiscard]] std::expected<void, Error> addRootNode(EntityId id) noexcept;
    /// Appends a dirty child with this id under parent_id, depth = depth of the first node with
    /// parent_id + 1, or 1 when there is none (the next update then detaches it). Errors and
    /// costs as addRootNode, and Error::limit_reached when the parent's depth is 2^32 − 1.
    [[nodiscard]] std::expected<void, Error> addChildNode(EntityId id, EntityId parent_id) noexcept;

    /// The first node in list order with this id, or nullptr (after direct changes of `nodes`,
    /// see above); O(1) expected. The pointer is valid until the graph's next non-const
    /// operation: an update reorders the records in place, so a kept pointer may name another
    /// node afterwards.
    [[nodiscard]] SceneNode* getNode(EntityId id) noexcept;
    /// Read-only form of getNode.
    [[nodiscard]] const SceneNode* getNode(EntityId id) const noexcept;
    /// The number of nodes.
    [[nodiscard]] std::uint32_t count() const noexcept;
    /// The largest node depth, 0 for an empty graph.
    [[nodiscard]] std::uint32_t maxDepth() const noexcept;

    /// Orders the nodes stably by depth, then for each in order: skips a clean root, gives a dirty
    /// root its local values, composes a child from the first node with its parent id (as that
    /// node stands at the moment) or detaches it when there is none; clears every dirty mark.
    /// Every renormalize_interval-th call (0 or 1: every call) renormalises world positions whose
    /// norm is off 1 by more than 1e-10 and above 1e-15. O(n), a few passes more when the nodes
    /// are out of depth order, one more to index the list afresh after a direct change of it.
    /// Allocates nothing for a graph built by insertions. A list grown by hand past the room the
    /// insertions made is given room once, from the graph's resource; when that fails, the update
    /// sorts in place and searches linearly (O(n²)) with the same results, and cannot fail.
    void updateWorldTransforms() noexcept;

private:
    struct Room;  // room for more records: an index and the update's scratch

    SceneGraph(std::pmr::memory_resource* resource, std::uint64_t key) noexcept;
    [[nodiscard]] std::expected<void, Error> append(const SceneNode& node) noexcept;
    [[nodiscard]] bool hasRoomFor(std::size_t n) const noexcept;
    [[nodiscard]] Room makeRoom(std::size_t wanted) const;
    void adopt(Room& room, bool carry) noexcept;
    [[nodiscard]] std::size_t find(std::uint64_t id) const noexcept;
    void reindex() noexcept;
    void sortByDepth() noexcept;
    void prefetchParent(std::size_t i) const noexcept;

    detail::SceneIndex index_;
    std::pmr::vector<std::uint64_t> sort_keys_;   ///< update scratch, one word per record of room
    std::pmr::vector<std::uint64_t> sort_spare_;  ///< second buffer of the radix sort, as large
    /// Per position: the parent id that the update last sought there and where it found it.
    std::pmr::vector<detail::SceneIndex::Slot> parent_at_;
};

// ---- Bounding spheres ---------------------------------------------------------------------

/// The points p with fsDistance(center, p) ≤ radius, radius in radians. The predicates ignore the
/// sign and length of the centre; merge and the plane test of cullSphereFrustum use it as stored.
struct FSBoundingSphere {
    /// The centre; unit on S3 when made by init, empty or a general merge, sign as given.
    HomVec4 center;
    /// The Fubini–Study radius in radians.
    double radius;

    /// Centre normalised (sign kept), or (0, 0, 0, 1) when its norm is at most 1e-15 or NaN;
    /// radius min(radius, π/2), NaN giving π/2. No lower clamp: negative radii are kept.
    [[nodiscard]] static FSBoundingSphere init(HomVec4 center, double radius) noexcept;
    /// Centre (0, 0, 0, 1), radius +0.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr FSBoundingSphere empty() noexcept {
        return {HomVec4::init(0.0, 0.0, 0.0, 1.0), 0.0};
    }

    /// fsDistance(center, point) ≤ radius (inclusive); false for a NaN radius.
    ORV_DETAIL_ISA [[nodiscard]] bool contains(HomVec4 point) const noexcept {
        return detail::lessEq(fsDistance(center, point), radius);
    }
    /// d + other.radius ≤ radius with d the distance of the centres (inclusive); false on NaN.
    ORV_DETAIL_ISA [[nodiscard]] bool containsSphere(FSBoundingSphere other) const noexcept {
        const double d = fsDistance(center, other.center);
        return detail::lessEq((detail::Fp(d) + detail::Fp(other.radius)).v, radius);
    }
    /// d ≤ radius + other.radius (inclusive: touching spheres intersect); false on NaN.
    ORV_DETAIL_ISA [[nodiscard]] bool intersects(FSBoundingSphere other) const noexcept {
        const double d = fsDistance(center, other.center);
        return detail::lessEq(d, (detail::Fp(radius) + detail::Fp(other.radius)).v);
    }
    /// A sphere covering both. When one contains the other (inclusive, self tested first) that
    /// one is returned unchanged. Otherwise radius ((d + radius) + other.radius)/2, unclamped, and
    /// the centre moved from `center` toward other's point by (d + (other.radius − radius))/2
    /// along the geodesic, normalised; coincident centres (tangent below 1e-15) keep `center`.
    /// Past the early returns, other.center and −other.center give the same sphere, except for
    /// exactly orthogonal centres (dot product 0): the step then follows other.center as stored,
    /// and the two signs give two covering spheres of one radius whose centres are up to π/2 apart.
    [[nodiscard]] FSBoundingSphere merge(FSBoundingSphere other) const noexcept;
};

/// A scene node paired with a bounding sphere; nothing keeps the two consistent.
struct BoundedSceneNode {
    /// The scene node.
    SceneNode node;
    /// Its bounding sphere; nothing keeps it in step with the node.
    FSBoundingSphere bounds;

    /// SceneNode::init(id) with FSBoundingSphere::empty().
    ORV_DETAIL_ISA [[nodiscard]] static constexpr BoundedSceneNode init(EntityId id) noexcept {
        return {SceneNode::init(id), FSBoundingSphere::empty()};
    }
    /// SceneNode::init(id) with FSBoundingSphere::init(center, radius).
    ORV_DETAIL_ISA [[nodiscard]] static BoundedSceneNode
    initWithBounds(EntityId id, HomVec4 center, double radius) noexcept {
        return {SceneNode::init(id), FSBoundingSphere::init(center, radius)};
    }
};

// ---- Frustum culling ----------------------------------------------------------------------

/// Four planes (a, b, c, d), each the form a·x + b·y + c·z + d·w, positive on the kept side.
using FrustumPlanes = std::array<std::array<double, 4>, 4>;

/// How a bounding sphere lies against a frustum.
enum class CullResult : std::uint8_t {
    inside = 0,   ///< passes every plane fully and lies fully within [near_fs, far_fs]
    outside = 1,  ///< fully beyond one plane, fully nearer than near_fs or farther than far_fs
    partial = 2,  ///< neither
};

/// Classifies the sphere against the planes (centre used as stored: its sign and length matter,
/// the form is compared with ±radius·|plane| without arcsine) and against the Fubini–Study range
/// [near_fs, far_fs] from observer. All comparisons strict; a NaN never culls or clips, so a NaN
/// radius gives inside. A plane of four zeros is ignored. Since the sign matters, (x, y, z, w)
/// and its negation classify differently: give the centres of points in view w ≥ 0.
[[nodiscard]] CullResult cullSphereFrustum(FSBoundingSphere sphere,
                                           const FrustumPlanes& planes,
                                           HomVec4 observer,
                                           double near_fs,
                                           double far_fs) noexcept;

/// results[i] = cullSphereFrustum(spheres[i], …) for i below min(spheres.size(), results.size());
/// later entries of results are not written.
void frustumCullBatch(std::span<const FSBoundingSphere> spheres,
                      const FrustumPlanes& planes,
                      HomVec4 observer,
                      double near_fs,
                      double far_fs,
                      std::span<CullResult> results) noexcept;

}  // namespace orv
