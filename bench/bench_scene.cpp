// Scene graph costs: one world update of trees of 100, 1,000 and 10,000 nodes (per node), the
// frustum classification of 100,000 spheres (per sphere) and one bounding-sphere merge.

#include <orv/scene.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory_resource>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace orv;

// A tree with four children per node, inserted parents first, each node a little off the origin.
SceneGraph makeTree(std::pmr::memory_resource* mem, std::uint64_t n) {
    SceneGraph g = SceneGraph::init(mem);
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> offset(-0.05, 0.05);
    for (std::uint64_t i = 1; i <= n; ++i) {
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
