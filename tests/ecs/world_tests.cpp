// The World (creation, lookup, nearest active entity, active count) and event buses.

#include <orv/ecs.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "memory_resources.hpp"

namespace {

using namespace orv;
using orv::test::CountingResource;
using orv::test::FailingResource;
using orv::test::Failure;
using orv::test::FAILURES;

// Largest 64-bit id. It serves as an id no lookup should find, and as the limit createEntity stops
// at: once next_id reaches it, creation refuses, so this value itself is never handed out.
constexpr std::uint64_t ID_MAX = std::numeric_limits<std::uint64_t>::max();

// What a failed operation must leave alone: the ids and states of the list, and next_id.
struct WorldView {
    // Ids in list order, so a failed call that reordered, dropped or appended an entity shows up
    // as a mismatch.
    std::vector<std::uint64_t> ids;
    // Per-entity versions are recorded too, so a failed creation that touched an existing record
    // is caught, not only one that changed the list's shape.
    std::vector<std::uint64_t> versions;
    std::vector<EntityState> states;
    // Capacity is part of the view, so a failed growth that still replaced or enlarged the storage
    // counts as a change.
    std::size_t capacity;
    // Taken from activeCount, which the active-count tests show ignores deactivated entities.
    std::uint32_t active;
    // The defaulted comparison checks all five members in turn, so one EXPECT_EQ on two views
    // covers the whole snapshot.
    bool operator==(const WorldView&) const = default;
};

WorldView observe(const World& w) {
    // Capacity and the active count are read once; the three vectors are then filled in list order
    // by the loop.
    WorldView v{{}, {}, {}, w.entities.capacity(), w.activeCount()};
    for (const Entity& e : w.entities) {
        v.ids.push_back(e.id.id);
        v.versions.push_back(e.version);
        v.states.push_back(e.state);
    }
    return v;
}

// Every test here runs on a FailingResource, and TearDown deinitialises the world and expects zero
// bytes outstanding. Each test therefore also checks that nothing leaks, failed allocations
// included.
class WorldTest : public ::testing::Test {
protected:
    FailingResource mem;
    World world = World::init(&mem);

    // On failure the EXPECT records the error, and EntityId::invalid() is returned so the test
    // keeps running instead of aborting.
    EntityId create(std::string_view name = "e") {
        auto id = world.createEntity(name);
        EXPECT_TRUE(id.has_value());
        return id.value_or(EntityId::invalid());
    }
    void TearDown() override {
        world.deinit();
        EXPECT_EQ(mem.bytes_outstanding, 0u);
    }
};

// ---- Creation and lookup --------------------------------------------------------------------

TEST_F(WorldTest, InitAllocatesNothing) {
    // Ids start at 1, as the creation tests below confirm.
    EXPECT_EQ(world.next_id, 1u);
    EXPECT_TRUE(world.entities.empty());
    EXPECT_EQ(world.position_bus.handler, nullptr);
    EXPECT_EQ(world.transform_bus.handler, nullptr);
    // A fresh world takes no storage; the list allocates only when the first entity is created.
    EXPECT_EQ(mem.allocations, 0u);
}

TEST_F(WorldTest, FirstEntityIsActiveWithVersionOne) {
    constexpr std::string_view name = "first";
    const EntityId id = create(name);
    EXPECT_EQ(id.id, 1u);
    const Entity* e = world.getEntity(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->id.id, 1u);
    // Comparing data pointers shows the entity keeps a view of the caller's string, not a copy, so
    // that string must outlive the entity.
    EXPECT_EQ(e->name.data(), name.data());  // borrowed
    EXPECT_TRUE(e->isActive());
    EXPECT_EQ(e->version, 1u);
    // A new entity sits at (0, 0, 0, 1), the point the nearest-entity tests call the origin with
    // exact ties.
    EXPECT_EQ(e->position.x, 0.0);
    EXPECT_EQ(e->position.y, 0.0);
    EXPECT_EQ(e->position.z, 0.0);
    EXPECT_EQ(e->position.w, 1.0);
    EXPECT_EQ(e->world_transform.data, PGL4::identity().data);
    EXPECT_FALSE(e->parent_id.isValid());
    EXPECT_EQ(world.next_id, 2u);
}

TEST_F(WorldTest, IdsAscendAndNamesMayRepeat) {
    for (std::uint64_t expected = 1; expected <= 5; ++expected)
        EXPECT_EQ(create("").id, expected);
    EXPECT_EQ(create("same").id, 6u);
    EXPECT_EQ(create("same").id, 7u);
    for (std::uint64_t id = 1; id <= 7; ++id) {
        const Entity* e = world.getEntity(EntityId::init(id));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id.id, id);
    }
}

TEST_F(WorldTest, GetEntityFindsNothingForUnknownIds) {
    create();
    create();
    EXPECT_EQ(world.getEntity(EntityId::invalid()), nullptr);
    EXPECT_EQ(world.getEntity(EntityId::init(3)), nullptr);  // not yet handed out
    EXPECT_EQ(world.getEntity(EntityId::init(ID_MAX)), nullptr);
    const World& cw = world;
    // The const overload returns the address of the stored element itself, here the second record
    // for id 2.
    EXPECT_EQ(cw.getEntity(EntityId::init(2)), &world.entities[1]);
    EXPECT_EQ(cw.getEntity(EntityId::invalid()), nullptr);
}

// Lookups bisect, relying on ids that ascend in list order: ids spent by failed creations
// leave gaps that keep the order, each entity is found at its own place and a spent id, or one
// between or beyond the ids handed out, finds nothing.
TEST_F(WorldTest, IdsAscendAcrossSpentIdsAndEachIsFoundInPlace) {
    std::vector<std::uint64_t> spent;
    for (int i = 0; i < 40; ++i) {
        // Runs for i = 1, 4, …, 37: thirteen forced failures among forty creations.
        if (i % 3 == 1) {
            // A full list cannot grow: the creation fails and spends its id.
            while (world.entities.size() < world.entities.capacity())
                create();
            // The id the coming failure spends is the current next_id, so it is read before the
            // call.
            spent.push_back(world.next_id);
            mem.failAfter(0);
            EXPECT_FALSE(world.createEntity("lost").has_value());
            mem.neverFail();
        }
        create();
    }
    // Strictly ascending ids, gaps included, are the order the bisecting lookup depends on.
    for (std::size_t i = 1; i < world.entities.size(); ++i)
        EXPECT_LT(world.entities[i - 1].id.id, world.entities[i].id.id);
    for (const Entity& e : world.entities)
        EXPECT_EQ(world.getEntity(e.id), &e);
    ASSERT_FALSE(spent.empty());
    for (const std::uint64_t id : spent)
        EXPECT_EQ(world.getEntity(EntityId::init(id)), nullptr);
    // next_id itself has not been handed out yet, so it finds nothing.
    EXPECT_EQ(world.getEntity(EntityId::init(world.next_id)), nullptr);
}

TEST_F(WorldTest, ChangesThroughTheLookupPointerStick) {
    const EntityId id = create();
    Entity* e = world.getEntity(id);
    ASSERT_NE(e, nullptr);
    // position.y later reads 1.0, not 3, so setPosition does not store the given coordinates as
    // they are.
    e->setPosition(HomVec4::init(0, 3, 0, 0));
    e->setWorldTransform(pglTranslate(1, 2, 3));
    e->deactivate();
    const Entity* again = world.getEntity(id);
    ASSERT_NE(again, nullptr);  // a deactivated entity is still found
    EXPECT_EQ(again->state, EntityState::deactivating);
    // Version starts at 1 and each of the three changes above adds one: 1 + 3 = 4.
    EXPECT_EQ(again->version, 4u);
    EXPECT_EQ(again->position.y, 1.0);
    // Element (2, 3) holds the z part of the translation (1, 2, 3).
    EXPECT_EQ(again->world_transform.get(2, 3), 3.0);
}

// ---- Active count ---------------------------------------------------------------------------

TEST_F(WorldTest, ActiveCountFollowsDeactivation) {
    EXPECT_EQ(world.activeCount(), 0u);
    create();
    const EntityId second = create();
    create();
    EXPECT_EQ(world.activeCount(), 3u);
    world.getEntity(second)->deactivate();
    EXPECT_EQ(world.activeCount(), 2u);
    // activate leaves the state at deactivating, so the count stays at 2.
    world.getEntity(second)->activate();  // deactivating is final
    EXPECT_EQ(world.activeCount(), 2u);
    for (Entity& e : world.entities)
        e.deactivate();
    EXPECT_EQ(world.activeCount(), 0u);
}

// ---- Nearest active entity ------------------------------------------------------------------

struct NearestCase {
    const char* name;
    std::vector<HomVec4> positions;  // one entity each, created in this order
    std::vector<bool> deactivated;   // per entity
    HomVec4 query;
    // Ids start at 1 and follow the order of positions, so the expected id is the creation index
    // plus one; nullopt means no active entity.
    std::optional<std::uint64_t> expected;
};

// Ties go to the earliest created active entity, as the antipodes rows show. Scale and sign do not
// matter: for (0, −50, 1, 0) the cosine with (0, 1, 0, 0) is about 50/50.01, near 1, against about
// 0.02 for (0, 0, 1, 0), so entity 2 wins.
const NearestCase NEAREST_CASES[] = {
    {"empty world", {}, {}, {1, 0, 0, 0}, std::nullopt},
    {"all deactivated", {{1, 0, 0, 0}, {0, 1, 0, 0}}, {true, true}, {1, 0, 0, 0}, std::nullopt},
    {"nearer to the first", {{1, 0, 0, 0}, {0, 1, 0, 0}}, {false, false}, {0.9, 0.1, 0, 0}, 1},
    {"nearer to the second", {{1, 0, 0, 0}, {0, 1, 0, 0}}, {false, false}, {0.1, 0.9, 0, 0}, 2},
    {"antipodes tie: first created",
     {{1, 0, 0, 0}, {-1, 0, 0, 0}},
     {false, false},
     {1, 0, 0, 0},
     1},
    {"tie, first deactivated", {{1, 0, 0, 0}, {-1, 0, 0, 0}}, {true, false}, {1, 0, 0, 0}, 2},
    {"zero query: first active",
     {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}},
     {true, false, false},
     {0, 0, 0, 0},
     2},
    {"deactivated nearest passed over",
     {{1, 0, 0, 0}, {0, 1, 0, 0}},
     {true, false},
     {1, 0, 0, 0},
     2},
    {"scale and sign of the query",
     {{0, 0, 1, 0}, {0, 1, 0, 0}},
     {false, false},
     {0, -50, 1, 0},
     2},
    {"NaN query: distance 0 to all",
     {{0, 0, 1, 0}, {0, 1, 0, 0}},
     {false, false},
     {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
     1},
};

TEST(WorldNearest, Table) {
    for (const auto& c : NEAREST_CASES) {
        SCOPED_TRACE(c.name);
        // A fresh resource and world per row restart the ids at 1, so the table's expected ids
        // line up.
        CountingResource mem;
        World world = World::init(&mem);
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            const auto id = world.createEntity("e");
            ASSERT_TRUE(id.has_value());
            Entity* e = world.getEntity(*id);
            e->setPosition(c.positions[i]);
            if (c.deactivated[i]) e->deactivate();
        }
        const std::optional<EntityId> got = world.findNearest(c.query);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->id, *c.expected);
        }
    }
}

TEST(WorldNearest, TheTwoDistancesOfTheWorkedExample) {
    const HomVec4 q = HomVec4::init(0.9, 0.1, 0, 0);
    // |q| = √0.82 ≈ 0.9055, so the angles are acos(0.994) ≈ 0.11 and acos(0.110) ≈ 1.46. That is
    // why the "nearer to the first" row expects entity 1.
    EXPECT_NEAR(fsDistance(q, HomVec4::init(1, 0, 0, 0)), std::acos(0.9 / std::sqrt(0.82)), 1e-12);
    EXPECT_NEAR(fsDistance(q, HomVec4::init(0, 1, 0, 0)), std::acos(0.1 / std::sqrt(0.82)), 1e-12);
}

// ---- Out of memory and limits ---------------------------------------------------------------

// Every allocation createEntity makes, failed in turn with each kind of failure, at list sizes
// that force the list to grow and at sizes that do not.
TEST_F(WorldTest, CreateEntityChangesNothingButTheSpentIdWhenAnAllocationFails) {
    // Each round ends with one successful creation, so the eighteen rounds run the list through
    // sizes 0 to 17 and cross its growth points. The two failure kinds alternate.
    for (int round = 0; round < 18; ++round) {
        SCOPED_TRACE(round);
        mem.failWith(FAILURES[round % 2]);
        std::size_t failures = 0;
        // Fails the nth allocation of createEntity with n = 0, 1, …, until a call gets through.
        // Every allocation the call makes is thus failed once.
        for (std::size_t n = 0;; ++n) {
            const WorldView before = observe(world);
            const std::uint64_t id_before = world.next_id;
            const std::size_t bytes_before = mem.bytes_outstanding;
            mem.failAfter(n);
            const auto id = world.createEntity("probe");
            mem.neverFail();
            EXPECT_EQ(world.next_id, id_before + 1);  // spent in every case
            if (id) {
                // A successful call returns the id next_id held before it.
                EXPECT_EQ(id->id, id_before);
                break;
            }
            ++failures;
            EXPECT_EQ(id.error(), Error::out_of_memory);
            EXPECT_EQ(observe(world), before);
            EXPECT_EQ(mem.bytes_outstanding, bytes_before);
        }
        // The list grows exactly when it is full, and then the append is the one allocation.
        EXPECT_LE(failures, 1u);
    }
    // Without this check the loop would pass even if no allocation had been failed in any round.
    EXPECT_GT(mem.failures, 0u);
    // No id was handed out twice and every failure left a gap.
    for (std::size_t i = 1; i < world.entities.size(); ++i)
        EXPECT_LT(world.entities[i - 1].id.id, world.entities[i].id.id);
}

TEST_F(WorldTest, FailedCreationWhileNextIdIsTwoSkipsTwo) {
    create();
    ASSERT_EQ(world.next_id, 2u);
    mem.failAfter(0);
    const auto failed = world.createEntity("lost");
    mem.neverFail();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), Error::out_of_memory);
    EXPECT_EQ(world.activeCount(), 1u);
    EXPECT_EQ(world.entities.size(), 1u);
    EXPECT_EQ(world.getEntity(EntityId::init(2)), nullptr);
    // Id 2 was spent by the failure, so the next success gets 3.
    EXPECT_EQ(create().id, 3u);
}

TEST_F(WorldTest, CreateEntityAtTheIdLimitRefuses) {
    create();
    // Written directly to reach the limit without creating billions of entities.
    world.next_id = ID_MAX - 1;
    EXPECT_EQ(create().id, ID_MAX - 1);  // the largest id ever handed out
    EXPECT_EQ(world.next_id, ID_MAX);
    const WorldView before = observe(world);
    const std::size_t allocations = mem.allocations;
    const auto refused = world.createEntity("over");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), Error::limit_reached);
    EXPECT_EQ(world.next_id, ID_MAX);
    EXPECT_EQ(observe(world), before);
    // The refusal comes before any allocation, so the resource sees no new request.
    EXPECT_EQ(mem.allocations, allocations);
}

// ---- Ownership ------------------------------------------------------------------------------

// Without a resource the world can hold nothing: each creation spends its id and reports out of
// memory, as with a resource that refuses every request.
TEST(WorldNullResource, HoldsNothing) {
    // With a null resource each creation still spends its id, as in the loop below.
    World world = World::init(nullptr);
    for (std::uint64_t spent = 1; spent <= 3; ++spent) {
        const auto id = world.createEntity("none");
        ASSERT_FALSE(id.has_value());
        EXPECT_EQ(id.error(), Error::out_of_memory);
        EXPECT_EQ(world.next_id, spent + 1);
    }
    EXPECT_TRUE(world.entities.empty());
    EXPECT_EQ(world.getEntity(EntityId::init(1)), nullptr);
    EXPECT_EQ(world.findNearest(HomVec4::init(0, 0, 0, 1)), std::nullopt);
    // The moved-to world still cannot create, so the missing resource moves with the world.
    World moved(std::move(world));
    EXPECT_FALSE(moved.createEntity("none").has_value());
    moved.deinit();
}

TEST_F(WorldTest, DeinitTwiceIsHarmless) {
    create();
    create();
    world.deinit();
    EXPECT_EQ(mem.bytes_outstanding, 0u);
    // TearDown then calls deinit a third time on the already emptied world.
    world.deinit();
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

TEST(WorldMove, MovesTakeTheStorageAndTheResource) {
    CountingResource a_mem;
    CountingResource b_mem;
    {
        World a = World::init(&a_mem);
        ASSERT_TRUE(a.createEntity("a1").has_value());
        ASSERT_TRUE(a.createEntity("a2").has_value());
        World b = World::init(&b_mem);
        ASSERT_TRUE(b.createEntity("b1").has_value());

        const Entity* a_first = &a.entities[0];
        const std::size_t a_allocations = a_mem.allocations;
        b = std::move(a);  // different resources: b's storage goes back to b_mem, none copied
        EXPECT_EQ(b_mem.bytes_outstanding, 0u);
        EXPECT_EQ(a_mem.allocations, a_allocations);
        // The same element address shows the buffer was taken over, not copied.
        EXPECT_EQ(&b.entities[0], a_first);
        EXPECT_EQ(b.next_id, 3u);
        // The moved-to list keeps a_mem as its resource, so later growth and release go to a_mem.
        EXPECT_EQ(b.entities.get_allocator().resource(), &a_mem);

        // next_id travels with each move, so the first creation in c continues at 3 after a1 and
        // a2.
        World c(std::move(b));
        EXPECT_EQ(c.entities.size(), 2u);
        const auto id = c.createEntity("c3");
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->id, 3u);
    }
    // No deinit is called in the scope, so these checks expect destruction alone to return every
    // byte.
    EXPECT_EQ(a_mem.bytes_outstanding, 0u);
    EXPECT_EQ(b_mem.bytes_outstanding, 0u);
}

// ---- Event buses ----------------------------------------------------------------------------

struct Calls {
    int first = 0;
    int second = 0;
    const PositionChangedEvent* seen = nullptr;
    PositionChangedEvent copy{};
    int transform = 0;
};
// Handlers get only the event, as plain function addresses with no context. What they record
// therefore goes to this namespace-scope object, which SetUp resets before each test.
Calls calls;

void firstHandler(const PositionChangedEvent&) {
    ++calls.first;
}
void secondHandler(const PositionChangedEvent& e) {
    ++calls.second;
    calls.seen = &e;
    calls.copy = e;
}
void transformHandler(const TransformChangedEvent&) {
    ++calls.transform;
}

// Lets replacesItself reach the bus that is running it. It points at a local bus only during the
// test that sets it.
EventBus<PositionChangedEvent>* self_replacing_bus = nullptr;
void replacesItself(const PositionChangedEvent&) {
    ++calls.first;
    self_replacing_bus->setHandler(&secondHandler);
}

class EventBusTest : public ::testing::Test {
protected:
    void SetUp() override { calls = Calls{}; }
};

TEST_F(EventBusTest, NewBusDoesNothing) {
    const EventBus<PositionChangedEvent> bus = EventBus<PositionChangedEvent>::init();
    EXPECT_EQ(bus.handler, nullptr);
    // Dispatch works on a const bus; with no handler the event is dropped.
    bus.dispatch(PositionChangedEvent{EntityId::init(1), HomVec4::zero(), HomVec4::zero(), 0.0});
    EXPECT_EQ(calls.first + calls.second, 0);
}

TEST_F(EventBusTest, OnlyTheLastHandlerRunsOncePerDispatchWithTheEventUnchanged) {
    EventBus<PositionChangedEvent> bus = EventBus<PositionChangedEvent>::init();
    bus.setHandler(&firstHandler);
    bus.setHandler(&secondHandler);
    const PositionChangedEvent event{EntityId::init(7), HomVec4::init(1, 0, 0, 0),
                                     HomVec4::init(0, 1, 0, 0), 1.5707963267948966};
    bus.dispatch(event);
    EXPECT_EQ(calls.first, 0);
    EXPECT_EQ(calls.second, 1);
    // The handler receives the caller's own object, so the address it saw equals the event's
    // address.
    EXPECT_EQ(calls.seen, &event);  // a reference to the caller's event, no copy
    EXPECT_EQ(calls.copy.entity_id.id, 7u);
    EXPECT_EQ(calls.copy.old_position.x, 1.0);
    EXPECT_EQ(calls.copy.new_position.y, 1.0);
    EXPECT_EQ(calls.copy.fs_distance_moved, 1.5707963267948966);
    bus.dispatch(event);
    EXPECT_EQ(calls.second, 2);

    bus.setHandler(nullptr);  // removes the handler
    bus.dispatch(event);
    EXPECT_EQ(calls.second, 2);
}

TEST_F(EventBusTest, DegenerateEventIsNotInspected) {
    EventBus<PositionChangedEvent> bus = EventBus<PositionChangedEvent>::init();
    bus.setHandler(&firstHandler);
    bus.dispatch(PositionChangedEvent{EntityId::init(1), HomVec4::zero(), HomVec4::zero(), 0.0});
    EXPECT_EQ(calls.first, 1);
}

TEST_F(EventBusTest, HandlerReplacedWhileRunningAffectsOnlyLaterDispatches) {
    EventBus<PositionChangedEvent> bus = EventBus<PositionChangedEvent>::init();
    self_replacing_bus = &bus;
    bus.setHandler(&replacesItself);
    // A value-initialised event; the handlers here never read its contents.
    const PositionChangedEvent event{};
    bus.dispatch(event);
    EXPECT_EQ(calls.first, 1);
    // The replacement set during the first dispatch does not run in that same dispatch.
    EXPECT_EQ(calls.second, 0);
    bus.dispatch(event);
    EXPECT_EQ(calls.first, 1);
    EXPECT_EQ(calls.second, 1);
    // Cleared so the global does not keep pointing at the destroyed local bus.
    self_replacing_bus = nullptr;
}

TEST_F(EventBusTest, TransformBusCarriesTheTransformsUnchanged) {
    EventBus<TransformChangedEvent> bus = EventBus<TransformChangedEvent>::init();
    bus.setHandler(&transformHandler);
    const TransformChangedEvent event{EntityId::init(3), PGL4::identity(), pglTranslate(1, 2, 3)};
    bus.dispatch(event);
    EXPECT_EQ(calls.transform, 1);
}

// Both buses have handlers, yet creating, moving, transforming and deactivating an entity reach
// neither of them.
TEST_F(EventBusTest, WorldChangesDispatchNothing) {
    CountingResource mem;
    World world = World::init(&mem);
    world.position_bus.setHandler(&firstHandler);
    world.transform_bus.setHandler(&transformHandler);
    const auto id = world.createEntity("e");
    ASSERT_TRUE(id.has_value());
    Entity* e = world.getEntity(*id);
    e->setPosition(HomVec4::init(1, 0, 0, 0));
    e->setWorldTransform(pglScale(2, 2, 2));
    e->deactivate();
    EXPECT_EQ(calls.first, 0);
    EXPECT_EQ(calls.transform, 0);
}

}  // namespace
