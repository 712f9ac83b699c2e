// The arc cosine against MPFR: random inputs over the whole domain, over [-1, 1] and over the
// ratios near 1 that distances produce, next to ±1, next to 0 and next to the branch points
// ±1/2; the accurate path alone on the same ranges; both fast-path variants (with and without
// the fused multiply-add); and the fast path's error against its stated bound.

#include <orv/detail/crmath.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mpfr.h>
#include <random>

#include <gtest/gtest.h>

#include "crmath/acos.hpp"
#include "mpfr_reference.hpp"
#include "sample_check.hpp"

namespace {

namespace ac = orv::crmath::acos;
using orv::detail::crAcos;
using Rng = std::mt19937_64;

struct RangeCase {
    const char* name;
    double (*gen)(Rng&);
};

double uniform(Rng& r, double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(r);
}
double randomSign(Rng& r, double v) {
    return (r() & 1) != 0 ? -v : v;
}
// A few units in the last place from v.
double nudge(Rng& r, double v) {
    const int steps = static_cast<int>(r() % 9) - 4;
    for (int i = 0; i < std::abs(steps); ++i)
        v = std::nextafter(v, steps < 0 ? -2.0 : 2.0);
    return v;
}

const RangeCase RANGES[] = {
    {"random bit patterns", orv_test::randomBits},
    {"random bit patterns in [-1, 1]",
     [](Rng& r) {
         double x;
         do
             x = orv_test::randomBits(r);
         while (!(std::abs(x) <= 1.0));
         return x;
     }},
    {"[-1, 1] uniform", [](Rng& r) { return uniform(r, -1.0, 1.0); }},
    {"[0.9, 1] uniform", [](Rng& r) { return uniform(r, 0.9, 1.0); }},
    {"1 - 2^-k, k in (1, 53) log-uniform",
     [](Rng& r) { return 1.0 - std::exp2(-uniform(r, 1.0, 53.0)); }},
    {"-1 + 2^-k, k in (1, 53) log-uniform",
     [](Rng& r) { return -1.0 + std::exp2(-uniform(r, 1.0, 53.0)); }},
    {"next to 1 - 2^-k, k = 1..53",
     [](Rng& r) { return nudge(r, 1.0 - std::ldexp(1.0, -1 - static_cast<int>(r() % 53))); }},
    {"|x| = 2^-k, k in (1, 1074) log-uniform",
     [](Rng& r) { return randomSign(r, std::exp2(-uniform(r, 1.0, 1074.0))); }},
    {"next to ±1/2", [](Rng& r) { return randomSign(r, nudge(r, 0.5)); }},
    {"table centres: ±(i/128)² and 1 - 2(i/128)² nudged",
     [](Rng& r) {
         const double a = static_cast<double>(r() % 65) / 128.0;
         const double x = (r() & 2) != 0 ? a : 1.0 - 2.0 * a * a;
         return randomSign(r, nudge(r, x));
     }},
};

// Inputs of a range that lie in [-1, 1], for the paths that expect them.
auto inDomain(double (*gen)(Rng&)) {
    return [gen](Rng& r) {
        double x;
        do
            x = gen(r);
        while (!(std::abs(x) <= 1.0));
        return x;
    };
}

// Whether the dispatched fast path hands x to the accurate path (its two variants decide
// alike almost always; the test below checks both).
bool undecided(double x) {
    return std::abs(x) <= 1.0 && ac::fast<false>(x) < 0.0;
}

TEST(CrAcos, RandomRangesMatchMpfr) {
    orv_test::MpfrReference mpfr;
    const std::size_t n = orv_test::crmathSamples(40000);
    std::uint64_t seed = 30;
    for (const RangeCase& c : RANGES) {
        const auto counts = orv_test::checkSamples(
            c.name, n, seed++, c.gen, crAcos, [&](double x) { return mpfr.acos(x); }, undecided);
        EXPECT_EQ(counts.mismatches, 0u) << c.name;
    }
}

// Both variants of the fast path, with their accurate fallback, as any processor runs them.
TEST(CrAcos, BothFastPathVariantsMatchMpfr) {
    orv_test::MpfrReference mpfr;
    const std::size_t n = orv_test::crmathSamples(40000) / 10;
    std::uint64_t seed = 130;
    const auto plain = [](double x) {
        const double r = ac::fast<false>(x);
        return r >= 0.0 ? r : ac::accurate(x);
    };
    const auto fused = [](double x) {
        const double r = ac::fast<true>(x);
        return r >= 0.0 ? r : ac::accurate(x);
    };
    const auto undecidedFused = [](double x) { return ac::fast<true>(x) < 0.0; };
    for (const RangeCase& c : RANGES) {
        if (c.gen == orv_test::randomBits) continue;  // outside [-1, 1]: handled before either
        const auto ref = [&](double x) { return mpfr.acos(x); };
        const auto gen = inDomain(c.gen);
        EXPECT_EQ(orv_test::checkSamples(c.name, n, seed, gen, plain, ref, undecided).mismatches,
                  0u);
        EXPECT_EQ(
            orv_test::checkSamples(c.name, n, seed, gen, fused, ref, undecidedFused).mismatches,
            0u);
        ++seed;
    }
}

// The accurate path alone.
TEST(CrAcos, AccuratePathAloneMatchesMpfr) {
    orv_test::MpfrReference mpfr;
    const std::size_t n = orv_test::crmathSamples(40000) / 20;
    std::uint64_t seed = 230;
    for (const RangeCase& c : RANGES) {
        if (c.gen == orv_test::randomBits) continue;
        const auto counts = orv_test::checkSamples(
            c.name, n, seed++, inDomain(c.gen), ac::accurate,
            [&](double x) { return mpfr.acos(x); }, [](double) { return true; });
        EXPECT_EQ(counts.mismatches, 0u) << c.name;
    }
}

// Each fast-path stage's approximation against a 256-bit arc cosine: its relative error must
// stay below what its rounding test assumes (2^-64 and 2^-78; the derivations give 2^-65 and
// 2^-81). Also counts how often the first stage hands on to the second.
TEST(CrAcos, FastPathErrorsWithinBounds) {
    const std::size_t n = orv_test::crmathSamples(40000) / 10;
    mpfr_t x, r, a, err;
    mpfr_inits2(256, x, r, a, err, static_cast<mpfr_ptr>(nullptr));
    const auto relError = [&](orv::crmath::DD v) {
        mpfr_set_d(a, v.hi, MPFR_RNDN);
        mpfr_add_d(a, a, v.lo, MPFR_RNDN);
        mpfr_sub(err, a, r, MPFR_RNDN);
        mpfr_div(err, err, r, MPFR_RNDN);
        return std::abs(mpfr_get_d(err, MPFR_RNDN));
    };
    double worst1 = 0.0;
    double worst2 = 0.0;
    std::size_t compared = 0;
    std::size_t secondStage = 0;
    std::uint64_t seed = 330;
    for (const RangeCase& c : RANGES) {
        if (c.gen == orv_test::randomBits) continue;
        Rng rng(seed++);
        const auto gen = inDomain(c.gen);
        for (std::size_t i = 0; i < n; ++i) {
            const double xd = gen(rng);
            mpfr_set_d(x, xd, MPFR_RNDN);
            mpfr_acos(r, x, MPFR_RNDN);
            if (mpfr_zero_p(r)) continue;  // x = 1: every stage gives +0 exactly (SpecialPoints)
            for (const bool fused : {false, true}) {
                const auto q = fused ? ac::quick<true>(xd) : ac::quick<false>(xd);
                const auto s = fused ? ac::approx<true>(xd) : ac::approx<false>(xd);
                const double e1 = relError(q);
                const double e2 = relError(s);
                worst1 = std::max(worst1, e1);
                worst2 = std::max(worst2, e2);
                EXPECT_LT(e1, 0x1p-64) << c.name << ": x = " << std::hexfloat << xd;
                EXPECT_LT(e2, 0x1p-78) << c.name << ": x = " << std::hexfloat << xd;
                ++compared;
                if (ac::roundingTest(q, 0x1p-63) < 0.0) ++secondStage;
            }
        }
    }
    std::printf("  fast path: %zu approximations, largest relative error 2^%.2f (first stage), "
                "2^%.2f (second); second stage ran %zu times\n",
                compared, std::log2(worst1), std::log2(worst2), secondStage);
    mpfr_clears(x, r, a, err, static_cast<mpfr_ptr>(nullptr));
}

// Inputs that neither fast-path stage decides (with the fused multiply-add), found by a search
// over 8·10^8 uniform inputs in [-1, 1] and [0.9, 1]: about one in 2^23. They run the
// accurate path inside crAcos; the plain variant rounds differently and may decide some.
const double FAST_PATH_UNDECIDED[] = {
    -0x1.f0c7e3c360468p-1, -0x1.d1b5f51049856p-1, -0x1.784c47cb8acabp-1, -0x1.1d9a948249ef2p-1,
    -0x1.18cc61fe516b2p-1, -0x1.11a2c4c29186cp-1, -0x1.de375fb0d6a04p-2, -0x1.270f31444c6d2p-2,
    -0x1.a9e5edfcfcea4p-3, -0x1.65ec2657590e4p-3, -0x1.65d6651a8a2dp-3,  -0x1.0c06757076be8p-3,
    -0x1.65de77f763438p-4, -0x1.56d27c2f18dcp-4,  -0x1.a93b0dfbb1f4p-7,  0x1.dd9656147b78p-7,
    0x1.692c7b041ab6p-4,   0x1.b6e2aaa9232dp-4,   0x1.69639f07286p-3,    0x1.9fa5295797p-3,
    0x1.2bc3971b8b9fcp-2,  0x1.4584a9580d69p-2,   0x1.5866e73b21fcp-2,   0x1.91ee1fa625fep-2,
    0x1.a4a73b5b60168p-2,  0x1.1518d4a2dd3cp-1,   0x1.2f99d5a4837dp-1,   0x1.3de82d0240da4p-1,
    0x1.418b9d2a3c57ap-1,  0x1.4faa720915f2p-1,   0x1.6c08686573536p-1,  0x1.708b10bf607c4p-1,
    0x1.8f4d6988ccbaap-1,  0x1.b8090849a0bep-1,   0x1.b8a5a01f4d41ep-1,  0x1.c95139c45ff5p-1,
    0x1.ce0dc5edddae1p-1,  0x1.cea5f7269eb37p-1,  0x1.cf9e48caf0af7p-1,  0x1.d0a185e364195p-1,
    0x1.d23b036c474a8p-1,  0x1.d3bfb36199ae8p-1,  0x1.d406781d2e9dfp-1,  0x1.d5b578b971bc9p-1,
    0x1.d62f714ba58c6p-1,  0x1.d6d67523ce1a4p-1,  0x1.d71d4e36dc384p-1,  0x1.d843739789033p-1,
    0x1.db3c52f409983p-1,  0x1.db6ca82324e4cp-1,  0x1.dc2c968eaa754p-1,  0x1.dcb6dccafda28p-1,
    0x1.dcec1640a9ae4p-1,  0x1.dd26da6aeeeaep-1,  0x1.ddfdd4152e716p-1,  0x1.e0ca85feb911p-1,
    0x1.e32dca9bad4b3p-1,  0x1.e3a1e90aeb5c2p-1,  0x1.e682e17c5b328p-1,  0x1.e7c0e12f6c249p-1,
    0x1.e8eeaac775716p-1,  0x1.e9ab0e08c8adbp-1,  0x1.e9e9570824acp-1,   0x1.ec9bee9c987ep-1,
    0x1.ecc660c6e9ab4p-1,  0x1.ed32a3e916a37p-1,  0x1.eda8a0537c185p-1,  0x1.ee125e869167cp-1,
    0x1.ef8c080773a88p-1,  0x1.f50769109ca3ep-1,  0x1.f517267eaf632p-1,  0x1.f579a30ddcf48p-1,
    0x1.f837ce1821388p-1,  0x1.f9c49ff123f2bp-1,  0x1.fa81ee7c2993p-1,   0x1.fb7738b5c938p-1,
    0x1.fd1d0f57d8d62p-1,  0x1.fe2f183b4aaf6p-1,  0x1.fec544e5a5e0fp-1,  0x1.ffa1b1a2595ccp-1};

TEST(CrAcos, InputsTheFastPathLeavesOpen) {
    orv_test::MpfrReference mpfr;
    std::size_t undecidedFused = 0;
    std::size_t undecidedPlain = 0;
    for (const double x : FAST_PATH_UNDECIDED) {
        const double want = mpfr.acos(x);
        EXPECT_TRUE(orv_test::sameResult(crAcos(x), want)) << std::hexfloat << x;
        EXPECT_TRUE(orv_test::sameResult(ac::accurate(x), want)) << std::hexfloat << x;
        const double fused = ac::fast<true>(x);
        const double plain = ac::fast<false>(x);
        if (fused < 0.0) ++undecidedFused;
        if (plain < 0.0) ++undecidedPlain;
        if (fused >= 0.0) {
            EXPECT_EQ(fused, want) << std::hexfloat << x;
        }
        if (plain >= 0.0) {
            EXPECT_EQ(plain, want) << std::hexfloat << x;
        }
    }
    std::printf("  %zu inputs: the accurate path ran for %zu (fused) and %zu (plain)\n",
                std::size(FAST_PATH_UNDECIDED), undecidedFused, undecidedPlain);
}

// The branch points, the ends and the values the special-value table does not hold.
TEST(CrAcos, SpecialPoints) {
    orv_test::MpfrReference mpfr;
    const double cases[] = {1.0,
                            -1.0,
                            0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            0x1p-1074,
                            -0x1p-1074,
                            std::nextafter(1.0, 0.0),
                            std::nextafter(-1.0, 0.0),
                            std::nextafter(0.5, 0.0),
                            std::nextafter(0.5, 1.0)};
    for (const double x : cases) {
        EXPECT_TRUE(orv_test::sameResult(crAcos(x), mpfr.acos(x))) << std::hexfloat << x;
        EXPECT_TRUE(orv_test::sameResult(ac::accurate(x), mpfr.acos(x))) << std::hexfloat << x;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(crAcos(1.0)), 0u);  // +0
    EXPECT_TRUE(std::isnan(crAcos(std::nextafter(1.0, 2.0))));
    EXPECT_TRUE(std::isnan(crAcos(-INFINITY)));
}

}  // namespace
