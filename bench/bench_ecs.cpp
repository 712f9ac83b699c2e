// Entity module: creating entities, looking them up by id, the nearest active entity, and
// archetype queries. Figures are per operation ("per_op" counter, in seconds).

#include <orv/ecs.hpp>

#include <cstdint>
#include <memory_resource>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr std::uint64_t ENTITY_COUNT = 100'000;
constexpr std::uint32_t ARCHETYPE_COUNT = 1'000;

// Sets the item count and a "per_op" counter. Counter flags kIsRate divide the value by elapsed
// seconds, and kInvert flips the result into seconds per operation. Example: 100 iterations of
// 100,000 creations taking 2 s give a rate of 5e6 per second, reported as 2e-7 s per op.
void perOp(benchmark::State& state, std::uint64_t ops_per_iteration) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations())
                            * static_cast<std::int64_t>(ops_per_iteration));
    state.counters["per_op"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(ops_per_iteration),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A world of ENTITY_COUNT active entities at pseudo-random positions.
orv::World makeWorld(std::pmr::memory_resource* resource) {
    // The world takes its allocations from the given memory resource.
    orv::World world = orv::World::init(resource);
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    for (std::uint64_t i = 0; i < ENTITY_COUNT; ++i) {
        const auto id = world.createEntity("bench");
        // Creation stops at the first empty id, so the world can hold fewer than ENTITY_COUNT
        // entities.
        if (!id) break;
        // The position is set by looking the new id straight back up, so every created entity gets
        // a position.
        world.getEntity(*id)->setPosition(
            orv::HomVec4::init(coord(rng), coord(rng), coord(rng), coord(rng)));
    }
    return world;
}

// Each iteration builds a fresh world and destroys it at the end of the loop body. Construction,
// all 100,000 creations and teardown are all timed.
void BM_WorldCreateEntity(benchmark::State& state) {
    for (auto _ : state) {
        orv::World world = orv::World::init(std::pmr::new_delete_resource());
        for (std::uint64_t i = 0; i < ENTITY_COUNT; ++i) {
            auto id = world.createEntity("bench");
            benchmark::DoNotOptimize(id);
        }
        // Makes pending writes count as observed, so the creations cannot be dropped as dead
        // stores.
        benchmark::ClobberMemory();
    }
    perOp(state, ENTITY_COUNT);
}
BENCHMARK(BM_WorldCreateEntity)->Unit(benchmark::kMillisecond);

void BM_WorldGetEntity(benchmark::State& state) {
    const orv::World world = makeWorld(std::pmr::new_delete_resource());
    std::mt19937_64 rng(7);
    // The ids range over 1 through ENTITY_COUNT. They are drawn before the timed loop, so the
    // generator's cost stays out of the lookup figure.
    std::uniform_int_distribution<std::uint64_t> pick(1, ENTITY_COUNT);
    std::vector<orv::EntityId> ids(1024);
    for (auto& id : ids)
        id = orv::EntityId::init(pick(rng));
    std::size_t k = 0;
    for (auto _ : state) {
        const orv::Entity* e = world.getEntity(ids[k]);
        benchmark::DoNotOptimize(e);
        // Wraps k through 1024 slots with a mask, which works because 1024 is a power of two: from
        // k = 1023 the next value is 0.
        k = (k + 1) & 1023;
    }
    perOp(state, 1);
}
BENCHMARK(BM_WorldGetEntity)->Unit(benchmark::kMicrosecond);

// One fixed query point per run. Each iteration makes a single findNearest call over the whole
// world built by makeWorld.
void BM_WorldFindNearest(benchmark::State& state) {
    const orv::World world = makeWorld(std::pmr::new_delete_resource());
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    const orv::HomVec4 query = orv::HomVec4::init(coord(rng), coord(rng), coord(rng), coord(rng));
    for (auto _ : state) {
        auto nearest = world.findNearest(query);
        benchmark::DoNotOptimize(nearest);
    }
    perOp(state, 1);
}
BENCHMARK(BM_WorldFindNearest)->Unit(benchmark::kMillisecond);

void BM_RegistryGetArchetype(benchmark::State& state) {
    orv::ArchetypeRegistry registry = orv::ArchetypeRegistry::init(std::pmr::new_delete_resource());
    // Every archetype is created from this same one-type list. The loop stops at the first failed
    // creation.
    const orv::ComponentTypeId types[] = {orv::ComponentTypeId::fromId(1)};
    for (std::uint32_t i = 0; i < ARCHETYPE_COUNT; ++i)
        if (!registry.createArchetype(types)) break;
    std::mt19937_64 rng(13);
    // Archetype ids run from 1 through ARCHETYPE_COUNT and are cycled through 1024 slots, as in
    // BM_WorldGetEntity.
    std::uniform_int_distribution<std::uint32_t> pick(1, ARCHETYPE_COUNT);
    std::vector<orv::ArchetypeId> ids(1024);
    for (auto& id : ids)
        id = orv::ArchetypeId::init(pick(rng));
    std::size_t k = 0;
    for (auto _ : state) {
        const orv::Archetype* a = registry.getArchetype(ids[k]);
        benchmark::DoNotOptimize(a);
        k = (k + 1) & 1023;
    }
    perOp(state, 1);
}
BENCHMARK(BM_RegistryGetArchetype)->Unit(benchmark::kMicrosecond);

void BM_RegistryQuery(benchmark::State& state) {
    orv::ArchetypeRegistry registry = orv::ArchetypeRegistry::init(std::pmr::new_delete_resource());
    std::mt19937_64 rng(11);
    // Four draws from 16 type ids per archetype, so a list can repeat a type.
    std::uniform_int_distribution<std::uint64_t> type(1, 16);
    for (std::uint32_t i = 0; i < ARCHETYPE_COUNT; ++i) {
        std::vector<orv::ComponentTypeId> types;
        for (int t = 0; t < 4; ++t)
            types.push_back(orv::ComponentTypeId::fromId(type(rng)));
        const auto id = registry.createArchetype(types);
        // Each created archetype is given a nonzero entity_count of 10 before any query runs.
        if (id) registry.getArchetype(*id)->entity_count = 10;
    }
    const orv::ComponentTypeId required[] = {orv::ComponentTypeId::fromId(1)};
    const orv::ComponentTypeId excluded[] = {orv::ComponentTypeId::fromId(2)};
    // The filter requires type 1 and excludes type 2.
    const orv::QueryFilter filter = orv::QueryFilter::initWithExclusions(required, excluded);
    for (auto _ : state) {
        // The result is allocated from new_delete_resource inside the timed loop, so its
        // allocation is part of the per-query cost.
        auto result = registry.query(std::pmr::new_delete_resource(), filter);
        benchmark::DoNotOptimize(result);
    }
    perOp(state, 1);
}
BENCHMARK(BM_RegistryQuery)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
