// Concurrent use of orv, meant to run under ThreadSanitizer (the tsan preset) as well as in the
// ordinary builds. The claims it exercises:
// - const operations on one object may run at once from any number of threads, and give the
//   bits that a single thread gets;
// - a container allocates from its own resource only inside its non-const operations, so
//   concurrent readers never touch it (the shared resource below is not thread-safe: a reader
//   that allocated from it would be a race that the sanitizer reports, and moves its counts);
// - distinct objects share nothing: threads that each build and update their own containers
//   get the single-threaded results;
// - an EventBus calls its handler on the dispatching thread, before dispatch returns.
// Every thread waits on one latch, so that their work overlaps.

#include <orv/orv.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <memory_resource>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "memory_resources.hpp"

namespace orv {
namespace {

using test::CountingResource;

// Enough threads to overlap on any machine the suite runs on, few enough for the sanitizer.
constexpr std::size_t THREADS = 8;
// Each thread repeats its reads, so that the threads' passes interleave rather than run in turn.
constexpr std::size_t ROUNDS = 4;

// The results of a pass, as the bits of every double and the value of every id and enum, in a
// fixed order: two passes agree exactly when their digests are equal.
using Digest = std::vector<std::uint64_t>;

void put(Digest& out, double v) {
    out.push_back(std::bit_cast<std::uint64_t>(v));
}
void put(Digest& out, float v) {
    out.push_back(std::bit_cast<std::uint32_t>(v));
}
void put(Digest& out, HomVec4 p) {
    put(out, p.x);
    put(out, p.y);
    put(out, p.z);
    put(out, p.w);
}
void put(Digest& out, const PGL4& m) {
    for (const double e : m.data)
        put(out, e);
}

// Index of the first difference, or the shorter length when one digest extends the other.
std::size_t firstDifference(const Digest& a, const Digest& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// A deterministic spread of points: some near (0, 0, 0, 1), some with negative w, one zero.
std::vector<HomVec4> makePoints(std::size_t n) {
    std::vector<HomVec4> points;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        points.push_back(HomVec4::init(std::sin(0.7 * t), std::cos(1.3 * t), 0.25 * std::sin(t),
                                       i % 5 == 0 ? -0.5 : 1.0 + 0.01 * t));
    }
    points.push_back(HomVec4::zero());
    return points;
}

std::vector<PGL4> makeMatrices(std::size_t n) {
    std::vector<PGL4> matrices;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        matrices.push_back(pglTranslate(0.1 * t, -0.2, 0.3)
                               .mul(pglRotateZ(0.37 * t))
                               .mul(pglScale(1.0 + 0.1 * t, 0.5, 2.0)));
    }
    return matrices;
}

// The objects that every thread reads at once, built and updated on one thread beforehand.
struct Shared {
    CountingResource mem;
    std::vector<HomVec4> points = makePoints(48);
    std::vector<PGL4> matrices = makeMatrices(12);
    SceneGraph graph = SceneGraph::init(&mem);
    std::vector<EntityId> node_ids;
    std::vector<FSBoundingSphere> spheres;
    FrustumPlanes planes = {{{1, 0, 0, 0.5}, {-1, 0, 0, 0.5}, {0, 1, 0, 0.5}, {0, -1, 0, 0.5}}};
    World world = World::init(&mem);
    std::vector<EntityId> entity_ids;
    ArchetypeRegistry registry = ArchetypeRegistry::init(&mem);
    std::array<ComponentTypeId, 4> types = {ComponentTypeId::fromId(1), ComponentTypeId::fromId(2),
                                            ComponentTypeId::fromId(3), ComponentTypeId::fromId(4)};
    EventBus<PositionChangedEvent> bus = EventBus<PositionChangedEvent>::init();

    Shared() {
        // Ten roots with three levels of children below each, positions and transforms set.
        for (std::uint64_t r = 1; r <= 10; ++r) {
            EXPECT_TRUE(graph.addRootNode(EntityId::init(r)));
            node_ids.push_back(EntityId::init(r));
            EntityId parent = EntityId::init(r);
            for (std::uint64_t level = 1; level <= 3; ++level) {
                const EntityId child = EntityId::init(r * 100 + level);
                EXPECT_TRUE(graph.addChildNode(child, parent));
                node_ids.push_back(child);
                parent = child;
            }
        }
        for (std::size_t i = 0; i < node_ids.size(); ++i) {
            SceneNode* node = graph.getNode(node_ids[i]);
            node->setLocalPosition(points[i % points.size()]);
            node->local_transform = matrices[i % matrices.size()];
        }
        graph.updateWorldTransforms();
        for (std::size_t i = 0; i < 200; ++i) {
            const HomVec4 p = points[i % points.size()];
            spheres.push_back(FSBoundingSphere::init(HomVec4::init(p.x, p.y, p.z, std::abs(p.w)),
                                                     0.01 * static_cast<double>(i % 40)));
        }
        for (std::size_t i = 0; i < 64; ++i) {
            const auto id = world.createEntity("e");
            EXPECT_TRUE(id);
            entity_ids.push_back(*id);
            Entity* e = world.getEntity(*id);
            e->setPosition(points[i % points.size()]);
            e->setWorldTransform(matrices[i % matrices.size()]);
            if (i % 3 == 0) e->deactivate();
        }
        // Every subset of the four types, in a few orders, with entity counts.
        for (std::uint32_t mask = 0; mask < 16; ++mask) {
            std::vector<ComponentTypeId> subset;
            for (std::size_t t = 0; t < 4; ++t)
                if ((mask >> t) & 1u) subset.push_back(types[t]);
            const auto id = registry.createArchetype(subset);
            EXPECT_TRUE(id);
            Archetype* a = registry.getArchetype(*id);
            for (std::uint32_t k = 0; k < mask; ++k)
                a->addEntity();
        }
        bus.setHandler(countOnThisThread);
    }

    // Counts the events that reach the handler on the calling thread.
    static inline thread_local std::uint64_t handled_here = 0;
    static void countOnThisThread(const PositionChangedEvent& e) { handled_here += e.entity_id.id; }
};

// One pass over everything the threads read, through const access only (`query` allocates on
// the pass's own resource).
Digest readAll(const Shared& s, std::pmr::memory_resource* mem) {
    Digest out;

    // Kernel and geodesics on the shared points and matrices.
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        const HomVec4 a = s.points[i];
        const HomVec4 b = s.points[(i * 7 + 3) % s.points.size()];
        put(out, a.norm());
        put(out, a.normalize());
        put(out, a.dot(b));
        put(out, fsDistance(a, b));
        const auto c = a.cartesian3();
        put(out, c[0]);
        put(out, c[1]);
        put(out, c[2]);
        out.push_back(a.isSamePoint(b, 1e-9) ? 1u : 0u);
        out.push_back(static_cast<std::uint64_t>(a.pickBestCard()));
        put(out, logMap(a.normalize(), b.normalize()));
        put(out, expMap(a.normalize(), orthogonalVelocity(a)));
        put(out, geodesicCompose(a.normalize(), b.normalize()));
        put(out, cordicInvSqrt(a.norm()));
        put(out, simdNormalize3(f32x4(static_cast<float>(a.x), static_cast<float>(a.y),
                                      static_cast<float>(a.z), static_cast<float>(a.w)))[0]);
    }
    for (std::size_t i = 0; i < s.matrices.size(); ++i) {
        const PGL4& m = s.matrices[i];
        const PGL4& n = s.matrices[(i + 5) % s.matrices.size()];
        put(out, m.mul(n));
        put(out, m.apply(s.points[i]));
        put(out, m.inverse(1e-9, 20));
        put(out, m.det());
        put(out, m.normalizeDet());
        put(out, m.transpose());
        put(out, computeProjector(m, 1e-6));
    }
    const auto trajectory = rk4Integrate(
        freeGeodesicRhs, 0.0, 1.0,
        GeodesicState::fromHomVec4(s.points[1].normalize(), orthogonalVelocity(s.points[1])), 16,
        mem);
    EXPECT_TRUE(trajectory);
    if (trajectory) {
        put(out, trajectory->back().pos());
        put(out, trajectory->back().vel());
    }

    // Scene: const lookups and batch culling.
    const SceneGraph& graph = s.graph;
    for (const EntityId id : s.node_ids) {
        const SceneNode* node = graph.getNode(id);
        EXPECT_NE(node, nullptr);
        if (node == nullptr) continue;
        put(out, node->world_position);
        put(out, node->world_transform);
        out.push_back(node->depth);
    }
    out.push_back(graph.getNode(EntityId::init(99999)) == nullptr ? 1u : 0u);
    out.push_back(graph.count());
    out.push_back(graph.maxDepth());
    std::vector<CullResult> culled(s.spheres.size());
    frustumCullBatch(s.spheres, s.planes, HomVec4::init(0, 0, 0, 1), 0.0, 0.8, culled);
    for (const CullResult r : culled)
        out.push_back(static_cast<std::uint64_t>(r));

    // Entities: const lookups and nearest searches.
    const World& world = s.world;
    for (const EntityId id : s.entity_ids) {
        const Entity* e = world.getEntity(id);
        EXPECT_NE(e, nullptr);
        if (e == nullptr) continue;
        put(out, e->position);
        out.push_back(e->version);
    }
    for (const HomVec4 p : s.points) {
        const std::optional<EntityId> nearest = world.findNearest(p);
        out.push_back(nearest ? nearest->id : 0u);
    }
    out.push_back(world.activeCount());

    // Archetypes: queries on the pass's resource, every required/excluded pair of types.
    const ArchetypeRegistry& registry = s.registry;
    const std::span<const ComponentTypeId> types(s.types);
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t x = 0; x < 4; ++x) {
            const auto result = registry.query(
                mem, QueryFilter::initWithExclusions(types.subspan(r, 1), types.subspan(x, 1)));
            EXPECT_TRUE(result);
            if (!result) continue;
            out.push_back(result->total_entities);
            for (const ArchetypeId id : result->matching_archetypes)
                out.push_back(id.id);
        }
    }
    out.push_back(registry.getArchetype(ArchetypeId::init(3))->component_hash);
    return out;
}

// Builds, changes and updates containers of its own on `mem`, non-const operations included.
Digest buildOwn(const Shared& s, std::pmr::memory_resource* mem) {
    Digest out;
    SceneGraph graph = SceneGraph::init(mem);
    World world = World::init(mem);
    ArchetypeRegistry registry = ArchetypeRegistry::init(mem);
    for (std::uint64_t i = 1; i <= 40; ++i) {
        const EntityId id = EntityId::init(i);
        const bool added = i % 4 == 1 ? graph.addRootNode(id).has_value()
                                      : graph.addChildNode(id, EntityId::init(i - 1)).has_value();
        EXPECT_TRUE(added);
        graph.getNode(id)->setLocalPosition(s.points[i % s.points.size()]);
        const auto created = world.createEntity("own");
        EXPECT_TRUE(created);
        world.getEntity(*created)->setPosition(s.points[(i * 3) % s.points.size()]);
        EXPECT_TRUE(registry.createArchetype(std::span(s.types).first(i % 5)));
    }
    // Each chain of four hangs below the previous one, deeper than the records after it, so
    // the update reorders the list (and rebuilds its index) on its own storage.
    for (std::uint64_t i = 5; i <= 40; i += 4) {
        const std::uint32_t above = graph.getNode(EntityId::init(i - 1))->depth;
        graph.getNode(EntityId::init(i))->setParent(EntityId::init(i - 1), above);
    }
    for (int pass = 0; pass < 3; ++pass)
        graph.updateWorldTransforms();
    for (const SceneNode& node : graph.nodes)
        put(out, node.world_position);
    const std::optional<EntityId> nearest = world.findNearest(s.points[5]);
    out.push_back(nearest ? nearest->id : 0u);
    out.push_back(registry.count());
    return out;
}

// Runs body(thread index) on THREADS threads that start together.
template <class Body> void runTogether(Body body) {
    std::latch start(THREADS);
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t);
        });
    }
}

class ThreadsTest : public ::testing::Test {
protected:
    Shared shared;
};

TEST_F(ThreadsTest, ConcurrentConstReadsGiveTheSingleThreadedBitsAndAllocateNothingShared) {
    CountingResource baseline_mem;
    const Digest baseline = readAll(shared, &baseline_mem);
    const std::size_t shared_allocations = shared.mem.allocations;
    const std::size_t shared_deallocations = shared.mem.deallocations;

    std::array<std::array<Digest, ROUNDS>, THREADS> digests;
    std::array<CountingResource, THREADS> upstream;
    runTogether([&](std::size_t t) {
        for (std::size_t round = 0; round < ROUNDS; ++round) {
            // Each pass allocates its query results and trajectory from an arena of its own.
            std::pmr::monotonic_buffer_resource arena(&upstream[t]);
            digests[t][round] = readAll(shared, &arena);
        }
    });

    for (std::size_t t = 0; t < THREADS; ++t) {
        for (std::size_t round = 0; round < ROUNDS; ++round) {
            SCOPED_TRACE(::testing::Message() << "thread " << t << ", round " << round);
            const Digest& got = digests[t][round];
            EXPECT_TRUE(got == baseline) << "first difference at " << firstDifference(got, baseline)
                                         << " of " << baseline.size();
        }
        EXPECT_GT(upstream[t].allocations, 0u);
        EXPECT_EQ(upstream[t].bytes_outstanding, 0u);
    }
    // The readers neither allocated from nor returned anything to the containers' resource.
    EXPECT_EQ(shared.mem.allocations, shared_allocations);
    EXPECT_EQ(shared.mem.deallocations, shared_deallocations);
}

TEST_F(ThreadsTest, DistinctContainersOnDistinctResourcesShareNothing) {
    CountingResource baseline_mem;
    const Digest baseline = buildOwn(shared, &baseline_mem);

    std::array<Digest, THREADS> digests;
    std::array<CountingResource, THREADS> mems;
    runTogether([&](std::size_t t) { digests[t] = buildOwn(shared, &mems[t]); });

    for (std::size_t t = 0; t < THREADS; ++t) {
        SCOPED_TRACE(::testing::Message() << "thread " << t);
        EXPECT_TRUE(digests[t] == baseline)
            << "first difference at " << firstDifference(digests[t], baseline);
        EXPECT_EQ(mems[t].bytes_outstanding, 0u);
    }
}

TEST_F(ThreadsTest, ASharedBusCallsItsHandlerOnEachDispatchingThread) {
    constexpr std::uint64_t DISPATCHES = 100;
    std::array<std::uint64_t, THREADS> handled{};
    const EventBus<PositionChangedEvent>& bus = shared.bus;
    runTogether([&](std::size_t t) {
        const std::uint64_t before = Shared::handled_here;
        for (std::uint64_t k = 0; k < DISPATCHES; ++k) {
            const EntityId id = EntityId::init(t + 1);
            bus.dispatch(PositionChangedEvent{id, shared.points[0], shared.points[1], 0.0});
            // Delivered synchronously: counted on this thread before dispatch returned.
            if (Shared::handled_here != before + (k + 1) * (t + 1)) return;
        }
        handled[t] = Shared::handled_here - before;
    });
    for (std::size_t t = 0; t < THREADS; ++t)
        EXPECT_EQ(handled[t], DISPATCHES * (t + 1)) << "thread " << t;
}

}  // namespace
}  // namespace orv
