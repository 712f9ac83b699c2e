// The lane forms of PGL4::mul and PGL4::apply against the plain loop, bit for bit, on matrices
// that include signed zeros, NaN, infinities and subnormals. This program is built with the
// project's default flags; the AVX form is compared in the flags test program.

#include <orv/kernel.hpp>

#include <gtest/gtest.h>

#include "fp_bits.hpp"
#include "random_values.hpp"

namespace {

using orv::HomVec4;
using orv::PGL4;
using orv::test::describeBitDifference;
using orv::test::firstBitDifference;

constexpr int SAMPLES = 4000;

TEST(ProductPaths, PublicFormMatchesPlainLoop) {
    orv::test::RandomValues rng(7);
    for (int n = 0; n < SAMPLES; ++n) {
        const PGL4 a = PGL4::init(rng.matrix());
        const PGL4 b = PGL4::init(rng.matrix());
        const auto v4 = rng.vec4();
        const HomVec4 v{v4[0], v4[1], v4[2], v4[3]};
        const PGL4 want = orv::detail::mulPlain(a, b);
        const PGL4 got = a.mul(b);
        ASSERT_EQ(firstBitDifference(got.data, want.data), 16u)
            << "sample " << n << ": " << describeBitDifference(got.data, want.data);
        const HomVec4 pw = orv::detail::applyPlain(a, v);
        const HomVec4 pg = a.apply(v);
        const std::array<double, 4> w{pw.x, pw.y, pw.z, pw.w}, g{pg.x, pg.y, pg.z, pg.w};
        ASSERT_EQ(firstBitDifference(g, w), 4u)
            << "sample " << n << ": " << describeBitDifference(g, w);
    }
}

#if defined(__SSE2__)
TEST(ProductPaths, Sse2MatchesPlainLoop) {
    orv::test::RandomValues rng(11);
    for (int n = 0; n < SAMPLES; ++n) {
        const PGL4 a = PGL4::init(rng.matrix());
        const PGL4 b = PGL4::init(rng.matrix());
        const auto v4 = rng.vec4();
        const HomVec4 v{v4[0], v4[1], v4[2], v4[3]};
        const PGL4 want = orv::detail::mulPlain(a, b);
        const PGL4 got = orv::detail::mulSse2(a, b);
        ASSERT_EQ(firstBitDifference(got.data, want.data), 16u)
            << "sample " << n << ": " << describeBitDifference(got.data, want.data);
        const HomVec4 pw = orv::detail::applyPlain(a, v);
        const HomVec4 pg = orv::detail::applySse2(a, v);
        const std::array<double, 4> w{pw.x, pw.y, pw.z, pw.w}, g{pg.x, pg.y, pg.z, pg.w};
        ASSERT_EQ(firstBitDifference(g, w), 4u)
            << "sample " << n << ": " << describeBitDifference(g, w);
    }
}
#endif

}  // namespace
