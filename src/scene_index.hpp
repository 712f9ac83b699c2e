#pragma once

// A scene graph's index by id: an open-addressing table from node id to the position of the
// first record with that id, built beside the graph's list of records. Private to the library.
//
// Invariants of a SceneIndex:
// - `ids` holds one word per record the index has room for (its size is the room); `slots` is
//   empty when the room is 0, otherwise a power of two of at least MIN_SLOTS slots and at least
//   twice the room, so that at most half of the slots are used and every probe sequence meets
//   an unused one.
// - `indexed` is the number of leading positions indexed, at most the room, or NOT_INDEXED when
//   the index covers no list at all (no list has that length).
// - The table holds exactly the distinct ids among ids[0, indexed), each once, with the first
//   position p at which ids[p] has it. An unused slot has position NO_POSITION.
// - A slot is sought by linear probing from homeSlot, which mixes the id with `key`, a value
//   of the graph's own: without it, no one can choose ids that share a slot.
//
// The index depends on the records only through their ids. While the list holds `indexed`
// records whose ids are ids[0, indexed), every lookup is exact. A caller may change the list
// behind the index; a lookup then checks the position it found against the list's length and
// the record's id, so it returns a record with the id sought or nothing.

#include <orv/scene.hpp>

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>

namespace orv::detail {

// The position an unused slot holds. No record stands there: the list holds fewer records.
inline constexpr std::uint32_t NO_POSITION = UINT32_MAX;

// The most records an index covers: positions are 32-bit, and NO_POSITION is none of them.
inline constexpr std::size_t MAX_INDEXED = UINT32_MAX;

// The value of `indexed` when the index covers no list: no later change of the list's length
// can make a stale index look current.
inline constexpr std::size_t NOT_INDEXED = SIZE_MAX;

// A key for a new graph's index: different in every process (addresses under address-space
// randomisation) and, through the clock, between graphs. Allocates nothing.
[[nodiscard]] std::uint64_t newIndexKey(const void* seed) noexcept;

// An index with no room, on `resource`, keyed with `key`. Allocates nothing.
[[nodiscard]] SceneIndex emptyIndex(std::pmr::memory_resource* resource,
                                    std::uint64_t key) noexcept;

// An empty index with room for `room` records (0 < room ≤ MAX_INDEXED), keyed with `key`.
// Throws whatever the resource throws when it cannot supply the memory.
[[nodiscard]] SceneIndex
makeIndex(std::pmr::memory_resource* resource, std::uint64_t key, std::size_t room);

// True when the index has room for n records.
[[nodiscard]] inline bool indexHasRoom(const SceneIndex& index, std::size_t n) noexcept {
    return n <= index.ids.size();
}

// True when the index was built from a list of n records whose record i has id `id`, as far
// as position i goes; i < n.
[[nodiscard]] inline bool
indexedAs(const SceneIndex& index, std::size_t n, std::size_t i, std::uint64_t id) noexcept {
    return index.indexed == n && index.ids[i] == id;
}

// The position of the first record of `nodes` with this id, or nodes.size() for none: exact
// while the index mirrors the list, a record with the id or none otherwise (see above). An
// index that covers no list searches the list linearly. O(1) expected otherwise.
[[nodiscard]] std::size_t
indexFind(const SceneIndex& index, std::span<const SceneNode> nodes, std::uint64_t id) noexcept;

// Indexes the next position, `indexed`, as holding a record with this id. The index must cover
// a list and have room for one more.
void indexAdd(SceneIndex& index, std::uint64_t id) noexcept;

// Indexes the records as they stand, dropping what the index held; it must have room for them.
void indexRebuild(SceneIndex& index, std::span<const SceneNode> nodes) noexcept;

// Fills the empty, larger index `to` with what `from` holds (same key), without reading records.
void indexCarry(SceneIndex& to, const SceneIndex& from) noexcept;

// Makes `dst` take over `src`'s storage, key and resource; `src` is left empty, covering the
// empty list.
void indexTake(SceneIndex& dst, SceneIndex& src) noexcept;

// Returns the index's storage to its resource; the index then has no room and covers the empty
// list.
void indexRelease(SceneIndex& index) noexcept;

}  // namespace orv::detail
