// Fubini–Study bounding spheres: construction, the three predicates, merge, bounded nodes.

#include <orv/scene.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Unit length and stated radii.
constexpr double TOL = 1e-10;
// A merged sphere covers its inputs up to the rounding of logMap, expMap and normalisation.
constexpr double COVER_TOL = 1e-9;

// Checks FSBoundingSphere, a sphere whose centre is a point named by a 4-vector, where a vector
// and its negation name the same point, measured with fsDistance. Table-driven tests feed init odd
// centres and radii, and run contains, containsSphere and intersects over tables of cases. Merge
// tests check the halfway centre for equal radii, the return of a containing input unchanged, and
// a seeded random run for coverage and sign independence. The sameBits helpers compare raw bits so
// NaN, -0 and exact returned inputs can be matched.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double HALF_PI = std::numbers::pi / 2;
constexpr HomVec4 ORIGIN = {0, 0, 0, 1};

// Comparing the bit patterns makes a NaN equal to the same NaN and tells -0.0 from 0.0, which
// EXPECT_EQ on doubles cannot do.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool sameBits(HomVec4 a, HomVec4 b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z) && sameBits(a.w, b.w);
}
// Compares the whole sphere bitwise, so a merge that returns an input has to return it without
// renormalising or recomputing it.
bool sameBits(FSBoundingSphere a, FSBoundingSphere b) {
    return sameBits(a.center, b.center) && sameBits(a.radius, b.radius);
}
// The negated vector names the same point, so merging with it should give the same sphere as
// merging with the original.
HomVec4 negated(HomVec4 v) {
    return {-v.x, -v.y, -v.z, -v.w};
}

// Compares signed coordinates, so each expected centre must carry the sign the code under test
// produces.
void expectNear(HomVec4 actual, HomVec4 expected, double tol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
    EXPECT_NEAR(actual.w, expected.w, tol);
}

// ---- Construction ------------------------------------------------------------------------

struct InitCase {
    const char* name;
    HomVec4 center;
    double radius;
    HomVec4 expected_center;
    double expected_radius;  // compared bit for bit
};

// {3,0,0,4} has norm 5 and becomes {0.6,0,0,0.8}, and a negative centre keeps its sign. A zero
// centre, one of norm exactly 1e-15 or one holding NaN falls back to ORIGIN. Radii above π/2 and
// NaN clamp to π/2 (1.5707963267948966), while negative values, -infinity and -0 pass through
// unchanged.
TEST(FSBoundingSphere, InitNormalisesAndClamps) {
    const InitCase cases[] = {
        {"normalised centre", {3, 0, 0, 4}, 0.5, {0.6, 0, 0, 0.8}, 0.5},
        {"negative centre kept", {0, -3, 0, -4}, 0.5, {0, -0.6, 0, -0.8}, 0.5},
        {"zero centre", {0, 0, 0, 0}, 0.5, ORIGIN, 0.5},
        {"centre norm exactly 1e-15", {1e-15, 0, 0, 0}, 0.5, ORIGIN, 0.5},
        {"NaN centre", {0, NaN, 0, 1}, 0.5, ORIGIN, 0.5},
        {"radius above π/2", ORIGIN, 2.0, ORIGIN, 1.5707963267948966},
        {"radius exactly π/2", ORIGIN, HALF_PI, ORIGIN, HALF_PI},
        {"negative radius kept", ORIGIN, -0.3, ORIGIN, -0.3},
        {"-infinity kept", ORIGIN, -std::numeric_limits<double>::infinity(), ORIGIN,
         -std::numeric_limits<double>::infinity()},
        {"NaN radius", ORIGIN, NaN, ORIGIN, 1.5707963267948966},
        {"-0 radius kept", ORIGIN, -0.0, ORIGIN, -0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FSBoundingSphere s = FSBoundingSphere::init(c.center, c.radius);
        expectNear(s.center, c.expected_center, TOL);
        // Holds for every row, the fallback ones included, so init returns a unit centre for each
        // of these inputs.
        EXPECT_NEAR(s.center.norm(), 1.0, TOL);
        // Bitwise, so the clamped π/2 and the kept -0.0 must match exactly.
        EXPECT_TRUE(sameBits(s.radius, c.expected_radius));
    }
}

TEST(FSBoundingSphere, EmptyAndBoundedNodes) {
    // constexpr, and gives the origin with radius 0 rather than a NaN or negative radius.
    constexpr FSBoundingSphere e = FSBoundingSphere::empty();
    EXPECT_TRUE(sameBits(e, {ORIGIN, 0.0}));

    // A node built without bounds is a root carrying the given id, and its bounds are bitwise the
    // empty sphere.
    constexpr BoundedSceneNode plain = BoundedSceneNode::init(EntityId::init(1));
    EXPECT_TRUE(plain.node.isRoot());
    EXPECT_EQ(plain.node.id.id, 1u);
    EXPECT_TRUE(sameBits(plain.bounds, e));

    // The bounds go through FSBoundingSphere::init. The zero centre becomes ORIGIN and radius 9
    // clamps to π/2, and the node starts dirty.
    const BoundedSceneNode bounded =
        BoundedSceneNode::initWithBounds(EntityId::init(1), ORIGIN, 0.5);
    EXPECT_TRUE(bounded.node.dirty);
    EXPECT_NEAR(bounded.bounds.radius, 0.5, TOL);
    const BoundedSceneNode clamped =
        BoundedSceneNode::initWithBounds(EntityId::init(2), {0, 0, 0, 0}, 9.0);
    EXPECT_TRUE(sameBits(clamped.bounds, {ORIGIN, HALF_PI}));
}

// ---- Predicates --------------------------------------------------------------------------

struct PredicateCase {
    const char* name;
    FSBoundingSphere self;
    HomVec4 point;
    bool contains;
};

// (0,0,0.1,1) lies atan 0.1 ≈ 0.0997 from the origin, inside radius 0.5, and (1,0,0,0) lies π/2
// away. (0,0,0,-1) is the origin itself, and the zero vector counts as distance 0. The boundary is
// inclusive. A NaN or negative radius excludes even the centre, and radius 0 contains {0,0,0,3}, a
// scaled copy of the centre.
TEST(FSBoundingSphere, Contains) {
    const FSBoundingSphere s = {ORIGIN, 0.5};
    const PredicateCase cases[] = {
        {"at atan 0.1", s, HomVec4::init(0, 0, 0.1, 1).normalize(), true},
        {"at π/2", s, {1, 0, 0, 0}, false},
        {"antipodal representative", s, {0, 0, 0, -1}, true},
        {"zero vector, at distance 0", s, {0, 0, 0, 0}, true},
        {"on the boundary", {ORIGIN, fsDistance(ORIGIN, {0, 0, 0.5, 1})}, {0, 0, 0.5, 1}, true},
        {"NaN radius contains nothing", {ORIGIN, NaN}, ORIGIN, false},
        {"negative radius contains nothing", {ORIGIN, -0.1}, ORIGIN, false},
        {"zero radius contains its centre", {ORIGIN, 0.0}, {0, 0, 0, 3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.self.contains(c.point), c.contains);
    }
}

struct PairCase {
    const char* name;
    FSBoundingSphere a, b;
    bool contains_sphere, intersects;
};

// Near: atan 0.3 ≈ 0.291 is below the radius sum 1.0, so the spheres intersect, but 0.291 + 0.5 >
// 0.5, so neither contains the other. Small one: atan 0.1 + 0.1 ≈ 0.2 ≤ 1.0, so it is contained.
// Quarter turn: the centres are π/2 ≈ 1.571 apart and the radii sum to 1.6, so they overlap
// without containment. A NaN radius on either side makes both results false.
TEST(FSBoundingSphere, ContainsSphereAndIntersects) {
    const PairCase cases[] = {
        {"near, equal radii",
         {ORIGIN, 0.5},
         {HomVec4::init(0, 0, 0.3, 1).normalize(), 0.5},
         false,
         true},
        {"far apart", {ORIGIN, 0.5}, {{1, 0, 0, 0}, 0.1}, false, false},
        {"small one inside",
         {ORIGIN, 1.0},
         {HomVec4::init(0, 0, 0.1, 1).normalize(), 0.1},
         true,
         true},
        {"same sphere", {ORIGIN, 0.5}, {ORIGIN, 0.5}, true, true},
        {"other sign of the centre", {ORIGIN, 0.5}, {{0, 0, 0, -1}, 0.5}, true, true},
        {"overlapping across a quarter turn", {ORIGIN, 0.8}, {{1, 0, 0, 0}, 0.8}, false, true},
        {"NaN radius", {ORIGIN, NaN}, {ORIGIN, 0.1}, false, false},
        {"other has NaN radius", {ORIGIN, 1.0}, {ORIGIN, NaN}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.containsSphere(c.b), c.contains_sphere);
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
        // intersects is checked in both orders since it must be symmetric; containsSphere is not,
        // so only one order is checked.
        EXPECT_EQ(c.b.intersects(c.a), c.intersects);
    }
    // Spheres that only touch intersect: d/2 + d/2 is exactly d.
    const double d = fsDistance(ORIGIN, HomVec4::init(0, 0, 0.5, 1));
    EXPECT_TRUE((FSBoundingSphere{ORIGIN, d / 2}.intersects({{0, 0, 0.5, 1}, d / 2})));
}

// ---- Merge -------------------------------------------------------------------------------

TEST(FSBoundingSphere, MergeEqualRadiiMeetsHalfway) {
    // d = atan 0.1 ≈ 0.0997, so the merged radius is (d + 0.4)/2 ≈ 0.2498. The centre sits at
    // angle d/2 along the arc from the origin towards +z.
    const HomVec4 c2 = HomVec4::init(0, 0, 0.1, 1).normalize();
    const double d = std::atan(0.1);
    const FSBoundingSphere m = FSBoundingSphere{ORIGIN, 0.2}.merge({c2, 0.2});
    EXPECT_NEAR(m.radius, (d + 0.4) / 2, TOL);
    // A merged radius is never below an input radius.
    EXPECT_GE(m.radius, 0.2);
    expectNear(m.center, {0, 0, std::sin(d / 2), std::cos(d / 2)}, TOL);
    EXPECT_NEAR(fsDistance(m.center, ORIGIN), d / 2, TOL);
    EXPECT_NEAR(fsDistance(m.center, c2), d / 2, TOL);
}

TEST(FSBoundingSphere, MergeOrthogonalCentres) {
    // The centres are π/2 apart and both radii are 1.5, so the radius is (π/2 + 3)/2 ≈ 2.285. That
    // exceeds π/2, showing that merge does not clamp the way init does.
    const FSBoundingSphere m = FSBoundingSphere{{1, 0, 0, 0}, 1.5}.merge({{0, 1, 0, 0}, 1.5});
    EXPECT_NEAR(m.radius, (HALF_PI + 3) / 2, TOL);
    EXPECT_GT(m.radius, HALF_PI);  // not clamped
    expectNear(m.center, {1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0, 0}, TOL);
}

struct EarlyReturnCase {
    const char* name;
    FSBoundingSphere a, b;
    bool gives_a;  // otherwise gives b
};

// (0,0,0,-1) with radius 0.4 contains the origin with radius 0.3, so b comes back. Equal spheres
// at one point return self even when self's centre is {0,0,0,-2}, and an unnormalised self that
// covers the other is kept as given. A radius of exactly distance + 0.1 counts as containing.
TEST(FSBoundingSphere, MergeReturnsTheContainingSphereUnchanged) {
    const EarlyReturnCase cases[] = {
        {"same point, larger second", {ORIGIN, 0.3}, {{0, 0, 0, -1}, 0.4}, false},
        {"itself", {ORIGIN, 0.5}, {ORIGIN, 0.5}, true},
        {"equal radii, same point: self first", {{0, 0, 0, -2}, 0.5}, {ORIGIN, 0.5}, true},
        {"unnormalised self kept", {{0, 0, 3, 4}, 1.0}, {{0, 0, 3.1, 4}, 0.1}, true},
        {"inclusive", {ORIGIN, fsDistance(ORIGIN, {0, 1, 0, 2}) + 0.1}, {{0, 1, 0, 2}, 0.1}, true},
        {"inclusive, second",
         {{0, 1, 0, 2}, 0.1},
         {ORIGIN, fsDistance(ORIGIN, {0, 1, 0, 2}) + 0.1},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FSBoundingSphere m = c.a.merge(c.b);
        EXPECT_TRUE(sameBits(m, c.gives_a ? c.a : c.b));
    }
}

TEST(FSBoundingSphere, MergeWithCoincidentCentresKeepsSelfCentre) {
    // Neither contains the other only through a NaN radius; the tangent vanishes.
    const FSBoundingSphere a = {{0, 0, 0, 2}, NaN};
    // A NaN radius makes containsSphere false both ways, so merge goes past the early returns even
    // though the centres name the same point.
    const FSBoundingSphere m = a.merge({ORIGIN, 0.3});
    // The centre keeps a's unnormalised bits {0,0,0,2}, and the NaN radius propagates.
    EXPECT_TRUE(sameBits(m.center, a.center));
    EXPECT_TRUE(std::isnan(m.radius));
}

// d = atan 0.4 ≈ 0.3805, so the radius is (d + 0.1 + 0.3)/2 ≈ 0.390. The centre lies 0.290 from
// the origin and 0.090 from c2, and these add up to d.
TEST(FSBoundingSphere, MergeUnequalRadiiStepsToCoverBoth) {
    const HomVec4 c2 = HomVec4::init(0, 0.4, 0, 1).normalize();
    const double d = std::atan(0.4);
    const FSBoundingSphere a = {ORIGIN, 0.1};
    const FSBoundingSphere b = {c2, 0.3};
    const FSBoundingSphere m = a.merge(b);
    EXPECT_NEAR(m.radius, (d + 0.4) / 2, TOL);
    // The new centre sits new_radius − radius from each centre, along the arc between them.
    EXPECT_NEAR(fsDistance(m.center, ORIGIN), m.radius - 0.1, TOL);
    EXPECT_NEAR(fsDistance(m.center, c2), m.radius - 0.3, TOL);
    // Both input centres lie in the y–w plane, so the arc between them keeps x and z exactly zero.
    EXPECT_EQ(m.center.x, 0.0);
    EXPECT_EQ(m.center.z, 0.0);
}

// Random unit centres of either sign and radii in [0, 1): the merge covers both inputs, and a
// negated second centre gives the same sphere, bit for bit, whenever neither contains the other.
TEST(FSBoundingSphere, MergeCoversBothInputsForEitherSign) {
    // The fixed seed makes failures reproducible, and normalised Gaussian 4-vectors are uniform on
    // the unit 3-sphere.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> radius(0.0, 1.0);
    int negative_dots = 0;
    int general = 0;
    for (int i = 0; i < 2000; ++i) {
        SCOPED_TRACE(i);
        const HomVec4 c1 =
            HomVec4::init(gauss(rng), gauss(rng), gauss(rng), gauss(rng)).normalize();
        HomVec4 c2 = HomVec4::init(gauss(rng), gauss(rng), gauss(rng), gauss(rng)).normalize();
        // The centre is the negation of c1 nudged in x, so its dot with c1 is near -1. This
        // exercises the sign handling and often makes one sphere contain the other.
        if (i % 3 == 0) {  // nearby points given with the opposite sign
            c2 = HomVec4::init(-c1.x + 0.05 * gauss(rng), -c1.y, -c1.z, -c1.w).normalize();
        }
        const FSBoundingSphere a = FSBoundingSphere::init(c1, radius(rng) * 0.5);
        const FSBoundingSphere b = FSBoundingSphere::init(c2, radius(rng) * 0.5);
        if (c1.dot(c2) < 0) ++negative_dots;

        const FSBoundingSphere m = a.merge(b);
        // Covering means each input centre's distance from the merged centre plus its radius stays
        // within the merged radius, up to COVER_TOL.
        EXPECT_LE(fsDistance(m.center, a.center) + a.radius, m.radius + COVER_TOL);
        EXPECT_LE(fsDistance(m.center, b.center) + b.radius, m.radius + COVER_TOL);
        EXPECT_GE(m.radius, a.radius);
        EXPECT_GE(m.radius, b.radius);
        EXPECT_NEAR(m.center.norm(), 1.0, TOL);

        const FSBoundingSphere flipped = a.merge({negated(b.center), b.radius});
        // When one sphere contains the other, merge returns an input, and the flipped call may
        // return the negated centre, so only the radius is compared.
        if (a.containsSphere(b) || b.containsSphere(a)) {
            EXPECT_TRUE(sameBits(flipped.radius, m.radius));
        } else {
            ++general;
            EXPECT_TRUE(sameBits(flipped, m));
        }
        // Stops at the first failure rather than reporting up to 2000 iterations of it.
        if (::testing::Test::HasFailure()) return;
    }
    // Guards against the seed drifting so that neither branch gets real coverage.
    EXPECT_GT(negative_dots, 500);
    EXPECT_GT(general, 500);
}

}  // namespace
}  // namespace orv
