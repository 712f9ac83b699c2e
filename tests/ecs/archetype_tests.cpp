// Archetypes, the archetype registry, filters and queries.

#include <orv/ecs.hpp>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "memory_resources.hpp"

namespace {

using namespace orv;
using orv::test::CountingResource;
using orv::test::FailingResource;
using orv::test::Failure;
using orv::test::FAILURES;

// Largest 32-bit value; archetype ids, entity counts and query totals are all checked to stop at
// it rather than wrap.
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// Turns raw ids into ComponentTypeId values in the given order, so type lists can be written as
// brace lists; duplicates and an empty list pass through unchanged.
std::vector<ComponentTypeId> types(std::initializer_list<std::uint64_t> ids) {
    std::vector<ComponentTypeId> out;
    for (const std::uint64_t id : ids)
        out.push_back(ComponentTypeId::fromId(id));
    return out;
}

// Reads the raw ids back in stored order, so comparisons catch reordering, dropped repeats and
// extra entries, not just membership.
std::vector<std::uint64_t> typeIds(const Archetype& a) {
    std::vector<std::uint64_t> out;
    for (const ComponentTypeId& t : a.component_types)
        out.push_back(t.id);
    return out;
}

// Lists result ids in the order the query produced them, so the expected vectors in the query
// table also pin that order.
std::vector<std::uint32_t> ids(const QueryResult& r) {
    std::vector<std::uint32_t> out;
    for (const ArchetypeId& id : r.matching_archetypes)
        out.push_back(id.id);
    return out;
}

// What a failed operation must leave alone in a registry.
struct RegistryView {
    // Parallel vectors with one entry per stored archetype, in storage order; the defaulted
    // equality compares all four, so any change to ids, type lists, hashes, counts or their order
    // shows up. Capacity is not part of the snapshot.
    std::vector<std::uint32_t> ids;
    std::vector<std::vector<std::uint64_t>> types;
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint32_t> counts;
    bool operator==(const RegistryView&) const = default;
};

// Walks the registry's archetype storage directly rather than through lookups, so the snapshot
// also reflects storage order.
RegistryView observe(const ArchetypeRegistry& r) {
    RegistryView v;
    for (const Archetype& a : r.archetypes) {
        v.ids.push_back(a.id.id);
        v.types.push_back(typeIds(a));
        v.hashes.push_back(a.component_hash);
        v.counts.push_back(a.entity_count);
    }
    return v;
}

// ---- ArchetypeId ----------------------------------------------------------------------------

TEST(ArchetypeId, Validity) {
    EXPECT_TRUE(ArchetypeId::init(5).isValid());
    EXPECT_EQ(ArchetypeId::init(5).id, 5u);
    EXPECT_FALSE(ArchetypeId::invalid().isValid());
    // Zero is the invalid id, so init(0) is rejected like invalid(), while the full 32-bit maximum
    // is still a valid id.
    EXPECT_FALSE(ArchetypeId::init(0).isValid());
    EXPECT_TRUE(ArchetypeId::init(U32_MAX).isValid());
}

// ---- Archetype ------------------------------------------------------------------------------

struct HashCase {
    // name goes to SCOPED_TRACE, added lists the ids in the order they are appended, and expected
    // is the hash after the last one.
    const char* name;
    std::vector<std::uint64_t> added;
    std::uint64_t expected;
};

// The empty list hashes to 0 and a single id hashes to itself; [1, 2] and [2, 1] differ, and [1,
// 1] differs from [1], so the hash depends on order and counts repeats.
const HashCase HASH_CASES[] = {
    {"none", {}, 0x0},
    {"[1]", {1}, 0x1},
    {"[1, 2]", {1, 2}, 0x100000001b1},
    {"[2, 1]", {2, 1}, 0x20000000367},
    {"[1, 2, 3]", {1, 2, 3}, 0x364000002dfc0},
    {"[1, 1]", {1, 1}, 0x100000001b2},
    // The whole 64-bit id enters at once; the product wraps modulo 2^64.
    {"[2^64 - 1]", {0xffffffffffffffff}, 0xffffffffffffffff},
    {"[2^64 - 1, 0]", {0xffffffffffffffff, 0}, 0xfffffefffffffe4d},
};

TEST(Archetype, HashTable) {
    for (const auto& c : HASH_CASES) {
        SCOPED_TRACE(c.name);
        // A fresh resource per case keeps the allocations of one case apart from the next.
        CountingResource mem;
        Archetype a = Archetype::init(&mem, ArchetypeId::init(1));
        // ASSERT stops the whole table at the first failing append, since the hash check would
        // mean nothing after a lost type.
        for (const std::uint64_t id : c.added)
            ASSERT_TRUE(a.addComponentType(ComponentTypeId::fromId(id)).has_value());
        EXPECT_EQ(a.component_hash, c.expected);
        EXPECT_EQ(typeIds(a), c.added);  // in the order added, repeats kept
    }
}

TEST(Archetype, InitAllocatesNothing) {
    CountingResource mem;
    const Archetype a = Archetype::init(&mem, ArchetypeId::init(4));
    // init leaves the archetype empty: hash 0 as for the empty row of the table, no entities, zero
    // capacity and no allocation until a type is added.
    EXPECT_EQ(a.component_hash, 0u);
    EXPECT_TRUE(a.component_types.empty());
    EXPECT_EQ(a.id.id, 4u);
    EXPECT_EQ(a.entity_count, 0u);
    EXPECT_EQ(a.capacity, 0u);
    EXPECT_EQ(mem.allocations, 0u);
}

TEST(Archetype, HasComponent) {
    CountingResource mem;
    Archetype a = Archetype::init(&mem, ArchetypeId::init(1));
    EXPECT_FALSE(a.hasComponent(ComponentTypeId::fromId(0)));
    ASSERT_TRUE(a.addComponentType(ComponentTypeId::fromId(1)).has_value());
    ASSERT_TRUE(a.addComponentType(ComponentTypeId::fromId(2)).has_value());
    EXPECT_TRUE(a.hasComponent(ComponentTypeId::fromId(1)));
    EXPECT_TRUE(a.hasComponent(ComponentTypeId::fromId(2)));
    EXPECT_FALSE(a.hasComponent(ComponentTypeId::fromId(99)));
    // 0x100000001 has the same low 32 bits as id 1, so a lookup comparing only part of the id
    // would report it present.
    EXPECT_FALSE(a.hasComponent(ComponentTypeId::fromId(0x100000001)));  // all 64 bits compared
}

TEST(Archetype, EntityCountNeverLeavesItsRange) {
    CountingResource mem;
    Archetype a = Archetype::init(&mem, ArchetypeId::init(1));
    // Removing from an empty archetype stays at zero instead of wrapping to U32_MAX.
    a.removeEntity();
    EXPECT_EQ(a.entity_count, 0u);
    a.addEntity();
    a.addEntity();
    a.addEntity();
    EXPECT_EQ(a.entity_count, 3u);
    a.removeEntity();
    EXPECT_EQ(a.entity_count, 2u);
    // Set directly, since reaching the limit through addEntity would take billions of calls.
    a.entity_count = U32_MAX - 1;
    a.addEntity();
    EXPECT_EQ(a.entity_count, U32_MAX);
    a.addEntity();  // at the limit: unchanged
    EXPECT_EQ(a.entity_count, U32_MAX);
    // Adding and removing entities only moves the count; capacity stays at 0.
    EXPECT_EQ(a.capacity, 0u);
}

TEST(Archetype, AddComponentTypeChangesNothingWhenTheAppendFails) {
    FailingResource mem;
    {
        Archetype a = Archetype::init(&mem, ArchetypeId::init(1));
        // Nine additions, each retried with a growing allowance; FAILURES[k % 2] alternates
        // between the first two failure kinds from one addition to the next.
        for (std::uint64_t k = 1; k <= 9; ++k) {
            SCOPED_TRACE(k);
            mem.failWith(FAILURES[k % 2]);
            // n is how many allocations succeed before the injected failure; n rises until the
            // append fits, so every allocation point of this append fails once.
            for (std::size_t n = 0;; ++n) {
                const std::vector<std::uint64_t> types_before = typeIds(a);
                const std::uint64_t hash_before = a.component_hash;
                const std::size_t bytes_before = mem.bytes_outstanding;
                mem.failAfter(n);
                const auto added = a.addComponentType(ComponentTypeId::fromId(k));
                // Injection is switched off at once, so only the append itself sees injected
                // failures.
                mem.neverFail();
                if (added) break;
                EXPECT_EQ(added.error(), Error::out_of_memory);
                EXPECT_EQ(typeIds(a), types_before);
                EXPECT_EQ(a.component_hash, hash_before);
                // A failed append must give back anything it took: the bytes outstanding match the
                // count before the call.
                EXPECT_EQ(mem.bytes_outstanding, bytes_before);
            }
        }
        // Shows the loop really injected failures rather than succeeding at n = 0 every time.
        EXPECT_GT(mem.failures, 0u);
        EXPECT_EQ(typeIds(a), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // deinit returns every byte; the second deinit and the destructor at the end of the block
        // free nothing more.
        a.deinit();
        EXPECT_EQ(mem.bytes_outstanding, 0u);
        a.deinit();  // harmless twice
    }
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

TEST(Archetype, NullResourceHoldsNoType) {
    // With no resource, init still succeeds; the first append reports out_of_memory and leaves the
    // archetype as empty as init made it.
    Archetype a = Archetype::init(nullptr, ArchetypeId::init(4));
    const auto added = a.addComponentType(ComponentTypeId::fromId(1));
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), Error::out_of_memory);
    EXPECT_TRUE(a.component_types.empty());
    EXPECT_EQ(a.component_hash, 0u);
    EXPECT_FALSE(a.hasComponent(ComponentTypeId::fromId(1)));
}

// ---- Registry -------------------------------------------------------------------------------

class RegistryTest : public ::testing::Test {
protected:
    // Declared before registry so it is constructed first and outlives it; the registry takes its
    // address when it is built.
    FailingResource mem;
    ArchetypeRegistry registry = ArchetypeRegistry::init(&mem);

    // Creates an archetype from the brace list and adds the given number of entities through
    // addEntity; returns the raw id, or 0, the invalid id, after recording a failure if creation
    // was refused.
    std::uint32_t create(std::initializer_list<std::uint64_t> list, std::uint32_t entities = 0) {
        const std::vector<ComponentTypeId> t = types(list);
        const auto id = registry.createArchetype(t);
        EXPECT_TRUE(id.has_value());
        if (!id) return 0;
        Archetype* a = registry.getArchetype(*id);
        for (std::uint32_t i = 0; i < entities; ++i)
            a->addEntity();
        return id->id;
    }
    // Every fixture test must leave the registry releasable: deinit must give back all memory,
    // including the archetypes the test created.
    void TearDown() override {
        registry.deinit();
        EXPECT_EQ(mem.bytes_outstanding, 0u);
    }
};

TEST_F(RegistryTest, CreateAndLookUp) {
    EXPECT_EQ(registry.count(), 0u);
    EXPECT_EQ(registry.next_id, 1u);
    // A new registry has no archetypes, starts ids at 1 and allocates nothing until the first
    // creation.
    EXPECT_EQ(mem.allocations, 0u);
    const std::uint32_t id = create({1, 2});
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(registry.count(), 1u);
    Archetype* a = registry.getArchetype(ArchetypeId::init(id));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->hasComponent(ComponentTypeId::fromId(1)));
    EXPECT_TRUE(a->hasComponent(ComponentTypeId::fromId(2)));
    EXPECT_FALSE(a->hasComponent(ComponentTypeId::fromId(99)));
    // Same value as the [1, 2] row of the hash table, so the registry adds the types in the order
    // given.
    EXPECT_EQ(a->component_hash, 0x100000001b1u);
    // Type lists allocate from the registry's resource.
    EXPECT_EQ(a->component_types.get_allocator().resource(), &mem);

    // getArchetype returns a pointer into the registry's storage, so changes made through it show
    // up in later lookups.
    a->addEntity();
    a->addEntity();
    a->addEntity();
    a->removeEntity();
    EXPECT_EQ(registry.getArchetype(ArchetypeId::init(id))->entity_count, 2u);

    EXPECT_EQ(registry.getArchetype(ArchetypeId::invalid()), nullptr);
    // Id 2 was never created, so the lookup fails even though it is the next id to be handed out.
    EXPECT_EQ(registry.getArchetype(ArchetypeId::init(2)), nullptr);
    const ArchetypeRegistry& cr = registry;
    // The const overload finds the same stored archetype.
    EXPECT_EQ(cr.getArchetype(ArchetypeId::init(1)), a);
}

TEST_F(RegistryTest, SameListTwiceMakesTwoArchetypes) {
    // Creation does not look for an existing archetype with the same types; each call gets a fresh
    // id.
    EXPECT_EQ(create({1, 2}), 1u);
    EXPECT_EQ(create({1, 2}), 2u);
    EXPECT_EQ(registry.count(), 2u);
    EXPECT_EQ(create({}), 3u);  // no types: hash 0
    EXPECT_EQ(registry.getArchetype(ArchetypeId::init(3))->component_hash, 0u);
    EXPECT_TRUE(registry.getArchetype(ArchetypeId::init(3))->component_types.empty());
}

// Every allocation point of createArchetype (type list, registry list), failed in turn with each
// kind of failure, at registry sizes that force the list to grow and at sizes that do not.
TEST_F(RegistryTest, CreateArchetypeChangesNothingButTheSpentIdWhenAnAllocationFails) {
    // Three types, so the type list must allocate in every round.
    const std::vector<ComponentTypeId> list = types({4, 5, 6});
    // Each round ends with one successful creation, so the registry grows from 0 to 18 archetypes.
    for (int round = 0; round < 18; ++round) {
        SCOPED_TRACE(round);
        mem.failWith(FAILURES[round % 2]);
        // n allocations succeed before the failure; n rises until creation succeeds, visiting
        // every allocation point in turn.
        for (std::size_t n = 0;; ++n) {
            const RegistryView before = observe(registry);
            const std::uint32_t id_before = registry.next_id;
            const std::size_t bytes_before = mem.bytes_outstanding;
            mem.failAfter(n);
            const auto id = registry.createArchetype(list);
            mem.neverFail();
            EXPECT_EQ(registry.next_id, id_before + 1);  // spent in every case
            if (id) {
                // On success the id is the value next_id held before the call.
                EXPECT_EQ(id->id, id_before);
                break;
            }
            EXPECT_EQ(id.error(), Error::out_of_memory);
            // The registry snapshot, order and counts included, is exactly as before the failed
            // call.
            EXPECT_EQ(observe(registry), before);
            EXPECT_EQ(mem.bytes_outstanding, bytes_before);  // the new type list went back
        }
    }
    // Every round fails at least once, at n = 0, and growing the registry's list adds more
    // failures, so the total passes 18.
    EXPECT_GT(mem.failures, 18u);  // the type list failed in every round
    // Retries left no partial archetypes: every stored one has the full list in order.
    for (const Archetype& a : registry.archetypes)
        EXPECT_EQ(typeIds(a), (std::vector<std::uint64_t>{4, 5, 6}));
}

TEST_F(RegistryTest, FailedCreationWhileNextIdIsTwoSkipsTwo) {
    create({1});
    ASSERT_EQ(registry.next_id, 2u);
    // The first allocation fails, yet id 2 is spent anyway.
    mem.failAfter(0);
    const auto failed = registry.createArchetype(types({2}));
    mem.neverFail();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), Error::out_of_memory);
    EXPECT_EQ(registry.count(), 1u);
    EXPECT_EQ(create({2}), 3u);
    // Id 2 is never assigned to any archetype.
    EXPECT_EQ(registry.getArchetype(ArchetypeId::init(2)), nullptr);
}

TEST_F(RegistryTest, CreateArchetypeAtTheIdLimitRefuses) {
    create({1});
    // Moves next_id near the limit instead of creating billions of archetypes.
    registry.next_id = U32_MAX - 1;
    EXPECT_EQ(create({2}), U32_MAX - 1);  // the largest id ever handed out
    const RegistryView before = observe(registry);
    const std::size_t allocations = mem.allocations;
    // next_id now equals U32_MAX, which is never handed out.
    const auto refused = registry.createArchetype(types({3}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), Error::limit_reached);
    // The refusal comes before any allocation and leaves next_id at U32_MAX rather than wrapping
    // to 0, the invalid id.
    EXPECT_EQ(registry.next_id, U32_MAX);
    EXPECT_EQ(observe(registry), before);
    EXPECT_EQ(mem.allocations, allocations);
}

// ---- Queries --------------------------------------------------------------------------------

struct ArchetypeRow {
    // entities is written to entity_count directly after creation.
    std::vector<std::uint64_t> types;
    std::uint32_t entities;
};

struct QueryCase {
    const char* name;
    std::vector<ArchetypeRow> archetypes;  // ids 1, 2, 3, … in this order
    std::vector<std::uint64_t> required;
    std::vector<std::uint64_t> excluded;
    // Assigned on the filter after construction; the table shows it plays no part in matching.
    std::vector<std::uint64_t> optional;
    std::vector<std::uint32_t> expected_ids;
    std::uint32_t expected_total;
};

// An archetype matches when it holds every required type and no excluded one, and an exclusion
// wins over the same type required; an empty filter matches every archetype, typeless ones
// included. Ids come in creation order, and the total sums the entity counts of matches only, e.g.
// 2 + 3 = 5 in "entity counts add up".
const QueryCase QUERY_CASES[] = {
    {"empty registry", {}, {}, {}, {}, {}, 0},
    {"require 1", {{{1, 2}, 0}, {{1, 3}, 0}, {{2, 3}, 0}}, {1}, {}, {}, {1, 2}, 0},
    {"require 1, exclude 3", {{{1, 2}, 0}, {{1, 3}, 0}, {{1, 2, 3}, 0}}, {1}, {3}, {}, {1}, 0},
    {"entity counts add up", {{{1}, 2}, {{1, 2}, 3}, {{2}, 5}}, {1}, {}, {}, {1, 2}, 5},
    {"no filter matches all, typeless too",
     {{{1}, 1}, {{}, 2}, {{2, 3}, 4}},
     {},
     {},
     {},
     {1, 2, 3},
     7},
    {"required and excluded: none", {{{1}, 1}, {{1, 2}, 1}}, {1}, {1}, {}, {}, 0},
    {"optional is not read", {{{1}, 1}, {{2}, 1}}, {1}, {}, {2, 7}, {1}, 1},
    {"several required", {{{3, 1, 2}, 1}, {{1, 3}, 1}, {{2, 1}, 1}}, {1, 2}, {}, {}, {1, 3}, 2},
    {"exclusions only", {{{1}, 1}, {{2}, 2}, {{}, 4}}, {}, {1}, {}, {2, 3}, 6},
    {"total at exactly 2^32 - 1", {{{1}, U32_MAX - 1}, {{1}, 1}}, {1}, {}, {}, {1, 2}, U32_MAX},
};

TEST(Query, Table) {
    for (const auto& c : QUERY_CASES) {
        SCOPED_TRACE(c.name);
        CountingResource mem;
        // The result allocates from its own resource, so its bytes can be checked apart from the
        // registry's.
        CountingResource result_mem;
        ArchetypeRegistry registry = ArchetypeRegistry::init(&mem);
        for (const ArchetypeRow& row : c.archetypes) {
            std::vector<ComponentTypeId> t;
            for (const std::uint64_t id : row.types)
                t.push_back(ComponentTypeId::fromId(id));
            const auto id = registry.createArchetype(t);
            ASSERT_TRUE(id.has_value());
            // Set directly so the table can use counts up to U32_MAX - 1.
            registry.getArchetype(*id)->entity_count = row.entities;
        }
        std::vector<ComponentTypeId> req, exc, opt;
        for (const std::uint64_t id : c.required)
            req.push_back(ComponentTypeId::fromId(id));
        for (const std::uint64_t id : c.excluded)
            exc.push_back(ComponentTypeId::fromId(id));
        for (const std::uint64_t id : c.optional)
            opt.push_back(ComponentTypeId::fromId(id));
        QueryFilter filter =
            c.excluded.empty() ? QueryFilter::init(req) : QueryFilter::initWithExclusions(req, exc);
        filter.optional = opt;

        auto result = registry.query(&result_mem, filter);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(ids(*result), c.expected_ids);
        EXPECT_EQ(result->total_entities, c.expected_total);
        // The result list allocates from the resource passed to query, not from the registry's.
        EXPECT_EQ(result->matching_archetypes.get_allocator().resource(), &result_mem);
        result->deinit();
        // deinit returns the whole result list.
        EXPECT_EQ(result_mem.bytes_outstanding, 0u);
        result->deinit();  // harmless twice
    }
}

TEST(Query, FilterConstructorsBorrowTheSequences) {
    // The filter keeps views of these vectors, not copies, so they must outlive every filter built
    // from them.
    const std::vector<ComponentTypeId> req = types({1, 2});
    const std::vector<ComponentTypeId> exc = types({3});
    const QueryFilter f = QueryFilter::init(req);
    // Same data pointer: the filter refers to the caller's storage.
    EXPECT_EQ(f.required.data(), req.data());
    EXPECT_EQ(f.required.size(), 2u);
    EXPECT_TRUE(f.excluded.empty());
    EXPECT_TRUE(f.optional.empty());
    const QueryFilter g = QueryFilter::initWithExclusions(req, exc);
    EXPECT_EQ(g.required.data(), req.data());
    EXPECT_EQ(g.excluded.data(), exc.data());
    EXPECT_TRUE(g.optional.empty());
}

TEST_F(RegistryTest, QueryLeavesNothingBehindWhenAnAllocationFails) {
    // Twenty matching archetypes with one entity each, so the result list must grow while matches
    // are appended.
    for (int i = 0; i < 20; ++i)
        create({1, static_cast<std::uint64_t>(i)}, 1);
    create({2});  // does not match
    const std::vector<ComponentTypeId> req = types({1});
    const QueryFilter filter = QueryFilter::init(req);
    const RegistryView before = observe(registry);
    const std::size_t registry_bytes = mem.bytes_outstanding;
    FailingResource result_mem;
    for (std::size_t n = 0;; ++n) {
        // The failure kind alternates with n, so both kinds are met at different allocation
        // points.
        result_mem.failWith(FAILURES[n % 2]);
        result_mem.failAfter(n);
        auto result = registry.query(&result_mem, filter);
        result_mem.neverFail();
        // A query only reads the registry: its archetypes and its memory stay the same whether the
        // query fails or not.
        EXPECT_EQ(observe(registry), before);
        EXPECT_EQ(mem.bytes_outstanding, registry_bytes);
        if (result) {
            // On success there are 20 matches, the archetype holding only type 2 being left out,
            // and 20 entities.
            EXPECT_EQ(result->matching_archetypes.size(), 20u);
            EXPECT_EQ(result->total_entities, 20u);
            result->deinit();
            EXPECT_EQ(result_mem.bytes_outstanding, 0u);
            break;
        }
        EXPECT_EQ(result.error(), Error::out_of_memory);
        EXPECT_EQ(result_mem.bytes_outstanding, 0u);  // the partial result went back
    }
    EXPECT_GT(result_mem.failures, 1u);  // the list grows several times
}

// A registry without a resource creates nothing, even an archetype without types (whose type
// list needs no memory); each attempt spends its id.
TEST(RegistryNullResource, HoldsNothing) {
    ArchetypeRegistry registry = ArchetypeRegistry::init(nullptr);
    const std::vector<ComponentTypeId> none;
    const std::vector<ComponentTypeId> some = types({1, 2});
    for (const auto* list : {&none, &some}) {
        const auto id = registry.createArchetype(*list);
        ASSERT_FALSE(id.has_value());
        EXPECT_EQ(id.error(), Error::out_of_memory);
    }
    // Two refused creations moved next_id from 1 to 3.
    EXPECT_EQ(registry.next_id, 3u);
    EXPECT_EQ(registry.count(), 0u);
    EXPECT_EQ(registry.getArchetype(ArchetypeId::init(1)), nullptr);
    registry.deinit();
}

// A query into a null resource can return only an empty result: one match is out of memory.
TEST_F(RegistryTest, QueryIntoANullResourceHoldsNoId) {
    create({1}, 2);
    const std::vector<ComponentTypeId> absent = types({9});
    // No archetype holds type 9, so the result needs no memory and succeeds even with a null
    // resource.
    const auto empty = registry.query(nullptr, QueryFilter::init(absent));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->matching_archetypes.empty());
    EXPECT_EQ(empty->total_entities, 0u);
    const std::vector<ComponentTypeId> present = types({1});
    const auto refused = registry.query(nullptr, QueryFilter::init(present));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), Error::out_of_memory);

    // An empty result needs no resource, and deinit on it is fine.
    QueryResult result = QueryResult::init(nullptr);
    EXPECT_TRUE(result.matching_archetypes.empty());
    EXPECT_EQ(result.total_entities, 0u);
    result.deinit();
}

TEST_F(RegistryTest, QueryWhoseTotalWouldPassTheLimitRefuses) {
    create({1}, 0);
    create({1}, 0);
    create({1}, 0);
    // Counts are U32_MAX, 0 and 1: the first two keep the total at the limit, and only the third
    // would pass it.
    registry.getArchetype(ArchetypeId::init(1))->entity_count = U32_MAX;
    registry.getArchetype(ArchetypeId::init(3))->entity_count = 1;
    const std::vector<ComponentTypeId> req = types({1});
    CountingResource result_mem;
    const auto result = registry.query(&result_mem, QueryFilter::init(req));
    // The query refuses with limit_reached instead of wrapping, gives back its partial list and
    // leaves the counts alone.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), Error::limit_reached);
    EXPECT_EQ(result_mem.bytes_outstanding, 0u);
    EXPECT_EQ(registry.getArchetype(ArchetypeId::init(1))->entity_count, U32_MAX);
}

TEST_F(RegistryTest, ResultHoldsCopies) {
    create({1}, 2);
    const std::vector<ComponentTypeId> req = types({1});
    // This result allocates from the registry's own resource and is deinit'd before TearDown
    // checks that resource.
    auto result = registry.query(&mem, QueryFilter::init(req));
    ASSERT_TRUE(result.has_value());
    create({1}, 5);
    registry.getArchetype(ArchetypeId::init(1))->addEntity();
    // The result holds the ids and total as they were at query time: a later archetype and a later
    // addEntity do not show.
    EXPECT_EQ(ids(*result), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(result->total_entities, 2u);
    result->deinit();
}

// ---- Ownership ------------------------------------------------------------------------------

TEST_F(RegistryTest, DeinitReturnsEveryByteAndIsHarmlessTwice) {
    // Five archetypes with three types each, so the registry holds memory before deinit.
    for (int i = 0; i < 5; ++i)
        create({1, 2, 3});
    EXPECT_GT(mem.bytes_outstanding, 0u);
    registry.deinit();
    EXPECT_EQ(mem.bytes_outstanding, 0u);
    // deinit empties the registry as well as freeing it, so a second call finds nothing to free.
    EXPECT_EQ(registry.count(), 0u);
    registry.deinit();
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

TEST(RegistryMove, MovesTakeTheStorageAndTheResource) {
    CountingResource a_mem;
    CountingResource b_mem;
    {
        ArchetypeRegistry a = ArchetypeRegistry::init(&a_mem);
        ASSERT_TRUE(a.createArchetype(types({1, 2})).has_value());
        ASSERT_TRUE(a.createArchetype(types({3})).has_value());
        ArchetypeRegistry b = ArchetypeRegistry::init(&b_mem);
        ASSERT_TRUE(b.createArchetype(types({9})).has_value());

        const std::size_t a_allocations = a_mem.allocations;
        b = std::move(a);  // different resources: b's archetypes go back to b_mem, none copied
        EXPECT_EQ(b_mem.bytes_outstanding, 0u);
        // Moving takes a's storage as it is: a_mem sees no new allocation.
        EXPECT_EQ(a_mem.allocations, a_allocations);
        EXPECT_EQ(b.count(), 2u);
        // next_id moves with the storage, so ids continue from a's sequence.
        EXPECT_EQ(b.next_id, 3u);
        EXPECT_TRUE(b.getArchetype(ArchetypeId::init(1))->hasComponent(ComponentTypeId::fromId(2)));

        ArchetypeRegistry c(std::move(b));
        EXPECT_EQ(c.count(), 2u);
        const auto id = c.createArchetype(types({4}));
        ASSERT_TRUE(id.has_value());
        // The registry built by moving keeps counting from a's next id.
        EXPECT_EQ(id->id, 3u);

        // Starts with b_mem; the move-assignment below replaces the resource as well, as the check
        // after it shows.
        QueryResult r = QueryResult::init(&b_mem);
        // An empty required list with no exclusions matches every archetype.
        auto q = c.query(&a_mem, QueryFilter::init({}));
        ASSERT_TRUE(q.has_value());
        r = std::move(*q);
        EXPECT_EQ(ids(r), (std::vector<std::uint32_t>{1, 2, 3}));
        EXPECT_EQ(r.matching_archetypes.get_allocator().resource(), &a_mem);
    }
    // Leaving the block destroys every registry and result, and both resources end with no bytes
    // outstanding.
    EXPECT_EQ(a_mem.bytes_outstanding, 0u);
    EXPECT_EQ(b_mem.bytes_outstanding, 0u);
}

}  // namespace
