// Homogeneous points, the Fubini–Study distance and the arc-length conversions.

#include <orv/kernel.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "fp_bits.hpp"

namespace {

using orv::AffineCard;
using orv::HomVec4;
using orv::test::bitsOf;

// NaN is checked with std::isnan throughout, since NaN never compares equal, not even to itself;
// INF and NaN show how non-finite input moves through each operation.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double PI = std::numbers::pi;

// Results that round a handful of times: the tolerance the kernel's examples are stated in.
constexpr double COORD_TOL = 1e-10;
// A distance between two representatives of one point may be up to about 1.5e-8.
constexpr double SAME_POINT_DISTANCE_TOL = 1e-6;

// Flattens a point to x, y, z, w order, so a whole result can be compared in one EXPECT_EQ or
// passed to the bit-difference helpers.
std::array<double, 4> coords(HomVec4 v) {
    return {v.x, v.y, v.z, v.w};
}

// ---- Construction, norm, dot ------------------------------------------------------------

TEST(HomVec4, ConstructorsKeepTheirArgumentsBitForBit) {
    // The check goes by bits for the sign of −0.0 because −0.0 == 0.0 is true, and by isnan for y
    // because NaN equals nothing.
    const HomVec4 p = HomVec4::init(-0.0, NaN, INF, 2.5);
    EXPECT_EQ(bitsOf(p.x), bitsOf(-0.0));
    EXPECT_TRUE(std::isnan(p.y));
    EXPECT_EQ(p.z, INF);
    EXPECT_EQ(p.w, 2.5);

    // fromCartesian sets w to 1. zero() must give +0 in all four coordinates, and the bit
    // comparison rejects a −0.
    const HomVec4 c = HomVec4::fromCartesian(3, 4, 5);
    EXPECT_EQ(coords(c), (std::array<double, 4>{3, 4, 5, 1}));
    const HomVec4 z = HomVec4::zero();
    for (double e : coords(z))
        EXPECT_EQ(bitsOf(e), bitsOf(0.0));

    // These only compile if fromCartesian, init and dot are constexpr; the dot product 1·1 + 2·1 +
    // 3·1 + 4·1 is exactly 10.
    static_assert(HomVec4::fromCartesian(1, 2, 3).w == 1.0);
    static_assert(HomVec4::init(1, 2, 3, 4).dot(HomVec4::init(1, 1, 1, 1)) == 10.0);
}

TEST(HomVec4, DotSumsLeftToRight) {
    // Products 1e16, 1, −1e16, 1. Left to right: (1e16 + 1) rounds to 1e16, minus 1e16 is 0,
    // plus 1 is 1. Any other grouping gives 0 or 2.
    const HomVec4 a = HomVec4::init(1e16, 1, -1e16, 1);
    const HomVec4 b = HomVec4::init(1, 1, 1, 1);
    EXPECT_EQ(a.dot(b), 1.0);
    // A unit axis gives exactly 1 against itself and exactly 0 against another axis, with no
    // rounding.
    EXPECT_EQ(HomVec4::init(1, 0, 0, 0).dot(HomVec4::init(1, 0, 0, 0)), 1.0);
    EXPECT_EQ(HomVec4::init(1, 0, 0, 0).dot(HomVec4::init(0, 1, 0, 0)), 0.0);
}

TEST(HomVec4, NormHasNoRescaling) {
    // The norm is the square root of the plain sum of squares: (3, 0, 0, 4) gives √25 = 5 and (1,
    // 1, 1, 1) gives √4 = 2.
    EXPECT_EQ(HomVec4::init(3, 0, 0, 4).norm(), 5.0);
    EXPECT_EQ(HomVec4::init(1, 1, 1, 1).norm(), 2.0);
    EXPECT_EQ(HomVec4::init(1e200, 0, 0, 0).norm(), INF);   // the square overflows
    EXPECT_EQ(HomVec4::init(1e-200, 0, 0, 0).norm(), 0.0);  // the square underflows
    // A NaN in any coordinate passes through the sum into the root.
    EXPECT_TRUE(std::isnan(HomVec4::init(0, NaN, 0, 0).norm()));
}

// ---- normalize ----------------------------------------------------------------------------

struct NormalizeCase {
    // Printed by SCOPED_TRACE, so a failing row can be identified.
    const char* name;
    HomVec4 in;
    std::array<double, 4> expected;  // compared bit for bit
};

// The largest double below 1e-15. Together with the row at exactly 1e-15, it pins the cut-off: a
// norm strictly below 1e-15 gives (0, 0, 0, 1) and is not divided.
const double BELOW_FLOOR = std::nextafter(1e-15, 0.0);

// normalize keeps the sign of the representative: −0/3 stays −0 and −3/3 gives w = −1. For 1e200
// the norm overflows to ∞, so 1e200/∞ and 0/∞ leave all four at 0 rather than giving (1, 0, 0, 0).
const NormalizeCase NORMALIZE_CASES[] = {
    {"zero vector", {0, 0, 0, 0}, {0, 0, 0, 1}},
    {"norm 1e-16", {1e-16, 0, 0, 0}, {0, 0, 0, 1}},
    {"norm one ulp below 1e-15", {BELOW_FLOOR, 0, 0, 0}, {0, 0, 0, 1}},
    {"norm exactly 1e-15 is divided", {1e-15, 0, 0, 0}, {1, 0, 0, 0}},
    {"negative keeps its sign", {-2, 0, 0, 0}, {-1, 0, 0, 0}},
    {"negative zero keeps its sign", {-0.0, 0, 0, -3}, {-0.0, 0, 0, -1}},
    {"3-0-0-4", {3, 0, 0, 4}, {3.0 / 5.0, 0, 0, 4.0 / 5.0}},
    {"huge: infinite norm divides to zero", {1e200, 0, 0, 0}, {0, 0, 0, 0}},
};

TEST(HomVec4Normalize, Table) {
    for (const auto& c : NORMALIZE_CASES) {
        SCOPED_TRACE(c.name);
        // A first difference at index 4 means none of the four coordinates differed; the described
        // difference is printed only on failure.
        const auto got = coords(c.in.normalize());
        EXPECT_EQ(orv::test::firstBitDifference(got, c.expected), 4u)
            << orv::test::describeBitDifference(got, c.expected);
    }
}

// The table pins exact bits; this shows the result is a unit vector: 3/5, 4/5, and a norm of 1
// within a few roundings.
TEST(HomVec4Normalize, GivesUnitLengthWithinTolerance) {
    const HomVec4 n = HomVec4::init(3, 0, 0, 4).normalize();
    EXPECT_NEAR(n.x, 0.6, COORD_TOL);
    EXPECT_NEAR(n.w, 0.8, COORD_TOL);
    EXPECT_NEAR(n.norm(), 1.0, COORD_TOL);
}

TEST(HomVec4Normalize, NonFiniteInputGivesNaN) {
    for (const HomVec4 v : {HomVec4{NaN, 0, 0, 1}, HomVec4{0, 0, 0, NaN}, HomVec4{INF, 0, 0, 0}}) {
        const HomVec4 n = v.normalize();
        // NaN norm, or ∞/∞: the division runs and leaves NaN where the input was not finite.
        EXPECT_TRUE(std::isnan(n.x) || std::isnan(n.w));
    }
    // A NaN norm makes even the finite coordinates NaN, since 1/NaN is NaN, so all four are
    // checked.
    const HomVec4 n = HomVec4{NaN, 1, 1, 1}.normalize();
    for (double e : coords(n))
        EXPECT_TRUE(std::isnan(e));
}

// ---- cartesian3 ---------------------------------------------------------------------------

struct CartesianCase {
    const char* name;
    HomVec4 in;
    std::array<double, 3> expected;
};

// The largest double below W_EPS. Next to the rows at ±1e-6 it pins the boundary between dividing
// by w and treating the point as a direction.
const double BELOW_W_EPS = std::nextafter(orv::W_EPS, 0.0);

// A finite |w| at or above W_EPS divides by the signed w, so a negative w flips every sign. A zero
// w, including −0, normalizes x, y, z as a direction: (2, 0, 0) gives (1, 0, 0). The zero and
// 1e-16 vectors give (0, 0, 0) instead of a division by a zero or tiny length.
const CartesianCase CARTESIAN_CASES[] = {
    {"from cartesian", HomVec4::fromCartesian(3, 4, 5), {3, 4, 5}},
    {"scaled representative", {2, 4, 6, 2}, {1, 2, 3}},
    {"negative w divides by the signed w", {2, 4, 6, -2}, {-1, -2, -3}},
    {"at infinity: direction", {2, 0, 0, 0}, {1, 0, 0}},
    {"at infinity, negative zero w", {0, -3, 0, -0.0}, {0, -1, 0}},
    {"zero vector", {0, 0, 0, 0}, {0, 0, 0}},
    {"tiny at infinity", {1e-16, 0, 0, 0}, {0, 0, 0}},
    {"|w| exactly W_EPS divides by w", {1, 0, 0, 1e-6}, {1e6, 0, 0}},
    {"w exactly -W_EPS divides by w", {1, 0, 0, -1e-6}, {-1e6, 0, 0}},
    // Just below W_EPS the norm includes w: 1/√(1 + w²) rounds to 1.
    {"|w| just below W_EPS: direction", {1, 0, 0, BELOW_W_EPS}, {1, 0, 0}},
};

TEST(HomVec4Cartesian3, Table) {
    for (const auto& c : CARTESIAN_CASES) {
        SCOPED_TRACE(c.name);
        const auto got = c.in.cartesian3();
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c.expected[i], COORD_TOL * (1.0 + std::abs(c.expected[i])));
    }
}

TEST(HomVec4Cartesian3, DirectionAtInfinityIsMeasuredOverAllFourCoordinates) {
    // |w| < W_EPS but not zero: the norm includes w, so (3, 4, 0) is divided by √(25 + w²).
    const double w = 5e-7;
    const auto got = HomVec4{3, 4, 0, w}.cartesian3();
    const double n = std::sqrt(25.0 + w * w);
    // Exact equality needs the kernel's divisor to round to this same √(25 + w²). With w² =
    // 2.5e-13, n is 5 plus about 2.5e-14.
    EXPECT_EQ(got[0], 3.0 / n);
    EXPECT_EQ(got[1], 4.0 / n);
}

TEST(HomVec4Cartesian3, NaNWGivesNaN) {
    // A NaN w must not fall through to a finite direction; every coordinate comes out NaN.
    const auto got = HomVec4{1, 2, 3, NaN}.cartesian3();
    for (double e : got)
        EXPECT_TRUE(std::isnan(e));
}

// ---- isSamePoint, isAntipodalTo -----------------------------------------------------------

struct SamePointCase {
    const char* name;
    HomVec4 a, b;
    // The tolerance the pair is judged with. The rows show that a zero vector, or one with a norm
    // below tol, is never the same point even as itself, and that NaN and ∞ entries give false.
    double tol;
    bool same;
};

const SamePointCase SAME_POINT_CASES[] = {
    {"negation", {1, 0, 0, 0}, {-1, 0, 0, 0}, 1e-8, true},
    {"multiple", {1, 2, 3, 4}, {3, 6, 9, 12}, 1e-8, true},
    {"zero with itself", {0, 0, 0, 0}, {0, 0, 0, 0}, 1e-8, false},
    {"norm below tol", {1e-9, 0, 0, 0}, {1e-9, 0, 0, 0}, 1e-8, false},
    {"different points", {1, 2, 3, 4}, {1, 2, 3, 5}, 1e-8, false},
    {"orthogonal", {1, 0, 0, 0}, {0, 1, 0, 0}, 1e-8, false},
    {"NaN", {NaN, 0, 0, 1}, {NaN, 0, 0, 1}, 1e-8, false},
    {"infinite", {INF, 0, 0, 0}, {INF, 0, 0, 0}, 1e-8, false},
    {"within a loose tol", {1, 0.01, 0, 0}, {1, 0, 0, 0}, 1e-3, true},
};

TEST(HomVec4IsSamePoint, Table) {
    for (const auto& c : SAME_POINT_CASES) {
        SCOPED_TRACE(c.name);
        // Both argument orders are checked, so the relation must be symmetric.
        EXPECT_EQ(c.a.isSamePoint(c.b, c.tol), c.same);
        EXPECT_EQ(c.b.isSamePoint(c.a, c.tol), c.same);
        // The "antipodal" test negates b, which the absolute value of the dot product ignores.
        EXPECT_EQ(c.a.isAntipodalTo(c.b, c.tol), c.same);
    }
}

// Negation is another representative of the same projective point, so p, −p and p itself all count
// as antipodal.
TEST(HomVec4IsAntipodalTo, IsTrueForEveryRepresentative) {
    const HomVec4 p{1, 2, 3, 4};
    EXPECT_TRUE(p.isAntipodalTo({-1, -2, -3, -4}, 1e-8));
    EXPECT_TRUE(p.isAntipodalTo(p, 1e-8));
    EXPECT_FALSE(p.isAntipodalTo({1, 2, 3, 5}, 1e-8));
}

// ---- pickBestCard -------------------------------------------------------------------------

struct CardCase {
    const char* name;
    HomVec4 in;
    AffineCard expected;
};

// Only magnitudes count. w wins ties, including the four-way and all-zero cases; among x, y and z
// the earlier axis wins a tie. In the NaN rows every comparison with NaN is false, so NaN x loses
// to y, NaN w loses to x, and all-NaN ends at UZ.
const CardCase CARD_CASES[] = {
    {"w largest", {1, 2, 3, 4}, AffineCard::UW},
    {"x largest", {5, 1, 1, 1}, AffineCard::UX},
    {"y largest", {1, 6, 1, 1}, AffineCard::UY},
    {"z largest", {1, 1, 7, 1}, AffineCard::UZ},
    {"four-way tie", {1, 1, 1, 1}, AffineCard::UW},
    {"x-y tie", {2, 2, 1, 1}, AffineCard::UX},
    {"y-z tie", {1, 3, 3, 1}, AffineCard::UY},
    {"x-z tie", {3, 1, 3, 1}, AffineCard::UX},
    {"sign ignored", {-5, 1, 1, 1}, AffineCard::UX},
    {"negative w", {1, 2, 3, -4}, AffineCard::UW},
    {"zero vector", {0, 0, 0, 0}, AffineCard::UW},
    {"all NaN", {NaN, NaN, NaN, NaN}, AffineCard::UZ},
    {"NaN w", {1, 0, 0, NaN}, AffineCard::UX},
    {"NaN x", {NaN, 1, 0, 0}, AffineCard::UY},
};

TEST(HomVec4PickBestCard, Table) {
    for (const auto& c : CARD_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.in.pickBestCard(), c.expected);
    }
    // The enum's order, UW = 0 to UZ = 3, and its one-byte size are fixed at compile time.
    static_assert(static_cast<int>(AffineCard::UW) == 0 && static_cast<int>(AffineCard::UZ) == 3);
    static_assert(sizeof(AffineCard) == 1);
}

// ---- fsDistance ---------------------------------------------------------------------------

struct DistanceCase {
    const char* name;
    HomVec4 a, b;
    double expected;
    double tol;
};

// A tol of 0 means the expected value must match bit for bit. Zero, below-floor (under 1e-15), NaN
// and infinite inputs all give exactly +0 rather than NaN, while a norm of exactly 1e-15 still
// gives π/2.
const DistanceCase DISTANCE_CASES[] = {
    {"same unit vector", {1, 0, 0, 0}, {1, 0, 0, 0}, 0.0, 0.0},
    {"orthogonal", {1, 0, 0, 0}, {0, 1, 0, 0}, PI / 2, COORD_TOL},
    {"antipodes", HomVec4{1, 0, 0, 1}.normalize(), HomVec4{-1, 0, 0, -1}.normalize(), 0.0,
     SAME_POINT_DISTANCE_TOL},
    {"quarter turn", HomVec4{1, 0, 0, 0}.normalize(), HomVec4{1, 0, 0, 1}.normalize(), PI / 4,
     COORD_TOL},
    {"length ignored, orthogonal", {2, 0, 0, 0}, {0, 0, 0, 5}, PI / 2, COORD_TOL},
    {"length ignored, parallel", {1, 0, 0, 0}, {3, 0, 0, 0}, 0.0, 0.0},
    {"zero vector", {0, 0, 0, 0}, {1, 2, 3, 4}, 0.0, 0.0},
    {"norm below 1e-15", {BELOW_FLOOR, 0, 0, 0}, {0, 1, 0, 0}, 0.0, 0.0},
    {"norm exactly 1e-15 counts", {1e-15, 0, 0, 0}, {0, 1, 0, 0}, PI / 2, COORD_TOL},
    {"NaN", {NaN, 0, 0, 0}, {0, 1, 0, 0}, 0.0, 0.0},
    {"infinite", {INF, 0, 0, 0}, {0, 1, 0, 0}, 0.0, 0.0},
    {"infinite, parallel", {INF, 0, 0, 0}, {1, 0, 0, 0}, 0.0, 0.0},
};

TEST(FsDistance, Table) {
    for (const auto& c : DISTANCE_CASES) {
        SCOPED_TRACE(c.name);
        const double ab = orv::fsDistance(c.a, c.b);
        const double ba = orv::fsDistance(c.b, c.a);
        // A zero tolerance compares bits, so a −0 or a NaN result fails against the expected +0.
        if (c.tol == 0.0) {
            EXPECT_EQ(bitsOf(ab), bitsOf(c.expected));
        } else {
            EXPECT_NEAR(ab, c.expected, c.tol);
        }
        // The distance must be symmetric to the last bit, not just within tolerance.
        EXPECT_EQ(bitsOf(ab), bitsOf(ba));  // symmetric
    }
}

TEST(FsDistance, RatioRoundingAboveOneGivesExactlyZero) {
    // A point against itself: where rounding puts the ratio at or above 1 the clamp turns it
    // into exactly 0; a ratio a few ulps below 1 gives a distance of a few times 1e-8.
    for (const HomVec4 p :
         {HomVec4{1, 1, 1, 1}, HomVec4{0.1, 0.2, 0.3, 0.4}, HomVec4{3, 0, 0, 4}}) {
        const double n = p.norm();
        // Recomputes the cosine ratio from the public dot and norm, to decide which of the two
        // outcomes to expect.
        const double ratio = std::abs(p.dot(p)) / (n * n);
        const double d = orv::fsDistance(p, p);
        if (p.x == 1) {
            EXPECT_GE(ratio, 1.0);  // (1, 1, 1, 1): 4 / (2·2) exactly
        }
        if (ratio >= 1.0) {
            EXPECT_EQ(d, 0.0);
        } else {
            EXPECT_LT(d, 1e-7);
        }
    }
}

TEST(FsDistance, StaysWithinZeroToHalfPi) {
    // Every ordered pair is tried, each point with itself included. The 1e100 entry squares to
    // 1e200, which is still finite.
    const HomVec4 pts[] = {{1, 2, 3, 4}, {-4, 3, -2, 1}, {0, 0, 1e-3, 1}, {1e100, 1, 0, 0}};
    for (const auto& a : pts)
        for (const auto& b : pts) {
            const double d = orv::fsDistance(a, b);
            EXPECT_GE(d, 0.0);
            EXPECT_LE(d, PI / 2);
            // Blind to sign and length.
            EXPECT_NEAR(orv::fsDistance(HomVec4{-a.x, -a.y, -a.z, -a.w}, b), d, 1e-12);
            EXPECT_NEAR(orv::fsDistance(HomVec4{2 * a.x, 2 * a.y, 2 * a.z, 2 * a.w}, b), d, 1e-12);
        }
}

// ---- wFromDistance, sFromW ----------------------------------------------------------------

constexpr double R_REFERENCE_M = orv::R_KALDOS_KM * 1000.0;

TEST(ArcLength, RoundTripAndClamping) {
    // Pins the product of R_KALDOS_KM and 1000 at compile time.
    static_assert(R_REFERENCE_M == 5838400.0);
    // A 1000 m distance converted to w and back must return within 1 cm.
    EXPECT_NEAR(orv::sFromW(orv::wFromDistance(1000, R_REFERENCE_M), R_REFERENCE_M), 1000.0, 0.01);
    // A zero distance gives w = 1 exactly, whatever the radius.
    EXPECT_EQ(orv::wFromDistance(0, R_REFERENCE_M), 1.0);
    EXPECT_EQ(orv::wFromDistance(0, 1.0), 1.0);
    // The half circumference π·R spans the whole range of distances: w goes to 0.
    EXPECT_NEAR(orv::wFromDistance(PI * R_REFERENCE_M, R_REFERENCE_M), 0.0, 1e-15);
    // A zero radius gives NaN rather than any clamped value.
    EXPECT_TRUE(std::isnan(orv::wFromDistance(1.0, 0.0)));

    struct Case {
        const char* name;
        double W;
        double expected;
    };
    // sFromW clamps W into [−1, 1] and treats NaN as 1, which gives 0. It returns 2R times the
    // angle: W = 0 gives (2R)·(π/2), and W = −1 gives (2R)·π. The bit comparison pins that
    // grouping.
    const Case cases[] = {
        {"above 1 clamps to 1", 1.5, 0.0},
        {"exactly 1", 1.0, 0.0},
        {"NaN clamps to 1", NaN, 0.0},
        {"below -1 clamps to -1", -2.0, (2.0 * R_REFERENCE_M) * PI},
        {"-infinity", -INF, (2.0 * R_REFERENCE_M) * PI},
        {"zero", 0.0, (2.0 * R_REFERENCE_M) * (PI / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bitsOf(orv::sFromW(c.W, R_REFERENCE_M)), bitsOf(c.expected));
    }
}

}  // namespace
