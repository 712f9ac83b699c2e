#include <orv/scene.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

#include "pmr_list.hpp"
#include "scene_index.hpp"

// A scene graph is a flat list of node records in a std::pmr::vector. The hierarchy lives only
// in each node's parent_id and depth: there is no child list. Ids need not be unique, and every
// lookup answers with the first record that has the id. The insertions keep the list within
// 2^32 − 1 records, so its size fits count() and a position fits 32 bits.
//
// Beside the list the graph keeps, on the same resource, room for some number of records (at
// least the list's length, unless a caller has grown the list by hand):
// - index_: the index by id (scene_index.hpp), from id to the position of the first record
//   with it, and the ids it was built from.
// - sort_keys_ and sort_spare_: the update's scratch, one 64-bit word per record of room each.
// - parent_at_: for each position, the parent id that the update last sought for the record
//   there and the position where it found the first record with that id (NO_POSITION: none
//   sought yet). The first record with an id stays the first until the records are reordered
//   or renamed, since insertions only append, so while the record's parent_id is the
//   remembered one the remembered position is the answer the index would give, found without a
//   probe. Every rebuild of the index forgets these entries.
// An insertion obtains more room, when it needs it, before it appends the record, and commits
// it only once the append has succeeded, so a failure leaves the graph as it was. An insertion
// that finds the list's length changed since the index was built indexes the records afresh.
//
// An update first checks, in one pass, whether the records are in depth order and whether
// their ids are those indexed; a caller may have changed either. A list longer than the room
// (a caller appended to it) gets room here, once; when that allocation fails, the update marks
// the index as covering nothing (every lookup then searches linearly), sorts in place and
// searches linearly, with the same results. Otherwise records out of order are put in a stable
// order by depth with a least-significant-digit radix sort of the packed words
// (depth << 32 | position) over the depth bytes in use, whose permutation is applied in place
// by following its cycles; and the index is rebuilt when the records moved or their ids
// changed. The update then walks the list once, composing each child from the world values
// that its parent holds at that moment.
//
// Bounding spheres and culling are pure functions of values; the graph calls neither.

namespace orv {

namespace {

// The largest number of nodes a graph holds: count() is 32-bit, and so are the index's
// positions.
constexpr std::size_t MAX_NODES = detail::MAX_INDEXED;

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

namespace {

// How many records ahead phase 2 asks for the parent's world values: enough to cover the wait
// for memory behind the work on a few records, few enough to stay in cache.
constexpr std::size_t PREFETCH_AHEAD = 4;

// The least room an insertion makes, so that small graphs do not grow one record at a time.
constexpr std::size_t MIN_ROOM = 8;

constexpr detail::SceneIndex::Slot NOT_SOUGHT = {0, detail::NO_POSITION};

// The key of the radix sort: the depth above, the position below. Ordering the keys orders by
// depth, and equal depths by position, which is the stable order.
constexpr std::uint64_t packKey(std::uint32_t depth, std::size_t position) noexcept {
    return (static_cast<std::uint64_t>(depth) << 32) | static_cast<std::uint64_t>(position);
}
constexpr std::uint32_t keyPosition(std::uint64_t key) noexcept {
    return static_cast<std::uint32_t>(key & 0xffffffffULL);
}

}  // namespace

// Room for a number of records: an index and the update's scratch, obtained whole before any
// of it replaces the graph's own.
struct SceneGraph::Room {
    detail::SceneIndex index;
    std::pmr::vector<std::uint64_t> keys;
    std::pmr::vector<std::uint64_t> spare;
    std::pmr::vector<detail::SceneIndex::Slot> parents;
};

SceneGraph::SceneGraph(std::pmr::memory_resource* resource, std::uint64_t key) noexcept
    : nodes(resource), index_(detail::emptyIndex(resource, key)), sort_keys_(resource),
      sort_spare_(resource), parent_at_(resource) {}

SceneGraph SceneGraph::init(std::pmr::memory_resource* resource) noexcept {
    std::pmr::memory_resource* bound = detail::orNullResource(resource);
    return SceneGraph(bound, detail::newIndexKey(bound));
}

// Out of line, so that units including the header never emit the index's destructor.
SceneGraph::~SceneGraph() = default;

SceneGraph::SceneGraph(SceneGraph&& other) noexcept
    : nodes(std::move(other.nodes)), renormalize_counter(other.renormalize_counter),
      renormalize_interval(other.renormalize_interval), index_(std::move(other.index_)),
      sort_keys_(std::move(other.sort_keys_)), sort_spare_(std::move(other.sort_spare_)),
      parent_at_(std::move(other.parent_at_)) {
    // A moved-from vector is empty: other holds no nodes and, consistently, indexes none.
    other.index_.indexed = 0;
}

SceneGraph& SceneGraph::operator=(SceneGraph&& other) noexcept {
    // This graph's storage goes back to its own resource; other's storage, key and resource
    // come over whole, which cannot fail.
    if (this != &other) {
        detail::takeList(nodes, std::move(other.nodes));
        detail::indexTake(index_, other.index_);
        detail::takeList(sort_keys_, std::move(other.sort_keys_));
        detail::takeList(sort_spare_, std::move(other.sort_spare_));
        detail::takeList(parent_at_, std::move(other.parent_at_));
        renormalize_counter = other.renormalize_counter;
        renormalize_interval = other.renormalize_interval;
    }
    return *this;
}

void SceneGraph::deinit() noexcept {
    detail::releaseList(nodes);
    detail::indexRelease(index_);
    detail::releaseList(sort_keys_);
    detail::releaseList(sort_spare_);
    detail::releaseList(parent_at_);
}

bool SceneGraph::hasRoomFor(std::size_t n) const noexcept {
    return detail::indexHasRoom(index_, n) && sort_keys_.size() >= n && sort_spare_.size() >= n
           && parent_at_.size() >= n;
}

SceneGraph::Room SceneGraph::makeRoom(std::size_t wanted) const {
    // Doubling keeps the cost per insertion constant; the index's limit bounds what is needed.
    const std::size_t doubled = 2 * sort_keys_.size();
    std::size_t room = doubled > wanted ? doubled : wanted;
    if (room < MIN_ROOM) room = MIN_ROOM;
    if (room > MAX_NODES) room = MAX_NODES;
    std::pmr::memory_resource* resource = nodes.get_allocator().resource();
    Room r{detail::makeIndex(resource, index_.key, room), std::pmr::vector<std::uint64_t>(resource),
           std::pmr::vector<std::uint64_t>(resource),
           std::pmr::vector<detail::SceneIndex::Slot>(resource)};
    r.keys.resize(room);
    r.spare.resize(room);
    r.parents.assign(room, NOT_SOUGHT);
    return r;
}

void SceneGraph::adopt(Room& room, bool carry) noexcept {
    // With `carry` the index still mirrors the list: its entries and the remembered parents
    // come over. Otherwise the caller rebuilds the index, which forgets the parents anyway.
    if (carry) {
        detail::indexCarry(room.index, index_);
        for (std::size_t i = 0; i < parent_at_.size(); ++i)
            room.parents[i] = parent_at_[i];
    }
    detail::indexTake(index_, room.index);
    detail::takeList(sort_keys_, std::move(room.keys));
    detail::takeList(sort_spare_, std::move(room.spare));
    detail::takeList(parent_at_, std::move(room.parents));
}

void SceneGraph::reindex() noexcept {
    // Any first position may have changed: the remembered parents go too.
    detail::indexRebuild(index_, nodes);
    for (detail::SceneIndex::Slot& at : parent_at_)
        at = NOT_SOUGHT;
}

std::expected<void, Error> SceneGraph::append(const SceneNode& node) noexcept {
    const std::size_t n = nodes.size();
    if (n >= MAX_NODES || n >= nodes.max_size()) return std::unexpected(Error::limit_reached);
    // A list whose length a caller changed is indexed afresh from its records.
    const bool current = index_.indexed == n;
    std::optional<Room> room;
    try {
        if (!hasRoomFor(n + 1)) room.emplace(makeRoom(n + 1));
        nodes.push_back(node);  // strong guarantee: a node copies without throwing
    } catch (...) {
        // Any failure of the resource (std::bad_alloc or whatever else it throws), or a request
        // no resource could meet (std::length_error): the room above goes back as it unwinds.
        return std::unexpected(Error::out_of_memory);
    }

    // The record is in: commit. Nothing below allocates or throws.
    if (room) adopt(*room, current);
    if (current) {
        detail::indexAdd(index_, node.id.id);
        parent_at_[n] = NOT_SOUGHT;
    } else {
        reindex();
    }
    return {};
}

std::size_t SceneGraph::find(std::uint64_t id) const noexcept {
    return detail::indexFind(index_, nodes, id);
}

std::expected<void, Error> SceneGraph::addRootNode(EntityId id) noexcept {
    SceneNode node = SceneNode::init(id);
    node.dirty = false;
    node.world_position = node.local_position;
    node.world_transform = node.local_transform;
    return append(node);
}

std::expected<void, Error> SceneGraph::addChildNode(EntityId id, EntityId parent_id) noexcept {
    // After a change of the list's length the insertion indexes the list afresh, at linear
    // cost, so it may as well find the parent exactly by a search.
    const std::size_t n = nodes.size();
    std::size_t p = n;
    if (index_.indexed == n) {
        p = find(parent_id.id);
    } else {
        for (p = 0; p < n && nodes[p].id.id != parent_id.id; ++p) {
        }
    }
    // A parent that is not (yet) in the graph counts as depth 0: the child takes depth 1.
    const std::uint32_t parent_depth = p < n ? nodes[p].depth : 0;
    if (parent_depth == UINT32_MAX) return std::unexpected(Error::limit_reached);
    SceneNode node = SceneNode::init(id);
    node.setParent(parent_id, parent_depth);
    return append(node);
}

SceneNode* SceneGraph::getNode(EntityId id) noexcept {
    const std::size_t i = find(id.id);
    return i < nodes.size() ? &nodes[i] : nullptr;
}

const SceneNode* SceneGraph::getNode(EntityId id) const noexcept {
    const std::size_t i = find(id.id);
    return i < nodes.size() ? &nodes[i] : nullptr;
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

void SceneGraph::sortByDepth() noexcept {
    // The order of a stable sort by depth, which is the order that a bubble sort exchanging
    // only strictly deeper records before shallower ones leaves. The caller has checked that
    // the list is out of order and that the scratch holds every node.
    const std::size_t n = nodes.size();
    std::uint64_t* keys = sort_keys_.data();
    std::uint64_t* spare = sort_spare_.data();
    std::uint32_t deepest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = packKey(nodes[i].depth, i);
        if (nodes[i].depth > deepest) deepest = nodes[i].depth;
    }

    // Least significant byte of the depth first; each pass is stable, so the keys end up in
    // depth order with equal depths in position order. Bytes above the deepest depth's highest
    // byte are 0 in every key and need no pass.
    for (unsigned shift = 32; shift < 64 && (deepest >> (shift - 32)) != 0; shift += 8) {
        std::size_t start[256] = {};
        for (std::size_t i = 0; i < n; ++i)
            ++start[(keys[i] >> shift) & 0xff];
        std::size_t sum = 0;
        for (std::size_t& s : start) {
            const std::size_t bucket = s;
            s = sum;
            sum += bucket;
        }
        for (std::size_t i = 0; i < n; ++i)
            spare[start[(keys[i] >> shift) & 0xff]++] = keys[i];
        std::swap(keys, spare);
    }

    // Position i receives the record at keyPosition(keys[i]). Each cycle of the permutation is
    // followed once with one record held aside; an entry whose move is done is marked by
    // pointing at itself, so each record is copied once.
    for (std::size_t i = 0; i < n; ++i) {
        if (keyPosition(keys[i]) == i) continue;
        const SceneNode held = nodes[i];
        std::size_t j = i;
        for (;;) {
            const std::size_t from = keyPosition(keys[j]);
            keys[j] = packKey(0, j);
            if (from == i) {
                nodes[j] = held;
                break;
            }
            nodes[j] = nodes[from];
            j = from;
        }
    }
}

void SceneGraph::prefetchParent(std::size_t i) const noexcept {
    // The parents stand anywhere in the list; asking early for the world values of the parent
    // remembered for a record a few places ahead hides the wait for memory in large graphs.
    // A remembered position that has gone stale still lies within the list and costs nothing.
    const std::uint32_t p = parent_at_[i].position;
    if (p >= nodes.size()) return;
    const SceneNode& parent = nodes[p];
    const char* first = reinterpret_cast<const char*>(&parent.world_position);
    const char* last = reinterpret_cast<const char*>(&parent.world_transform + 1);
    for (const char* line = first; line < last; line += 64)
        __builtin_prefetch(line);
    __builtin_prefetch(last - 1);
}

void SceneGraph::updateWorldTransforms() noexcept {
    const std::size_t n = nodes.size();
    // Room for every record: a graph built by insertions has it. A list grown by hand gets it
    // here, once, in one go; without it the update sorts in place and searches linearly.
    bool room = hasRoomFor(n);
    if (!room && n <= MAX_NODES) {
        try {
            Room grown = makeRoom(n);
            adopt(grown, false);  // rebuilt below: the list is longer than what was indexed
            room = true;
        } catch (...) {  // any failure of the resource: the linear road below
        }
    }

    // Phase 1: stable order by depth. One pass finds whether the list is already in order and
    // whether the ids are still those indexed; a caller may have changed either.
    bool ordered = true;
    bool same_ids = index_.indexed == n;
    for (std::size_t i = 0; i < n && (ordered || same_ids); ++i) {
        if (i > 0 && nodes[i - 1].depth > nodes[i].depth) ordered = false;
        if (same_ids && !detail::indexedAs(index_, n, i, nodes[i].id.id)) same_ids = false;
    }
    if (room) {
        if (!ordered) sortByDepth();
        if (!ordered || !same_ids) reindex();  // the first record of an id may stand elsewhere
    } else {
        index_.indexed = detail::NOT_INDEXED;  // records about to move, or moved, behind it
        // Insertion sort moves a record only past strictly deeper ones, so equal depths keep
        // their order, as above, in place and without allocating.
        for (std::size_t i = 1; i < n && !ordered; ++i) {
            if (!(nodes[i - 1].depth > nodes[i].depth)) continue;
            const SceneNode moving = nodes[i];
            std::size_t j = i;
            while (j > 0 && nodes[j - 1].depth > moving.depth) {
                nodes[j] = nodes[j - 1];
                --j;
            }
            nodes[j] = moving;
        }
    }

    // Phase 2: world values in the new order. Each child reads its parent's values as they are
    // now: already updated when the parent stands earlier, from the last update otherwise.
    // Detaching changes no id and moves no record, so the index stays exact throughout: it was
    // just checked against the records, or built from them.
    for (std::size_t i = 0; i < n; ++i) {
        if (room && i + PREFETCH_AHEAD < n) prefetchParent(i + PREFETCH_AHEAD);
        SceneNode& node = nodes[i];
        if (!node.dirty && node.isRoot()) continue;  // a clean root is up to date
        if (!node.isRoot()) {
            // The position remembered for this very parent id, or a lookup that is remembered.
            std::size_t p = n;
            const detail::SceneIndex::Slot remembered = room ? parent_at_[i] : NOT_SOUGHT;
            if (remembered.position < n && remembered.id == node.parent_id.id) {
                p = remembered.position;
            } else {
                p = find(node.parent_id.id);
                if (room && p < n)
                    parent_at_[i] = {node.parent_id.id, static_cast<std::uint32_t>(p)};
            }
            if (p < n) {
                const SceneNode& parent = nodes[p];  // may be the node itself
                const HomVec4 world_position =
                    geodesicCompose(parent.world_position, node.local_position);
                const PGL4 world_transform = parent.world_transform.mul(node.local_transform);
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
