// How the scene graph scales: per node, for trees of 1,000, 10,000 and 100,000 nodes, the cost of
// building the graph, of its first update (which orders the nodes), of a steady-state update
// (nodes already in order), beside the bare work of an update (geodesicCompose and PGL4::mul of
// every child, parents found through a precomputed table, on a copy of the nodes) and beside the
// plain form of the update (bubble sort, linear parent search) at 1,000 and 10,000 nodes.
// Every figure is the "per_node" counter, in seconds.

#include <orv/scene.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory_resource>
#include <numeric>
#include <optional>
#include <random>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include "scene_reference.hpp"

namespace {

using namespace orv;

// The plain form of the graph is the tests' reference: linear lookups and a bubble sort without
// early exit on every update.
using PlainGraph = orv::test::ReferenceGraph;

// One insertion: node id, parent id (0 for the root), local offset and translation.
struct Insertion {
    std::uint64_t id;
    std::uint64_t parent;
    HomVec4 local;
    PGL4 transform;
};

// A random tree of n nodes: node k (id k + 1) hangs under a node chosen uniformly among those
// before it; about one child in 100 is inserted just before its parent instead of after it.
std::vector<Insertion> makeTree(std::size_t n) {
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> offset(-0.05, 0.05);
    std::vector<std::uint64_t> parent(n, 0);
    std::vector<double> key(n);
    for (std::size_t k = 0; k < n; ++k) {
        key[k] = static_cast<double>(k);
        if (k == 0) continue;
        const std::size_t p = static_cast<std::size_t>(rng() % k);
        parent[k] = p + 1;
        if (rng() % 100 == 0) key[k] = static_cast<double>(p) - 0.5;  // before its parent
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // By key, equal keys by node: a total order, so a plain sort gives one answer.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return key[a] < key[b] || (key[a] == key[b] && a < b);
    });
    std::vector<Insertion> tree;
    tree.reserve(n);
    for (const std::size_t k : order) {
        const HomVec4 local = HomVec4::init(offset(rng), offset(rng), offset(rng), 1.0);
        const PGL4 transform = pglTranslate(offset(rng), offset(rng), offset(rng));
        tree.push_back({k + 1, parent[k], local, transform});
    }
    return tree;
}

const std::vector<Insertion>& tree(std::size_t n) {
    static std::vector<Insertion> trees[3];
    std::vector<Insertion>& t = trees[n <= 1000 ? 0 : n <= 10000 ? 1 : 2];
    if (t.empty()) t = makeTree(n);
    return t;
}

template <class Graph> void insertAll(Graph& g, const std::vector<Insertion>& t) {
    for (const Insertion& ins : t) {
        if constexpr (std::is_same_v<Graph, SceneGraph>) {
            const auto r = ins.parent == 0
                               ? g.addRootNode(EntityId::init(ins.id))
                               : g.addChildNode(EntityId::init(ins.id), EntityId::init(ins.parent));
            if (!r) std::abort();
        } else {
            if (ins.parent == 0) {
                g.addRootNode(EntityId::init(ins.id));
            } else {
                g.addChildNode(EntityId::init(ins.id), EntityId::init(ins.parent));
            }
        }
    }
}

template <class Graph> void setLocals(Graph& g, const std::vector<Insertion>& t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        g.nodes[i].setLocalPosition(t[i].local);
        g.nodes[i].local_transform = t[i].transform;
    }
}

SceneGraph makeGraph(const std::vector<Insertion>& t) {
    SceneGraph g = SceneGraph::init(std::pmr::new_delete_resource());
    insertAll(g, t);
    setLocals(g, t);
    return g;
}

void perNode(benchmark::State& state, std::size_t n) {
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Memory for building, recycled from one build to the next: a buffer written once up front and
// handed out again after each build. The system allocator recycles the small blocks of a small
// graph but maps the large ones of a large graph afresh on every build, so that without this
// the figures at 100,000 nodes would mostly count the kernel's page faults, not the graph's work.
class RecycledMemory {
public:
    explicit RecycledMemory(std::size_t bytes) : buffer_(bytes, std::byte{1}) {}
    std::pmr::memory_resource* fresh() {
        arena_.emplace(buffer_.data(), buffer_.size(), std::pmr::null_memory_resource());
        return &*arena_;
    }

private:
    std::vector<std::byte> buffer_;
    std::optional<std::pmr::monotonic_buffer_resource> arena_;
};

// The graph's storage grows by doubling, so a build takes at most about twice its final size.
RecycledMemory& recycledMemory() {
    static RecycledMemory memory(std::size_t{320} << 20);
    return memory;
}

void BM_Build(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<Insertion>& t = tree(n);
    for (auto _ : state) {
        state.PauseTiming();
        std::pmr::memory_resource* memory = recycledMemory().fresh();
        state.ResumeTiming();
        SceneGraph g = SceneGraph::init(memory);
        insertAll(g, t);
        benchmark::DoNotOptimize(g.nodes.data());
        state.PauseTiming();
        g.deinit();
        state.ResumeTiming();
    }
    perNode(state, n);
}

// The same on memory from the system allocator, page faults included.
void BM_BuildFreshMemory(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<Insertion>& t = tree(n);
    for (auto _ : state) {
        SceneGraph g = SceneGraph::init(std::pmr::new_delete_resource());
        insertAll(g, t);
        benchmark::DoNotOptimize(g.nodes.data());
        state.PauseTiming();
        g.deinit();
        state.ResumeTiming();
    }
    perNode(state, n);
}

void BM_FirstUpdate(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<Insertion>& t = tree(n);
    for (auto _ : state) {
        state.PauseTiming();
        SceneGraph g = makeGraph(t);
        state.ResumeTiming();
        g.updateWorldTransforms();
        benchmark::DoNotOptimize(g.nodes.data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        g.deinit();
        state.ResumeTiming();
    }
    perNode(state, n);
}

void BM_SteadyUpdate(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    SceneGraph g = makeGraph(tree(n));
    g.updateWorldTransforms();  // orders the nodes once
    for (auto _ : state) {
        g.updateWorldTransforms();
        benchmark::DoNotOptimize(g.nodes.data());
        benchmark::ClobberMemory();
    }
    perNode(state, n);
}

// The arithmetic an update cannot avoid: for every child, in the order the update leaves,
// geodesicCompose and PGL4::mul from its parent, found through a table made beforehand.
void BM_BareWork(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    SceneGraph g = makeGraph(tree(n));
    g.updateWorldTransforms();
    std::vector<SceneNode> nodes(g.nodes.begin(), g.nodes.end());
    std::vector<std::size_t> parent_at(nodes.size(), SIZE_MAX);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].isRoot()) continue;
        const SceneNode* p = g.getNode(nodes[i].parent_id);
        parent_at[i] = static_cast<std::size_t>(p - g.nodes.data());
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (parent_at[i] == SIZE_MAX) continue;
            SceneNode& node = nodes[i];
            const SceneNode& parent = nodes[parent_at[i]];
            const HomVec4 wp = geodesicCompose(parent.world_position, node.local_position);
            const PGL4 wt = parent.world_transform.mul(node.local_transform);
            node.world_position = wp;
            node.world_transform = wt;
        }
        benchmark::DoNotOptimize(nodes.data());
        benchmark::ClobberMemory();
    }
    perNode(state, n);
}

void BM_PlainSteadyUpdate(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<Insertion>& t = tree(n);
    PlainGraph g;
    insertAll(g, t);
    setLocals(g, t);
    g.updateWorldTransforms();
    for (auto _ : state) {
        g.updateWorldTransforms();
        benchmark::DoNotOptimize(g.nodes.data());
        benchmark::ClobberMemory();
    }
    perNode(state, n);
}

void BM_PlainBuild(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<Insertion>& t = tree(n);
    for (auto _ : state) {
        PlainGraph g;
        insertAll(g, t);
        benchmark::DoNotOptimize(g.nodes.data());
    }
    perNode(state, n);
}

BENCHMARK(BM_Build)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildFreshMemory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstUpdate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteadyUpdate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareWork)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSteadyUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
