// PGL4::mul and PGL4::apply called from units built for different instruction sets and with
// aggressive floating-point flags: every unit, and every form that it compiled, gives the bits
// of the plain reference; and units built for SSE2, AVX and AVX-512 each refer to their own
// out-of-line copy, so taking the address in one never yields another's code.

#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fp_bits.hpp"
#include "isa_unit.hpp"
#include "random_values.hpp"

namespace {

using orv::test::describeBitDifference;
using orv::test::firstBitDifference;
using orv_isa::M16;
using orv_isa::Needs;
using orv_isa::Unit;
using orv_isa::V4;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double HUGE_D = 1e308;
constexpr double SUB = std::numeric_limits<double>::denorm_min();

constexpr int SAMPLES = 2000;

const std::vector<const Unit*>& allUnits() {
#define ORV_ISA_ENTRY(name) &orv_isa::name::unit(),
    static const std::vector<const Unit*> units{ORV_ISA_UNITS(ORV_ISA_ENTRY)};
#undef ORV_ISA_ENTRY
    return units;
}

bool runnable(const Unit& u) {
    switch (u.needs) {
    case Needs::baseline:
    case Needs::build_host:
        return true;
    case Needs::avx2_fma:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case Needs::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")
               && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma");
    }
    return false;
}

const Unit& unitNamed(const char* name) {
    for (const Unit* u : allUnits())
        if (std::string(u->name) == name) return *u;
    std::abort();
}

// Column-major matrix from rows.
M16 fromRows(const std::array<V4, 4>& rows) {
    M16 m{};
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            m[c * 4 + r] = rows[r][c];
    return m;
}

M16 filled(double x) {
    M16 m{};
    m.fill(x);
    return m;
}

struct ProductCase {
    const char* name;
    M16 a, b;
    V4 v;
};

// Inputs on which a regrouped sum, a dropped zero start, a fused product or a folded 0·x give
// other bits than the written order.
std::vector<ProductCase> productCases() {
    const M16 ones = filled(1.0);
    return {
        // Every product −0: the zero start makes each element +0.
        {"all products -0", filled(-0.0), ones, {-0.0, -0.0, -0.0, -0.0}},
        {"-0 times -0 and +0", filled(-0.0), filled(-0.0), {0.0, -0.0, 0.0, -0.0}},
        // (1 + 1e16) − 1e16 = 0 in order, 1 when the last two are grouped first.
        {"cancellation order",
         fromRows({{{1, 1e16, -1e16, 0}, {1e16, 1, -1e16, 0}, {0, 1, 1e16, -1e16}, {3, 0, 0, 0}}}),
         ones,
         {1, 1, 1, 1}},
        // (h + h) − h overflows in order; h + (h − h) does not.
        {"overflow order",
         fromRows({{{HUGE_D, HUGE_D, -HUGE_D, 0},
                    {-HUGE_D, -HUGE_D, HUGE_D, HUGE_D},
                    {HUGE_D, -HUGE_D, HUGE_D, 0},
                    {1, 2, 3, 4}}}),
         ones,
         {1, 1, 1, 1}},
        // 0·∞ = NaN and ∞ − ∞ = NaN: a folded 0·x or a dropped term would hide them.
        {"zero times infinity",
         fromRows({{{0, 0, 0, 0}, {1, 0, 0, 0}, {INF, -INF, 0, 0}, {0, 1, 0, 0}}}),
         fromRows({{{INF, 0, 1, -0.0}, {-INF, 1, 0, 2}, {NaN, 3, 0, 4}, {1, 1, 1, 1}}}),
         {INF, -INF, NaN, 0}},
        {"NaN entries",
         fromRows({{{NaN, 1, 2, 3}, {4, NaN, 5, 6}, {7, 8, 9, 10}, {0, 0, 0, NaN}}}),
         filled(2.0),
         {NaN, 1, -0.0, 1}},
        // Products that round to subnormals and to zero, and a product whose rounding a fused
        // multiply-add would keep: (1 + 2^-30)² − (1 + 2^-29).
        {"subnormal products",
         fromRows({{{SUB, 1e-300, -1e-300, 0},
                    {SUB, SUB, SUB, SUB},
                    {1e-160, 1e-160, 0, 0},
                    {-SUB, 0, 0, 0}}}),
         filled(1e-10),
         {1e-10, SUB, 1e308, -1e-300}},
        {"rounded products",
         fromRows(
             {{{1 + 0x1p-30, -(1 + 0x1p-29), 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}}}),
         fromRows({{{1 + 0x1p-30, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}),
         {1 + 0x1p-30, 1, 0, 0}},
    };
}

template <std::size_t N>
void expectBits(const std::array<double, N>& got,
                const std::array<double, N>& want,
                const std::string& what) {
    EXPECT_EQ(firstBitDifference(got, want), N) << what << ": " << describeBitDifference(got, want);
}

// Every unit and every form it compiled, on the table and on random inputs with specials.
TEST(InstructionSets, EveryUnitAndFormGivesTheReferenceBits) {
    orv::test::RandomValues rng(17);
    std::vector<ProductCase> cases = productCases();
    for (int n = 0; n < SAMPLES; ++n)
        cases.push_back(
            {"random", rng.matrix(), rng.coin() ? rng.matrix() : rng.finiteMatrix(), rng.vec4()});
    for (const Unit* u : allUnits()) {
        if (!runnable(*u)) {
            std::printf("unit %s skipped: this processor lacks its instructions\n", u->name);
            continue;
        }
        SCOPED_TRACE(u->name);
        for (const ProductCase& c : cases) {
            SCOPED_TRACE(c.name);
            const M16 want = orv_isa::referenceMul(c.a, c.b);
            const M16 want_aa = orv_isa::referenceMul(c.a, c.a);
            const V4 want_v = orv_isa::referenceApply(c.a, c.v);
            expectBits(u->mul(c.a, c.b), want, "mul");
            expectBits(u->mul(c.a, c.a), want_aa, "mul, aliased");
            expectBits(u->apply(c.a, c.v), want_v, "apply");
            // c.v at each place of a span of five: both halves of a pair, and the odd last.
            const V4 other = c.b[0] == c.b[0] ? V4{c.b[0], c.b[1], c.b[2], c.b[3]} : c.v;
            const V4 in[5] = {c.v, other, c.v, c.v, c.v};
            V4 out[5];
            u->applySpan(c.a, in, out, 5);
            for (std::size_t i = 0; i < 5; ++i)
                expectBits(out[i], orv_isa::referenceApply(c.a, in[i]),
                           "apply over a span, point " + std::to_string(i));
            for (const int form : orv_isa::ALL_FORMS) {
                if ((u->forms & form) == 0) continue;
                const std::string f = " form " + std::to_string(form);
                expectBits(u->mulForm(form, c.a, c.b), want, "mul" + f);
                expectBits(u->applyForm(form, c.a, c.v), want_v, "apply" + f);
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// With the identity, a translation or a w = 0 visible as constants, 0·x must stay a product:
// 0·∞ and 0·NaN give NaN, and 0·(−x) gives −0, which the zero start then turns into +0.
TEST(InstructionSets, ConstantIdentityIsNotFolded) {
    const M16 identity = fromRows({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    const std::vector<ProductCase> cases = productCases();
    for (const Unit* u : allUnits()) {
        if (!runnable(*u)) continue;
        SCOPED_TRACE(u->name);
        for (const ProductCase& c : cases) {
            SCOPED_TRACE(c.name);
            expectBits(u->identityTimes(c.b), orv_isa::referenceMul(identity, c.b), "I·b");
            expectBits(u->timesIdentity(c.b), orv_isa::referenceMul(c.b, identity), "b·I");
            expectBits(u->identityApply(c.v), orv_isa::referenceApply(identity, c.v), "I·v");
            // Translation entries from b (specials included), applied to b and to v.
            const V4 t{c.b[0], c.b[5], c.b[10], 0.0};
            const M16 translate =
                fromRows({{{1, 0, 0, t[0]}, {0, 1, 0, t[1]}, {0, 0, 1, t[2]}, {0, 0, 0, 1}}});
            expectBits(u->translateTimes(t, c.b), orv_isa::referenceMul(translate, c.b), "T·b");
            expectBits(u->translateApply(t, c.v), orv_isa::referenceApply(translate, c.v), "T·v");
            const V4 direction{c.v[0], c.v[1], c.v[2], 0.0};
            expectBits(u->applyDirection(c.b, c.v), orv_isa::referenceApply(c.b, direction),
                       "m·(x, y, z, 0)");
        }
    }
}

// Units built for different instruction sets take the address of differently named copies,
// and each copy gives the reference bits on a processor that runs it.
TEST(InstructionSets, EachInstructionSetHasItsOwnCopy) {
    const Unit* per_isa[] = {&unitNamed("sse2"), &unitNamed("avx2"), &unitNamed("avx512")};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = i + 1; j < 3; ++j) {
            EXPECT_NE(per_isa[i]->mulAddress, per_isa[j]->mulAddress)
                << per_isa[i]->name << " and " << per_isa[j]->name << " share PGL4::mul";
            EXPECT_NE(per_isa[i]->applyAddress, per_isa[j]->applyAddress)
                << per_isa[i]->name << " and " << per_isa[j]->name << " share PGL4::apply";
            EXPECT_NE(per_isa[i]->spanApplyAddress, per_isa[j]->spanApplyAddress)
                << per_isa[i]->name << " and " << per_isa[j]->name
                << " share PGL4::apply over a span";
            EXPECT_NE(per_isa[i]->normAddress, per_isa[j]->normAddress)
                << per_isa[i]->name << " and " << per_isa[j]->name << " share HomVec4::norm";
            EXPECT_NE(per_isa[i]->normalizeAddress, per_isa[j]->normalizeAddress)
                << per_isa[i]->name << " and " << per_isa[j]->name << " share HomVec4::normalize";
            EXPECT_NE(per_isa[i]->distanceAddress, per_isa[j]->distanceAddress)
                << per_isa[i]->name << " and " << per_isa[j]->name << " share fsDistance";
        }
    }
    orv::test::RandomValues rng(23);
    for (const Unit* u : per_isa) {
        if (!runnable(*u)) continue;
        SCOPED_TRACE(u->name);
        for (int n = 0; n < SAMPLES; ++n) {
            const orv::PGL4 a = orv::PGL4::init(rng.matrix());
            const orv::PGL4 b = orv::PGL4::init(rng.matrix());
            const V4 v = rng.vec4();
            const orv::HomVec4 hv{v[0], v[1], v[2], v[3]};
            const orv::HomVec4 got_v = (a.*(u->applyAddress))(hv);
            expectBits((a.*(u->mulAddress))(b).data, orv_isa::referenceMul(a.data, b.data), "mul");
            expectBits(V4{got_v.x, got_v.y, got_v.z, got_v.w}, orv_isa::referenceApply(a.data, v),
                       "apply");
            const orv::HomVec4 in[3] = {hv, {v[3], v[2], v[1], v[0]}, hv};
            orv::HomVec4 out[3];
            (a.*(u->spanApplyAddress))(std::span(in), std::span(out));
            for (std::size_t i = 0; i < 3; ++i)
                expectBits(V4{out[i].x, out[i].y, out[i].z, out[i].w},
                           orv_isa::referenceApply(a.data, {in[i].x, in[i].y, in[i].z, in[i].w}),
                           "apply over a span");
            // The out-of-line point operations against the library's own build of them.
            const orv::HomVec4 hb{v[3], v[2], v[1], v[0]};
            const orv::HomVec4 got_n = (hv.*(u->normalizeAddress))();
            const orv::HomVec4 want_n = hv.normalize();
            expectBits(V4{got_n.x, got_n.y, got_n.z, got_n.w},
                       V4{want_n.x, want_n.y, want_n.z, want_n.w}, "normalize");
            expectBits(V4{(hv.*(u->normAddress))(), u->distanceAddress(hv, hb), 0.0, 0.0},
                       V4{hv.norm(), orv::fsDistance(hv, hb), 0.0, 0.0}, "norm, fsDistance");
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
