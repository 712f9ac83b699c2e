// The scene graph: insertion, lookup, the three phases of an update, ownership and failures.
// A plain model of the update (bubble sort without early exit, linear parent search) checks the
// real one bit for bit on random graphs.

#include <orv/scene.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "memory_resources.hpp"
#include "scene_reference.hpp"

namespace orv {
namespace {

using test::CountingResource;
using test::FailingResource;

// Values that go through sqrt, sin, cos and a division or two: a few ulps of slack.
constexpr double COMPOSE_TOL = 1e-12;

// The homogeneous origin; nodes added by addRootNode or addChildNode start with this world
// position, and the renormalisation tests expect (0, 0, 0, 2) to come back to it.
constexpr HomVec4 ORIGIN = {0, 0, 0, 1};

const double THETA = std::atan(0.1);
// C is (0, 0, 0.1, 1) scaled to unit length: 1/√1.01 ≈ 0.995 in w and 0.0995 in z, at angle THETA
// from the origin.
const HomVec4 C = HomVec4::init(0, 0, 0.1, 1).normalize();
const HomVec4 C_ON_C =
    HomVec4::init(0, 0, std::sin(THETA) * (1 + std::cos(THETA)), std::cos(THETA) * std::cos(THETA))
        .normalize();

using test::sameBits;

// Compares the four stored coordinates, so a negated representative of the same point fails even
// though it names the same point.
void expectNear(HomVec4 actual, HomVec4 expected, double tol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
    EXPECT_NEAR(actual.w, expected.w, tol);
}

// Ids in storage order; after an update this is the depth-sorted order the update leaves behind.
std::vector<std::uint64_t> idOrder(const SceneGraph& g) {
    std::vector<std::uint64_t> ids;
    for (const SceneNode& n : g.nodes)
        ids.push_back(n.id.id);
    return ids;
}

EntityId id(std::uint64_t v) {
    return EntityId::init(v);
}

// mem is declared before graph, so it is constructed first and destroyed last, and graph can be
// initialised with its address.
class SceneGraphTest : public ::testing::Test {
protected:
    FailingResource mem;
    SceneGraph graph = SceneGraph::init(&mem);

    // ASSERT_TRUE inside a void helper returns from the helper only; the calling test keeps
    // running after a failed insertion.
    void add(std::uint64_t node_id) { ASSERT_TRUE(graph.addRootNode(id(node_id)).has_value()); }
    void add(std::uint64_t node_id, std::uint64_t parent) {
        ASSERT_TRUE(graph.addChildNode(id(node_id), id(parent)).has_value());
    }
    // Returns the first node with the id in storage order, which is the one getNode reports when
    // ids repeat.
    SceneNode& node(std::uint64_t node_id) {
        SceneNode* n = graph.getNode(id(node_id));
        EXPECT_NE(n, nullptr);
        return *n;
    }
};

// ---- Insertion and lookup ---------------------------------------------------------------

TEST_F(SceneGraphTest, InitIsEmptyAndAllocatesNothing) {
    EXPECT_EQ(graph.count(), 0u);
    EXPECT_EQ(graph.maxDepth(), 0u);
    EXPECT_EQ(graph.renormalize_counter, 0u);
    // The default interval: renormalisation runs on the hundredth update call (see
    // RenormalisesOnTheHundredthCall).
    EXPECT_EQ(graph.renormalize_interval, 100u);
    EXPECT_EQ(mem.allocations, 0u);
    EXPECT_EQ(graph.getNode(id(0)), nullptr);
}

TEST_F(SceneGraphTest, RootIsCleanAtTheOrigin) {
    add(1);
    EXPECT_EQ(graph.count(), 1u);
    EXPECT_EQ(graph.maxDepth(), 0u);
    const SceneNode& root = node(1);
    // Unlike SceneNode::init, a node added as a root comes out clean, so an update skips it until
    // a setter marks it dirty.
    EXPECT_FALSE(root.dirty);
    EXPECT_TRUE(root.isRoot());
    EXPECT_TRUE(sameBits(root.world_position, ORIGIN));
    EXPECT_TRUE(sameBits(root.world_transform, PGL4::identity()));
}

TEST_F(SceneGraphTest, ChildIsDirtyOneBelowItsParent) {
    add(1);
    add(2, 1);
    EXPECT_EQ(graph.count(), 2u);
    EXPECT_EQ(graph.maxDepth(), 1u);
    const SceneNode& child = node(2);
    EXPECT_TRUE(child.dirty);
    EXPECT_EQ(child.depth, 1u);
    EXPECT_EQ(child.parent_id.id, 1u);
    EXPECT_TRUE(sameBits(child.world_position, ORIGIN));
}

TEST_F(SceneGraphTest, ParentDepthIsReadAtInsertion) {
    add(1);
    add(2, 1);
    add(3, 2);
    EXPECT_EQ(node(3).depth, 2u);
    // setParent stores the given depth plus one, so node 2 becomes depth 11 and a child inserted
    // under it afterwards gets 12.
    node(2).setParent(id(9), 10);  // later changes of the parent do not follow
    EXPECT_EQ(node(3).depth, 2u);
    add(4, 2);
    EXPECT_EQ(node(4).depth, 12u);
    EXPECT_EQ(graph.maxDepth(), 12u);
}

TEST_F(SceneGraphTest, DuplicateIdsFindTheFirst) {
    add(7);
    add(7);
    // Makes the first 7 dirty with local position C, so after the update its world position
    // differs from the second 7, which stays clean at the origin.
    graph.nodes[0].setLocalPosition(C);  // tells the two apart
    EXPECT_EQ(graph.getNode(id(7)), &graph.nodes[0]);
    const SceneGraph& read_only = graph;
    EXPECT_EQ(read_only.getNode(id(7)), &graph.nodes[0]);

    add(8, 7);
    EXPECT_EQ(node(8).depth, 1u);
    graph.updateWorldTransforms();
    // The child has the origin as local position, so it lands on the first 7's world position.
    expectNear(node(8).world_position, C, COMPOSE_TOL);
}

TEST_F(SceneGraphTest, UpdateTakesTheFirstParentInTheNewOrder) {
    add(7);
    add(7);
    // Depths after this: first 7 at 2, second 7 at 0, so the sort puts the second 7 ahead.
    graph.nodes[0].depth = 2;  // sorts behind the second 7
    graph.nodes[0].setLocalPosition(C);
    add(8, 7);
    // 2 + 1: addChildNode read the depth of the first 7 in list order.
    EXPECT_EQ(node(8).depth, 3u);  // insertion looks in list order: the first 7
    graph.updateWorldTransforms();
    EXPECT_EQ(idOrder(graph), (std::vector<std::uint64_t>{7, 7, 8}));
    // The update looks in the sorted order: the second 7, at the origin.
    EXPECT_TRUE(sameBits(node(8).world_position, ORIGIN));
}

TEST_F(SceneGraphTest, InvalidIdsAreOrdinaryIds) {
    add(0);
    graph.nodes[0].depth = 4;
    add(5, 0);  // a root by isRoot, yet one below the node whose id is 0
    EXPECT_TRUE(node(5).isRoot());
    // 4 + 1: insertion still found the node with id 0 and took its depth.
    EXPECT_EQ(node(5).depth, 5u);
    EXPECT_EQ(graph.getNode(EntityId::invalid()), &graph.nodes[0]);

    node(5).local_position = C;
    graph.updateWorldTransforms();  // a dirty root: world = local
    EXPECT_TRUE(sameBits(node(5).world_position, C));
    EXPECT_FALSE(node(5).dirty);
}

TEST_F(SceneGraphTest, ChildUnderTheDeepestParentIsRefused) {
    add(1);
    // One more level would overflow the uint32_t depth, so the insertion is refused.
    node(1).depth = UINT32_MAX;
    const auto before = graph.nodes;
    const auto r = graph.addChildNode(id(2), id(1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Error::limit_reached);
    ASSERT_EQ(graph.count(), 1u);
    // Compared bit for bit against the copy taken before the call: a refused insertion leaves the
    // existing node untouched.
    EXPECT_TRUE(sameBits(graph.nodes[0], before[0]));

    node(1).depth = UINT32_MAX - 1;
    add(2, 1);
    EXPECT_EQ(node(2).depth, UINT32_MAX);
}

// ---- Failures and ownership -------------------------------------------------------------

// Inserts at every size from 0 to 40 with the first, second, … allocation failing in turn, with
// each kind of failure, until the insertion succeeds: each failure reports out of memory and
// leaves every node where and as it was, every lookup answering as before and no byte more
// allocated. Ids repeat, so both new and known ids are met; a child's parent is sometimes
// missing.
void expectInsertionFailsCleanly(FailingResource& mem, SceneGraph& graph, bool child) {
    for (std::uint64_t k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        // Ids 100 to 124, so from k = 25 on each insertion repeats an id already in the graph.
        const EntityId new_id = id(100 + k % 25);
        // 999 never exists; otherwise 100 + k/2 names a node added on an earlier step, except that
        // at k = 0 in the child case it does not exist yet either.
        const EntityId parent = id(k % 7 == 3 ? 999 : 100 + k / 2);
        for (std::size_t f = 0;; ++f) {
            SCOPED_TRACE(f);
            // f = 0 and 1 both let zero allocations through, once with each failure kind; f = 2
            // and 3 let one through, and so on, until the insertion no longer needs another
            // allocation.
            const test::Failure kind = test::FAILURES[f % 2];
            const std::vector<SceneNode> before(graph.nodes.begin(), graph.nodes.end());
            const SceneNode* storage = graph.nodes.data();
            std::vector<const SceneNode*> found;
            for (std::uint64_t q = 95; q < 130; ++q)
                found.push_back(graph.getNode(id(q)));
            const std::size_t bytes = mem.bytes_outstanding;
            mem.failWith(kind);
            mem.failAfter(f / 2);
            const auto r = child ? graph.addChildNode(new_id, parent) : graph.addRootNode(new_id);
            // Cleared before the checks so the next attempt, and anything the checks allocate, do
            // not fail.
            mem.neverFail();
            if (r.has_value()) break;
            EXPECT_EQ(r.error(), Error::out_of_memory);
            ASSERT_EQ(graph.count(), before.size());
            // The same buffer address shows a failed growth did not move the nodes.
            EXPECT_EQ(graph.nodes.data(), storage);  // pointers from getNode stay valid
            for (std::size_t i = 0; i < before.size(); ++i)
                EXPECT_TRUE(sameBits(graph.nodes[i], before[i]));
            for (std::uint64_t q = 95; q < 130; ++q)
                EXPECT_EQ(graph.getNode(id(q)), found[q - 95]);
            // Equal outstanding bytes show that any partial allocation made before the failure was
            // returned.
            EXPECT_EQ(mem.bytes_outstanding, bytes);
        }
        // A successful insertion appends, even when the id already exists.
        EXPECT_EQ(graph.nodes.back().id.id, new_id.id);
        std::size_t first = 0;
        // The first node carrying the new id; with repeats this is an older node, not the one just
        // appended.
        while (graph.nodes[first].id.id != new_id.id)
            ++first;
        EXPECT_EQ(graph.getNode(new_id), &graph.nodes[first]);
    }
}

TEST_F(SceneGraphTest, AddRootNodeOutOfMemoryLeavesTheGraphUnchanged) {
    expectInsertionFailsCleanly(mem, graph, false);
    // More than three failures shows that the loop reached several points where an insertion
    // allocates.
    EXPECT_GT(mem.failures, 3u);  // several growth points were met
    EXPECT_EQ(graph.count(), 40u);
}

TEST_F(SceneGraphTest, AddChildNodeOutOfMemoryLeavesTheGraphUnchanged) {
    add(1);
    expectInsertionFailsCleanly(mem, graph, true);
    EXPECT_GT(mem.failures, 3u);
    // The root added at the start plus the 40 insertions.
    EXPECT_EQ(graph.count(), 41u);
}

TEST_F(SceneGraphTest, NullResourceHoldsNothing) {
    // With no resource, every insertion fails, while update and deinit still run on the empty
    // graph.
    SceneGraph empty = SceneGraph::init(nullptr);
    const auto r = empty.addRootNode(id(1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Error::out_of_memory);
    EXPECT_EQ(empty.count(), 0u);
    empty.updateWorldTransforms();
    empty.deinit();
}

TEST_F(SceneGraphTest, DeinitReturnsEveryByte) {
    add(1);
    add(2, 1);
    graph.updateWorldTransforms();
    EXPECT_FALSE(node(1).dirty);
    EXPECT_FALSE(node(2).dirty);
    // One update call increments the counter from 0 to 1, and the pass that resets it is far off
    // at interval 100.
    EXPECT_EQ(graph.renormalize_counter, 1u);
    EXPECT_GT(mem.bytes_outstanding, 0u);
    graph.deinit();
    EXPECT_EQ(mem.bytes_outstanding, 0u);
    EXPECT_EQ(mem.allocations, mem.deallocations);
    // A second deinit on a released graph must not free anything twice; the graph stays empty.
    graph.deinit();  // harmless
    EXPECT_EQ(graph.count(), 0u);
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

TEST(SceneGraphOwnership, DestructorAndMovesReturnEveryByte) {
    CountingResource a;
    CountingResource b;
    {
        SceneGraph g = SceneGraph::init(&a);
        ASSERT_TRUE(g.addRootNode(id(1)).has_value());
        const std::size_t allocations = a.allocations;
        // Move construction keeps the allocator, so the storage moves without a new allocation and
        // stays owned by a.
        SceneGraph moved(std::move(g));  // takes the storage; a keeps it lent
        EXPECT_EQ(moved.count(), 1u);
        EXPECT_EQ(moved.nodes.get_allocator().resource(), &a);

        SceneGraph other = SceneGraph::init(&b);
        for (std::uint64_t i = 0; i < 5; ++i)
            ASSERT_TRUE(other.addRootNode(id(i)).has_value());
        // Move assignment frees b's nodes and takes the storage along with a's allocator, so
        // afterwards other allocates from a.
        other = std::move(moved);  // b's storage goes back, a's comes over without a copy
        EXPECT_EQ(b.bytes_outstanding, 0u);
        EXPECT_EQ(other.nodes.get_allocator().resource(), &a);
        ASSERT_EQ(other.count(), 1u);
        EXPECT_EQ(other.getNode(id(1)), &other.nodes[0]);  // the index came along
        EXPECT_EQ(a.allocations, allocations);             // no move allocated
    }
    // Both the moved-from graphs and the final owner have been destroyed here; nothing may stay
    // outstanding in either resource.
    EXPECT_EQ(a.bytes_outstanding, 0u);
    EXPECT_EQ(b.bytes_outstanding, 0u);
}

TEST(SceneGraphOwnership, UpdateAllocatesNothing) {
    CountingResource mem;
    SceneGraph g = SceneGraph::init(&mem);
    // Deepest first, so the sort has work to do, with missing parents to detach.
    for (std::uint64_t i = 0; i < 60; ++i) {
        // When node i + 1 is inserted its parent i + 2 does not exist yet, so every insertion
        // takes depth 1 before the depth is overwritten.
        ASSERT_TRUE(g.addChildNode(id(i + 1), id(i + 2)).has_value());
        // Depths fall from 60 to 1 in insertion order, so the sort must move every node to reverse
        // the list.
        g.nodes.back().depth = static_cast<std::uint32_t>(60 - i);
    }
    ASSERT_TRUE(g.addRootNode(id(61)).has_value());
    // Interval 1 makes every call run renormalisation too, so all three phases are checked for
    // allocations.
    g.renormalize_interval = 1;
    const std::size_t allocations = mem.allocations;
    for (int i = 0; i < 3; ++i)
        g.updateWorldTransforms();
    EXPECT_EQ(mem.allocations, allocations);
}

// ---- The update ----------------------------------------------------------------------------

TEST_F(SceneGraphTest, EmptyUpdateOnlyCounts) {
    graph.updateWorldTransforms();
    EXPECT_EQ(graph.count(), 0u);
    // The counter advances even when there are no nodes.
    EXPECT_EQ(graph.renormalize_counter, 1u);
}

TEST_F(SceneGraphTest, OneUpdateWorkedThrough) {
    add(1);
    add(2, 1);
    // setLocalPosition normalises (0, 0, 0.1, 1) to C and marks the child dirty.
    node(2).setLocalPosition({0, 0, 0.1, 1});
    const SceneNode root_before = node(1);
    graph.updateWorldTransforms();
    expectNear(node(2).world_position, C, COMPOSE_TOL);
    // Parent identity times child identity.
    EXPECT_TRUE(sameBits(node(2).world_transform, PGL4::identity()));
    EXPECT_FALSE(node(2).dirty);
    EXPECT_TRUE(sameBits(node(1), root_before));  // skipped
    EXPECT_EQ(graph.renormalize_counter, 1u);
}

TEST_F(SceneGraphTest, DirtyRootTakesItsLocalValuesFirst) {
    add(1);
    add(2, 1);
    node(1).setLocalPosition({0, 0, 0.1, 1});
    node(1).local_transform = pglTranslate(1, 2, 3);
    node(2).setLocalPosition({0, 0, 0.1, 1});
    node(2).local_transform = pglScale(2, 2, 2);
    graph.updateWorldTransforms();
    // A dirty root copies its local position bit for bit; no compose is applied to it.
    EXPECT_TRUE(sameBits(node(1).world_position, node(1).local_position));
    expectNear(node(1).world_position, C, COMPOSE_TOL);
    expectNear(node(2).world_position, C_ON_C, COMPOSE_TOL);
    // Parent on the left: the child's scale applies first.
    EXPECT_TRUE(sameBits(node(2).world_transform, pglTranslate(1, 2, 3).mul(pglScale(2, 2, 2))));
    EXPECT_FALSE(node(1).dirty);
}

TEST_F(SceneGraphTest, ChildInsertedBeforeItsParentLagsOneUpdate) {
    add(1);
    // Node 2 is missing at this point, so node 3 gets depth 1, the same as node 2 will get.
    add(3, 2);  // no node 2 yet: depth 1
    add(2, 1);
    node(2).setLocalPosition({0, 0, 0.1, 1});
    node(3).setLocalPosition({0, 0, 0.1, 1});
    graph.updateWorldTransforms();
    // The sort keeps insertion order among the equal depths, so 3 is updated before 2 and reads
    // 2's world position from before this update.
    EXPECT_EQ(idOrder(graph), (std::vector<std::uint64_t>{1, 3, 2}));
    expectNear(node(2).world_position, C, COMPOSE_TOL);
    expectNear(node(3).world_position, C, COMPOSE_TOL);  // from node 2's old origin
    EXPECT_FALSE(node(3).isRoot());
    // No setter ran in between, yet this update moves node 3 from C to C_ON_C, because node 2's
    // world position is now C.
    graph.updateWorldTransforms();
    expectNear(node(3).world_position, C_ON_C, COMPOSE_TOL);
}

TEST_F(SceneGraphTest, MissingParentDetaches) {
    add(5, 42);
    EXPECT_EQ(node(5).depth, 1u);
    EXPECT_EQ(graph.maxDepth(), 1u);
    node(5).setLocalPosition({1, 0, 0, 1});
    // The rotation shows the world transform is copied from the local one, not composed with
    // anything.
    node(5).local_transform = pglRotateZ(0.5);
    graph.updateWorldTransforms();
    const SceneNode& n = node(5);
    EXPECT_TRUE(n.isRoot());
    EXPECT_EQ(n.depth, 0u);
    EXPECT_FALSE(n.dirty);
    EXPECT_TRUE(sameBits(n.world_position, n.local_position));
    EXPECT_TRUE(sameBits(n.world_transform, n.local_transform));
    // maxDepth follows the update, which set node 5's depth to 0.
    EXPECT_EQ(graph.maxDepth(), 0u);
}

TEST_F(SceneGraphTest, NodeOrderAfterOneAndTwoUpdates) {
    add(1);
    add(2, 1);
    add(4, 2);
    add(5, 42);
    add(6, 5);
    graph.updateWorldTransforms();
    // Sorted on the depths at the start of the call: 1 (0), 2 and 5 (1), 4 and 6 (2); node 5 then
    // detaches in place to depth 0 without moving.
    EXPECT_EQ(idOrder(graph), (std::vector<std::uint64_t>{1, 2, 5, 4, 6}));
    EXPECT_EQ(node(5).depth, 0u);  // detached in place
    EXPECT_EQ(node(6).depth, 2u);  // still finds 5 by id
    EXPECT_FALSE(node(6).isRoot());
    graph.updateWorldTransforms();
    // The next sort puts 5 (depth 0) next to 1, after it because 1 came first.
    EXPECT_EQ(idOrder(graph), (std::vector<std::uint64_t>{1, 5, 2, 4, 6}));
}

TEST_F(SceneGraphTest, EqualDepthsKeepTheirOrder) {
    add(1);
    for (std::uint64_t i = 10; i < 20; ++i)
        add(i, 1);
    add(2);
    for (std::uint64_t i = 20; i < 25; ++i)
        add(i, 2);
    add(3);
    graph.updateWorldTransforms();
    // Roots first in their insertion order, then the children of 1 and of 2 in theirs: the sort is
    // stable.
    EXPECT_EQ(idOrder(graph), (std::vector<std::uint64_t>{1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17,
                                                          18, 19, 20, 21, 22, 23, 24}));
}

TEST_F(SceneGraphTest, CleanRootWrittenDirectlyIsNotRefreshed) {
    add(1);
    node(1).local_position = C;  // without marking it dirty
    graph.updateWorldTransforms();
    EXPECT_TRUE(sameBits(node(1).world_position, ORIGIN));
}

// ---- Renormalisation ---------------------------------------------------------------------

TEST_F(SceneGraphTest, RenormalisesOnTheHundredthCall) {
    add(1);
    // The root is clean, so only the renormalisation pass can change this world position.
    node(1).world_position = {0, 0, 0, 2};
    for (int i = 0; i < 99; ++i)
        graph.updateWorldTransforms();
    EXPECT_EQ(graph.renormalize_counter, 99u);
    EXPECT_TRUE(sameBits(node(1).world_position, {0, 0, 0, 2}));
    graph.updateWorldTransforms();
    EXPECT_EQ(graph.renormalize_counter, 0u);
    // (0, 0, 0, 2) has norm 2 and comes back as (0, 0, 0, 1).
    EXPECT_TRUE(sameBits(node(1).world_position, ORIGIN));
    EXPECT_TRUE(sameBits(node(1).local_position, ORIGIN));
}

struct RenormCase {
    const char* name;
    HomVec4 world;
    bool renormalised;
};

// From the cases, a norm off from 1 by 1e-9 is normalised and one off by 5e-11 is not. Norms of
// 1e-15 or less, zero and NaN are left alone, and (0, -3, 0, -4) becomes (0, -0.6, 0, -0.8) with
// its signs kept.
TEST_F(SceneGraphTest, RenormalisationThresholds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RenormCase cases[] = {
        {"off by 1e-9", {0, 0, 0, 1 + 1e-9}, true},
        {"within 1e-10", {0, 0, 0, 1 + 5e-11}, false},
        {"below unit by more", {0, 0.6, 0, 0.7}, true},
        {"norm exactly 1e-15", {0, 0, 0, 1e-15}, false},
        {"norm below 1e-15", {1e-16, 0, 0, 0}, false},
        {"zero", {0, 0, 0, 0}, false},
        {"NaN", {nan, 0, 0, 1}, false},
        {"negative, large", {0, -3, 0, -4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh graph for each case on the fixture's resource, with interval 1, so the single
        // call runs the pass.
        SceneGraph g = SceneGraph::init(&mem);
        g.renormalize_interval = 1;
        ASSERT_TRUE(g.addRootNode(id(1)).has_value());
        g.nodes[0].world_position = c.world;
        // The scale transform on a clean root checks that the pass touches only the world
        // position.
        g.nodes[0].local_transform = pglScale(3, 3, 3);
        g.updateWorldTransforms();
        const HomVec4 expected = c.renormalised ? c.world.normalize() : c.world;
        EXPECT_TRUE(sameBits(g.nodes[0].world_position, expected));
        // A clean root: nothing but the pass touched it.
        EXPECT_TRUE(sameBits(g.nodes[0].world_transform, PGL4::identity()));
    }
}

TEST_F(SceneGraphTest, IntervalsAndCounter) {
    add(1);
    // Intervals 0 and 1 both run the pass on every call, so the counter reads 0 after each call.
    for (const std::uint32_t interval : {0u, 1u}) {
        SCOPED_TRACE(interval);
        graph.renormalize_interval = interval;
        for (int i = 0; i < 3; ++i) {
            node(1).world_position = {0, 0, 0, 2};
            graph.updateWorldTransforms();
            EXPECT_EQ(graph.renormalize_counter, 0u);
            EXPECT_TRUE(sameBits(node(1).world_position, ORIGIN));
        }
    }

    // Lowered below the counter: the next call runs the pass.
    graph.renormalize_interval = 100;
    for (int i = 0; i < 50; ++i)
        graph.updateWorldTransforms();
    graph.renormalize_interval = 10;
    node(1).world_position = {0, 0, 0, 2};
    // The counter is 50 and the interval has dropped to 10: 51 meets it and the pass runs,
    // resetting the counter to 0.
    graph.updateWorldTransforms();
    EXPECT_EQ(graph.renormalize_counter, 0u);
    EXPECT_TRUE(sameBits(node(1).world_position, ORIGIN));

    // The counter never wraps: at its largest value it meets every interval.
    graph.renormalize_interval = UINT32_MAX;
    graph.renormalize_counter = UINT32_MAX - 1;
    node(1).world_position = {0, 0, 0, 2};
    // UINT32_MAX - 1 goes up by one to UINT32_MAX, which meets the interval.
    graph.updateWorldTransforms();
    EXPECT_EQ(graph.renormalize_counter, 0u);
    EXPECT_TRUE(sameBits(node(1).world_position, ORIGIN));
    graph.renormalize_counter = UINT32_MAX;
    node(1).world_position = {0, 0, 0, 2};
    // Already at UINT32_MAX, the counter does not wrap to 0 and skip the pass; the pass runs and
    // resets it.
    graph.updateWorldTransforms();
    EXPECT_EQ(graph.renormalize_counter, 0u);
    EXPECT_TRUE(sameBits(node(1).world_position, ORIGIN));
}

// ---- Against a plain model ---------------------------------------------------------------

using ModelGraph = test::ReferenceGraph;

void expectSameGraph(const SceneGraph& g, const ModelGraph& m) {
    // ASSERT_EQ here returns from this helper only.
    ASSERT_EQ(g.nodes.size(), m.nodes.size());
    EXPECT_EQ(g.renormalize_counter, m.renormalize_counter);
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        SCOPED_TRACE(i);
        // Comparing by index also checks that both sides sorted into the same order.
        EXPECT_TRUE(sameBits(g.nodes[i], m.nodes[i]));
    }
}

TEST(SceneGraphModel, RandomGraphsMatchBitForBit) {
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        // Each seed has its own generator, so a failure traced with its seed replays the same
        // steps.
        auto pick = [&](std::uint64_t n) { return static_cast<std::uint64_t>(rng() % n); };
        auto randomVec = [&] {
            return HomVec4::init(coord(rng), coord(rng), coord(rng), coord(rng));
        };

        CountingResource mem;
        SceneGraph g = SceneGraph::init(&mem);
        ModelGraph m;
        // Ids drawn from 0 upward include 0, which is what EntityId::invalid() looks up, and a
        // node may be given itself as parent.
        const std::uint64_t ids = 3 + pick(10);  // few ids: duplicates and self-parents happen
        const int steps = 20 + static_cast<int>(pick(60));
        for (int step = 0; step < steps; ++step) {
            const EntityId a = id(pick(ids));
            const EntityId b = id(pick(ids + 2));  // sometimes an id no node has
            // Both lookups must agree on whether the id exists. The pointers are used only in the
            // cases that do not insert, since an insertion can grow the storage.
            SceneNode* gn = g.getNode(a);
            SceneNode* mn = m.getNode(a);
            ASSERT_EQ(gn == nullptr, mn == nullptr);
            // Ten equal cases: one in ten adds a root, two in ten add a child and one in ten
            // updates and compares.
            switch (pick(10)) {
            case 0:
                ASSERT_TRUE(g.addRootNode(a).has_value());
                m.addRootNode(a);
                break;
            case 1:
            case 2:
                ASSERT_TRUE(g.addChildNode(a, b).has_value());
                m.addChildNode(a, b);
                break;
            case 3:
                if (gn != nullptr) {
                    const HomVec4 v = randomVec();
                    gn->setLocalPosition(v);
                    mn->setLocalPosition(v);
                }
                break;
            case 4:
                if (gn != nullptr) {
                    // Depths 0 to 4 go into setParent, which stores them plus one, unrelated to
                    // any real parent.
                    const auto depth = static_cast<std::uint32_t>(pick(5));
                    gn->setParent(b, depth);
                    mn->setParent(b, depth);
                }
                break;
            case 5:
                if (gn != nullptr) {
                    gn->detach();
                    mn->detach();
                }
                break;
            case 6:
                if (gn != nullptr) {  // drift, as accumulated error would leave it
                    const HomVec4 v = randomVec();
                    gn->world_position = v;
                    mn->world_position = v;
                }
                break;
            case 7:
                if (gn != nullptr) {
                    const double t = coord(rng);
                    gn->local_transform = pglRotateZ(t).mul(pglTranslate(t, -t, 0.5));
                    mn->local_transform = gn->local_transform;
                }
                break;
            case 8: {
                constexpr std::uint32_t intervals[] = {0, 1, 2, 3, 7, 100};
                const std::uint32_t interval = intervals[pick(6)];
                g.renormalize_interval = interval;
                m.renormalize_interval = interval;
                break;
            }
            default:
                g.updateWorldTransforms();
                m.updateWorldTransforms();
                expectSameGraph(g, m);
                break;
            }
            // Stop at the first failure so one mismatch does not repeat through every later step
            // and seed.
            if (::testing::Test::HasFailure()) return;
        }
        // Three more updates and comparisons, so every graph is checked after updates even when
        // its random steps ended without one.
        for (int i = 0; i < 3; ++i) {
            g.updateWorldTransforms();
            m.updateWorldTransforms();
            expectSameGraph(g, m);
        }
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace orv
