// The world's and the registry's lookups against their plain forms: a linear scan for the first
// record with the id, and a scan that measures every active entity with fsDistance. Random
// worlds and registries, with ids spent by failed creations, deactivated entities and awkward
// positions, must give the same answers.

#include <orv/ecs.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "memory_resources.hpp"
#include "random_values.hpp"

namespace {

using namespace orv;
using orv::test::FailingResource;
using orv::test::RandomValues;

const Entity* referenceGetEntity(const World& w, EntityId id) {
    for (const Entity& e : w.entities)
        if (e.id.id == id.id) return &e;
    return nullptr;
}

std::optional<EntityId> referenceFindNearest(const World& w, HomVec4 position) {
    std::optional<EntityId> best_id;
    double best_dist = 3.141592653589793;
    for (const Entity& e : w.entities) {
        if (!e.isActive()) continue;
        const double d = fsDistance(position, e.position);
        if (d < best_dist) {
            best_dist = d;
            best_id = e.id;
        }
    }
    return best_id;
}

const Archetype* referenceGetArchetype(const ArchetypeRegistry& r, ArchetypeId id) {
    for (const Archetype& a : r.archetypes)
        if (a.id.id == id.id) return &a;
    return nullptr;
}

HomVec4 vec(const std::array<double, 4>& c) {
    return HomVec4::init(c[0], c[1], c[2], c[3]);
}

// A world of up to a few hundred entities, some creations failing, some entities deactivated,
// positions set through setPosition or written raw (zero, NaN, infinities, huge, tiny).
TEST(WorldReference, LookupsAndNearestMatchThePlainScans) {
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        RandomValues values(seed);
        FailingResource mem;
        World world = World::init(&mem);
        const std::size_t n = rng() % 300;
        for (std::size_t i = 0; i < n; ++i) {
            if (rng() % 5 == 0) mem.failAfter(0);
            const auto created = world.createEntity("e");
            mem.neverFail();
            if (!created) continue;
            Entity* e = world.getEntity(*created);
            ASSERT_NE(e, nullptr);
            switch (rng() % 6) {
            case 0:
                e->position = vec(values.vec4());
                break;  // raw, possibly awkward
            case 1:
                e->deactivate();
                break;
            case 2:
                break;  // stays at (0, 0, 0, 1): many exact ties
            default:
                e->setPosition(vec(values.finiteVec4()));
                break;
            }
        }
        for (std::uint64_t q = 0; q < world.next_id + 3; ++q)
            ASSERT_EQ(world.getEntity(EntityId::init(q)),
                      referenceGetEntity(world, EntityId::init(q)));
        const World& read_only = world;
        const std::uint64_t far = std::numeric_limits<std::uint64_t>::max();
        EXPECT_EQ(read_only.getEntity(EntityId::init(far)), nullptr);

        for (int k = 0; k < 40; ++k) {
            const HomVec4 query = k % 2 == 0 ? vec(values.vec4()) : vec(values.finiteVec4());
            const auto expected = referenceFindNearest(world, query);
            const auto actual = world.findNearest(query);
            ASSERT_EQ(actual.has_value(), expected.has_value());
            if (expected) {
                ASSERT_EQ(actual->id, expected->id);
            }
        }
        world.deinit();
        EXPECT_EQ(mem.bytes_outstanding, 0u);
    }
}

struct NearestCase {
    const char* name;
    HomVec4 query;
};

// Queries without a direction or with non-finite coordinates, over a world that holds such
// positions too: the one-pass form must pick the same entity as the plain scan.
TEST(WorldReference, NearestForDegenerateQueries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const NearestCase cases[] = {
        {"zero", {0, 0, 0, 0}},
        {"tiny", {1e-16, 0, 0, 0}},
        {"norm exactly 1e-15", {0, 0, 0, 1e-15}},
        {"NaN", {nan, 0, 0, 1}},
        {"infinite", {inf, 0, 0, 1}},
        {"huge", {1e200, 1e200, 0, 0}},
        {"negative", {0, -1, 0, 0}},
        {"ordinary", {0.3, 0.1, -0.2, 1}},
        {"norm 5e-16", {0, 0, 5e-16, 0}},
    };
    FailingResource mem;
    World world = World::init(&mem);
    const HomVec4 stored[] = {{0, 0, 0, 0},      {nan, 1, 0, 0},   {inf, 0, 0, 0},
                              {1e-300, 0, 0, 0}, {0, 1, 0, 0},     {0.3, 0.1, -0.2, 1},
                              {0, 5e-16, 0, 0},  {0, 0, 0, 1e-15}, {0.3, 0.1, -0.2, 1}};
    for (const HomVec4& p : stored) {
        const auto created = world.createEntity("e");
        ASSERT_TRUE(created.has_value());
        world.getEntity(*created)->position = p;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t first = 0; first < world.entities.size(); ++first) {
            // Deactivate a growing prefix, so every entity gets to be the first active one.
            const auto expected = referenceFindNearest(world, c.query);
            const auto actual = world.findNearest(c.query);
            ASSERT_EQ(actual.has_value(), expected.has_value());
            if (expected) {
                EXPECT_EQ(actual->id, expected->id);
            }
            world.entities[first].deactivate();
        }
        for (Entity& e : world.entities)
            e.state = EntityState::active;
    }
}

TEST(RegistryReference, LookupsMatchThePlainScan) {
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        FailingResource mem;
        ArchetypeRegistry registry = ArchetypeRegistry::init(&mem);
        const std::size_t n = rng() % 200;
        const ComponentTypeId types[] = {ComponentTypeId::fromId(1), ComponentTypeId::fromId(2)};
        for (std::size_t i = 0; i < n; ++i) {
            if (rng() % 4 == 0) mem.failAfter(rng() % 2);
            const auto created = registry.createArchetype(std::span(types, rng() % 3));
            mem.neverFail();
            (void)created;
        }
        for (std::uint32_t q = 0; q < registry.next_id + 3; ++q) {
            const ArchetypeId sought = ArchetypeId::init(q);
            ASSERT_EQ(registry.getArchetype(sought), referenceGetArchetype(registry, sought));
        }
        const ArchetypeRegistry& read_only = registry;
        EXPECT_EQ(read_only.getArchetype(ArchetypeId::init(UINT32_MAX)), nullptr);
        registry.deinit();
        EXPECT_EQ(mem.bytes_outstanding, 0u);
    }
}

// Ids rewritten through a pointer are outside the contract: the lookup then answers with some
// record of the list or nothing, never with a place outside it.
TEST(LookupContract, RewrittenIdsStayWithinTheList) {
    FailingResource mem;
    World world = World::init(&mem);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(world.createEntity("e").has_value());
    for (Entity& e : world.entities)
        e.id = EntityId::init(1000 - e.id.id);  // now descending
    for (std::uint64_t q = 0; q < 1100; q += 7) {
        const Entity* found = world.getEntity(EntityId::init(q));
        if (found == nullptr) continue;
        EXPECT_GE(found, world.entities.data());
        EXPECT_LT(found, world.entities.data() + world.entities.size());
        EXPECT_EQ(found->id.id, q);
    }
}

}  // namespace
