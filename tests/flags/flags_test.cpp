// orv's results do not depend on the includer's flags: every operation with inline code in the
// headers, called from a unit built with one mode's flags (the fast-math family, -Ofast,
// -ffp-contract=fast, -O0 to -O3 and -Os; one program per mode), gives the same bits as the
// formula written out plainly and built with -O0 -ffp-contract=off. Controls show that the same
// flags do change plain code in that unit, so the agreement is the helpers' doing, not the
// compiler's.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "flags_ops.hpp"
#include "fp_bits.hpp"
#include "random_values.hpp"

namespace {

namespace fast = orv_flags::fast;
namespace ref = orv_flags::ref;
using orv::test::describeBitDifference;
using orv::test::firstBitDifference;
using orv::test::RandomValues;
using orv::test::sameBits;
using orv_flags::M16;
using orv_flags::P5;
using orv_flags::S8;
using orv_flags::V4;

constexpr int SAMPLES = 3000;

// Points shaped toward the thresholds: norms around 1e-15, |w| around W_EPS, specials.
V4 point(RandomValues& rng) {
    V4 v = rng.coin() ? rng.vec4() : rng.finiteVec4();
    switch (static_cast<int>(rng.uniform(0, 8))) {
    case 0: {  // norm near the 1e-15 floor
        const double n = ref::norm(v);
        const double k = 1e-15 * rng.uniform(0.9, 1.1) / n;
        for (double& e : v)
            e = e * k;
        break;
    }
    case 1:
        v[3] = (rng.coin() ? 1e-6 : -1e-6) * rng.uniform(0.999, 1.001);
        break;
    case 2:
        v[3] = rng.coin() ? 1e-6 : std::nextafter(1e-6, 0.0);
        break;
    default:
        break;
    }
    return v;
}

M16 matrix(RandomValues& rng) {
    switch (static_cast<int>(rng.uniform(0, 4))) {
    case 0:
        return rng.matrix();  // specials throughout
    case 1: {                 // near identity, invertible
        M16 m = rng.finiteMatrix();
        for (double& e : m)
            e = e * 0.1;
        for (std::size_t i = 0; i < 4; ++i)
            m[i * 5] = m[i * 5] + 2.0;
        return m;
    }
    default:
        return rng.finiteMatrix();
    }
}

template <class T, std::size_t N>
void expectSame(const std::array<T, N>& f, const std::array<T, N>& r, const char* op, int n) {
    ASSERT_EQ(firstBitDifference(f, r), N)
        << op << ", sample " << n << ": " << describeBitDifference(f, r);
}

void expectSame(double f, double r, const char* op, int n) {
    ASSERT_TRUE(sameBits(f, r)) << op << ", sample " << n << ": " << f << " vs " << r;
}

void expectSame(float f, float r, const char* op, int n) {
    ASSERT_TRUE(sameBits(f, r)) << op << ", sample " << n << ": " << f << " vs " << r;
}

TEST(FlagIndependence, PointOperations) {
    RandomValues rng(1);
    for (int n = 0; n < SAMPLES; ++n) {
        const V4 a = point(rng);
        const V4 b = rng.coin() ? point(rng) : V4{-3 * a[0], -3 * a[1], -3 * a[2], -3 * a[3]};
        const double tol = rng.coin() ? 1e-8 : rng.uniform(0, 0.1);
        expectSame(fast::dot(a, b), ref::dot(a, b), "dot", n);
        expectSame(fast::norm(a), ref::norm(a), "norm", n);
        expectSame(fast::normalize(a), ref::normalize(a), "normalize", n);
        expectSame(fast::cartesian3(a), ref::cartesian3(a), "cartesian3", n);
        ASSERT_EQ(fast::isSamePoint(a, b, tol), ref::isSamePoint(a, b, tol)) << n;
        ASSERT_EQ(fast::isAntipodalTo(a, b, tol), ref::isAntipodalTo(a, b, tol)) << n;
        ASSERT_EQ(fast::pickBestCard(a), ref::pickBestCard(a)) << n;
        expectSame(fast::fsDistance(a, b), ref::fsDistance(a, b), "fsDistance", n);
        const double s = rng.coin() ? rng.scalar() : rng.uniform(0, 4e7);
        const double R = rng.coin() ? 5838400.0 : rng.scalar();
        expectSame(fast::wFromDistance(s, R), ref::wFromDistance(s, R), "wFromDistance", n);
        const double W = rng.coin() ? rng.scalar() : rng.uniform(-1.2, 1.2);
        expectSame(fast::sFromW(W, R), ref::sFromW(W, R), "sFromW", n);
    }
}

TEST(FlagIndependence, MatrixOperations) {
    RandomValues rng(2);
    expectSame(fast::identity(), ref::identity(), "identity", 0);
    expectSame(fast::fromFixedRows(), ref::fromFixedRows(), "pglFromHomogeneous", 0);
    for (int n = 0; n < SAMPLES; ++n) {
        const M16 a = matrix(rng);
        const V4 v = point(rng);
        orv_flags::Rows rows{};
        for (std::size_t i = 0; i < 16; ++i)
            rows[i / 4][i % 4] = a[i];
        expectSame(fast::fromRowMajor(rows), ref::fromRowMajor(rows), "fromRowMajor", n);
        const auto row = static_cast<std::size_t>(rng.uniform(0, 5));
        const auto col = static_cast<std::size_t>(rng.uniform(0, 5));
        expectSame(fast::get(a, row, col), ref::get(a, row, col), "get", n);
        expectSame(fast::set(a, row, col, v[0]), ref::set(a, row, col, v[0]), "set", n);
        expectSame(fast::transpose(a), ref::transpose(a), "transpose", n);
        expectSame(fast::det(a), ref::det(a), "det", n);
        expectSame(fast::normalizeDet(a), ref::normalizeDet(a), "normalizeDet", n);
        const double delta = rng.coin() ? 0.0 : rng.uniform(0, 0.5);
        const auto max_iter = static_cast<std::uint32_t>(rng.uniform(0, 20));
        expectSame(fast::inverse(a, delta, max_iter), ref::inverse(a, delta, max_iter), "inverse",
                   n);
        expectSame(fast::translate(v[0], v[1], v[2]), ref::translate(v[0], v[1], v[2]),
                   "pglTranslate", n);
        expectSame(fast::scale(v[0], v[1], v[2]), ref::scale(v[0], v[1], v[2]), "pglScale", n);
        const double angle = rng.coin() ? rng.scalar() : rng.uniform(-7, 7);
        expectSame(fast::rotateZ(angle), ref::rotateZ(angle), "pglRotateZ", n);
    }
}

TEST(FlagIndependence, OperatorConstructionsAndHelpers) {
    RandomValues rng(3);
    for (int n = 0; n < SAMPLES; ++n) {
        const M16 a = matrix(rng);
        const M16 b = matrix(rng);
        const double delta = rng.coin() ? 1e-8 : rng.uniform(0, 1);
        const double epsilon = rng.coin() ? rng.scalar() : rng.uniform(-1, 1);
        expectSame(fast::computeResonance(a), ref::computeResonance(a), "computeResonance", n);
        expectSame(fast::computeProjector(a, delta), ref::computeProjector(a, delta),
                   "computeProjector", n);
        expectSame(fast::deformedTensorProduct(a, b, epsilon),
                   ref::deformedTensorProduct(a, b, epsilon), "deformedTensorProduct", n);

        const V4 p = point(rng);
        const V4 q = point(rng);
        const auto f = [](double d) { return static_cast<float>(d); };
        const double k = rng.coin() ? 1.0 : 1e-8;  // squared lengths around the 1e-15f floor
        const orv_flags::F4 x{f(p[0] * k), f(p[1] * k), f(p[2] * k), f(p[3] * k)};
        const orv_flags::F4 y{f(q[0]), f(q[1]), f(q[2]), f(q[3])};
        expectSame(fast::f32x4(x[0], x[1], x[2], x[3]), ref::f32x4(x[0], x[1], x[2], x[3]), "f32x4",
                   n);
        expectSame(fast::simdDot4(x, y), ref::simdDot4(x, y), "simdDot4", n);
        expectSame(fast::simdNormalize3(x), ref::simdNormalize3(x), "simdNormalize3", n);

        // Any bit pattern: normals, subnormals, infinities, NaNs of either sign.
        const auto bits = static_cast<std::uint64_t>(rng.uniform(0, 1) * 18446744073709549568.0);
        const double z = rng.coin() ? std::bit_cast<double>(bits) : rng.scalar();
        expectSame(fast::cordicInvSqrt(z), ref::cordicInvSqrt(z), "cordicInvSqrt", n);
    }
}

// The product and the action, as the includer calls them, on the same matrices and points.
TEST(FlagIndependence, ProductsAndActions) {
    RandomValues rng(8);
    for (int n = 0; n < SAMPLES; ++n) {
        const M16 a = matrix(rng);
        const M16 b = matrix(rng);
        const V4 v = point(rng);
        expectSame(fast::apply(a, v), ref::apply(a, v), "apply", n);
        P5 points{};
        for (std::size_t i = 0; i < 5; ++i) {
            const V4 p = i % 2 ? point(rng) : v;
            for (std::size_t c = 0; c < 4; ++c)
                points[4 * i + c] = p[c];
        }
        expectSame(fast::applySpan(a, points), ref::applySpan(a, points), "apply over a span", n);
        expectSame(fast::mul(a, b), ref::mul(a, b), "mul", n);
        expectSame(fast::mul(a, a), ref::mul(a, a), "mul (aliased)", n);
    }
}

// The plain, SSE2 and AVX forms of the product and the action agree bit for bit (signed zeros
// included) with each other, as built with the fast flags.
TEST(FlagIndependence, ProductFormsAgree) {
    RandomValues rng(4);
    for (int n = 0; n < SAMPLES; ++n) {
        const M16 a = rng.matrix();
        const M16 b = rng.coin() ? rng.matrix() : rng.finiteMatrix();
        const V4 v = rng.vec4();
        const M16 want = ref::mul(a, b);
        const V4 want_v = ref::apply(a, v);
        for (int form = 0; form < 3; ++form) {
            if (!fast::available(form)) continue;
            SCOPED_TRACE(form);
            expectSame(fast::mulForm(form, a, b), want, "mul form", n);
            expectSame(fast::applyForm(form, a, v), want_v, "apply form", n);
        }
    }
}

// The state arithmetic of an RK4 step and the inline scene predicates, on the same shaped
// points, with radii that are special, ordinary, or exactly the distance (the inclusive edge).
TEST(FlagIndependence, StatesAndSpheres) {
    RandomValues rng(6);
    for (int n = 0; n < SAMPLES; ++n) {
        S8 a{};
        S8 b{};
        for (std::size_t i = 0; i < 8; ++i) {
            a[i] = rng.scalar();
            b[i] = rng.coin() ? rng.scalar() : -a[i];  // -a: exact zeros of either sign
        }
        const double k = rng.coin() ? rng.scalar() : 0.5 * rng.uniform(-1, 1);
        expectSame(fast::addState(a, b), ref::addState(a, b), "addState", n);
        expectSame(fast::scaleState(a, k), ref::scaleState(a, k), "scaleState", n);

        const V4 c = point(rng);
        const V4 p = rng.coin() ? point(rng) : V4{c[0], c[1], c[2], -c[3]};
        expectSame(fast::geodesicDistance(c, p), ref::geodesicDistance(c, p), "geodesicDistance",
                   n);
        const double d = ref::fsDistance(c, p);
        const auto radius = [&] {
            switch (static_cast<int>(rng.uniform(0, 4))) {
            case 0:
                return rng.scalar();
            case 1:
                return d;
            case 2:
                return rng.coin() ? std::nextafter(d, 0.0) : std::nextafter(d, 2.0);
            default:
                return rng.uniform(-0.5, 2.0);
            }
        };
        const double r1 = radius();
        const double r2 = rng.coin() ? radius() : r1 - d;  // d + r2 lands on r1 or next to it
        ASSERT_EQ(fast::contains(c, r1, p), ref::contains(c, r1, p)) << n;
        ASSERT_EQ(fast::containsSphere(c, r1, p, r2), ref::containsSphere(c, r1, p, r2)) << n;
        ASSERT_EQ(fast::intersects(c, r1, p, r2), ref::intersects(c, r1, p, r2)) << n;
    }
}

// The corner cases named one by one, so that a failure names its input.
TEST(FlagIndependence, SpecialInputs) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double sub = std::numeric_limits<double>::denorm_min();
    constexpr double huge = 1e300;
    struct Case {
        const char* name;
        V4 a, b;
        double r1, r2;
    };
    const Case cases[] = {
        {"zeros", {0, 0, 0, 0}, {-0.0, -0.0, -0.0, -0.0}, 0.0, -0.0},
        {"NaN coordinate", {nan, 0, 0, 1}, {0, 0, 0, 1}, 0.5, 0.5},
        {"NaN radius", {0, 0, 0, 1}, {0, 0, 0.1, 1}, nan, 0.5},
        {"infinite coordinate", {inf, 0, 0, 0}, {1, 0, 0, 0}, 0.5, 0.5},
        {"minus infinity", {0, -inf, 0, 1}, {0, 1, 0, 1}, inf, -inf},
        {"infinite radii", {0, 0, 0, 1}, {1, 0, 0, 0}, inf, -inf},
        {"subnormal", {sub, 0, 0, 0}, {0, sub, 0, sub}, sub, -sub},
        {"huge", {huge, huge, 0, huge}, {huge, 0, 0, 0}, 1.0, 0.5},
        {"huge and tiny", {huge, 0, 0, 1e-300}, {1e-300, 0, 0, huge}, 1.5707963267948966, 0.0},
        {"norm at the floor", {1e-15, 0, 0, 0}, {0, 1e-15, 0, 0}, 0.1, 0.1},
        {"norm below the floor", {1e-16, 0, 0, 0}, {0, 0, 0, 1}, 0.0, 0.0},
        {"orthogonal", {1, 0, 0, 0}, {0, 1, 0, 0}, 1.5707963267948966, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSame(fast::dot(c.a, c.b), ref::dot(c.a, c.b), "dot", 0);
        expectSame(fast::norm(c.a), ref::norm(c.a), "norm", 0);
        expectSame(fast::normalize(c.a), ref::normalize(c.a), "normalize", 0);
        expectSame(fast::fsDistance(c.a, c.b), ref::fsDistance(c.a, c.b), "fsDistance", 0);
        expectSame(fast::geodesicDistance(c.a, c.b), ref::geodesicDistance(c.a, c.b),
                   "geodesicDistance", 0);
        EXPECT_EQ(fast::contains(c.a, c.r1, c.b), ref::contains(c.a, c.r1, c.b));
        EXPECT_EQ(fast::containsSphere(c.a, c.r1, c.b, c.r2),
                  ref::containsSphere(c.a, c.r1, c.b, c.r2));
        EXPECT_EQ(fast::intersects(c.a, c.r1, c.b, c.r2), ref::intersects(c.a, c.r1, c.b, c.r2));
        const S8 s{c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3]};
        expectSame(fast::addState(s, s), ref::addState(s, s), "addState", 0);
        expectSame(fast::scaleState(s, c.r1), ref::scaleState(s, c.r1), "scaleState", 0);
        M16 m{};
        for (std::size_t i = 0; i < 16; ++i)
            m[i] = i % 5 == 0 ? c.a[i % 4] : c.b[i % 4];
        expectSame(fast::det(m), ref::det(m), "det", 0);
        const auto f = [](double v) { return static_cast<float>(v); };
        const orv_flags::F4 x{f(c.a[0]), f(c.a[1]), f(c.a[2]), f(c.a[3])};
        const orv_flags::F4 y{f(c.b[0]), f(c.b[1]), f(c.b[2]), f(c.b[3])};
        expectSame(fast::simdDot4(x, y), ref::simdDot4(x, y), "simdDot4", 0);
    }
}

// The comparisons behind every threshold, in their asm and bit-pattern forms, against plain
// < and <= at -O0: NaN is false, -0 equals +0, infinities and subnormals order as numbers.
TEST(FlagIndependence, Comparisons) {
    RandomValues rng(7);
    for (int n = 0; n < SAMPLES; ++n) {
        const double a = rng.scalar();
        const double b = rng.coin() ? rng.scalar() : (rng.coin() ? a : -a);
        const bool lt = ref::less(a, b);
        const bool le = ref::lessEq(a, b);
        ASSERT_EQ(fast::less(a, b), lt) << a << " < " << b;
        ASSERT_EQ(fast::lessEq(a, b), le) << a << " <= " << b;
        ASSERT_EQ(fast::lessBits(a, b), lt) << a << " < " << b;
        ASSERT_EQ(fast::lessEqBits(a, b), le) << a << " <= " << b;
    }
}

// The controls: plain code in the same unit does change under the mode's flags, each change the
// mode is expected to make at least once. (A fused dot product depends on how the compiler
// schedules it, so it is only reported.) The fenced forms, called from the same unit, never
// differ.
TEST(FlagIndependence, FlagsChangePlainCodeInTheFastUnit) {
    RecordProperty("mode", fast::mode());
    const unsigned expected = fast::expectedChanges();
    RandomValues rng(5);
    unsigned seen = 0;
    int fused_dot = 0;
    for (int n = 0; n < SAMPLES; ++n) {
        const double a = rng.uniform(-2, 2);
        const double b = rng.uniform(-2, 2);
        // c = -round(a·b): 0 when the product is rounded first, its rounding error when fused.
        const double c = -ref::mulAdd(a, b, 0.0);
        if (!sameBits(fast::mulAdd(a, b, c), ref::mulAdd(a, b, c))) seen |= orv_flags::CONTRACT;
        if (!sameBits(fast::roundTrip(a), ref::roundTrip(a))) seen |= orv_flags::ASSOC;
        if (!sameBits(fast::third(a), ref::third(a))) seen |= orv_flags::RECIP;
        const V4 p = rng.finiteVec4();
        const V4 q = rng.finiteVec4();
        if (!sameBits(fast::plainDot(p, q), ref::plainDot(p, q))) ++fused_dot;
        ASSERT_TRUE(sameBits(fast::dot(p, q), ref::dot(p, q)));
    }
    if (!sameBits(fast::plusZero(-0.0), ref::plusZero(-0.0))) seen |= orv_flags::NSZ;
    if (fast::differsFromItself(std::numeric_limits<double>::quiet_NaN())
        != ref::differsFromItself(std::numeric_limits<double>::quiet_NaN()))
        seen |= orv_flags::FINITE;
    const char* names[] = {"CONTRACT", "ASSOC", "RECIP", "NSZ", "FINITE"};
    for (unsigned bit = 0; bit < 5; ++bit) {
        if ((expected & (1U << bit)) == 0) continue;
        EXPECT_NE(seen & (1U << bit), 0U)
            << "mode " << fast::mode() << ": plain code shows no " << names[bit] << " change";
    }
    RecordProperty("unfenced_dot_differences", fused_dot);
}

}  // namespace
