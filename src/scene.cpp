#include <orv/scene.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <utility>

// A scene graph is a flat list of node records in a std::pmr::vector. The hierarchy lives only
// in each node's parent_id and depth: there is no child list. Ids need not be unique, and every
// lookup answers with the first record that has the id. The list never holds more than
// 2^32 − 1 records, so its size fits count() and a position fits 32 bits.
//
// Beside the list the graph keeps, on the same resource:
// - index_: an open-addressing table (linear probing, a power of two of slots, at most half of
//   them used) from id to the position of the first record with it. An insertion adds its id
//   when the id is new; an update that reorders the records rebuilds it. It covers the first
//   indexed_ records; when a caller has changed the list's length directly, indexed_ no longer
//   matches and every lookup falls back to the linear search, as correct and as slow as before.
//   A lookup also checks the id of the record at the position the index gives, and searches
//   linearly when a caller has renamed or moved that record, or when the index has no record
//   with the id (a caller may have brought it in at the same length).
// - ids_: the ids the index was built from, by position. The index and parent_at_ depend on the
//   list only through its sequence of ids, so while the records' ids equal ids_ both are exact;
//   each update compares the two in one pass and indexes the list afresh when they differ. A
//   caller who moves an id in front of an indexed record with the same id at the same length
//   thus reaches lookups of that id at the next update at the latest (no lookup can know sooner
//   without reading every record).
// - sort_keys_ and sort_spare_: two arrays of at least nodes.size() 64-bit words, the update's
//   scratch. The update allocates nothing, so each insertion makes sure they can hold every node.
// - parent_at_: for each position, the parent id that the update last sought for the record
//   there and the position where it found the first record with that id (NO_POSITION: none
//   sought yet). The first record with an id stays the first until the records are reordered,
//   since insertions only append, so while the record's parent_id is the remembered one the
//   remembered position is the answer the index would give, found without a probe and without
//   touching any record but the two the update reads anyway. A reorder forgets every entry.
// An insertion obtains all of this before it appends the record, and commits it only once the
// append has succeeded, so a failure leaves the graph exactly as it was. When the update finds
// a list longer than the index and scratch can cover (a caller appended to it), it marks the
// list unindexed (NOT_INDEXED), sorts in place and searches linearly; the next insertion
// indexes it again.
//
// An update first orders the records stably by depth, so a parent inserted before its child
// precedes it. One pass tells whether the list is already in order, which it is after every
// update that detached nothing; otherwise a least-significant-digit radix sort of the packed
// words (depth << 32 | position) over the depth bytes in use yields the stable permutation,
// which is applied to the records in place by following its cycles. The update then walks the
// list once, composing each child from the world values that its parent holds at that moment.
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

namespace {

// The position an unused index slot holds: no record stands there, as MAX_NODES bounds the list.
constexpr std::uint32_t NO_POSITION = UINT32_MAX;

// The value of indexed_ when the index covers no list at all: no list has this length, so no
// later change of the length can make a stale index look current.
constexpr std::size_t NOT_INDEXED = SIZE_MAX;

// How many records ahead phase 2 asks for the parent's world values: enough to cover the wait
// for memory behind the work on a few records, few enough to stay in cache.
constexpr std::size_t PREFETCH_AHEAD = 4;

// The fewest slots an index has once it holds anything.
constexpr std::size_t MIN_INDEX_SLOTS = 16;

// Spreads the bits over the whole word (splitmix64's finaliser).
std::uint64_t mix(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// The first slot to probe for an id in a table of mask + 1 slots. The id without its two lowest
// bits is mixed, so strided or clustered ids spread over the table; the two lowest bits then
// pick one of four neighbouring slots, so consecutive ids, the common case, share a cache line.
std::size_t homeSlot(std::uint64_t id, std::size_t mask) noexcept {
    return static_cast<std::size_t>((mix(id >> 2) << 2) | (id & 3)) & mask;
}

// Records `position` for `id` unless the table already holds the id: the first record wins.
// The table has a free slot, since at most half of them are used.
template <class Slot>
void indexInsert(std::span<Slot> table, std::uint64_t id, std::uint32_t position) noexcept {
    const std::size_t mask = table.size() - 1;
    for (std::size_t s = homeSlot(id, mask);; s = (s + 1) & mask) {
        if (table[s].position == NO_POSITION) {
            table[s].id = id;
            table[s].position = position;
            return;
        }
        if (table[s].id == id) return;
    }
}

// The smallest power of two of slots, at least MIN_INDEX_SLOTS, that keeps n ids at a load of
// at most one half; 0 when no table that large can be addressed.
std::size_t indexSlotsFor(std::size_t n) noexcept {
    std::size_t slots = MIN_INDEX_SLOTS;
    while (slots / 2 < n) {
        if (slots > SIZE_MAX / 2) return 0;
        slots *= 2;
    }
    return slots;
}

// The key of the radix sort: the depth above, the position below. Ordering the keys orders by
// depth, and equal depths by position, which is the stable order.
constexpr std::uint64_t packKey(std::uint32_t depth, std::size_t position) noexcept {
    return (static_cast<std::uint64_t>(depth) << 32) | static_cast<std::uint64_t>(position);
}
constexpr std::uint32_t keyPosition(std::uint64_t key) noexcept {
    return static_cast<std::uint32_t>(key & 0xffffffffULL);
}

}  // namespace

SceneGraph SceneGraph::init(std::pmr::memory_resource* resource) noexcept {
    // Without a resource nothing can be allocated; the null resource reports exactly that.
    return SceneGraph(resource != nullptr ? resource : std::pmr::null_memory_resource());
}

SceneGraph::SceneGraph(SceneGraph&& other) noexcept
    : nodes(std::move(other.nodes)), renormalize_counter(other.renormalize_counter),
      renormalize_interval(other.renormalize_interval), index_(std::move(other.index_)),
      ids_(std::move(other.ids_)), sort_keys_(std::move(other.sort_keys_)),
      sort_spare_(std::move(other.sort_spare_)), parent_at_(std::move(other.parent_at_)),
      indexed_(other.indexed_) {
    // A moved-from vector is empty: other holds no nodes and, consistently, indexes none.
    other.indexed_ = 0;
}

namespace {

// Makes `dst` take over `src`'s storage and resource. std::pmr::vector's own move assignment
// would copy element by element, and could allocate, when the two resources differ.
template <class T> void takeList(std::pmr::vector<T>& dst, std::pmr::vector<T>& src) noexcept {
    std::destroy_at(&dst);
    std::construct_at(&dst, std::move(src));
}

// Gives back a list's storage: swapping with an empty list on the same resource cannot
// allocate, and the temporary returns the storage as it goes.
template <class T> void releaseList(std::pmr::vector<T>& list) noexcept {
    std::pmr::vector<T>(list.get_allocator()).swap(list);
}

}  // namespace

SceneGraph& SceneGraph::operator=(SceneGraph&& other) noexcept {
    // This graph's storage goes back to its own resource; other's storage and resource come
    // over whole, which cannot fail.
    if (this != &other) {
        takeList(nodes, other.nodes);
        takeList(index_, other.index_);
        takeList(ids_, other.ids_);
        takeList(sort_keys_, other.sort_keys_);
        takeList(sort_spare_, other.sort_spare_);
        takeList(parent_at_, other.parent_at_);
        renormalize_counter = other.renormalize_counter;
        renormalize_interval = other.renormalize_interval;
        indexed_ = other.indexed_;
        other.indexed_ = 0;
    }
    return *this;
}

void SceneGraph::deinit() noexcept {
    releaseList(nodes);
    releaseList(index_);
    releaseList(ids_);
    releaseList(sort_keys_);
    releaseList(sort_spare_);
    releaseList(parent_at_);
    indexed_ = 0;
}

std::expected<void, Error> SceneGraph::append(const SceneNode& node) noexcept {
    const std::size_t n = nodes.size();
    if (n >= MAX_NODES || n >= nodes.max_size()) return std::unexpected(Error::limit_reached);
    const std::size_t wanted = n + 1;
    const auto allocator = nodes.get_allocator();

    // Everything the graph needs for n + 1 nodes is obtained first, into lists that replace the
    // graph's own only after the record is in: on any failure they are returned and nothing
    // of the graph has changed.
    std::pmr::vector<std::uint64_t> ids(allocator);
    std::pmr::vector<std::uint64_t> keys(allocator);
    std::pmr::vector<std::uint64_t> spare(allocator);
    std::pmr::vector<IndexSlot> parents(allocator);
    std::pmr::vector<IndexSlot> index(allocator);
    // The index is remade when it must grow, and also when it does not cover the list (a caller
    // changed the list's length): the insertion then restores it from the records.
    const bool stale = indexed_ != n;
    const bool rebuild = stale || index_.size() / 2 < wanted;
    const bool regrow = ids_.size() < wanted || sort_keys_.size() < wanted
                        || sort_spare_.size() < wanted || parent_at_.size() < wanted;
    try {
        if (regrow) {
            // Doubling keeps the cost per insertion constant; MAX_NODES bounds what is needed.
            const std::size_t doubled = 2 * sort_keys_.size();
            const std::size_t grown =
                doubled < wanted ? wanted : (doubled > MAX_NODES ? MAX_NODES : doubled);
            ids.resize(grown);
            keys.resize(grown);
            spare.resize(grown);
            parents.assign(grown, IndexSlot{0, NO_POSITION});
        }
        if (rebuild) {
            const std::size_t slots = indexSlotsFor(wanted);
            if (slots == 0) return std::unexpected(Error::out_of_memory);
            index.assign(slots, IndexSlot{0, NO_POSITION});
        }
        nodes.push_back(node);  // strong guarantee: a node copies without throwing
    } catch (...) {
        // Any failure of the resource (std::bad_alloc or whatever else it throws), or a request
        // no resource could meet (std::length_error): the lists above go back as they unwind.
        return std::unexpected(Error::out_of_memory);
    }

    // The record is in: commit. Nothing below allocates or throws.
    if (regrow) {
        sort_keys_.swap(keys);
        sort_spare_.swap(spare);
        // The indexed ids and the remembered parents carry over, unless the index is rebuilt
        // from the records below.
        for (std::size_t i = 0; i < n && i < ids_.size(); ++i)
            ids[i] = ids_[i];
        ids_.swap(ids);
        for (std::size_t i = 0; i < n && i < parent_at_.size(); ++i)
            parents[i] = parent_at_[i];
        parent_at_.swap(parents);
    }
    if (rebuild && !stale) {
        // A larger table for the same entries: they are the first records of their ids already.
        for (const IndexSlot& slot : index_)
            if (slot.position != NO_POSITION) indexInsert(std::span(index), slot.id, slot.position);
        index_.swap(index);
    } else if (rebuild) {
        // Whatever changed the list behind the index may have moved records: index the records
        // as they stand.
        index_.swap(index);
        reindex();
    }
    ids_[n] = node.id.id;
    parent_at_[n] = IndexSlot{0, NO_POSITION};
    indexInsert(std::span(index_), node.id.id, static_cast<std::uint32_t>(n));
    indexed_ = wanted;
    return {};
}

std::size_t SceneGraph::find(std::uint64_t id) const noexcept {
    const std::size_t n = nodes.size();
    if (indexed_ == n && !index_.empty()) {
        const std::size_t mask = index_.size() - 1;
        for (std::size_t s = homeSlot(id, mask);; s = (s + 1) & mask) {
            const IndexSlot& slot = index_[s];
            // Not indexed: a caller may have brought the id in by a change at the same length
            // (a rename, pop_back then push_back), which only a search can see.
            if (slot.position == NO_POSITION) break;
            if (slot.id == id) {
                // A record that a caller renamed or moved since the list was indexed no longer
                // has the id: search. The position is checked against the length first, so a
                // stale index never points past the list.
                const std::size_t p = slot.position;
                if (p < n && nodes[p].id.id == id) return p;
                break;
            }
        }
    }
    // No index for this list, or no indexed record with the id: the first match by a linear
    // search.
    for (std::size_t i = 0; i < n; ++i)
        if (nodes[i].id.id == id) return i;
    return n;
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

void SceneGraph::reindex() noexcept {
    // The records as they stand: their ids, the first position of each, and no remembered
    // parent, since any first position may have changed. The caller has checked that the table
    // and ids_ cover the list.
    const std::size_t n = nodes.size();
    for (IndexSlot& slot : index_)
        slot = IndexSlot{0, NO_POSITION};
    const std::span<IndexSlot> table(index_);
    for (std::size_t i = 0; i < n; ++i) {
        ids_[i] = nodes[i].id.id;
        indexInsert(table, nodes[i].id.id, static_cast<std::uint32_t>(i));
    }
    for (IndexSlot& at : parent_at_)
        at = IndexSlot{0, NO_POSITION};
    indexed_ = n;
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
    // The index and the scratch can cover the list unless a caller made it longer directly;
    // the update then falls back to sorting in place and searching linearly.
    const bool indexed = index_.size() / 2 >= n && ids_.size() >= n && sort_keys_.size() >= n
                         && sort_spare_.size() >= n && parent_at_.size() >= n;

    // Phase 1: stable order by depth. One pass finds whether the list is already in order and
    // whether the ids are still those indexed; a caller may have changed either.
    bool ordered = true;
    bool same_ids = indexed_ == n;
    for (std::size_t i = 0; i < n && (ordered || same_ids); ++i) {
        if (i > 0 && nodes[i - 1].depth > nodes[i].depth) ordered = false;
        if (same_ids && nodes[i].id.id != ids_[i]) same_ids = false;
    }
    if (!ordered && indexed) {
        sortByDepth();
        reindex();  // the first record of each id may now stand elsewhere
    } else if (indexed && !same_ids) {
        reindex();  // the records in place, renamed or moved by the caller
    } else if (!indexed) {
        indexed_ = NOT_INDEXED;  // records about to move, or already moved, behind the index
    }
    if (!ordered && !indexed) {
        // Insertion sort moves a record only past strictly deeper ones, so equal depths keep
        // their order, as above, in place and without allocating.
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
    }

    // Phase 2: world values in the new order. Each child reads its parent's values as they are
    // now: already updated when the parent stands earlier, from the last update otherwise.
    // Detaching changes no id and moves no record, so the index stays valid throughout, and
    // exact: it was just checked against the records, or built from them.
    for (std::size_t i = 0; i < n; ++i) {
        if (indexed && i + PREFETCH_AHEAD < n) prefetchParent(i + PREFETCH_AHEAD);
        SceneNode& node = nodes[i];
        if (!node.dirty && node.isRoot()) continue;  // a clean root is up to date
        if (!node.isRoot()) {
            // The position remembered for this very parent id, or a lookup that is remembered.
            std::size_t p = n;
            const IndexSlot remembered = indexed ? parent_at_[i] : IndexSlot{0, NO_POSITION};
            if (remembered.position < n && remembered.id == node.parent_id.id) {
                p = remembered.position;
            } else {
                p = find(node.parent_id.id);
                if (indexed && p < n)
                    parent_at_[i] = IndexSlot{node.parent_id.id, static_cast<std::uint32_t>(p)};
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
