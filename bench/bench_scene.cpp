// Scene graph costs: one world update of trees of 100, 1,000 and 10,000 nodes (per node); lookups
// of ids in the graph (hits) beside ids not in it (misses) at 1,000, 10,000 and 100,000 nodes
// (per lookup); the first and the second update of a graph filled through `nodes` beside the
// same graph built by insertions, at 20,000 nodes; 40,000 insertions and lookups of ids chosen to
// share one slot of the index under its mixer without a key, beside sequential ids (per id); the
// frustum classification of 100,000 spheres (per sphere) and one bounding-sphere merge.

#include <orv/scene.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory_resource>
#include <numeric>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace orv;

// A tree with four children per node, each node a little off the origin, inserted parents
// first or, with `early` above 0, every early-th node just before its parent (as depth 1), so
// that the first update has records to reorder.
SceneGraph makeTree(std::pmr::memory_resource* mem, std::uint64_t n, std::uint64_t early = 0) {
    std::vector<std::uint64_t> order(n);
    std::iota(order.begin(), order.end(), std::uint64_t{1});
    const auto key = [early](std::uint64_t i) {
        const bool first = early > 0 && i > 1 && i % early == 0;
        return first ? static_cast<double>((i + 2) / 4) - 0.5 : static_cast<double>(i);
    };
    // By key, equal keys by id: a total order, so a plain sort gives one answer.
    std::sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
        return key(a) < key(b) || (key(a) == key(b) && a < b);
    });
    SceneGraph g = SceneGraph::init(mem);
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> offset(-0.05, 0.05);
    for (const std::uint64_t i : order) {
        const auto r = i == 1 ? g.addRootNode(EntityId::init(i))
                              : g.addChildNode(EntityId::init(i), EntityId::init((i + 2) / 4));
        if (!r) std::abort();
        g.nodes.back().setLocalPosition({offset(rng), offset(rng), offset(rng), 1.0});
        g.nodes.back().local_transform = pglTranslate(offset(rng), offset(rng), offset(rng));
    }
    return g;
}

void BM_UpdateWorldTransforms(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    SceneGraph g = makeTree(std::pmr::new_delete_resource(), n);
    for (auto _ : state) {
        g.updateWorldTransforms();
        benchmark::DoNotOptimize(g.nodes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_UpdateWorldTransforms)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- Lookups: hits and misses -------------------------------------------------------------

// Ids to look up, in a random order: the graph's own 1..n (hits) or n + 1..2n, which no node has
// (misses).
std::vector<EntityId> queries(std::uint64_t n, bool present) {
    std::vector<EntityId> ids;
    for (std::uint64_t i = 1; i <= n; ++i)
        ids.push_back(EntityId::init(present ? i : n + i));
    std::shuffle(ids.begin(), ids.end(), std::mt19937_64(4));
    return ids;
}

void lookups(benchmark::State& state, bool present) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    SceneGraph g = makeTree(std::pmr::new_delete_resource(), n);
    g.updateWorldTransforms();
    const std::vector<EntityId> ids = queries(n, present);
    std::size_t i = 0;
    for (auto _ : state) {
        const SceneNode* found = g.getNode(ids[i]);
        if ((found != nullptr) != present) std::abort();
        benchmark::DoNotOptimize(found);
        i = i + 1 == ids.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_LookupHit(benchmark::State& state) {
    lookups(state, true);
}
void BM_LookupMiss(benchmark::State& state) {
    lookups(state, false);
}
BENCHMARK(BM_LookupHit)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_LookupMiss)->Arg(1000)->Arg(10000)->Arg(100000);

// ---- A graph filled through `nodes` beside one built by insertions ----------------------

constexpr std::uint64_t FILLED_NODES = 20000;
// One node in a hundred inserted before its parent: the first update reorders.
constexpr std::uint64_t FILLED_EARLY = 100;

// The records of a graph built by insertions and never updated, as a saved scene holds them.
const std::vector<SceneNode>& savedScene() {
    static const std::vector<SceneNode> saved = [] {
        SceneGraph g = makeTree(std::pmr::new_delete_resource(), FILLED_NODES, FILLED_EARLY);
        return std::vector<SceneNode>(g.nodes.begin(), g.nodes.end());
    }();
    return saved;
}

SceneGraph loadedGraph(bool filled) {
    if (!filled) return makeTree(std::pmr::new_delete_resource(), FILLED_NODES, FILLED_EARLY);
    SceneGraph g = SceneGraph::init(std::pmr::new_delete_resource());
    g.nodes.assign(savedScene().begin(), savedScene().end());
    return g;
}

// The update numbered `which` (1: the first) of a graph filled through `nodes` or built by
// insertions; the updates before it and the building are not timed.
void nthUpdate(benchmark::State& state, bool filled, int which) {
    for (auto _ : state) {
        state.PauseTiming();
        SceneGraph g = loadedGraph(filled);
        for (int k = 1; k < which; ++k)
            g.updateWorldTransforms();
        state.ResumeTiming();
        g.updateWorldTransforms();
        benchmark::DoNotOptimize(g.nodes.data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        g.deinit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(FILLED_NODES));
}

void BM_FirstUpdateInserted(benchmark::State& state) {
    nthUpdate(state, false, 1);
}
void BM_FirstUpdateFilled(benchmark::State& state) {
    nthUpdate(state, true, 1);
}
void BM_SecondUpdateInserted(benchmark::State& state) {
    nthUpdate(state, false, 2);
}
void BM_SecondUpdateFilled(benchmark::State& state) {
    nthUpdate(state, true, 2);
}
BENCHMARK(BM_FirstUpdateInserted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstUpdateFilled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SecondUpdateInserted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SecondUpdateFilled)->Unit(benchmark::kMicrosecond);

// ---- Chosen ids beside sequential ones -----------------------------------------------------

constexpr std::size_t CHOSEN_IDS = 40000;

// The index's mixer with its key left out (key 0): two rounds of splitmix64's finaliser on the
// id without its two lowest bits, which then pick one of four neighbouring slots.
constexpr std::uint64_t finalise(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}
constexpr std::uint64_t unkeyedSpread(std::uint64_t id) {
    return finalise(finalise(id >> 2));
}

// The inverse of finalise: each xor-shift undone by repeating it, each product by the inverse
// of its odd factor modulo 2^64 (Newton's iteration, five steps for 64 bits).
constexpr std::uint64_t inverseOdd(std::uint64_t c) {
    std::uint64_t y = c;
    for (int i = 0; i < 5; ++i)
        y *= 2 - c * y;
    return y;
}
constexpr std::uint64_t unfinalise(std::uint64_t x) {
    x ^= (x >> 31) ^ (x >> 62);
    x *= inverseOdd(0x94d049bb133111ebULL);
    x ^= (x >> 27) ^ (x >> 54);
    x *= inverseOdd(0xbf58476d1ce4e5b9ULL);
    x ^= (x >> 30) ^ (x >> 60);
    return x;
}
static_assert(unfinalise(finalise(0x0123456789abcdefULL)) == 0x0123456789abcdefULL);

// Ids whose unkeyed home slot is one of slots 0 to 3 in every table of up to 2^17 slots, the
// size that 40,000 ids take: groups of four ids whose mixed high part ends in 15 zero bits.
std::vector<EntityId> chosenIds() {
    std::vector<EntityId> ids;
    for (std::uint64_t j = 1; ids.size() < CHOSEN_IDS; ++j) {
        const std::uint64_t high = unfinalise(unfinalise(j << 15));
        if (high >> 62 != 0) continue;  // the id would not keep it whole
        for (std::uint64_t low = 0; low < 4 && ids.size() < CHOSEN_IDS; ++low) {
            const std::uint64_t id = (high << 2) | low;
            if (((unkeyedSpread(id) << 2) | (id & 3)) % (1u << 17) != low) std::abort();
            ids.push_back(EntityId::init(id));
        }
    }
    return ids;
}

std::vector<EntityId> sequentialIds() {
    std::vector<EntityId> ids;
    for (std::uint64_t i = 1; i <= CHOSEN_IDS; ++i)
        ids.push_back(EntityId::init(i));
    return ids;
}

void insertions(benchmark::State& state, const std::vector<EntityId>& ids) {
    for (auto _ : state) {
        SceneGraph g = SceneGraph::init(std::pmr::new_delete_resource());
        for (const EntityId id : ids)
            if (!g.addRootNode(id)) std::abort();
        benchmark::DoNotOptimize(g.nodes.data());
        state.PauseTiming();
        g.deinit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}

void idLookups(benchmark::State& state, const std::vector<EntityId>& ids) {
    SceneGraph g = SceneGraph::init(std::pmr::new_delete_resource());
    for (const EntityId id : ids)
        if (!g.addRootNode(id)) std::abort();
    for (auto _ : state) {
        for (const EntityId id : ids)
            benchmark::DoNotOptimize(g.getNode(id));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}

void BM_InsertSequentialIds(benchmark::State& state) {
    insertions(state, sequentialIds());
}
void BM_InsertChosenIds(benchmark::State& state) {
    insertions(state, chosenIds());
}
void BM_LookupSequentialIds(benchmark::State& state) {
    idLookups(state, sequentialIds());
}
void BM_LookupChosenIds(benchmark::State& state) {
    idLookups(state, chosenIds());
}
BENCHMARK(BM_InsertSequentialIds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertChosenIds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupSequentialIds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupChosenIds)->Unit(benchmark::kMicrosecond);

// ---- Culling and bounds ----------------------------------------------------------------------

void BM_FrustumCullBatch(benchmark::State& state) {
    constexpr std::size_t N = 100000;
    std::mt19937_64 rng(2);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> radius(0.0, 0.2);
    std::vector<FSBoundingSphere> spheres;
    spheres.reserve(N);
    for (std::size_t i = 0; i < N; ++i)
        spheres.push_back(
            FSBoundingSphere::init({gauss(rng), gauss(rng), gauss(rng), gauss(rng)}, radius(rng)));
    std::vector<CullResult> results(N);
    constexpr FrustumPlanes planes = {{{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}}};
    const HomVec4 observer = {0, 0, -1, 1};
    for (auto _ : state) {
        frustumCullBatch(spheres, planes, observer, 0.01, 1.2, results);
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(N));
}
BENCHMARK(BM_FrustumCullBatch)->Unit(benchmark::kMicrosecond);

void BM_Merge(benchmark::State& state) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> gauss;
    std::vector<FSBoundingSphere> spheres;
    for (int i = 0; i < 1024; ++i)
        spheres.push_back(
            FSBoundingSphere::init({gauss(rng), gauss(rng), gauss(rng), gauss(rng)}, 0.1));
    std::size_t i = 0;
    for (auto _ : state) {
        const FSBoundingSphere m = spheres[i & 1023].merge(spheres[(i + 1) & 1023]);
        benchmark::DoNotOptimize(m);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Merge);

}  // namespace

BENCHMARK_MAIN();
