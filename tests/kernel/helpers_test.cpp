// Operator constructions (resonance, projector, deformed product), the 4-lane single-precision
// helpers and the bit-level inverse square root.

#include <orv/kernel.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "fp_bits.hpp"

namespace {

using orv::F32x4;
using orv::PGL4;
using orv::test::bitsOf;
using orv::test::describeBitDifference;
using orv::test::firstBitDifference;

// Used as the expectation for NaN outcomes; it is only ever compared through std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();

// Tolerance for the antisymmetry check; exact entries are checked bit for bit separately.
constexpr double COORD_TOL = 1e-10;
constexpr float LANE_TOL = 1e-5f;  // single precision: a few ulps of values near 1

// Copies the lanes into a std::array, so they can be compared with EXPECT_EQ and
// firstBitDifference.
std::array<float, 4> lanes(F32x4 v) {
    return {v[0], v[1], v[2], v[3]};
}

// firstBitDifference returns the element count, 16, when every entry matches. Because the match is
// by bits, +0 against −0 counts as a difference.
void expectSameBits(const PGL4& got, const PGL4& expected) {
    EXPECT_EQ(firstBitDifference(got.data, expected.data), 16u)
        << describeBitDifference(got.data, expected.data);
}

// Data is column-major, so get(0, 1) is data[4] = 5 and get(1, 0) is data[1] = 2.
PGL4 counting() {
    return PGL4::init({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
}

// ---- computeResonance ---------------------------------------------------------------------

TEST(ComputeResonance, IsAntisymmetric) {
    // Each entry is compared with the negated transposed entry. The diagonal must then be exactly
    // +0, since x − x is +0 for any finite x.
    const PGL4 r = orv::computeResonance(counting());
    for (std::size_t row = 0; row < 4; ++row)
        for (std::size_t col = 0; col < 4; ++col)
            EXPECT_NEAR(r.get(row, col), -r.get(col, row), COORD_TOL);
    EXPECT_EQ(r.get(0, 1), 5.0 - 2.0);  // a(0, 1) − a(1, 0)
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(bitsOf(r.get(i, i)), bitsOf(0.0));
}

TEST(ComputeResonance, SymmetricInputGivesZero) {
    // Symmetric under the column-major layout: data[c·4 + r] equals data[r·4 + c]. PGL4::init({})
    // is all zeros.
    const PGL4 sym = PGL4::init({1, 2, 3, 4, 2, 5, 6, 7, 3, 6, 8, 9, 4, 7, 9, 10});
    for (const PGL4& m : {PGL4::identity(), sym, orv::pglScale(2, 3, 4)})
        expectSameBits(orv::computeResonance(m), PGL4::init({}));
    // A non-finite diagonal gives NaN there: ∞ − ∞.
    PGL4 inf = PGL4::identity();
    // A finite diagonal gives +0, but here ∞ − ∞ turns entry (1, 1) into NaN.
    inf.set(1, 1, INF);
    EXPECT_TRUE(std::isnan(orv::computeResonance(inf).get(1, 1)));
}

// ---- computeProjector ---------------------------------------------------------------------

TEST(ComputeProjector, OrthogonalJcGivesAboutTwiceDeltaTimesIdentity) {
    const PGL4 jc = PGL4::init({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0});
    expectSameBits(jc.mul(jc.transpose()), PGL4::identity());
    const double delta = 1e-8;
    const PGL4 pi = orv::computeProjector(jc, delta);
    // Π·Π ≈ Π checks that the result is close to idempotent, within 1e-4.
    const PGL4 pi_sq = pi.mul(pi);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(pi_sq.data[i], pi.data[i], 1e-4) << i;
    // X ≈ (1 + 2δ)⁻¹·I, so Π ≈ 2δ·I: delta enters twice (once only would give δ·I).
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(pi.get(r, c), r == c ? 2 * delta : 0.0, 1e-12) << r << "," << c;
}

TEST(ComputeProjector, ZeroJcGivesExactlyIdentity) {
    // With Jc zero, the projector must be the identity with no rounding at all.
    expectSameBits(orv::computeProjector(PGL4::init({}), 1e-8), PGL4::identity());
}

TEST(ComputeProjector, RankDeficientJcProjectsOntoItsNullSpace) {
    // Jc = diag(1, 1, 0, 0): null space spanned by e2, e3.
    PGL4 jc = PGL4::init({});
    jc.set(0, 0, 1);
    jc.set(1, 1, 1);
    // With δ = 1e-3, entry (0, 0) is of order 2e-3, hence the 3e-3 bound and the check that it is
    // positive.
    const PGL4 pi = orv::computeProjector(jc, 1e-3);
    EXPECT_NEAR(pi.get(2, 2), 1.0, 1e-12);
    EXPECT_NEAR(pi.get(3, 3), 1.0, 1e-12);
    EXPECT_NEAR(pi.get(0, 0), 0.0, 3e-3);  // of order 2·delta
    EXPECT_GT(pi.get(0, 0), 0.0);
}

// ---- deformedTensorProduct ----------------------------------------------------------------

TEST(DeformedTensorProduct, Table) {
    const PGL4 s = orv::pglScale(2, 1, 1);
    const PGL4 t = orv::pglTranslate(3, 0, 0);
    // With epsilon 0, the result must equal the plain product bit for bit.
    expectSameBits(orv::deformedTensorProduct(s, t, 0.0), s.mul(t));

    PGL4 twice = PGL4::init({});
    for (std::size_t i = 0; i < 4; ++i)
        twice.set(i, i, 2.0);
    // With epsilon 1 on two identities, the diagonal is 2 and every other entry is +0.
    expectSameBits(orv::deformedTensorProduct(PGL4::identity(), PGL4::identity(), 1.0), twice);

    // (epsilon·x_i)·y_i, the product with epsilon formed first: 1e308·10 overflows before the
    // 0.1 could bring it back.
    const PGL4 big = PGL4::init({10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const PGL4 small = PGL4::init({0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(orv::deformedTensorProduct(big, small, 1e308).data[0], INF);
}

// ---- f32x4, simdDot4, simdNormalize3 ------------------------------------------------------

TEST(F32x4, LanesInOrder) {
    // Evaluated at compile time: this checks the lane order and that simdDot4 works in constant
    // expressions.
    constexpr F32x4 v = orv::f32x4(1, 2, 3, 4);
    static_assert(v[0] == 1 && v[1] == 2 && v[2] == 3 && v[3] == 4);
    static_assert(orv::simdDot4(orv::f32x4(1, 0, 0, 0), orv::f32x4(1, 0, 0, 0)) == 1.0f);
    EXPECT_NEAR(orv::simdDot4(orv::f32x4(1, 0, 0, 0), orv::f32x4(1, 0, 0, 0)), 1.0f, LANE_TOL);
}

TEST(SimdDot4, SumsInSinglePrecisionLeftToRight) {
    // Products 1e8, 1, −1e8, 1 in float: (1e8 + 1) rounds to 1e8, so only the written order
    // gives 1; a double-precision sum would give 2.
    const F32x4 a = orv::f32x4(1e8f, 1, -1e8f, 1);
    const F32x4 b = orv::f32x4(1, 1, 1, 1);
    EXPECT_EQ(orv::simdDot4(a, b), 1.0f);
    // Each product rounds to float: 3·(1 + 2^−12)² is not representable.
    const float e = 1.0f + 0x1p-12f;
    const float p = e * e;
    EXPECT_EQ(orv::simdDot4(orv::f32x4(e, 0, 0, 0), orv::f32x4(e, 0, 0, 0)), p);
}

struct NormalizeLanesCase {
    const char* name;
    F32x4 in;
    std::array<float, 4> expected;  // bit for bit
};

// Sums the squares in this grouping in float, so the expected lanes match bit for bit only if
// simdNormalize3 uses the same order. Lane 3 is included.
float lenOf(std::array<float, 4> v) {
    return std::sqrt(((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]) + v[3] * v[3]);
}

TEST(SimdNormalize3, Table) {
    // Divisions by the length, not products with its reciprocal: (1, 2, 3, 4) and (7, 3, 5, 2)
    // are vectors on which the two differ in one lane.
    const float l1234 = lenOf({1, 2, 3, 4});
    const float l7352 = lenOf({7, 3, 5, 2});
    // (1e-8)² = 1e-16 falls below the threshold tested next, so that case gives (0, 0, 0, 1), just
    // as zero does.
    const NormalizeLanesCase cases[] = {
        {"3-0-0-4", orv::f32x4(3, 0, 0, 4), {3.0f / 5.0f, 0, 0, 4.0f / 5.0f}},
        {"zero", orv::f32x4(0, 0, 0, 0), {0, 0, 0, 1}},
        {"squared length 1e-16", orv::f32x4(1e-8f, 0, 0, 0), {0, 0, 0, 1}},
        {"lane 3 alone is divided", orv::f32x4(0, 0, 0, 2), {0, 0, 0, 1}},
        {"negative lane keeps sign", orv::f32x4(-2, 0, 0, 0), {-1, 0, 0, 0}},
        {"1-2-3-4", orv::f32x4(1, 2, 3, 4), {1 / l1234, 2 / l1234, 3 / l1234, 4 / l1234}},
        {"7-3-5-2", orv::f32x4(7, 3, 5, 2), {7 / l7352, 3 / l7352, 5 / l7352, 2 / l7352}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = lanes(orv::simdNormalize3(c.in));
        EXPECT_EQ(firstBitDifference(got, c.expected), 4u)
            << describeBitDifference(got, c.expected);
    }
    const F32x4 n = orv::simdNormalize3(orv::f32x4(3, 0, 0, 4));
    EXPECT_NEAR(orv::simdDot4(n, n), 1.0f, LANE_TOL);
}

TEST(SimdNormalize3, ThresholdIsTheFloatNearest1e15) {
    // A squared length of exactly 1e-15f is kept; the float below it is refused.
    const float at = std::sqrt(1e-15f);
    const float d_at = at * at;
    const auto got = lanes(orv::simdNormalize3(orv::f32x4(at, 0, 0, 0)));
    if (d_at < 1e-15f) {
        EXPECT_EQ(got, (std::array<float, 4>{0, 0, 0, 1}));
    } else {
        EXPECT_EQ(got[0], at / std::sqrt(d_at));
        EXPECT_EQ(got[3], 0.0f);
    }
    // The float below at, halved, has a square near a quarter of 1e-15f, far under the threshold.
    const float below = std::nextafter(at, 0.0f) * 0.5f;
    EXPECT_EQ(lanes(orv::simdNormalize3(orv::f32x4(below, 0, 0, 0))),
              (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(SimdNormalize3, NaNLaneGivesNaNLanes) {
    // The NaN reaches the squared length, so every lane's division gives NaN.
    const auto got = lanes(orv::simdNormalize3(orv::f32x4(1, NaNf, 0, 0)));
    for (float e : got)
        EXPECT_TRUE(std::isnan(e));
}

// ---- cordicInvSqrt ------------------------------------------------------------------------

// Three Newton steps from the bit-level estimate, reproduced to check the step count.
double threeNewtonSteps(double x) {
    // The integer subtraction on the bit pattern gives the start value. Each step then computes
    // y·(1.5 − (x/2·y)·y) in this grouping, so the bit matches below hold only if cordicInvSqrt
    // uses the same start, the same grouping and exactly three steps.
    double y =
        std::bit_cast<double>(0x5FE6EB50C7B537A9ULL - (std::bit_cast<std::uint64_t>(x) >> 1));
    const double half_x = 0.5 * x;
    for (int i = 0; i < 3; ++i)
        y = y * (1.5 - (half_x * y) * y);
    return y;
}

TEST(CordicInvSqrt, StatedValues) {
    EXPECT_NEAR(orv::cordicInvSqrt(4.0), 0.5, 1e-10);
    EXPECT_NEAR(orv::cordicInvSqrt(1.0), 1.0, 1e-10);
    EXPECT_NEAR(orv::cordicInvSqrt(9.0), 0.3333333333333333, 1e-10);
    for (const double x :
         {4.0, 1.0, 9.0, 2.0, 1e-300, 1e300, 0.125, 3.7e5, std::numeric_limits<double>::min(),
          std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(bitsOf(orv::cordicInvSqrt(x)), bitsOf(threeNewtonSteps(x)));
    }
}

TEST(CordicInvSqrt, RelativeErrorForNormalInput) {
    double worst = 0.0;
    // x grows by a factor of 1.37 from 1e-300 to 1e300, about 4,400 samples.
    for (double x = 1e-300; x < 1e300; x *= 1.37) {
        const double rel = std::abs(orv::cordicInvSqrt(x) * std::sqrt(x) - 1.0);
        worst = rel > worst ? rel : worst;
    }
    EXPECT_LT(worst, 1e-10);
    EXPECT_GT(worst, 1e-15);  // three steps, not converged to the last bit
}

struct InvSqrtCase {
    const char* name;
    double x;
    double expected;  // bit for bit; NaN stands for any NaN
};

TEST(CordicInvSqrt, NonPositiveAndNonFiniteInput) {
    // Zero, negative and infinite inputs all give exactly +0, including −0, whose result is +0 and
    // not −0.
    const InvSqrtCase cases[] = {
        {"zero", 0.0, 0.0},
        {"negative zero", -0.0, 0.0},
        {"negative", -4.0, 0.0},
        {"smallest negative subnormal", -std::numeric_limits<double>::denorm_min(), 0.0},
        {"minus infinity", -INF, 0.0},
        {"plus infinity: the limit", INF, 0.0},
        {"quiet NaN", NaN, NaN},
        {"NaN with its sign bit set", -NaN, NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double got = orv::cordicInvSqrt(c.x);
        // NaN results are checked with isnan, since their sign and payload may differ.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(bitsOf(got), bitsOf(c.expected));
        }
    }
}

TEST(CordicInvSqrt, SubnormalInputIsPositiveButInaccurate) {
    // This checks only that the result is positive and finite, and that it matches the
    // reproduction bit for bit; accuracy is not checked.
    const double x = std::numeric_limits<double>::denorm_min();
    const double got = orv::cordicInvSqrt(x);
    EXPECT_GT(got, 0.0);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_EQ(bitsOf(got), bitsOf(threeNewtonSteps(x)));
}

}  // namespace
