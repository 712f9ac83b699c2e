// x^(-1/4) against MPFR: random inputs over the whole domain and over the determinants the
// library normalizes, subnormals, every power of two (the exact cases 2^(4k) among them) and
// their neighbours, and inputs whose results lie close to a rounding boundary. The accurate
// path is also checked alone on the same ranges, since the fast path leaves it almost nothing.

#include <orv/detail/crmath.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "crmath/invroot4.hpp"
#include "mpfr_reference.hpp"
#include "sample_check.hpp"

namespace {

namespace ir4 = orv::crmath::invroot4;
using orv::detail::crInvRoot4;
using Rng = std::mt19937_64;

struct RangeCase {
    const char* name;
    double (*gen)(Rng&);
};

// 2^(4k) times a number within a few units in the last place of 1.
double nearExact(Rng& rng) {
    const int k = static_cast<int>(rng() % 512) - 268;
    const int steps = static_cast<int>(rng() % 17) - 8;
    double m = 1.0;
    for (int i = 0; i < std::abs(steps); ++i)
        m = std::nextafter(m, steps < 0 ? 0.0 : 2.0);
    return std::ldexp(m, 4 * k);
}

// m = µ^-4 rounded, for a random midpoint µ between two doubles in (1/2, 1): m^(-1/4) lies
// within about 2^-55 µ of the midpoint, where the decision between neighbours matters most.
double nearMidpoint(Rng& rng) {
    const std::uint64_t s = (std::uint64_t{1} << 52) + rng() % (std::uint64_t{1} << 52);
    const double mu = (static_cast<double>(s) + 0.5) * 0x1p-53;  // exact: 54 bits
    const double m = 1.0 / (mu * mu * mu * mu);
    const int k = static_cast<int>(rng() % 200) - 100;
    return std::ldexp(m, 4 * k);
}

const RangeCase RANGES[] = {
    {"random bit patterns", orv_test::randomBits},
    {"positive bit patterns", [](Rng& r) { return std::bit_cast<double>(r() >> 1); }},
    {"determinants 1e-300..1e300 log-uniform",
     [](Rng& r) { return std::pow(10.0, std::uniform_real_distribution<double>(-300, 300)(r)); }},
    {"around 1: 1/16..16",
     [](Rng& r) { return std::exp2(std::uniform_real_distribution<double>(-4, 4)(r)); }},
    {"subnormals",
     [](Rng& r) { return std::bit_cast<double>(1 + r() % ((std::uint64_t{1} << 52) - 1)); }},
    {"next to the exact cases 2^(4k)", nearExact},
    {"results next to rounding midpoints", nearMidpoint},
};

// Whether the fast path's rounding test hands x to the accurate path.
bool undecided(double x) {
    if (!(x > 0.0) || x == INFINITY) return false;
    return ir4::fast<false>(ir4::reduce(x).m) == 0.0;
}

TEST(CrInvRoot4, RandomRangesMatchMpfr) {
    orv_test::MpfrReference mpfr;
    const std::size_t n = orv_test::crmathSamples(60000);
    std::uint64_t seed = 20;
    for (const RangeCase& c : RANGES) {
        const auto counts = orv_test::checkSamples(
            c.name, n, seed++, c.gen, crInvRoot4, [&](double x) { return mpfr.invRoot4(x); },
            undecided);
        EXPECT_EQ(counts.mismatches, 0u) << c.name;
    }
}

// The accurate path alone, on positive finite inputs of the same ranges.
TEST(CrInvRoot4, AccuratePathAloneMatchesMpfr) {
    orv_test::MpfrReference mpfr;
    const std::size_t n = orv_test::crmathSamples(40000) / 4;
    std::uint64_t seed = 120;
    const auto accurate = [](double x) {
        const ir4::Reduced r = ir4::reduce(x);
        return ir4::accurate(r.m) * ir4::scale(r.k);
    };
    for (const RangeCase& c : RANGES) {
        const auto positive = [&](Rng& r) {
            double x;
            do
                x = std::abs(c.gen(r));
            while (!(x > 0.0) || x == INFINITY);
            return x;
        };
        const auto counts = orv_test::checkSamples(
            c.name, n, seed++, positive, accurate, [&](double x) { return mpfr.invRoot4(x); },
            [](double) { return true; });
        EXPECT_EQ(counts.mismatches, 0u) << c.name;
    }
}

// Every power of two, positive subnormals included, and its two neighbours; 2^(4k) gives
// 2^(-k) exactly.
TEST(CrInvRoot4, PowersOfTwoAndNeighbours) {
    orv_test::MpfrReference mpfr;
    for (int j = -1074; j <= 1023; ++j) {
        const double p = std::ldexp(1.0, j);
        if (j % 4 == 0) {
            EXPECT_EQ(crInvRoot4(p), std::ldexp(1.0, -j / 4)) << j;
        }
        for (const double x : {std::nextafter(p, 0.0), p, std::nextafter(p, INFINITY)}) {
            if (x == 0.0 || x == INFINITY) continue;
            EXPECT_TRUE(orv_test::sameResult(crInvRoot4(x), mpfr.invRoot4(x)))
                << std::hexfloat << x;
        }
    }
}

// The largest and smallest doubles, where the reduction's exponent is at its extremes.
TEST(CrInvRoot4, ExtremeDoubles) {
    orv_test::MpfrReference mpfr;
    const double cases[] = {
        0x1p-1074, 0x1.fffffffffffffp-1023, 0x1p-1022, 0x1.fffffffffffffp+1023, 0x1p-1000, 1e-300,
        1e300};
    for (const double x : cases)
        EXPECT_TRUE(orv_test::sameResult(crInvRoot4(x), mpfr.invRoot4(x))) << std::hexfloat << x;
}

}  // namespace
