#include "scene_index.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "pmr_list.hpp"

// The table is probed linearly from an id's home slot. The home slot mixes the id with the
// graph's key through two rounds of a 64-bit finaliser, so ids that collide for one key are
// spread for another, and without the key no caller can choose ids that share slots. The id
// without its two lowest bits is what is mixed; the two lowest bits then pick one of four
// neighbouring slots, so consecutive ids, the common case, share a cache line.

namespace orv::detail {

namespace {

// The fewest slots a table has once it holds anything.
constexpr std::size_t MIN_SLOTS = 16;

// Spreads the bits over the whole word (splitmix64's finaliser, a bijection).
constexpr std::uint64_t mix(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// The first slot to probe for an id in a table of mask + 1 slots.
constexpr std::size_t homeSlot(std::uint64_t id, std::uint64_t key, std::size_t mask) noexcept {
    const std::uint64_t spread = mix(mix((id >> 2) + key) ^ key);
    return static_cast<std::size_t>((spread << 2) | (id & 3)) & mask;
}

// The smallest power of two of slots, at least MIN_SLOTS, that keeps `room` ids at a load of at
// most one half; 0 when no table that large can be addressed.
constexpr std::size_t slotsFor(std::size_t room) noexcept {
    std::size_t slots = MIN_SLOTS;
    while (slots / 2 < room) {
        if (slots > SIZE_MAX / 2) return 0;
        slots *= 2;
    }
    return slots;
}

// Records `position` for `id` unless the table already holds the id: the first record wins.
// The table has an unused slot, since at most half of them are used.
void insertSlot(std::span<SceneIndex::Slot> slots,
                std::uint64_t key,
                std::uint64_t id,
                std::uint32_t position) noexcept {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t s = homeSlot(id, key, mask);; s = (s + 1) & mask) {
        if (slots[s].position == NO_POSITION) {
            slots[s] = SceneIndex::Slot{id, position};
            return;
        }
        if (slots[s].id == id) return;
    }
}

}  // namespace

std::uint64_t newIndexKey(const void* seed) noexcept {
    // Where the graph's resource lies (heap or static data), where this frame lies (stack) and
    // where the library's code lies all move from one process to the next; the clock also tells
    // apart graphs made in one process.
    const int here = 0;
    std::uint64_t key = mix(reinterpret_cast<std::uintptr_t>(seed));
    key = mix(key ^ reinterpret_cast<std::uintptr_t>(&here));
    key = mix(key ^ reinterpret_cast<std::uintptr_t>(&newIndexKey));
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return mix(key ^ static_cast<std::uint64_t>(ticks));
}

SceneIndex emptyIndex(std::pmr::memory_resource* resource, std::uint64_t key) noexcept {
    return SceneIndex{std::pmr::vector<SceneIndex::Slot>(resource),
                      std::pmr::vector<std::uint64_t>(resource), key, 0};
}

SceneIndex makeIndex(std::pmr::memory_resource* resource, std::uint64_t key, std::size_t room) {
    SceneIndex index = emptyIndex(resource, key);
    const std::size_t slots = slotsFor(room);
    if (slots == 0) throw std::bad_alloc();  // more than any resource could supply
    index.ids.resize(room);
    index.slots.assign(slots, SceneIndex::Slot{0, NO_POSITION});
    return index;
}

std::size_t
indexFind(const SceneIndex& index, std::span<const SceneNode> nodes, std::uint64_t id) noexcept {
    const std::size_t n = nodes.size();
    if (index.indexed == NOT_INDEXED) {
        // The records have moved behind the index: only a search finds the first match.
        for (std::size_t i = 0; i < n; ++i)
            if (nodes[i].id.id == id) return i;
        return n;
    }
    if (index.slots.empty()) return n;
    const std::size_t mask = index.slots.size() - 1;
    for (std::size_t s = homeSlot(id, index.key, mask);; s = (s + 1) & mask) {
        const SceneIndex::Slot& slot = index.slots[s];
        if (slot.position == NO_POSITION) return n;  // not indexed
        if (slot.id == id) {
            // Checked against the list: a caller may have shortened it, or moved or renamed
            // the record, since it was indexed.
            const std::size_t p = slot.position;
            return p < n && nodes[p].id.id == id ? p : n;
        }
    }
}

void indexAdd(SceneIndex& index, std::uint64_t id) noexcept {
    const std::size_t p = index.indexed;
    index.ids[p] = id;
    insertSlot(std::span(index.slots), index.key, id, static_cast<std::uint32_t>(p));
    index.indexed = p + 1;
}

void indexRebuild(SceneIndex& index, std::span<const SceneNode> nodes) noexcept {
    for (SceneIndex::Slot& slot : index.slots)
        slot = SceneIndex::Slot{0, NO_POSITION};
    index.indexed = 0;
    for (const SceneNode& node : nodes)
        indexAdd(index, node.id.id);
}

void indexCarry(SceneIndex& to, const SceneIndex& from) noexcept {
    // The entries are the first positions of their ids already; the larger table only places
    // them anew.
    for (std::size_t i = 0; i < from.indexed; ++i)
        to.ids[i] = from.ids[i];
    for (const SceneIndex::Slot& slot : from.slots)
        if (slot.position != NO_POSITION)
            insertSlot(std::span(to.slots), to.key, slot.id, slot.position);
    to.indexed = from.indexed;
}

void indexTake(SceneIndex& dst, SceneIndex& src) noexcept {
    takeList(dst.slots, std::move(src.slots));
    takeList(dst.ids, std::move(src.ids));
    dst.key = src.key;
    dst.indexed = src.indexed;
    src.indexed = 0;  // its lists are empty now
}

void indexRelease(SceneIndex& index) noexcept {
    releaseList(index.slots);
    releaseList(index.ids);
    index.indexed = 0;
}

}  // namespace orv::detail
