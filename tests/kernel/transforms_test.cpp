// Projective transforms: construction, element access, product, action, determinant,
// determinant normalisation and the Newton–Schulz inverse.

#include <orv/kernel.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "fp_bits.hpp"

namespace {

using orv::HomVec4;
using orv::PGL4;
using orv::test::bitsOf;
using orv::test::describeBitDifference;
using orv::test::firstBitDifference;
using Rows = std::array<std::array<double, 4>, 4>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double PI = std::numbers::pi;

constexpr double COORD_TOL = 1e-10;      // a few roundings on values of order 1
constexpr double RESIDUAL_STOP = 1e-12;  // the inverse stops below this max |M·X − I|

// Flattens a point into an array for bit comparison.
std::array<double, 4> coords(HomVec4 v) {
    return {v.x, v.y, v.z, v.w};
}

// Compares all sixteen stored doubles by bits, so −0 against +0 fails, and NaN matches only where
// the bits agree.
void expectSameBits(const PGL4& got, const PGL4& expected) {
    EXPECT_EQ(firstBitDifference(got.data, expected.data), 16u)
        << describeBitDifference(got.data, expected.data);
}

// Compares each of the sixteen entries with the same absolute tolerance and prints the index of a
// failing entry.
void expectNear(const PGL4& got, const PGL4& expected, double tol) {
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(got.data[i], expected.data[i], tol) << i;
}

// ---- Constructors and element access ----------------------------------------------------

struct ConstructorCase {
    const char* name;
    PGL4 m;
    std::array<double, 16> data;
};

// data is column-major: column c occupies data[4c] to data[4c + 3]. So translate's (1, 2, 3) sits
// in data[12..14], and rotate z stores (c, s) in column 0 and (−s, c) in column 1. Because the
// expected entries come from crCos and crSin, the constructor's values must equal theirs bit for
// bit.
TEST(PGL4Constructors, StorageTable) {
    const double c = orv::detail::crCos(0.3);
    const double s = orv::detail::crSin(0.3);
    const ConstructorCase cases[] = {
        {"identity", PGL4::identity(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"translate", orv::pglTranslate(1, 2, 3), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
        {"scale", orv::pglScale(2, 3, 4), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {"rotate z", orv::pglRotateZ(0.3), {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"init keeps values",
         PGL4::init({-0.0, NaN, INF, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
         {-0.0, NaN, INF, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"from row major",
         PGL4::fromRowMajor(Rows{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}}),
         {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(firstBitDifference(k.m.data, k.data), 16u)
            << describeBitDifference(k.m.data, k.data);
    }
}

// Bits are compared because +0 and −0 are equal under ==.
TEST(PGL4Constructors, RotateZOfZeroStoresNegativeZero) {
    const PGL4 r = orv::pglRotateZ(0.0);
    EXPECT_EQ(bitsOf(r.data[1]), bitsOf(0.0));
    EXPECT_EQ(bitsOf(r.data[4]), bitsOf(-0.0));  // −s with s = +0
    const PGL4 rn = orv::pglRotateZ(-0.0);
    EXPECT_EQ(bitsOf(rn.data[1]), bitsOf(-0.0));  // sin(−0) = −0
    EXPECT_EQ(bitsOf(rn.data[4]), bitsOf(0.0));
}

TEST(PGL4Constructors, RotateZPlacesSineByRow) {
    for (const double theta : {0.0, 0.1, PI / 4, PI / 2, 2.0, -1.0, 10.0}) {
        SCOPED_TRACE(theta);
        const PGL4 r = orv::pglRotateZ(theta);
        // get(row, col): −sin appears at row 0, column 1 and +sin at row 1, column 0, for negative
        // angles and angles beyond 2π as well.
        EXPECT_EQ(r.get(0, 1), -orv::detail::crSin(theta));
        EXPECT_EQ(r.get(1, 0), orv::detail::crSin(theta));
        EXPECT_EQ(r.get(0, 0), orv::detail::crCos(theta));
        EXPECT_EQ(r.get(1, 1), orv::detail::crCos(theta));
    }
}

// fromRowMajor stores rows[r][c] at data[4c + r], so row 0's second entry, 2, lands in data[4].
// init reads its list column-major, so transposing init of 1..16 gives fromRowMajor of the same
// sequence.
TEST(PGL4Constructors, FromRowMajorIsTransposeOfInitReadRowByRow) {
    const Rows m{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    const PGL4 a = PGL4::fromRowMajor(m);
    EXPECT_EQ(a.data[0], 1);
    EXPECT_EQ(a.data[4], 2);
    EXPECT_EQ(a.data[8], 3);
    EXPECT_EQ(a.data[12], 4);
    const PGL4 b = PGL4::init({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    expectSameBits(b.transpose(), a);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(a.get(r, c), m[r][c]);
}

// get and set address data[col·4 + row]: set(1, 2) writes data[2·4 + 1] = data[9]. Translate's x
// offset is get(0, 3).
TEST(PGL4Access, GetAndSetAddressColumnMajor) {
    EXPECT_EQ(orv::pglTranslate(1, 2, 3).get(0, 3), 1.0);
    EXPECT_EQ(orv::pglTranslate(1, 2, 3).get(2, 3), 3.0);
    PGL4 m = PGL4::identity();
    m.set(1, 2, 7.5);
    EXPECT_EQ(m.data[9], 7.5);
    EXPECT_EQ(m.get(1, 2), 7.5);
    m.set(3, 3, -0.0);
    EXPECT_EQ(bitsOf(m.data[15]), bitsOf(-0.0));
}

// An index of 4 or more in either position, up to SIZE_MAX, makes get return NaN and makes set
// leave all sixteen entries untouched.
TEST(PGL4Access, OutOfRangeIndexesAreRefused) {
    struct Index {
        std::size_t row, col;
    };
    const Index bad[] = {{4, 0}, {0, 4}, {4, 4}, {1, 17}, {SIZE_MAX, 0}, {0, SIZE_MAX}};
    const PGL4 before = PGL4::init({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    for (const auto& i : bad) {
        SCOPED_TRACE(testing::Message() << i.row << "," << i.col);
        EXPECT_TRUE(std::isnan(before.get(i.row, i.col)));
        PGL4 m = before;
        m.set(i.row, i.col, 99.0);
        expectSameBits(m, before);
    }
}

// Requires set, get, det and transpose to run in constant expressions. scale(2, 3, 4) has
// determinant 2·3·4·1 = 24, and set(0, 3) writes data[12].
TEST(PGL4Access, UsableInConstantExpressions) {
    constexpr PGL4 m = [] {
        PGL4 r = orv::pglScale(2, 3, 4);
        r.set(0, 3, 5);
        return r;
    }();
    static_assert(m.get(0, 3) == 5 && m.data[12] == 5);
    static_assert(m.det() == 24.0);
    static_assert(PGL4::identity().transpose().det() == 1.0);
}

// ---- apply and mul ------------------------------------------------------------------------

struct ApplyCase {
    const char* name;
    PGL4 m;
    HomVec4 v;
    std::array<double, 4> expected;
};

TEST(PGL4Apply, Table) {
    // apply does not normalize: (1, 1, 1, 1) under scale 2 gives (2, 2, 2, 1). A w of 0 drops the
    // translation column, and a w of −2 scales the offset, giving −2 in each coordinate. The
    // rotation's x entry is crCos(π/2), which is tiny but not exactly 0.
    const ApplyCase cases[] = {
        {"identity", PGL4::identity(), {3, 4, 5, 1}, {3, 4, 5, 1}},
        {"scale: not a unit vector", orv::pglScale(2, 2, 2), {1, 1, 1, 1}, {2, 2, 2, 1}},
        {"translate",
         orv::pglTranslate(10, 20, 30),
         HomVec4::fromCartesian(1, 2, 3),
         {11, 22, 33, 1}},
        {"translate leaves infinity", orv::pglTranslate(10, 20, 30), {1, 2, 3, 0}, {1, 2, 3, 0}},
        {"translate scaled w", orv::pglTranslate(1, 1, 1), {0, 0, 0, -2}, {-2, -2, -2, -2}},
        // Sums start at +0: −0 products add up to +0, not −0.
        {"negative zeros sum to +0", PGL4::identity(), {-0.0, -0.0, -0.0, -0.0}, {0, 0, 0, 0}},
        {"rotate half pi",
         orv::pglRotateZ(PI / 2),
         {1, 0, 0, 1},
         {orv::detail::crCos(PI / 2), 1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = coords(c.m.apply(c.v));
        EXPECT_EQ(firstBitDifference(got, c.expected), 4u)
            << describeBitDifference(got, c.expected);
    }
}

TEST(PGL4Apply, ResultsWithinTolerance) {
    const auto p =
        orv::pglTranslate(10, 20, 30).apply(HomVec4::fromCartesian(1, 2, 3)).cartesian3();
    EXPECT_NEAR(p[0], 11, 1e-8);
    EXPECT_NEAR(p[1], 22, 1e-8);
    EXPECT_NEAR(p[2], 33, 1e-8);
    const HomVec4 r = orv::pglRotateZ(PI / 2).apply({1, 0, 0, 1});
    EXPECT_NEAR(r.x, 0.0, 1e-16);
    EXPECT_EQ(r.y, 1.0);  // x goes to +y
    // The literal is π/4; the rotation must keep the length √2 of (1, 0, 0, 1) within tolerance.
    const HomVec4 q = orv::pglRotateZ(0.7853981633974483).apply({1, 0, 0, 1});
    EXPECT_NEAR(q.norm(), std::sqrt(2.0), COORD_TOL);
}

TEST(PGL4Apply, SumsEachRowLeftToRight) {
    // Row 0 = (1e16, 1, −1e16, 1) against (1, 1, 1, 1): only the order col 0, 1, 2, 3 gives 1.
    const PGL4 m =
        PGL4::fromRowMajor(Rows{{{1e16, 1, -1e16, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}});
    EXPECT_EQ(m.apply({1, 1, 1, 1}).x, 1.0);
}

TEST(PGL4Mul, OrderOfFactors) {
    const PGL4 t = orv::pglTranslate(1, 0, 0);
    const PGL4 s = orv::pglScale(2, 2, 2);
    // t·s applies the scale first.
    EXPECT_EQ(coords(t.mul(s).apply({1, 0, 0, 1})), (std::array<double, 4>{3, 0, 0, 1}));
    // With s·t, x = 1 is first translated to 2 and then scaled to 4.
    EXPECT_EQ(coords(s.mul(t).apply({1, 0, 0, 1})), (std::array<double, 4>{4, 0, 0, 1}));
}

TEST(PGL4Mul, SumsOverKLeftToRightFromZero) {
    // a(0, k) = (1e16, 1, −1e16, 1), b(k, 0) = 1: only k = 0, 1, 2, 3 in order gives 1.
    const PGL4 a =
        PGL4::fromRowMajor(Rows{{{1e16, 1, -1e16, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}});
    const PGL4 b =
        PGL4::fromRowMajor(Rows{{{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}});
    EXPECT_EQ(a.mul(b).get(0, 0), 1.0);
    // Sums start at +0: a matrix of −0 times the identity is all +0.
    PGL4 neg_zero;
    neg_zero.data.fill(-0.0);
    // init of an empty list gives sixteen +0 entries, the bits every product in this test must
    // match.
    const PGL4 zeros = PGL4::init({});
    expectSameBits(neg_zero.mul(PGL4::identity()), zeros);
    expectSameBits(PGL4::identity().mul(neg_zero), zeros);
}

TEST(PGL4Mul, AliasedFactorsAndCompositionWithApply) {
    const PGL4 a = PGL4::init({1, 2, 0, 0, -1, 3, 0.5, 0, 0, 0, 1, 0, 4, -2, 1, 1});
    // Recomputes a·a column by column, with each sum starting at +0 and k running in order 0 to 3.
    // Passing the same object as both factors must not change the bits.
    PGL4 sq_expected;
    for (std::size_t col = 0; col < 4; ++col)
        for (std::size_t row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (std::size_t k = 0; k < 4; ++k)
                sum = sum + a.get(row, k) * a.get(k, col);
            sq_expected.data[col * 4 + row] = sum;
        }
    expectSameBits(a.mul(a), sq_expected);
    // Small integers are exact, so (a·a)·v equals a·(a·v) bit for bit.
    const HomVec4 v{1, -2, 3, 1};
    EXPECT_EQ(coords(a.mul(a).apply(v)), coords(a.apply(a.apply(v))));
}

TEST(PGL4Mul, NonFiniteEntriesPassThrough) {
    PGL4 a = PGL4::identity();
    a.set(0, 0, NaN);
    const PGL4 p = a.mul(PGL4::identity());
    // NaN·0 is NaN, so the whole of row 0 of the product becomes NaN, while other rows keep their
    // values, such as 1 at (1, 1).
    EXPECT_TRUE(std::isnan(p.get(0, 0)));
    EXPECT_EQ(p.get(1, 1), 1.0);
    PGL4 b = PGL4::identity();
    b.set(2, 2, INF);
    const PGL4 q = b.mul(PGL4::identity());
    EXPECT_EQ(q.get(2, 2), INF);
    EXPECT_TRUE(std::isnan(q.get(2, 0)));  // ∞·0 in the same row
}

// ---- transpose and det --------------------------------------------------------------------

TEST(PGL4Transpose, SwapsRowsAndColumns) {
    // The transpose copies bits exactly, −0 and NaN included, and applying it twice restores the
    // original.
    const PGL4 a = PGL4::init({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -0.0, NaN});
    const PGL4 t = a.transpose();
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(bitsOf(t.get(r, c)), bitsOf(a.get(c, r)));
    expectSameBits(t.transpose(), a);
}

struct DetCase {
    const char* name;
    PGL4 m;
    double expected;
};

TEST(PGL4Det, Table) {
    // Small integers keep every product exact, so each determinant is compared with ==: a zero row
    // gives 0, and a swap of two rows gives −1.
    const DetCase cases[] = {
        {"identity", PGL4::identity(), 1.0},
        {"scale", orv::pglScale(2, 3, 4), 24.0},
        {"translate", orv::pglTranslate(5, 6, 7), 1.0},
        {"reflection", orv::pglScale(-2, 1, 1), -2.0},
        {"zero row",
         PGL4::fromRowMajor(Rows{{{1, 2, 3, 4}, {0, 0, 0, 0}, {9, 1, 1, 2}, {3, 5, 7, 1}}}), 0.0},
        {"row 0 zero",
         PGL4::fromRowMajor(Rows{{{0, 0, 0, 0}, {1, 2, 3, 4}, {9, 1, 1, 2}, {3, 5, 7, 1}}}), 0.0},
        {"permutation",
         PGL4::fromRowMajor(Rows{{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}), -1.0},
        {"general",
         PGL4::fromRowMajor(Rows{{{2, -1, 0, 3}, {1, 4, 2, 0}, {0, 1, 5, 1}, {3, 0, 1, 2}}}),
         -86.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.m.det(), c.expected);
    }
    // cos² + sin² only rounds to 1, hence a tolerance here.
    EXPECT_NEAR(orv::pglRotateZ(1.234).det(), 1.0, COORD_TOL);
    PGL4 n = PGL4::identity();
    n.set(3, 3, NaN);
    // A NaN entry on the diagonal propagates into the determinant.
    EXPECT_TRUE(std::isnan(n.det()));
}

TEST(PGL4Det, ExpandsAlongRowZeroInTheWrittenOrder) {
    // Entries that round in every product, so any other order of the terms shows in the bits.
    const PGL4 m = PGL4::fromRowMajor(Rows{{{0.1, 0.7, -1.3, 2.9},
                                            {3.3, -0.2, 0.45, 1.1},
                                            {-0.6, 2.2, 0.3, -1.7},
                                            {1.9, 0.05, -2.4, 0.8}}});
    // The 3×3 minors of row 0 and the expansion, with plain arithmetic (no contraction here).
    auto minor = [&](std::size_t c) {
        // The 3×3 submatrix left after removing row 0 and column c.
        double s[3][3];
        for (std::size_t i = 1; i < 4; ++i) {
            std::size_t sj = 0;
            for (std::size_t j = 0; j < 4; ++j)
                if (j != c) s[i - 1][sj++] = m.get(i, j);
        }
        return (s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1])
                - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]))
               + s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    };
    // Signs alternate + − + − along row 0, and the terms are summed left to right.
    const double expected =
        ((m.get(0, 0) * minor(0) - m.get(0, 1) * minor(1)) + m.get(0, 2) * minor(2))
        - m.get(0, 3) * minor(3);
    EXPECT_EQ(bitsOf(m.det()), bitsOf(expected));
}

// ---- normalizeDet -------------------------------------------------------------------------

TEST(PGL4NormalizeDet, ScalesByPowerMinusQuarter) {
    struct Case {
        const char* name;
        PGL4 m;
        double det;  // exact determinant of m
        double sign;
    };
    const Case cases[] = {
        {"scale", orv::pglScale(2, 3, 4), 24.0, 1.0},
        {"reflection keeps its sign", orv::pglScale(-2, 1, 1), -2.0, -1.0},
        {"determinant exactly 1e-15 is scaled", orv::pglScale(1e-15, 1, 1), 1e-15, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double k = orv::detail::crInvRoot4(std::abs(c.det));
        PGL4 expected = c.m;
        for (double& e : expected.data)
            e = e * k;
        const PGL4 n = c.m.normalizeDet();
        expectSameBits(n, expected);
        EXPECT_NEAR(n.det(), c.sign, 1e-6);
    }
    EXPECT_NEAR(orv::pglScale(-2, 1, 1).normalizeDet().det(), -1.0, 1e-12);
    EXPECT_NEAR(std::abs(orv::pglScale(2, 3, 4).normalizeDet().det()), 1.0, 1e-6);
}

TEST(PGL4NormalizeDet, SingularOrNaNInput) {
    for (const PGL4& m : {orv::pglScale(0, 1, 1), orv::pglScale(1e-16, 1, 1),
                          orv::pglScale(std::nextafter(1e-15, 0.0), 1, 1), PGL4::init({})}) {
        expectSameBits(m.normalizeDet(), m);  // below 1e-15 in absolute value: unchanged
    }
    // A NaN determinant makes k NaN, and 0·NaN is NaN, so even the zero entries become NaN.
    PGL4 n = PGL4::identity();
    n.set(1, 1, NaN);
    for (double e : n.normalizeDet().data)
        EXPECT_TRUE(std::isnan(e));
}

// ---- inverse ------------------------------------------------------------------------------

// The iteration reproduced from public operations, to count the steps it runs.
struct Trace {
    PGL4 x;
    std::uint32_t steps;
    std::vector<double> residuals;
};

// Mirrors the inverse step by step. Add delta to the diagonal, start from the transpose divided by
// the squared Frobenius norm, then repeat X ← X·(2I − M·X). Stop at max_iter or once the largest
// |M·X − I| entry falls below RESIDUAL_STOP. For the identity, X starts at I/4, and 1 − x squares
// each step: 0.75, 0.5625, 0.316 … down to about 1e-16 at step 7.
Trace newtonSchulz(const PGL4& self, double delta, std::uint32_t max_iter) {
    const PGL4 I4 = PGL4::identity();
    PGL4 m_reg = self;
    for (std::size_t i = 0; i < 4; ++i)
        m_reg.set(i, i, self.get(i, i) + delta);
    double norm_sq = 0.0;
    for (double e : m_reg.data)
        norm_sq = norm_sq + e * e;
    PGL4 x = m_reg.transpose();
    for (double& e : x.data)
        e = e / norm_sq;
    Trace t{x, 0, {}};
    while (t.steps < max_iter) {
        const PGL4 mx = m_reg.mul(t.x);
        PGL4 two_i_minus_mx;
        for (std::size_t i = 0; i < 16; ++i)
            two_i_minus_mx.data[i] = 2.0 * I4.data[i] - mx.data[i];
        t.x = t.x.mul(two_i_minus_mx);
        const PGL4 check = m_reg.mul(t.x);
        double residual = 0.0;
        for (std::size_t i = 0; i < 16; ++i) {
            const double diff = std::abs(check.data[i] - I4.data[i]);
            if (diff > residual) residual = diff;
        }
        ++t.steps;
        t.residuals.push_back(residual);
        // The break comes after the count and the record, so steps includes the step that met the
        // threshold.
        if (residual < RESIDUAL_STOP) break;
    }
    return t;
}

struct InverseCase {
    const char* name;
    PGL4 m;
    double delta;
    std::uint32_t max_iter;
    std::uint32_t steps;          // how many steps the iteration runs
    bool last_step_changes_bits;  // false where the iterate is NaN throughout
};

TEST(PGL4Inverse, StepCounts) {
    // For the all-zero matrix, the squared norm is 0, so X is 0/0 = NaN, and the NaN residuals
    // stop the run after one step. With max_iter 0, the starting X is returned unchanged.
    const InverseCase cases[] = {
        {"identity stops after 7", PGL4::identity(), 0.0, 15, 7, true},
        {"identity capped at 3", PGL4::identity(), 0.0, 3, 3, true},
        {"scale stops after 10", orv::pglScale(2, 3, 4), 1e-10, 15, 10, true},
        // The counts the README gives for common transforms: about 2·log2(condition) + 6.
        {"translate (1, 2, 3) stops after 13", orv::pglTranslate(1, 2, 3), 0.0, 100, 13, true},
        {"translate (100, 0, 0) stops after 32", orv::pglTranslate(100, 0, 0), 0.0, 100, 32, true},
        {"translate (1e4, 0, 0) stops after 59", orv::pglTranslate(1e4, 0, 0), 0.0, 100, 59, true},
        {"scale (1e3, 1, 1e-3) stops after 45", orv::pglScale(1e3, 1, 1e-3), 0.0, 100, 45, true},
        {"singular runs all 30", orv::pglScale(1, 1, 0), 0.0, 30, 30, false},
        {"all zero stops after 1", PGL4::init({}), 0.0, 5, 1, false},
        {"max_iter 0 returns the start", orv::pglScale(2, 3, 4), 0.0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Trace t = newtonSchulz(c.m, c.delta, c.max_iter);
        EXPECT_EQ(t.steps, c.steps);
        expectSameBits(c.m.inverse(c.delta, c.max_iter), t.x);
        // One step fewer gives a different iterate, so the count is visible in the result.
        if (c.last_step_changes_bits) {
            // For the 7-step identity, an inverse capped at 6 must differ in at least one bit,
            // which shows the cap really cut the run short.
            EXPECT_NE(firstBitDifference(c.m.inverse(c.delta, c.steps - 1).data, t.x.data), 16u);
        }
    }
}

TEST(PGL4Inverse, IdentityStart) {
    // The squared Frobenius norm of the identity is 4, so the start is Iᵀ/4, with 0.25 on the
    // diagonal.
    const PGL4 start = PGL4::identity().inverse(0.0, 0);
    PGL4 quarter = PGL4::init({});
    for (std::size_t i = 0; i < 4; ++i)
        quarter.set(i, i, 0.25);
    expectSameBits(start, quarter);

    const PGL4 inv = PGL4::identity().inverse(0.0, 15);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) {
            if (r == c) {
                EXPECT_NEAR(inv.get(r, c), 1.0, 1e-15);
            } else {
                // Off-diagonal entries stay exactly +0 through every step, not merely near 0.
                EXPECT_EQ(inv.get(r, c), 0.0);
            }
        }
}

TEST(PGL4Inverse, ScaleInvertsWithinTolerance) {
    const PGL4 m = orv::pglScale(2, 3, 4);
    expectNear(m.mul(m.inverse(1e-10, 15)), PGL4::identity(), 1e-6);
    const Trace t = newtonSchulz(m, 1e-10, 15);
    // The last residual is below the threshold and the one before is not, so the run stopped at
    // the first step that met it.
    EXPECT_LT(t.residuals.back(), RESIDUAL_STOP);
    EXPECT_GE(t.residuals[t.residuals.size() - 2], RESIDUAL_STOP);
}

TEST(PGL4Inverse, GeneralMatrix) {
    const PGL4 m =
        PGL4::fromRowMajor(Rows{{{2, -1, 0, 3}, {1, 4, 2, 0}, {0, 1, 5, 1}, {3, 0, 1, 2}}});
    expectNear(m.mul(m.inverse(0.0, 100)), PGL4::identity(), 1e-11);
    // delta shifts the diagonal: (m + I)⁻¹ then multiplies back to I with m + I.
    PGL4 shifted = m;
    for (std::size_t i = 0; i < 4; ++i)
        shifted.set(i, i, m.get(i, i) + 1.0);
    expectNear(shifted.mul(m.inverse(1.0, 100)), PGL4::identity(), 1e-11);
}

TEST(PGL4Inverse, SingularApproachesThePseudoInverse) {
    const PGL4 got = orv::pglScale(1, 1, 0).inverse(0.0, 30);
    // For this diagonal matrix the pseudo-inverse equals the matrix itself: 1/1 on the first two
    // diagonal entries, with the zero left at 0.
    expectNear(got, orv::pglScale(1, 1, 0), 1e-12);
    const Trace t = newtonSchulz(orv::pglScale(1, 1, 0), 0.0, 30);
    // Entry (2, 2) of M·X is 0 for every X, so |0 − 1| = 1 keeps every residual at 1.
    for (double r : t.residuals)
        EXPECT_GE(r, 0.25);  // stays at 1: never converges
    EXPECT_EQ(t.residuals.back(), 1.0);
}

TEST(PGL4Inverse, AllZeroGivesNaN) {
    for (const std::uint32_t max_iter : {0u, 1u, 8u}) {
        SCOPED_TRACE(max_iter);
        // A squared norm of 0 makes the start 0/0 = NaN in every entry, even with max_iter 0.
        const PGL4 got = PGL4::init({}).inverse(0.0, max_iter);
        for (double e : got.data)
            EXPECT_TRUE(std::isnan(e));
    }
    // A delta that cancels the diagonal makes m_reg all zero as well.
    for (double e : PGL4::identity().inverse(-1.0, 4).data)
        EXPECT_TRUE(std::isnan(e));
}

TEST(PGL4Inverse, NaNEntryStopsAfterOneStep) {
    // Every residual difference is NaN and passed over, so the residual stays 0.
    PGL4 m = PGL4::identity();
    m.set(2, 1, NaN);
    const Trace t = newtonSchulz(m, 0.0, 20);
    EXPECT_EQ(t.steps, 1u);
    EXPECT_EQ(t.residuals.back(), 0.0);
    // The kernel's result must equal this one-step trace bit for bit.
    expectSameBits(m.inverse(0.0, 20), t.x);
}

// ---- pglFromHomogeneous -------------------------------------------------------------------

TEST(PglFromHomogeneous, EqualsFromRowMajor) {
    constexpr Rows diag{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 5}}};
    // Runs in a constant expression. For these inputs the result must be exactly fromRowMajor's
    // storage, and diag(2, 3, 4, 5) has determinant 120.
    constexpr PGL4 d = orv::pglFromHomogeneous(diag);
    expectSameBits(d, PGL4::fromRowMajor(diag));
    EXPECT_NEAR(d.det(), 120.0, 1e-6);

    constexpr Rows general{{{2, -1, 0, 3}, {1, 4, 2, 0}, {0, 1, 5, 1}, {3, 0, 1, 2}}};
    constexpr PGL4 g = orv::pglFromHomogeneous(general);
    expectSameBits(g, PGL4::fromRowMajor(general));

    // Rows of very different scales are judged relative to their lengths, not absolutely.
    constexpr Rows graded{{{1e-8, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1e8, 0}, {0, 0, 0, 1}}};
    constexpr PGL4 s = orv::pglFromHomogeneous(graded);
    expectSameBits(s, PGL4::fromRowMajor(graded));
    // Near the largest double: the rows' products overflow, the judgement at unit scale does not.
    constexpr Rows huge{
        {{1e300, 1e299, 0, 0}, {0, 1e300, 0, 0}, {0, 0, -1e300, 0}, {0, 0, 0, 1e300}}};
    expectSameBits(orv::pglFromHomogeneous(huge), PGL4::fromRowMajor(huge));
    // The compile-time result keeps 5 in data[15], the (3, 3) entry.
    static_assert(orv::pglFromHomogeneous(diag).data[15] == 5.0);
}

}  // namespace
