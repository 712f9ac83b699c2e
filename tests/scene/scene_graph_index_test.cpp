// The scene graph's index and update scratch: random graphs and operation sequences checked
// against the plain reference (linear lookups, bubble sort), out of memory at every allocation
// point of an insertion, moves, and lists that a caller changed behind the graph's back.

#include <orv/scene.hpp>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "memory_resources.hpp"
#include "scene_reference.hpp"

namespace orv {
namespace {

using test::CountingResource;
using test::FailingResource;
using test::ReferenceGraph;
using test::sameBits;

EntityId id(std::uint64_t v) {
    return EntityId::init(v);
}

// Same nodes in the same order, bit for bit, the same counter and interval, and every id in
// [0, ids) found at the same position (or missing from both).
void expectSameGraph(const SceneGraph& g, const ReferenceGraph& m, std::uint64_t ids) {
    ASSERT_EQ(g.nodes.size(), m.nodes.size());
    EXPECT_EQ(g.count(), static_cast<std::uint32_t>(m.nodes.size()));
    EXPECT_EQ(g.renormalize_counter, m.renormalize_counter);
    EXPECT_EQ(g.renormalize_interval, m.renormalize_interval);
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(sameBits(g.nodes[i], m.nodes[i]));
    }
    for (std::uint64_t q = 0; q < ids; ++q) {
        SCOPED_TRACE(q);
        const SceneNode* found = g.getNode(id(q));
        const std::size_t expected = m.find(id(q));
        if (expected == m.nodes.size()) {
            ASSERT_EQ(found, nullptr);
        } else {
            ASSERT_EQ(found, g.nodes.data() + expected);
        }
    }
}

// Depths a caller can give a node through setParent: small ones, and ones that need every
// byte of the radix sort, up to the one under which no child fits.
constexpr std::uint32_t PARENT_DEPTHS[] = {0,
                                           1,
                                           2,
                                           3,
                                           4,
                                           255,
                                           256,
                                           65535,
                                           65536,
                                           70000,
                                           1u << 24,
                                           (1u << 24) + 1,
                                           UINT32_MAX - 2,
                                           UINT32_MAX - 1};

// One random sequence of operations, applied to the graph and to the reference alike. The
// graph's resource fails now and then: a failed insertion must leave it like the reference,
// which then does not insert either.
void runSequence(std::uint64_t seed, bool large) {
    std::mt19937_64 rng(seed);
    auto pick = [&](std::uint64_t n) { return static_cast<std::uint64_t>(rng() % n); };
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    auto randomVec = [&] { return HomVec4::init(coord(rng), coord(rng), coord(rng), coord(rng)); };

    FailingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    ReferenceGraph m;
    // Few ids give duplicates and self-parents; many give deep chains and index growth.
    const std::uint64_t ids = large ? 200 + pick(600) : 3 + pick(30);
    const int steps = large ? 1500 : 20 + static_cast<int>(pick(120));
    for (int step = 0; step < steps; ++step) {
        const EntityId a = id(pick(ids));
        const EntityId b = id(pick(ids + 3));  // sometimes an id no node has
        SceneNode* gn = g.getNode(a);
        SceneNode* mn = m.getNode(a);
        ASSERT_EQ(gn == nullptr, mn == nullptr);
        const std::uint64_t op = pick(large ? 12 : 14);
        if (op <= 3) {  // an insertion, perhaps with one of its allocations failing
            const bool root = op == 0;
            const bool fail = pick(4) == 0;
            if (fail) {
                mem.failWith(test::FAILURES[pick(2)]);
                mem.failAfter(pick(4));
            }
            const auto r = root ? g.addRootNode(a) : g.addChildNode(a, b);
            mem.neverFail();
            if (r.has_value()) {
                if (root) {
                    m.addRootNode(a);
                } else {
                    ASSERT_TRUE(m.addChildNode(a, b));
                }
            } else if (r.error() == Error::limit_reached) {
                ASSERT_FALSE(root);
                ASSERT_FALSE(m.addChildNode(a, b));  // the parent is at the largest depth
            } else {
                ASSERT_TRUE(fail);
                ASSERT_EQ(r.error(), Error::out_of_memory);
            }
        } else if (op == 4 && gn != nullptr) {
            const HomVec4 v = randomVec();
            gn->setLocalPosition(v);
            mn->setLocalPosition(v);
        } else if (op == 5 && gn != nullptr) {
            const std::uint32_t depth = pick(3) == 0 ? PARENT_DEPTHS[pick(std::size(PARENT_DEPTHS))]
                                                     : static_cast<std::uint32_t>(pick(6));
            gn->setParent(b, depth);
            mn->setParent(b, depth);
        } else if (op == 6 && gn != nullptr) {
            gn->detach();
            mn->detach();
        } else if (op == 7 && gn != nullptr) {  // drift, as accumulated error would leave it
            const HomVec4 v = randomVec();
            gn->world_position = v;
            mn->world_position = v;
        } else if (op == 8 && gn != nullptr) {
            const double t = coord(rng);
            gn->local_transform = pglRotateZ(t).mul(pglTranslate(t, -t, 0.5));
            mn->local_transform = gn->local_transform;
        } else if (op == 9) {
            constexpr std::uint32_t intervals[] = {0, 1, 2, 3, 7, 100};
            const std::uint32_t interval = intervals[pick(6)];
            g.renormalize_interval = interval;
            m.renormalize_interval = interval;
        } else if (op >= 10) {
            // A pointer held across the update designates the same place afterwards.
            const std::size_t place =
                gn != nullptr ? static_cast<std::size_t>(gn - g.nodes.data()) : 0;
            g.updateWorldTransforms();
            m.updateWorldTransforms();
            if (gn != nullptr) {
                EXPECT_EQ(gn, &g.nodes[place]);
                EXPECT_TRUE(sameBits(*gn, m.nodes[place]));
            }
            expectSameGraph(g, m, ids + 3);
        }
        if (::testing::Test::HasFailure()) return;
    }
    for (int i = 0; i < 3; ++i) {
        g.updateWorldTransforms();
        m.updateWorldTransforms();
        expectSameGraph(g, m, ids + 3);
    }
    g.deinit();
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

TEST(SceneGraphIndex, RandomSequencesMatchTheReference) {
    for (std::uint64_t seed = 0; seed < 3000; ++seed) {
        SCOPED_TRACE(seed);
        runSequence(seed, false);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(SceneGraphIndex, LargeRandomSequencesMatchTheReference) {
    for (std::uint64_t seed = 0; seed < 6; ++seed) {
        SCOPED_TRACE(seed);
        runSequence(1'000'000 + seed, true);
        if (::testing::Test::HasFailure()) return;
    }
}

// A tree of a few thousand nodes with random parents, one child in a few inserted before its
// parent, a few missing parents and duplicate ids: built, updated three times, compared.
TEST(SceneGraphIndex, RandomTreesMatchTheReference) {
    for (std::uint64_t seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const std::uint64_t n = 1500 + rng() % 1500;
        std::vector<std::uint64_t> order(n);
        for (std::uint64_t i = 0; i < n; ++i)
            order[i] = i + 1;
        for (std::uint64_t i = 1; i < n; ++i)  // swap a few forward: children before parents
            if (rng() % 8 == 0) std::swap(order[i], order[rng() % i]);
        CountingResource mem;
        SceneGraph g = SceneGraph::init(&mem);
        ReferenceGraph m;
        for (const std::uint64_t node : order) {
            const std::uint64_t node_id = rng() % 50 == 0 ? node / 2 + 1 : node;  // duplicates
            if (node == 1) {
                ASSERT_TRUE(g.addRootNode(id(node_id)).has_value());
                m.addRootNode(id(node_id));
                continue;
            }
            const std::uint64_t parent = rng() % 100 == 0 ? n + 7 : 1 + rng() % (node - 1);
            ASSERT_TRUE(g.addChildNode(id(node_id), id(parent)).has_value());
            ASSERT_TRUE(m.addChildNode(id(node_id), id(parent)));
            const HomVec4 v = HomVec4::init(0.01 * static_cast<double>(rng() % 7), 0.02, -0.03, 1);
            g.nodes.back().setLocalPosition(v);
            m.nodes.back().setLocalPosition(v);
        }
        expectSameGraph(g, m, n + 10);
        const std::size_t allocations = mem.allocations;
        for (int i = 0; i < 3; ++i) {
            g.updateWorldTransforms();
            m.updateWorldTransforms();
            expectSameGraph(g, m, n + 10);
        }
        EXPECT_EQ(mem.allocations, allocations);
        if (::testing::Test::HasFailure()) return;
    }
}

// ---- Moves ------------------------------------------------------------------------------

TEST(SceneGraphIndex, MovesCarryTheIndexWithoutAllocating) {
    FailingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    ReferenceGraph m;
    for (std::uint64_t i = 1; i <= 40; ++i) {
        ASSERT_TRUE(g.addChildNode(id(i), id(41 - i)).has_value());  // parents mostly later
        ASSERT_TRUE(m.addChildNode(id(i), id(41 - i)));
    }
    mem.failAfter(0);  // a move that allocated would now throw
    SceneGraph moved(std::move(g));
    SceneGraph assigned = SceneGraph::init(&mem);
    assigned = std::move(moved);
    assigned.updateWorldTransforms();
    m.updateWorldTransforms();
    expectSameGraph(assigned, m, 45);
    EXPECT_EQ(mem.failures, 0u);

    // The moved-from graphs are empty, find nothing and take nodes again.
    mem.neverFail();
    for (SceneGraph* empty : {&g, &moved}) {
        EXPECT_EQ(empty->count(), 0u);
        EXPECT_EQ(empty->getNode(id(1)), nullptr);
        empty->updateWorldTransforms();
        ASSERT_TRUE(empty->addRootNode(id(3)).has_value());
        EXPECT_EQ(empty->getNode(id(3)), &empty->nodes[0]);
    }
    g.deinit();
    moved.deinit();
    assigned.deinit();
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

TEST(SceneGraphIndex, SelfMoveAssignmentKeepsTheGraph) {
    CountingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    ASSERT_TRUE(g.addRootNode(id(1)).has_value());
    ASSERT_TRUE(g.addChildNode(id(2), id(1)).has_value());
    SceneGraph& alias = g;
    g = std::move(alias);
    ASSERT_EQ(g.count(), 2u);
    EXPECT_EQ(g.getNode(id(2)), &g.nodes[1]);
}

// ---- A list changed directly --------------------------------------------------------------

// Records appended to `nodes` by hand are outside the index; lookups and updates still give the
// plain results, and the next insertion restores the index.
TEST(SceneGraphIndex, RecordsAppendedByHandAreStillFound) {
    FailingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    ReferenceGraph m;
    for (std::uint64_t i = 1; i <= 5; ++i) {
        ASSERT_TRUE(g.addChildNode(id(i), id(i - 1)).has_value());
        ASSERT_TRUE(m.addChildNode(id(i), id(i - 1)));
    }
    SceneNode extra = SceneNode::init(id(9));
    extra.setParent(id(3), 7);
    g.nodes.push_back(extra);
    m.nodes.push_back(extra);
    g.nodes.push_back(SceneNode::init(id(2)));  // a duplicate, after the first 2
    m.nodes.push_back(SceneNode::init(id(2)));
    expectSameGraph(g, m, 12);
    g.updateWorldTransforms();
    m.updateWorldTransforms();
    expectSameGraph(g, m, 12);

    // The insertion that restores the index fails cleanly at each of its allocations.
    for (std::size_t f = 0;; ++f) {
        SCOPED_TRACE(f);
        const std::size_t bytes = mem.bytes_outstanding;
        mem.failAfter(f);
        const auto r = g.addChildNode(id(10), id(9));
        mem.neverFail();
        if (r.has_value()) break;
        EXPECT_EQ(r.error(), Error::out_of_memory);
        EXPECT_EQ(mem.bytes_outstanding, bytes);
        expectSameGraph(g, m, 12);
    }
    ASSERT_TRUE(m.addChildNode(id(10), id(9)));
    expectSameGraph(g, m, 12);
    g.nodes[0].depth = 50;  // out of order again: the sort and index rebuild run
    m.nodes[0].depth = 50;
    g.updateWorldTransforms();
    m.updateWorldTransforms();
    expectSameGraph(g, m, 12);

    g.nodes.pop_back();  // shorter than the index: no lookup reaches past the end
    m.nodes.pop_back();
    expectSameGraph(g, m, 12);
    g.updateWorldTransforms();
    m.updateWorldTransforms();
    expectSameGraph(g, m, 12);
}

// Ids rewritten through a pointer are outside the contract; lookups then still return a node
// of the graph or nullptr, never a place past the list.
TEST(SceneGraphIndex, RewrittenIdsStayWithinTheList) {
    CountingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    for (std::uint64_t i = 1; i <= 20; ++i)
        ASSERT_TRUE(g.addChildNode(id(i), id(i + 1)).has_value());
    for (SceneNode& n : g.nodes)
        n.id = id(n.id.id + 5);
    for (std::uint64_t q = 0; q < 30; ++q) {  // the index is now stale, at the same length
        const SceneNode* found = g.getNode(id(q));
        if (found != nullptr) {
            EXPECT_GE(found, g.nodes.data());
            EXPECT_LT(found, g.nodes.data() + g.nodes.size());
        }
    }
    g.updateWorldTransforms();
    g.nodes.resize(10);  // shrink through the public list as well
    g.nodes.shrink_to_fit();
    for (std::uint64_t q = 0; q < 30; ++q) {
        const SceneNode* found = g.getNode(id(q));
        if (found != nullptr) {
            EXPECT_GE(found, g.nodes.data());
            EXPECT_LT(found, g.nodes.data() + g.nodes.size());
        }
    }
    g.updateWorldTransforms();
    EXPECT_EQ(g.count(), 10u);
}

}  // namespace
}  // namespace orv
