// orv's results do not depend on the includer's flags: every kernel operation, called from a
// unit built with -O3 -march=native -ffp-contract=fast, gives the same bits as the formula
// written out plainly and built with -O0 -ffp-contract=off. A control shows that the fast unit
// does fuse an unfenced a·b + c, so the agreement is the barrier's doing, not the compiler's.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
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
        const M16 b = matrix(rng);
        const V4 v = point(rng);
        orv_flags::Rows rows{};
        for (std::size_t i = 0; i < 16; ++i)
            rows[i / 4][i % 4] = a[i];
        expectSame(fast::fromRowMajor(rows), ref::fromRowMajor(rows), "fromRowMajor", n);
        const auto row = static_cast<std::size_t>(rng.uniform(0, 5));
        const auto col = static_cast<std::size_t>(rng.uniform(0, 5));
        expectSame(fast::get(a, row, col), ref::get(a, row, col), "get", n);
        expectSame(fast::set(a, row, col, v[0]), ref::set(a, row, col, v[0]), "set", n);
        expectSame(fast::apply(a, v), ref::apply(a, v), "apply", n);
        expectSame(fast::mul(a, b), ref::mul(a, b), "mul", n);
        expectSame(fast::mul(a, a), ref::mul(a, a), "mul (aliased)", n);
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

// Without the barrier the fast unit fuses: a·b + c with c = −round(a·b) is 0 when the product is
// rounded first and the product's rounding error when fused. Skipped where the build has no FMA.
TEST(FlagIndependence, UnfencedCodeDoesFuseInTheFastUnit) {
    if (!fast::hasFma()) GTEST_SKIP() << "the fast unit has no FMA instructions";
    RandomValues rng(5);
    int fused_mul_add = 0;
    int fused_dot = 0;
    for (int n = 0; n < SAMPLES; ++n) {
        const double a = rng.uniform(-2, 2);
        const double b = rng.uniform(-2, 2);
        const double c = -ref::mulAdd(a, b, 0.0);
        if (!sameBits(fast::mulAdd(a, b, c), ref::mulAdd(a, b, c))) ++fused_mul_add;
        const V4 p = rng.finiteVec4();
        const V4 q = rng.finiteVec4();
        if (!sameBits(fast::plainDot(p, q), ref::plainDot(p, q))) ++fused_dot;
        // The fenced dot product, called from the same unit, never differs.
        ASSERT_TRUE(sameBits(fast::dot(p, q), ref::dot(p, q)));
    }
    EXPECT_GT(fused_mul_add, 0);
    // Whether an unfenced dot product fuses depends on how the compiler schedules it (GCC
    // fuses; Clang may vectorise the four products first and then cannot), so it is reported.
    RecordProperty("unfenced_dot_differences", fused_dot);
}

}  // namespace
