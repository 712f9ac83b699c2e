#pragma once

// Comparing a correctly rounded function with MPFR over a table of input ranges: each range
// draws its inputs from a generator, and the check counts the inputs compared, the results
// whose bits differ from MPFR's (NaN matches any NaN), and how many inputs the fast path's
// rounding test left to the accurate path. The counts are printed, so that a long CI run shows
// what it covered.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

namespace orv_test {

struct SampleCounts {
    std::size_t compared = 0;
    std::size_t mismatches = 0;
    std::size_t accurate = 0;  // inputs the fast path could not decide
};

inline bool sameResult(double a, double b) {
    if (a != a) return b != b;
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Calls f and reference on n inputs from gen(rng); undecided(x) tells whether the fast path
// would hand x on. Reports the first few mismatches as test failures.
template <class Gen, class F, class Ref, class Undecided>
SampleCounts checkSamples(const char* name,
                          std::size_t n,
                          std::uint64_t seed,
                          Gen gen,
                          F f,
                          Ref reference,
                          Undecided undecided) {
    std::mt19937_64 rng(seed);
    SampleCounts c;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = gen(rng);
        const double got = f(x);
        const double want = reference(x);
        ++c.compared;
        if (undecided(x)) ++c.accurate;
        if (!sameResult(got, want)) {
            if (++c.mismatches <= 5) {
                ADD_FAILURE() << name << ": x = " << std::hexfloat << x << " gives " << got
                              << ", correctly rounded " << want;
            }
        }
    }
    std::printf("  %-40s compared %zu, mismatches %zu, accurate path %zu\n", name, c.compared,
                c.mismatches, c.accurate);
    return c;
}

// A double from a uniformly random bit pattern.
inline double randomBits(std::mt19937_64& rng) {
    return std::bit_cast<double>(rng());
}

}  // namespace orv_test
