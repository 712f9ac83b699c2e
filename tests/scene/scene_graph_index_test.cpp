// The scene graph's index and update scratch: random graphs and operation sequences checked
// against the plain reference (linear lookups, bubble sort), out of memory at every allocation
// point of an insertion, moves, and lists that a caller changed behind the graph's back, with
// and without changing their length.

#include <orv/scene.hpp>

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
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

// The same change applied to the graph's list and to the reference's.
template <class Edit> void editBoth(SceneGraph& g, ReferenceGraph& m, Edit edit) {
    edit(g.nodes);
    edit(m.nodes);
}

void updateBoth(SceneGraph& g, ReferenceGraph& m) {
    g.updateWorldTransforms();
    m.updateWorldTransforms();
}

std::vector<std::uint64_t> idsOf(const SceneGraph& g) {
    std::vector<std::uint64_t> ids;
    for (const SceneNode& n : g.nodes)
        ids.push_back(n.id.id);
    return ids;
}

std::vector<const SceneNode*> lookups(const SceneGraph& g, std::uint64_t ids) {
    std::vector<const SceneNode*> found;
    for (std::uint64_t q = 0; q < ids; ++q)
        found.push_back(g.getNode(id(q)));
    return found;
}

// What a lookup may answer between a direct change and the call that sees it: a node with the
// id sought or nullptr; never a node with another id, nor a place outside the list.
void expectNoWrongNode(const SceneGraph& g, std::uint64_t ids) {
    for (std::uint64_t q = 0; q < ids; ++q) {
        SCOPED_TRACE(q);
        const SceneNode* found = g.getNode(id(q));
        if (found == nullptr) continue;
        ASSERT_GE(found, g.nodes.data());
        ASSERT_LT(found, g.nodes.data() + g.nodes.size());
        ASSERT_EQ(found->id.id, q);
    }
}

// Records appended by hand, past the room the insertions made: the next insertion indexes the
// list afresh, finding its parent among them, and fails cleanly at each of its allocations.
TEST(SceneGraphIndex, RecordsAppendedByHandAreIndexedByTheNextInsertion) {
    FailingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    ReferenceGraph m;
    for (std::uint64_t i = 1; i <= 5; ++i) {
        ASSERT_TRUE(g.addChildNode(id(i), id(i - 1)).has_value());
        ASSERT_TRUE(m.addChildNode(id(i), id(i - 1)));
    }
    editBoth(g, m, [](auto& list) {
        for (std::uint64_t k = 0; k < 12; ++k) {
            SceneNode extra = SceneNode::init(id(k % 6 == 5 ? 2 : 9 + k));  // some duplicates
            extra.setParent(id(3 + k), static_cast<std::uint32_t>(k % 3));
            list.push_back(extra);
        }
    });
    expectNoWrongNode(g, 30);
    for (std::size_t f = 0;; ++f) {
        SCOPED_TRACE(f);
        const std::size_t bytes = mem.bytes_outstanding;
        const std::vector<const SceneNode*> before = lookups(g, 30);
        mem.failWith(test::FAILURES[f % 2]);
        mem.failAfter(f / 2);
        const auto r = g.addChildNode(id(30), id(12));  // a parent appended by hand
        mem.neverFail();
        if (r.has_value()) break;
        EXPECT_EQ(r.error(), Error::out_of_memory);
        EXPECT_EQ(mem.bytes_outstanding, bytes);
        ASSERT_EQ(g.nodes.size(), m.nodes.size());
        EXPECT_EQ(lookups(g, 30), before);
    }
    EXPECT_GT(mem.failures, 3u);  // the index and the scratch were met
    ASSERT_TRUE(m.addChildNode(id(30), id(12)));
    expectSameGraph(g, m, 32);
    updateBoth(g, m);
    expectSameGraph(g, m, 32);

    editBoth(g, m, [](auto& list) { list.pop_back(); });  // shorter than the index
    expectNoWrongNode(g, 32);
    ASSERT_TRUE(g.addRootNode(id(31)).has_value());
    m.addRootNode(id(31));
    expectSameGraph(g, m, 32);
    g.deinit();
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

// Ids rewritten through a pointer: lookups then still return a node with the id or nullptr,
// never a place past the list, and the next update indexes the records as they stand.
TEST(SceneGraphIndex, RewrittenIdsStayWithinTheList) {
    CountingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    ReferenceGraph m;
    for (std::uint64_t i = 1; i <= 20; ++i) {
        ASSERT_TRUE(g.addChildNode(id(i), id(i + 1)).has_value());
        ASSERT_TRUE(m.addChildNode(id(i), id(i + 1)));
    }
    editBoth(g, m, [](auto& list) {
        for (SceneNode& n : list)
            n.id = id(n.id.id + 5);
    });
    expectNoWrongNode(g, 30);
    updateBoth(g, m);
    expectSameGraph(g, m, 30);
    editBoth(g, m, [](auto& list) {
        list.resize(10);  // shrink through the public list as well
        list.shrink_to_fit();
    });
    expectNoWrongNode(g, 30);
    updateBoth(g, m);
    expectSameGraph(g, m, 30);
}

// A graph filled through `nodes` (a saved scene loaded by assignment): its first update gets
// room for the list in one go and indexes it, with the reference's results; later updates
// allocate nothing, and so does the update of the same graph built by insertions.
TEST(SceneGraphDirectEdits, AGraphFilledThroughNodesGetsRoomOnce) {
    std::mt19937_64 rng(7);
    ReferenceGraph m;
    for (std::uint64_t i = 1; i <= 300; ++i) {
        const bool root = i == 1 || rng() % 40 == 0;
        const std::uint64_t parent = root ? 0 : 1 + rng() % (i + 10);  // some after, some absent
        if (root) {
            m.addRootNode(id(i));
        } else {
            ASSERT_TRUE(m.addChildNode(id(i), id(parent)));
        }
        m.nodes.back().setLocalPosition(
            HomVec4::init(0.01 * static_cast<double>(i % 7), 0, 0.1, 1));
    }
    CountingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    g.nodes.assign(m.nodes.begin(), m.nodes.end());
    expectNoWrongNode(g, 320);
    const std::size_t before = mem.allocations;
    updateBoth(g, m);
    EXPECT_GT(mem.allocations, before);
    EXPECT_LE(mem.allocations, before + 5);  // index slots and ids, two sort buffers, parents
    expectSameGraph(g, m, 320);
    const std::size_t after = mem.allocations;
    for (int i = 0; i < 3; ++i) {
        updateBoth(g, m);
        expectSameGraph(g, m, 320);
    }
    EXPECT_EQ(mem.allocations, after);
    g.deinit();
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

// The update of a list grown by hand, with each of its allocations failing in turn: it gives
// the reference's results all the same (sorted in place, searched linearly), keeps nothing of
// what it obtained, answers every lookup exactly, and the next update or insertion indexes
// the list again.
TEST(SceneGraphDirectEdits, UpdateOutOfMemoryWhileGrowingGivesTheSameResults) {
    for (const bool insert_next : {false, true}) {
        for (std::size_t f = 0;; ++f) {
            SCOPED_TRACE(f);
            SCOPED_TRACE(insert_next);
            FailingResource mem;
            SceneGraph g = SceneGraph::init(&mem);
            ReferenceGraph m;
            ASSERT_TRUE(g.addRootNode(id(1)).has_value());
            m.addRootNode(id(1));
            editBoth(g, m, [](auto& list) {
                for (std::uint64_t k = 2; k <= 40; ++k) {  // children before parents, deepest first
                    SceneNode n = SceneNode::init(id(k));
                    n.setParent(id(k < 40 ? k + 1 : 1), static_cast<std::uint32_t>(40 - k));
                    n.setLocalPosition(HomVec4::init(0.01 * static_cast<double>(k), 0, 0, 1));
                    list.push_back(n);
                }
            });
            const std::size_t bytes = mem.bytes_outstanding;
            mem.failWith(test::FAILURES[f % 2]);
            mem.failAfter(f / 2);
            updateBoth(g, m);
            mem.neverFail();
            expectSameGraph(g, m, 45);
            if (mem.failures == 0) break;  // every allocation point has failed once
            EXPECT_EQ(mem.bytes_outstanding, bytes);
            if (insert_next) {
                ASSERT_TRUE(g.addChildNode(id(41), id(7)).has_value());
                ASSERT_TRUE(m.addChildNode(id(41), id(7)));
            }
            editBoth(g, m,
                     [](auto& list) { list[3].setLocalPosition(HomVec4::init(0, 0.2, 0, 1)); });
            updateBoth(g, m);
            expectSameGraph(g, m, 45);
            const std::size_t allocations = mem.allocations;
            updateBoth(g, m);
            expectSameGraph(g, m, 45);
            EXPECT_EQ(mem.allocations, allocations);  // indexed again: nothing more to obtain
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Grown by hand, updated (which reorders the records) and shrunk back to the length that the
// graph had indexed: no lookup answers from positions the update has moved. One extra record
// fits the graph's room, so the update indexes the longer list in place; forty do not.
TEST(SceneGraphDirectEdits, GrownUpdatedAndShrunkBackFindsNoWrongNode) {
    for (const std::size_t extra : {std::size_t{1}, std::size_t{40}}) {
        SCOPED_TRACE(extra);
        CountingResource mem;
        SceneGraph g = SceneGraph::init(&mem);
        ReferenceGraph m;
        ASSERT_TRUE(g.addRootNode(id(1)).has_value());
        ASSERT_TRUE(g.addChildNode(id(2), id(1)).has_value());
        ASSERT_TRUE(g.addRootNode(id(3)).has_value());  // depths 0, 1, 0: the update reorders
        m.addRootNode(id(1));
        ASSERT_TRUE(m.addChildNode(id(2), id(1)));
        m.addRootNode(id(3));
        editBoth(g, m, [&](auto& list) {
            for (std::size_t k = 0; k < extra; ++k)
                list.push_back(SceneNode::init(id(50 + k)));
        });
        updateBoth(g, m);
        expectSameGraph(g, m, 100);
        editBoth(g, m, [](auto& list) { list.resize(3); });
        expectNoWrongNode(g, 100);
        updateBoth(g, m);
        expectSameGraph(g, m, 100);
        ASSERT_TRUE(g.addChildNode(id(4), id(2)).has_value());
        ASSERT_TRUE(m.addChildNode(id(4), id(2)));
        updateBoth(g, m);
        expectSameGraph(g, m, 100);
    }
}

// The last record replaced at the same length: no lookup returns the new record for the old id,
// and the next update sees the new id.
TEST(SceneGraphDirectEdits, ARecordReplacedAtTheEndIsSeenByTheNextUpdate) {
    CountingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    ReferenceGraph m;
    ASSERT_TRUE(g.addRootNode(id(1)).has_value());
    ASSERT_TRUE(g.addChildNode(id(2), id(1)).has_value());
    m.addRootNode(id(1));
    ASSERT_TRUE(m.addChildNode(id(2), id(1)));
    SceneNode seven = SceneNode::init(id(7));
    seven.setParent(id(1), 0);
    seven.setLocalPosition(HomVec4::init(0, 0.2, 0, 1));
    editBoth(g, m, [&](auto& list) {
        list.pop_back();
        list.push_back(seven);
    });
    EXPECT_EQ(g.getNode(id(2)), nullptr);
    expectNoWrongNode(g, 10);
    updateBoth(g, m);
    expectSameGraph(g, m, 10);
    EXPECT_EQ(g.getNode(id(7)), &g.nodes[1]);
}

// Changes at the same length that move or rename records: the next update composes every child
// from the first node with its parent id as the list now stands, not from where that node
// stood at the previous update, and the lookups after it are exact.
struct SameLengthEdit {
    const char* name;
    void (*edit)(std::vector<SceneNode*>& records);  // the records of one list, in order
};

const SameLengthEdit SAME_LENGTH_EDITS[] = {
    {"swap two roots", [](std::vector<SceneNode*>& r) { std::swap(*r[0], *r[1]); }},
    {"rename a root to another's id", [](std::vector<SceneNode*>& r) { r[1]->id = id(1); }},
    {"rename the parent", [](std::vector<SceneNode*>& r) { r[0]->id = id(9); }},
    {"move the parent behind its child",
     [](std::vector<SceneNode*>& r) { std::swap(*r[0], *r[r.size() - 1]); }},
};

TEST(SceneGraphDirectEdits, SameLengthChangesReachTheNextUpdate) {
    for (const SameLengthEdit& c : SAME_LENGTH_EDITS) {
        SCOPED_TRACE(c.name);
        CountingResource mem;
        SceneGraph g = SceneGraph::init(&mem);
        ReferenceGraph m;
        ASSERT_TRUE(g.addRootNode(id(1)).has_value());
        ASSERT_TRUE(g.addRootNode(id(2)).has_value());
        ASSERT_TRUE(g.addChildNode(id(3), id(1)).has_value());
        ASSERT_TRUE(g.addChildNode(id(4), id(3)).has_value());
        m.addRootNode(id(1));
        m.addRootNode(id(2));
        ASSERT_TRUE(m.addChildNode(id(3), id(1)));
        ASSERT_TRUE(m.addChildNode(id(4), id(3)));
        const HomVec4 places[] = {HomVec4::init(0.3, 0, 0, 1), HomVec4::init(0, 0, -0.4, 1),
                                  HomVec4::init(0, 0.1, 0, 1), HomVec4::init(0.1, 0, 0.1, 1)};
        for (std::size_t i = 0; i < 4; ++i) {
            g.nodes[i].setLocalPosition(places[i]);
            m.nodes[i].setLocalPosition(places[i]);
        }
        updateBoth(g, m);  // remembers where each child found its parent
        updateBoth(g, m);
        editBoth(g, m, [&](auto& list) {
            std::vector<SceneNode*> records;
            for (SceneNode& n : list)
                records.push_back(&n);
            c.edit(records);
        });
        expectNoWrongNode(g, 12);
        for (int i = 0; i < 3; ++i) {
            updateBoth(g, m);
            expectSameGraph(g, m, 12);
        }
    }
}

// Random operations with random direct changes of `nodes` between them (appends, removals at
// the end and in the middle, swaps, renamed ids, resizes), against the reference. While the ids
// differ from those at the graph's last insertion or update, a lookup may miss or find a later
// node with the id, so only further changes, an update, or (when the length changed) an
// insertion follow; after these every lookup is exact.
void runEditedSequence(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto pick = [&](std::uint64_t n) { return static_cast<std::uint64_t>(rng() % n); };
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    auto randomVec = [&] { return HomVec4::init(coord(rng), coord(rng), coord(rng), coord(rng)); };

    FailingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    ReferenceGraph m;
    const std::uint64_t ids = 3 + pick(20);
    auto randomNode = [&] {
        SceneNode n = SceneNode::init(id(pick(ids)));
        if (pick(3) != 0) n.setParent(id(pick(ids + 2)), static_cast<std::uint32_t>(pick(4)));
        n.setLocalPosition(randomVec());
        return n;
    };
    std::vector<std::uint64_t> seen;  // the ids at the graph's last insertion or update
    const int steps = 30 + static_cast<int>(pick(150));
    for (int step = 0; step < steps; ++step) {
        const std::size_t n = m.nodes.size();
        const bool unseen = idsOf(g) != seen;  // a direct change that the graph has not seen
        std::uint64_t op = pick(10);
        if (unseen && (op == 3 || op == 4)) op = 5;
        if (unseen && (op == 1 || op == 2) && n == seen.size()) op = 0;
        if (op == 0) {
            updateBoth(g, m);
            expectSameGraph(g, m, ids + 2);
            seen = idsOf(g);
        } else if (op <= 2) {  // an insertion, perhaps with one of its allocations failing
            const EntityId a = id(pick(ids));
            const EntityId b = id(pick(ids + 2));
            const bool fail = pick(4) == 0;
            if (fail) {
                mem.failWith(test::FAILURES[pick(2)]);
                mem.failAfter(pick(4));
            }
            const auto r = op == 1 ? g.addRootNode(a) : g.addChildNode(a, b);
            mem.neverFail();
            if (r.has_value()) {
                if (op == 1) {
                    m.addRootNode(a);
                } else {
                    ASSERT_TRUE(m.addChildNode(a, b));
                }
                seen = idsOf(g);
            } else {
                ASSERT_TRUE(fail);
                ASSERT_EQ(r.error(), Error::out_of_memory);
            }
            if (idsOf(g) != seen) {
                expectNoWrongNode(g, ids + 2);  // failed: the change is still unseen
            } else {
                expectSameGraph(g, m, ids + 2);
            }
        } else if (op <= 4) {  // a node changed through the pointer a lookup returned
            const EntityId a = id(pick(ids));
            SceneNode* gn = g.getNode(a);
            SceneNode* mn = m.getNode(a);
            ASSERT_EQ(gn == nullptr, mn == nullptr);
            if (gn == nullptr) continue;
            ASSERT_EQ(gn - g.nodes.data(), mn - m.nodes.data());
            if (op == 3) {
                const HomVec4 v = randomVec();
                gn->setLocalPosition(v);
                mn->setLocalPosition(v);
            } else {
                const EntityId b = id(pick(ids + 2));
                const auto depth = static_cast<std::uint32_t>(pick(5));
                gn->setParent(b, depth);
                mn->setParent(b, depth);
            }
        } else {  // a change of the list itself
            switch (pick(7)) {
            case 0: {
                const SceneNode node = randomNode();
                editBoth(g, m, [&](auto& list) { list.push_back(node); });
                break;
            }
            case 1:
                if (n > 0) editBoth(g, m, [](auto& list) { list.pop_back(); });
                break;
            case 2:
                if (n > 0) {
                    const auto at = static_cast<std::ptrdiff_t>(pick(n));
                    editBoth(g, m, [&](auto& list) { list.erase(list.begin() + at); });
                }
                break;
            case 3:
                if (n > 1) {
                    const std::size_t i = pick(n);
                    const std::size_t j = pick(n);
                    editBoth(g, m, [&](auto& list) { std::swap(list[i], list[j]); });
                }
                break;
            case 4:
                if (n > 0) {
                    const std::size_t i = pick(n);
                    const EntityId renamed = id(pick(ids));
                    editBoth(g, m, [&](auto& list) { list[i].id = renamed; });
                }
                break;
            case 5: {
                const std::size_t size = pick(n + 4);
                const SceneNode fill = randomNode();
                editBoth(g, m, [&](auto& list) { list.resize(size, fill); });
                break;
            }
            default: {  // the same length, other records: pop_back, then push_back
                if (n == 0) break;
                const SceneNode node = randomNode();
                editBoth(g, m, [&](auto& list) {
                    list.pop_back();
                    list.push_back(node);
                });
                break;
            }
            }
            if (idsOf(g) != seen) {
                expectNoWrongNode(g, ids + 2);
            } else {
                expectSameGraph(g, m, ids + 2);
            }
        }
        if (::testing::Test::HasFailure()) return;
    }
    updateBoth(g, m);
    expectSameGraph(g, m, ids + 2);
    g.deinit();
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

TEST(SceneGraphDirectEdits, RandomChangesBetweenOperationsMatchTheReference) {
    for (std::uint64_t seed = 0; seed < 2000; ++seed) {
        SCOPED_TRACE(seed);
        runEditedSequence(seed);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace orv
