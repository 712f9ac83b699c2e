// Every lane form of PGL4::mul and PGL4::apply (one point and a span of points) that this unit
// compiled (SSE2, AVX, AVX-512) against the plain loop, bit for bit, on a table of special values
// and on random matrices with signed zeros, NaN, infinities, subnormals and huge entries. The
// kernel tests build this file with the project's flags (SSE2); tests/isa builds it again for AVX2
// and AVX-512.

#include <orv/kernel.hpp>

#include <limits>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fp_bits.hpp"
#include "random_values.hpp"

namespace {

using orv::HomVec4;
using orv::PGL4;
using orv::test::describeBitDifference;
using orv::test::firstBitDifference;

constexpr int SAMPLES = 4000;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double SUB = std::numeric_limits<double>::denorm_min();

using MulFn = PGL4 (*)(const PGL4&, const PGL4&);
using ApplyFn = HomVec4 (*)(const PGL4&, HomVec4);

struct Form {
    const char* name;
    MulFn mul;
    ApplyFn apply;
};

// The public members and each lane form compiled here.
const std::vector<Form>& forms() {
    static const std::vector<Form> f{
        {"public", [](const PGL4& a, const PGL4& b) { return a.mul(b); },
         [](const PGL4& m, HomVec4 v) { return m.apply(v); }},
#if defined(__SSE2__)
        {"sse2", [](const PGL4& a, const PGL4& b) { return orv::detail::Sse2Kernel::mul(a, b); },
         [](const PGL4& m, HomVec4 v) { return orv::detail::Sse2Kernel::apply(m, v); }},
#endif
#if defined(__AVX__)
        {"avx", [](const PGL4& a, const PGL4& b) { return orv::detail::AvxKernel::mul(a, b); },
         [](const PGL4& m, HomVec4 v) { return orv::detail::AvxKernel::apply(m, v); }},
#endif
#if defined(__AVX512F__)
        {"avx512",
         [](const PGL4& a, const PGL4& b) { return orv::detail::Avx512Kernel::mul(a, b); },
         [](const PGL4& m, HomVec4 v) { return orv::detail::AvxKernel::apply(m, v); }},
#endif
    };
    return f;
}

std::array<double, 4> arr(HomVec4 v) {
    return {v.x, v.y, v.z, v.w};
}

// Checks every form on a, b and v against the plain loop; returns false after a difference.
bool formsAgree(const PGL4& a, const PGL4& b, HomVec4 v, const std::string& what) {
    const PGL4 want = orv::detail::PlainKernel::mul(a, b);
    const PGL4 want_aa = orv::detail::PlainKernel::mul(a, a);
    const auto want_v = arr(orv::detail::PlainKernel::apply(a, v));
    for (const Form& f : forms()) {
        const PGL4 got = f.mul(a, b);
        const PGL4 got_aa = f.mul(a, a);
        const auto got_v = arr(f.apply(a, v));
        EXPECT_EQ(firstBitDifference(got.data, want.data), 16u)
            << what << ", " << f.name << " mul: " << describeBitDifference(got.data, want.data);
        EXPECT_EQ(firstBitDifference(got_aa.data, want_aa.data), 16u)
            << what << ", " << f.name
            << " mul aliased: " << describeBitDifference(got_aa.data, want_aa.data);
        EXPECT_EQ(firstBitDifference(got_v, want_v), 4u)
            << what << ", " << f.name << " apply: " << describeBitDifference(got_v, want_v);
    }
    return !::testing::Test::HasFailure();
}

PGL4 filled(double x) {
    PGL4 m{};
    m.data.fill(x);
    return m;
}

struct SpecialCase {
    const char* name;
    PGL4 a, b;
    HomVec4 v;
};

// Each special value in every position of a, of b and of v, against ordinary partners; and
// inputs where the sign of a zero sum depends on the zero start.
TEST(ProductPaths, FormsAgreeOnSpecialValues) {
    const double specials[] = {0.0,
                               -0.0,
                               INF,
                               -INF,
                               NaN,
                               SUB,
                               -SUB,
                               1e-310,
                               1e300,
                               -1e300,
                               std::numeric_limits<double>::max()};
    const SpecialCase fixed[] = {
        {"all products -0", filled(-0.0), filled(1.0), {-0.0, -0.0, -0.0, -0.0}},
        {"-0 times -0", filled(-0.0), filled(-0.0), {0.0, -0.0, 0.0, -0.0}},
        {"overflow then cancel", filled(1e308), filled(1.0), {1.0, 1.0, -1.0, -1.0}},
        {"subnormal products", filled(1e-160), filled(1e-160), {1e-300, 1e-20, SUB, -SUB}},
    };
    for (const SpecialCase& c : fixed)
        if (!formsAgree(c.a, c.b, c.v, c.name)) return;
    orv::test::RandomValues rng(3);
    for (const double s : specials) {
        for (std::size_t i = 0; i < 16; ++i) {
            PGL4 a = PGL4::init(rng.finiteMatrix());
            PGL4 b = PGL4::init(rng.finiteMatrix());
            auto v4 = rng.finiteVec4();
            a.data[i] = s;
            b.data[15 - i] = s;
            if (i < 4) v4[i] = s;
            const HomVec4 v{v4[0], v4[1], v4[2], v4[3]};
            if (!formsAgree(a, b, v, "special " + std::to_string(s) + " at " + std::to_string(i)))
                return;
        }
    }
}

TEST(ProductPaths, FormsAgreeOnRandomInputs) {
    orv::test::RandomValues rng(7);
    for (int n = 0; n < SAMPLES; ++n) {
        const PGL4 a = PGL4::init(rng.matrix());
        const PGL4 b = PGL4::init(rng.coin() ? rng.matrix() : rng.finiteMatrix());
        const auto v4 = rng.vec4();
        if (!formsAgree(a, b, HomVec4{v4[0], v4[1], v4[2], v4[3]}, "sample " + std::to_string(n)))
            return;
    }
}

// A span of n points, each the plain loop's result; runs of every length around the two-point
// step of the AVX-512 form, and the sign of a zero sum in the middle of a run.
using SpanFn = void (*)(const PGL4&, std::span<const HomVec4>, std::span<HomVec4>);

const std::vector<std::pair<const char*, SpanFn>>& spanForms() {
    static const std::vector<std::pair<const char*, SpanFn>> f{
        {"public", [](const PGL4& m, std::span<const HomVec4> in,
                      std::span<HomVec4> out) { m.apply(in, out); }},
#if defined(__AVX__)
        {"avx",
         [](const PGL4& m, std::span<const HomVec4> in, std::span<HomVec4> out) {
             orv::detail::AvxKernel::applySpan(m, in.data(), out.data(), in.size());
         }},
#endif
#if defined(__AVX512F__)
        {"avx512",
         [](const PGL4& m, std::span<const HomVec4> in, std::span<HomVec4> out) {
             orv::detail::Avx512Kernel::applySpan(m, in.data(), out.data(), in.size());
         }},
#endif
    };
    return f;
}

bool sameBits(HomVec4 a, HomVec4 b) {
    return firstBitDifference(arr(a), arr(b)) == 4;
}

TEST(ProductPaths, SpanAgreesWithSingleApplies) {
    orv::test::RandomValues rng(11);
    for (const std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 31u, 256u}) {
        for (int round = 0; round < 40; ++round) {
            const PGL4 m = PGL4::init(round % 2 ? rng.matrix() : rng.finiteMatrix());
            std::vector<HomVec4> in(n);
            for (HomVec4& v : in) {
                const auto v4 = rng.vec4();
                v = {v4[0], v4[1], v4[2], v4[3]};
            }
            if (n > 2) in[n / 2] = {-0.0, -0.0, -0.0, -0.0};  // every product ±0
            for (const auto& [name, apply] : spanForms()) {
                std::vector<HomVec4> out(n);
                apply(m, in, out);
                for (std::size_t i = 0; i < n; ++i) {
                    const HomVec4 want = orv::detail::PlainKernel::apply(m, in[i]);
                    ASSERT_TRUE(sameBits(out[i], want))
                        << name << ", n = " << n << ", point " << i << ": "
                        << describeBitDifference(arr(out[i]), arr(want));
                }
            }
        }
    }
}

// The count is the shorter span's; nothing past it is written; in place gives the same bits.
TEST(ProductPaths, SpanLengthsAndInPlace) {
    const PGL4 m = orv::pglTranslate(1, 2, 3).mul(orv::pglScale(2, 3, 4));
    const HomVec4 sentinel{-7.25, -7.25, -7.25, -7.25};  // no result here
    std::vector<HomVec4> in;
    for (int i = 0; i < 7; ++i)
        in.push_back(HomVec4::fromCartesian(i, -i, 0.5 * i));

    struct Case {
        const char* name;
        std::size_t in_size, out_size;
    };
    for (const Case c : {Case{"shorter out", 7, 4}, Case{"longer out", 3, 7},
                         Case{"empty in", 0, 7}, Case{"empty out", 7, 0}}) {
        std::vector<HomVec4> out(7, sentinel);
        m.apply(std::span(in).first(c.in_size), std::span(out).first(c.out_size));
        const std::size_t n = std::min(c.in_size, c.out_size);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_TRUE(sameBits(out[i], i < n ? m.apply(in[i]) : sentinel)) << c.name << ", " << i;
    }

    std::vector<HomVec4> same = in;
    m.apply(same, same);
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_TRUE(sameBits(same[i], m.apply(in[i]))) << "in place, " << i;
}

}  // namespace
