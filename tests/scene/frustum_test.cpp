// Frustum classification of bounding spheres, one at a time and in batches.

#include <orv/scene.hpp>

#include <array>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Checks cullSphereFrustum, which classifies a FSBoundingSphere as inside, outside or partial
// against four FrustumPlanes and a near/far range of fsDistance from an observer. Also checks
// frustumCullBatch, which applies it across a span of spheres into a span of results. A table
// covers two frustums and degenerate input. Further tests check that opposite planes never yield
// inside, that the enum keeps fixed one-byte values, how many results a batch writes, and that
// batch results equal single calls.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double HALF_PI = std::numbers::pi / 2;
constexpr HomVec4 ORIGIN = {0, 0, 0, 1};

// Two opposite x planes and two opposite y planes: nothing of positive radius is inside.
constexpr FrustumPlanes FRUSTUM_A = {{{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}}};
// The same planes tilted by w: the origin lies well inside all four.
constexpr FrustumPlanes FRUSTUM_B = {{{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}}};
// All-zero planes; the table expects them to leave a sphere inside.
constexpr FrustumPlanes ZERO_PLANES = {};

struct CullCase {
    const char* name;
    FSBoundingSphere sphere;
    // A pointer lets the table rows share the constexpr plane sets.
    const FrustumPlanes* planes;
    HomVec4 observer;
    double near_fs, far_fs;
    CullResult expected;
};

// Readable names for failure messages; "?" covers values outside the enum, such as the batch
// test's sentinel.
const char* name(CullResult r) {
    switch (r) {
    case CullResult::inside:
        return "inside";
    case CullResult::outside:
        return "outside";
    case CullResult::partial:
        return "partial";
    }
    return "?";
}

// A: the origin sphere straddles every plane and near, giving partial, and radius 0 on all planes
// with near 0 is inside, so boundaries count as inside. B: {0,0,0,-1} is outside although contains
// treats it as the origin, so culling depends on the centre's sign. Observer (1,0,0,0) is π/2
// away, so far 1.0 is outside, far 1.6 falls within [1.47, 1.67] and gives partial, and far π/2 +
// 0.1 is inside.
TEST(CullSphereFrustum, Table) {
    // This observer lies π/4 from the origin, inside the range [0.001, 10].
    const HomVec4 obs_b = {0, 0, -1, 1};
    const CullCase cases[] = {
        // Frustum A.
        {"A: at the origin, clipped by every plane and by near",
         {ORIGIN, 0.1},
         &FRUSTUM_A,
         ORIGIN,
         0.001,
         10,
         CullResult::partial},
        {"A: beyond the second plane", FSBoundingSphere::init({1, 1, 0, 0}, 0.01), &FRUSTUM_A,
         ORIGIN, 0.001, 10, CullResult::outside},
        {"A: on the x axis",
         {{1, 0, 0, 0}, 0.01},
         &FRUSTUM_A,
         ORIGIN,
         0.001,
         10,
         CullResult::outside},
        {"A: radius 0 on every plane",
         {ORIGIN, 0.0},
         &FRUSTUM_A,
         ORIGIN,
         0,
         10,
         CullResult::inside},
        // Frustum B.
        {"B: inside", {ORIGIN, 0.1}, &FRUSTUM_B, obs_b, 0.001, 10, CullResult::inside},
        {"B: the same point as -c is outside",
         {{0, 0, 0, -1}, 0.1},
         &FRUSTUM_B,
         obs_b,
         0.001,
         10,
         CullResult::outside},
        {"B: a short centre is clipped",
         {{0, 0, 0, 0.1}, 0.1},
         &FRUSTUM_B,
         obs_b,
         0.001,
         10,
         CullResult::partial},
        {"B: nearer than near", {ORIGIN, 0.1}, &FRUSTUM_B, ORIGIN, 0.2, 10, CullResult::outside},
        {"B: farther than far",
         {ORIGIN, 0.1},
         &FRUSTUM_B,
         {1, 0, 0, 0},
         0,
         1.0,
         CullResult::outside},
        {"B: straddling far", {ORIGIN, 0.1}, &FRUSTUM_B, {1, 0, 0, 0}, 0, 1.6, CullResult::partial},
        {"B: straddling near", {ORIGIN, 0.1}, &FRUSTUM_B, ORIGIN, 0.05, 10, CullResult::partial},
        {"B: radius 0 at the observer, empty range",
         {ORIGIN, 0.0},
         &FRUSTUM_B,
         ORIGIN,
         0,
         0,
         CullResult::inside},
        {"B: far at π/2 + r never clips",
         {ORIGIN, 0.1},
         &FRUSTUM_B,
         {1, 0, 0, 0},
         0,
         HALF_PI + 0.1,
         CullResult::inside},
        // Degenerate input.
        {"zero planes cull nothing",
         {ORIGIN, 0.1},
         &ZERO_PLANES,
         obs_b,
         0.001,
         10,
         CullResult::inside},
        {"NaN radius, A", {ORIGIN, NaN}, &FRUSTUM_A, ORIGIN, 0.001, 10, CullResult::inside},
        {"NaN radius, B beyond a plane",
         {{0, 0, 0, -1}, NaN},
         &FRUSTUM_B,
         obs_b,
         0.001,
         10,
         CullResult::inside},
        {"NaN radius, out of range",
         {ORIGIN, NaN},
         &FRUSTUM_B,
         ORIGIN,
         1.0,
         0.5,
         CullResult::inside},
        {"NaN range", {ORIGIN, 0.1}, &FRUSTUM_B, obs_b, NaN, NaN, CullResult::inside},
        // The planes see NaN; the range sees distance 0, which near clips.
        {"NaN centre coordinate never culls",
         {{NaN, 0, 0, 1}, 0.1},
         &FRUSTUM_B,
         obs_b,
         0.001,
         10,
         CullResult::partial},
        {"negative radius well inside",
         {ORIGIN, -0.1},
         &FRUSTUM_B,
         obs_b,
         0.001,
         10,
         CullResult::inside},
        {"negative radius on a plane is culled",
         {ORIGIN, -0.1},
         &FRUSTUM_A,
         ORIGIN,
         0,
         10,
         CullResult::outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CullResult r =
            cullSphereFrustum(c.sphere, *c.planes, c.observer, c.near_fs, c.far_fs);
        // Appends the result names, since the enum values alone would print as bytes.
        EXPECT_EQ(r, c.expected) << name(r) << " instead of " << name(c.expected);
    }
}

// A's planes face opposite ways in x, so a sphere of any positive radius, down to 1e-12, reaches
// past at least one of them.
TEST(CullSphereFrustum, OppositePlanesLeaveNothingInside) {
    for (const double r : {1e-12, 0.01, 0.5, 1.5}) {
        for (const HomVec4 c : {ORIGIN, HomVec4{0.3, 0.1, 0.2, 1}, HomVec4{1, 0, 0, 0}}) {
            EXPECT_NE(cullSphereFrustum({c, r}, FRUSTUM_A, ORIGIN, 0, 10), CullResult::inside);
        }
    }
}

TEST(CullSphereFrustum, ValuesAreStable) {
    // Fixed values and a one-byte size; MatchesSingleCalls uses the values as array indices.
    static_assert(static_cast<int>(CullResult::inside) == 0);
    static_assert(static_cast<int>(CullResult::outside) == 1);
    static_assert(static_cast<int>(CullResult::partial) == 2);
    static_assert(sizeof(CullResult) == 1);
}

TEST(FrustumCullBatch, WritesTheShorterLength) {
    const std::vector<FSBoundingSphere> spheres = {
        {ORIGIN, 0.1}, {{1, 0, 0, 0}, 0.01}, {{0, 1, 0, 0}, 0.01}};
    // 0xAB is no enumerator, so any slot still holding it was not written.
    constexpr auto SENTINEL = static_cast<CullResult>(0xAB);

    struct BatchCase {
        const char* name;
        std::size_t n_spheres, n_results;
        std::vector<CullResult> expected;  // all n_results entries afterwards
    };
    // Only the first min(n_spheres, n_results) slots change. spheres[0] straddles A and is
    // partial; spheres[1] sits on the x axis and is outside.
    const BatchCase cases[] = {
        {"equal lengths", 2, 2, {CullResult::partial, CullResult::outside}},
        {"three spheres, two results", 3, 2, {CullResult::partial, CullResult::outside}},
        {"two spheres, three results", 2, 3, {CullResult::partial, CullResult::outside, SENTINEL}},
        {"no spheres", 0, 2, {SENTINEL, SENTINEL}},
        {"no results", 3, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CullResult> results(c.n_results, SENTINEL);
        frustumCullBatch(std::span(spheres).first(c.n_spheres), FRUSTUM_A, ORIGIN, 0.001, 10,
                         results);
        EXPECT_EQ(results, c.expected);
    }
}

TEST(FrustumCullBatch, MatchesSingleCalls) {
    std::vector<FSBoundingSphere> spheres;
    // 64 centres along a curve, normalised by init, with radii 0 to 0.16 in steps of 0.02.
    for (int i = 0; i < 64; ++i) {
        const double t = 0.1 * i;
        spheres.push_back(FSBoundingSphere::init({std::sin(t), std::cos(3 * t), 0.2, std::cos(t)},
                                                 0.02 * (i % 9)));
    }
    std::vector<CullResult> results(spheres.size());
    const HomVec4 observer = {0, 0, -1, 1};
    frustumCullBatch(spheres, FRUSTUM_B, observer, 0.3, 1.2, results);
    // Indexed by the enum's value, 0 to 2. The checks below require every kind of result to
    // appear, so the batch is compared across all three.
    int seen[3] = {};
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        EXPECT_EQ(results[i], cullSphereFrustum(spheres[i], FRUSTUM_B, observer, 0.3, 1.2));
        ++seen[static_cast<int>(results[i])];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

}  // namespace
}  // namespace orv
