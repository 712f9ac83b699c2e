// Scene nodes on their own: init, the three mutators, geodesicCompose and geodesicDistance.

#include <orv/scene.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Values that go through sqrt, sin, cos and a division or two: a few ulps of slack.
constexpr double COMPOSE_TOL = 1e-12;
// Unit length of a normalised vector.
constexpr double NORM_TOL = 1e-10;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr HomVec4 ORIGIN = {0, 0, 0, 1};

bool sameBits(HomVec4 a, HomVec4 b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x)
           && std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y)
           && std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z)
           && std::bit_cast<std::uint64_t>(a.w) == std::bit_cast<std::uint64_t>(b.w);
}

bool sameBits(const PGL4& a, const PGL4& b) {
    for (std::size_t i = 0; i < 16; ++i)
        if (std::bit_cast<std::uint64_t>(a.data[i]) != std::bit_cast<std::uint64_t>(b.data[i]))
            return false;
    return true;
}

void expectNear(HomVec4 actual, HomVec4 expected, double tol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
    EXPECT_NEAR(actual.w, expected.w, tol);
}

// c = (0, 0, 0.1, 1)/√1.01, at θ = atan 0.1 from the origin, and c composed onto itself.
const double THETA = std::atan(0.1);
const HomVec4 C = HomVec4::init(0, 0, 0.1, 1).normalize();
const HomVec4 C_ON_C =
    HomVec4::init(0, 0, std::sin(THETA) * (1 + std::cos(THETA)), std::cos(THETA) * std::cos(THETA))
        .normalize();

TEST(SceneNode, InitIsADirtyRootAtTheOrigin) {
    constexpr SceneNode node = SceneNode::init(EntityId::init(1));
    static_assert(node.isRoot() && node.dirty && node.depth == 0);
    EXPECT_EQ(node.id.id, 1u);
    EXPECT_TRUE(sameBits(node.local_position, ORIGIN));
    EXPECT_TRUE(sameBits(node.world_position, ORIGIN));
    EXPECT_TRUE(sameBits(node.local_transform, PGL4::identity()));
    EXPECT_TRUE(sameBits(node.world_transform, PGL4::identity()));
    EXPECT_FALSE(node.parent_id.isValid());
}

struct LocalPositionCase {
    const char* name;
    HomVec4 pos;
    HomVec4 expected;  // compared within NORM_TOL; NaN never expected
};

const LocalPositionCase LOCAL_POSITION_CASES[] = {
    {"unit after division",
     {3, 4, 0, 1},
     {3 / std::sqrt(26.0), 4 / std::sqrt(26.0), 0, 1 / std::sqrt(26.0)}},
    {"negative sign kept", {0, 0, -0.1, -1}, {0, 0, -0.1 / std::sqrt(1.01), -1 / std::sqrt(1.01)}},
    {"zero vector", {0, 0, 0, 0}, ORIGIN},
    {"norm exactly 1e-15", {0, 0, 0, 1e-15}, ORIGIN},
    {"norm below 1e-15", {0, 0, 1e-16, 0}, ORIGIN},
    {"NaN coordinate", {NaN, 0, 0, 1}, ORIGIN},
    // The norm overflows and is not rescaled: the finite coordinates divide to zero.
    {"overflowing norm", {1e200, 0, 0, 0}, {0, 0, 0, 0}},
};

TEST(SceneNode, SetLocalPositionNormalisesOrFallsBackToTheOrigin) {
    for (const auto& c : LOCAL_POSITION_CASES) {
        SCOPED_TRACE(c.name);
        SceneNode node = SceneNode::init(EntityId::init(1));
        node.dirty = false;
        node.world_position = {0, 1, 0, 0};
        node.local_transform = pglScale(2, 3, 4);
        node.setLocalPosition(c.pos);
        expectNear(node.local_position, c.expected, NORM_TOL);
        EXPECT_TRUE(node.dirty);
        // Nothing else moves: world values wait for the graph, the transform is independent.
        EXPECT_TRUE(sameBits(node.world_position, {0, 1, 0, 0}));
        EXPECT_TRUE(sameBits(node.local_transform, pglScale(2, 3, 4)));
    }
}

TEST(SceneNode, SetParentAndDetach) {
    SceneNode node = SceneNode::init(EntityId::init(1));
    node.dirty = false;
    node.setParent(EntityId::init(99), 0);
    EXPECT_FALSE(node.isRoot());
    EXPECT_EQ(node.parent_id.id, 99u);
    EXPECT_EQ(node.depth, 1u);
    EXPECT_TRUE(node.dirty);

    node.dirty = false;
    node.detach();
    EXPECT_TRUE(node.isRoot());
    EXPECT_EQ(node.depth, 0u);
    EXPECT_TRUE(node.dirty);

    // The invalid id leaves a root, with the depth all the same.
    node.setParent(EntityId::invalid(), 3);
    EXPECT_TRUE(node.isRoot());
    EXPECT_EQ(node.depth, 4u);
}

TEST(SceneNode, SetParentAtTheLargestDepthChangesNothing) {
    SceneNode node = SceneNode::init(EntityId::init(1));
    node.setParent(EntityId::init(2), 6);
    node.dirty = false;
    node.setParent(EntityId::init(3), UINT32_MAX);
    EXPECT_EQ(node.parent_id.id, 2u);
    EXPECT_EQ(node.depth, 7u);
    EXPECT_FALSE(node.dirty);

    node.setParent(EntityId::init(3), UINT32_MAX - 1);  // the last depth that fits
    EXPECT_EQ(node.parent_id.id, 3u);
    EXPECT_EQ(node.depth, UINT32_MAX);
}

TEST(GeodesicCompose, ChildAtTheOriginGivesTheParentNormalised) {
    const HomVec4 parents[] = {ORIGIN, C, {0, 0, 0.3, 1}, {0, 0, 0, -2}, {1, 2, 3, 4}};
    const HomVec4 children[] = {
        ORIGIN, ORIGIN.normalize(), {0, 0, 0, 3}, {0, 0, 0, -1}, {NaN, 0, 0, 1}};
    for (const HomVec4 parent : parents) {
        for (const HomVec4 child : children) {
            EXPECT_TRUE(sameBits(geodesicCompose(parent, child), parent.normalize()));
        }
    }
}

struct ComposeCase {
    const char* name;
    HomVec4 parent, child, expected;
};

TEST(GeodesicCompose, Table) {
    const ComposeCase cases[] = {
        {"parent at the origin gives the child", ORIGIN, C, C},
        // θ along z applied at c, off S3, then normalised: not a rigid motion.
        {"child composed onto itself", C, C, C_ON_C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(geodesicCompose(c.parent, c.child), c.expected, COMPOSE_TOL);
    }
}

TEST(GeodesicCompose, IsNotARigidMotion) {
    const HomVec4 r = geodesicCompose(C, C);
    EXPECT_NEAR(geodesicDistance(ORIGIN, r), std::atan(0.1 * (1 + std::sqrt(1.01))), COMPOSE_TOL);
    EXPECT_LT(geodesicDistance(ORIGIN, r), 2 * THETA);
}

TEST(GeodesicCompose, DependsOnTheRepresentativeOfTheChild) {
    // A non-unit child names c's point but moves farther along the same great circle.
    const HomVec4 scaled = geodesicCompose(ORIGIN, {0, 0, 0.2, 2});
    EXPECT_EQ(scaled.x, 0.0);
    EXPECT_EQ(scaled.y, 0.0);
    EXPECT_GT(scaled.z / scaled.w, 0.12);

    // −c has a tangent with a component along the origin and lands much nearer to it.
    const HomVec4 negated = geodesicCompose(ORIGIN, {-C.x, -C.y, -C.z, -C.w});
    EXPECT_EQ(negated.x, 0.0);
    EXPECT_EQ(negated.y, 0.0);
    EXPECT_LT(geodesicDistance(ORIGIN, negated), 0.04);
    EXPECT_GT(geodesicDistance(negated, C), 0.05);
}

TEST(GeodesicDistance, IsTheFubiniStudyDistance) {
    EXPECT_NEAR(geodesicDistance({1, 0, 0, 0}, {0, 1, 0, 0}), std::numbers::pi / 2, NORM_TOL);
    EXPECT_EQ(geodesicDistance(C, {-C.x, -C.y, -C.z, -C.w}), fsDistance(C, C));
    EXPECT_EQ(geodesicDistance({0, 0, 0, 0}, C), 0.0);
}

}  // namespace
}  // namespace orv
