// Every lane form of PGL4::mul and PGL4::apply that this unit compiled (SSE2, AVX, AVX-512)
// against the plain loop, bit for bit, on a table of special values and on random matrices
// with signed zeros, NaN, infinities, subnormals and huge entries. The kernel tests build this
// file with the project's flags (SSE2); tests/isa builds it again for AVX2 and AVX-512.

#include <orv/kernel.hpp>

#include <limits>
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
        {"sse2", [](const PGL4& a, const PGL4& b) { return orv::detail::mulSse2(a, b); },
         [](const PGL4& m, HomVec4 v) { return orv::detail::applySse2(m, v); }},
#endif
#if defined(__AVX__)
        {"avx", [](const PGL4& a, const PGL4& b) { return orv::detail::mulAvx(a, b); },
         [](const PGL4& m, HomVec4 v) { return orv::detail::applyAvx(m, v); }},
#endif
#if defined(__AVX512F__)
        {"avx512", [](const PGL4& a, const PGL4& b) { return orv::detail::mulAvx512(a, b); },
         [](const PGL4& m, HomVec4 v) { return orv::detail::applyAvx(m, v); }},
#endif
    };
    return f;
}

std::array<double, 4> arr(HomVec4 v) {
    return {v.x, v.y, v.z, v.w};
}

// Checks every form on a, b and v against the plain loop; returns false after a difference.
bool formsAgree(const PGL4& a, const PGL4& b, HomVec4 v, const std::string& what) {
    const PGL4 want = orv::detail::mulPlain(a, b);
    const PGL4 want_aa = orv::detail::mulPlain(a, a);
    const auto want_v = arr(orv::detail::applyPlain(a, v));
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

}  // namespace
