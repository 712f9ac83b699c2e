// orv's sine and cosine against MPFR: the constants of the reduction and the table, random inputs
// over the ranges where the method changes, the inputs closest to the rounding boundaries that
// can be constructed, and the fast and the accurate path each on its own.

#include <orv/detail/crmath.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mpfr.h>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crmath/sincos.hpp"
#include "mpfr_reference.hpp"

namespace {

namespace cr = orv::crmath;
using orv::detail::crCos;
using orv::detail::crSin;

std::uint64_t bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}
bool sameResult(double a, double b) {
    return (a != a && b != b) || bits(a) == bits(b);
}

// ---------------------------------------------------------------------------------------------
// Constants, recomputed with MPFR at 2000 bits.

class Mpfr {
public:
    Mpfr() { mpfr_init2(v, 2000); }
    ~Mpfr() { mpfr_clear(v); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    mpfr_t v;
};

// The integer floor(frac(y)·2^64), y >= 0, and y ← frac(y)·2^64 − that word.
std::uint64_t nextWord(Mpfr& y) {
    Mpfr w;
    mpfr_frac(y.v, y.v, MPFR_RNDN);
    mpfr_mul_2ui(y.v, y.v, 64, MPFR_RNDN);
    mpfr_floor(w.v, y.v);
    mpfr_sub(y.v, y.v, w.v, MPFR_RNDN);
    Mpfr hi;
    mpfr_div_2ui(hi.v, w.v, 32, MPFR_RNDN);
    mpfr_floor(hi.v, hi.v);
    const std::uint64_t h = mpfr_get_ui(hi.v, MPFR_RNDN);
    mpfr_mul_2ui(hi.v, hi.v, 32, MPFR_RNDN);
    mpfr_sub(w.v, w.v, hi.v, MPFR_RNDN);
    return (h << 32) | mpfr_get_ui(w.v, MPFR_RNDN);
}

TEST(CrSinCosConstants, BitsOfTwoOverPi) {
    Mpfr y;
    mpfr_const_pi(y.v, MPFR_RNDN);
    mpfr_ui_div(y.v, 2, y.v, MPFR_RNDN);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nextWord(y), cr::TWO_OVER_PI[i]);
    }
}

TEST(CrSinCosConstants, PiOverFour) {
    Mpfr y;
    mpfr_const_pi(y.v, MPFR_RNDN);
    mpfr_div_2ui(y.v, y.v, 2, MPFR_RNDN);
    for (int i = 2; i >= 0; --i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nextWord(y), cr::PI_OVER_4[i]);
    }
}

// x rounded to nearest, and the nearest double to what is left, as a double-double.
void splitNearest(const Mpfr& x, double& hi, double& lo) {
    Mpfr rest;
    hi = mpfr_get_d(x.v, MPFR_RNDN);
    mpfr_sub_d(rest.v, x.v, hi, MPFR_RNDN);
    lo = mpfr_get_d(rest.v, MPFR_RNDN);
}

TEST(CrSinCosConstants, PiOver256) {
    Mpfr c;
    mpfr_const_pi(c.v, MPFR_RNDN);
    mpfr_div_2ui(c.v, c.v, 8, MPFR_RNDN);
    double hi = 0;
    double lo = 0;
    splitNearest(c, hi, lo);
    EXPECT_EQ(bits(hi), bits(cr::PI_256_HI));
    EXPECT_EQ(bits(lo), bits(cr::PI_256_LO));
    // The Cody–Waite parts: 33 significant bits in C1 and C2, the sum within 2^-129 of π/256.
    for (double part : {cr::PI_256_C1, cr::PI_256_C2}) {
        int e = 0;
        const double m = std::frexp(part, &e);
        EXPECT_EQ(std::ldexp(m, 33), std::trunc(std::ldexp(m, 33)));
    }
    Mpfr d;
    mpfr_sub_d(d.v, c.v, cr::PI_256_C1, MPFR_RNDN);
    mpfr_sub_d(d.v, d.v, cr::PI_256_C2, MPFR_RNDN);
    mpfr_sub_d(d.v, d.v, cr::PI_256_C3, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    EXPECT_LT(mpfr_get_d(d.v, MPFR_RNDN), 0x1p-129);
    Mpfr inv;
    mpfr_ui_div(inv.v, 1, c.v, MPFR_RNDN);
    EXPECT_EQ(bits(mpfr_get_d(inv.v, MPFR_RNDN)), bits(cr::INV_PI_256));
}

TEST(CrSinCosConstants, Table) {
    for (int j = 0; j <= 128; ++j) {
        SCOPED_TRACE(j);
        Mpfr a;
        Mpfr v;
        mpfr_const_pi(a.v, MPFR_RNDN);
        mpfr_mul_ui(a.v, a.v, static_cast<unsigned long>(j), MPFR_RNDN);
        mpfr_div_2ui(a.v, a.v, 8, MPFR_RNDN);
        mpfr_sin(v.v, a.v, MPFR_RNDN);
        double hi = 0;
        double lo = 0;
        splitNearest(v, hi, lo);
        EXPECT_EQ(bits(hi), bits(cr::SIN_TABLE[j].hi));
        EXPECT_EQ(bits(lo), bits(cr::SIN_TABLE[j].lo));
    }
}

// ---------------------------------------------------------------------------------------------
// Comparisons with MPFR.

struct Tally {
    std::size_t compared = 0;
    std::size_t mismatches = 0;
    std::size_t fast_mismatches = 0;  // a fast path (with or without FMA) claimed a wrong result
    std::size_t accurate_runs = 0;    // the fast path could not decide
    std::size_t accurate_mismatches = 0;  // the accurate path alone
};

struct Function {
    const char* name;
    double (*f)(double) noexcept;
    cr::FastResult (*fast)(double) noexcept;
    cr::FastResult (*fast_plain)(double) noexcept;
    double (*accurate)(double) noexcept;
    bool cosine;
    double smallest_general;  // below it, f answers without either path
};

const Function FUNCTIONS[] = {
    {"sin", crSin, cr::sinFast, cr::sinFastPlain, cr::sinAccurate, false, 0x1p-26},
    {"cos", crCos, cr::cosFast, cr::cosFastPlain, cr::cosAccurate, true, 0x1p-27},
};

// One input through f, each path and MPFR. Prints the first mismatches.
void check(const Function& fn, orv_test::MpfrReference& ref, double x, Tally& t) {
    const double want = fn.cosine ? ref.cos(x) : ref.sin(x);
    const double got = fn.f(x);
    ++t.compared;
    auto report = [&](const char* what, double value) {
        if (t.mismatches + t.fast_mismatches + t.accurate_mismatches < 10)
            ADD_FAILURE() << fn.name << " " << what << " x = " << std::hexfloat << x << ": "
                          << value << ", MPFR " << want;
    };
    if (!sameResult(got, want)) {
        report("result", got);
        ++t.mismatches;
    }
    if (!std::isfinite(x) || std::abs(x) < fn.smallest_general) return;
    const cr::FastResult fast = fn.fast(x);
    if (!fast.ok) {
        ++t.accurate_runs;
    } else if (!sameResult(fast.value, want)) {
        report("fast path", fast.value);
        ++t.fast_mismatches;
    }
    const cr::FastResult plain = fn.fast_plain(x);
    if (plain.ok && !sameResult(plain.value, want)) {
        report("fast path without FMA", plain.value);
        ++t.fast_mismatches;
    }
    const double accurate = fn.accurate(x);
    if (!sameResult(accurate, want)) {
        report("accurate path", accurate);
        ++t.accurate_mismatches;
    }
}

void print(const Function& fn, const char* range, const Tally& t) {
    std::printf("crmath %s %-14s compared %10zu  mismatches %zu (fast %zu, accurate %zu)  "
                "accurate-path runs %zu (%.2e)\n",
                fn.name, range, t.compared, t.mismatches, t.fast_mismatches, t.accurate_mismatches,
                t.accurate_runs, t.compared ? double(t.accurate_runs) / double(t.compared) : 0.0);
}

void expectClean(const Tally& t) {
    EXPECT_EQ(t.mismatches, 0u);
    EXPECT_EQ(t.fast_mismatches, 0u);
    EXPECT_EQ(t.accurate_mismatches, 0u);
}

double fromBits(std::uint64_t b) {
    return std::bit_cast<double>(b);
}
// A double with a random mantissa and sign and a biased exponent drawn from [lo, hi].
double randomWithExponent(std::mt19937_64& rng, unsigned lo, unsigned hi) {
    const std::uint64_t r = rng();
    const std::uint64_t e = lo + r % (hi - lo + 1);
    return fromBits((rng() & 0x800fffffffffffff) | (e << 52));
}

struct RandomRange {
    const char* name;
    double (*draw)(std::mt19937_64&);
};

const RandomRange RANDOM_RANGES[] = {
    // Every bit pattern: half of them huge, a few NaN and ±∞.
    {"all-bits", [](std::mt19937_64& rng) { return fromBits(rng()); }},
    // The angles the library uses.
    {"|x|<=4pi",
     [](std::mt19937_64& rng) {
         return std::uniform_real_distribution<double>(-4 * std::numbers::pi,
                                                       4 * std::numbers::pi)(rng);
     }},
    // Within a few ulps of kπ/2 for k up to 2^40, where x − kπ/2 cancels most.
    {"near-k*pi/2",
     [](std::mt19937_64& rng) {
         const double k = std::ldexp(1.0, static_cast<int>(rng() % 40))
                          * std::uniform_real_distribution<double>(1.0, 2.0)(rng);
         const double x = std::nearbyint(k) * (std::numbers::pi / 2);
         const std::int64_t off = static_cast<std::int64_t>(rng() % 33) - 16;
         const double y = fromBits(bits(x) + static_cast<std::uint64_t>(off));
         return (rng() & 1) ? -y : y;
     }},
    // Below 2^-20, subnormals and the thresholds 2^-26 and 2^-27 included.
    {"tiny", [](std::mt19937_64& rng) { return randomWithExponent(rng, 0, 1023 - 20); }},
    // 4π to 2^14: across the end of Cody–Waite reduction at 2^13.
    {"4pi..2^14",
     [](std::mt19937_64& rng) { return randomWithExponent(rng, 1023 + 3, 1023 + 13); }},
    // 2^14 to the largest doubles: Payne–Hanek.
    {"huge", [](std::mt19937_64& rng) { return randomWithExponent(rng, 1023 + 14, 2046); }},
};

constexpr std::size_t ROWS = std::size(FUNCTIONS) * std::size(RANDOM_RANGES);
const Function& rowFunction(std::size_t row) {
    return FUNCTIONS[row / std::size(RANDOM_RANGES)];
}
const RandomRange& rowRange(std::size_t row) {
    return RANDOM_RANGES[row % std::size(RANDOM_RANGES)];
}

// body(row, rng) for every function and range, each row in a thread of its own (MPFR keeps its
// state per thread).
template <class Body> void forEachRowInThreads(Body body) {
    std::vector<std::thread> threads;
    for (std::size_t row = 0; row < ROWS; ++row) {
        threads.emplace_back([row, &body] {
            std::mt19937_64 rng(0x5eed + row);
            body(row, rng);
            mpfr_free_cache();  // the thread's own constant caches
        });
    }
    for (std::thread& t : threads)
        t.join();
}

TEST(CrSinCos, RandomInputsAgainstMpfr) {
    // Each row runs MPFR, the function and every path on every input; 20000 keeps a Debug run
    // to a few seconds.
    const std::size_t n = orv_test::crmathSamples(20000);
    std::array<Tally, ROWS> tallies{};
    forEachRowInThreads([n, &tallies](std::size_t row, std::mt19937_64& rng) {
        orv_test::MpfrReference ref;
        for (std::size_t i = 0; i < n; ++i)
            check(rowFunction(row), ref, rowRange(row).draw(rng), tallies[row]);
    });
    for (std::size_t row = 0; row < ROWS; ++row) {
        SCOPED_TRACE(rowRange(row).name);
        print(rowFunction(row), rowRange(row).name, tallies[row]);
        expectClean(tallies[row]);
    }
}

// The fast path's error bound, checked directly: |hi + lo − f(x)| <= err with f(x) from MPFR at
// 320 bits, also where the rounding test passes by a wide margin and a wrong bound would not
// show as a wrong result. A tenth of the samples of the comparisons above.
TEST(CrSinCos, FastPathErrorBoundHolds) {
    const std::size_t n = orv_test::crmathSamples(20000) / 10;
    std::array<double, ROWS> worst{};  // the largest |hi + lo − f(x)| / err seen
    forEachRowInThreads([n, &worst](std::size_t row, std::mt19937_64& rng) {
        const Function& fn = rowFunction(row);
        mpfr_t x;
        mpfr_t v;
        mpfr_init2(x, 53);
        mpfr_init2(v, 320);
        for (std::size_t i = 0; i < n; ++i) {
            const double d = rowRange(row).draw(rng);
            if (!std::isfinite(d) || std::abs(d) < fn.smallest_general) continue;
            const cr::FastInterval in = fn.cosine ? cr::cosFastInterval(d) : cr::sinFastInterval(d);
            mpfr_set_d(x, d, MPFR_RNDN);
            if (fn.cosine) {
                mpfr_cos(v, x, MPFR_RNDN);
            } else {
                mpfr_sin(v, x, MPFR_RNDN);
            }
            mpfr_sub_d(v, v, in.hi, MPFR_RNDN);
            mpfr_sub_d(v, v, in.lo, MPFR_RNDN);
            const double ratio = std::abs(mpfr_get_d(v, MPFR_RNDU)) / in.err;
            if (ratio > worst[row]) worst[row] = ratio;
        }
        mpfr_clear(x);
        mpfr_clear(v);
    });
    for (std::size_t row = 0; row < ROWS; ++row) {
        SCOPED_TRACE(rowRange(row).name);
        std::printf("crmath %s %-14s fast-path error / bound: at most %.3f\n",
                    rowFunction(row).name, rowRange(row).name, worst[row]);
        EXPECT_LE(worst[row], 1.0);
    }
}

// ---------------------------------------------------------------------------------------------
// Inputs chosen one by one, each with its neighbours a few ulps away.

constexpr double DBL_MAX_ = std::numeric_limits<double>::max();
constexpr double DENORM_MIN = std::numeric_limits<double>::denorm_min();

struct NamedInput {
    const char* name;
    double x;
};

const NamedInput NAMED_INPUTS[] = {
    {"smallest subnormal", DENORM_MIN},
    {"largest subnormal", fromBits(0x000fffffffffffff)},
    {"smallest normal", std::numeric_limits<double>::min()},
    {"2^-27", 0x1p-27},
    {"2^-26", 0x1p-26},
    // cos x = 1 − x²/2 lies within about 2^-106 of the midpoint 1 − 2^-54 here.
    {"cos near 2^-26.5", 0x1.6a09e667f3bcdp-27},
    // sin x = x − x³/6 lies near the midpoint below x here: x³/6 ≈ ulp(x)/2.
    {"sin near cbrt(3)*2^-26", 0x1.7137449123ef6p-26},
    {"pi/4", std::numbers::pi / 4},
    {"pi/2", std::numbers::pi / 2},
    {"pi", std::numbers::pi},
    {"2^13", 0x1p13},
    {"1e22", 1e22},
    {"2^1023", 0x1p1023},
    {"DBL_MAX", DBL_MAX_},
    // The double closest to a multiple of π/2 in the whole range (about 2^-61 away).
    {"6381956970095103*2^797", 0x1.6ac5b262ca1ffp+849},
};

TEST(CrSinCos, NamedInputsAndNeighbours) {
    orv_test::MpfrReference ref;
    for (const Function& fn : FUNCTIONS) {
        Tally t;
        for (const NamedInput& in : NAMED_INPUTS) {
            SCOPED_TRACE(in.name);
            for (std::int64_t off = -64; off <= 64; ++off) {
                const double y = fromBits(bits(in.x) + static_cast<std::uint64_t>(off));
                check(fn, ref, y, t);
                check(fn, ref, -y, t);
            }
        }
        print(fn, "named", t);
        expectClean(t);
    }
}

// The worst case of the reduction: x = 6381956970095103·2^797 lies within 2^-60 of a multiple
// of π/2, so its sine or cosine is that small and must come out right.
TEST(CrSinCos, WorstCaseOfTheReduction) {
    const double x = std::ldexp(6381956970095103.0, 797);
    EXPECT_EQ(bits(x), bits(0x1.6ac5b262ca1ffp+849));
    orv_test::MpfrReference ref;
    const double s = ref.sin(x);
    const double c = ref.cos(x);
    EXPECT_LT(std::min(std::abs(s), std::abs(c)), 0x1p-60);
    EXPECT_EQ(bits(crSin(x)), bits(s));
    EXPECT_EQ(bits(crCos(x)), bits(c));
}

// Runs of consecutive doubles through the regions where the results come closest to rounding
// boundaries: cos just above 2^-27 and near 2^-26.5, sin near cbrt(3)·2^-26 and the doubles
// nearest kπ/2 for the first 2^12 values of k. Most of these fail the fast path's test.
TEST(CrSinCos, HardToRoundRuns) {
    orv_test::MpfrReference ref;
    struct Run {
        const char* name;
        std::size_t fn;
        double start;
        int count;
    };
    const Run runs[] = {
        {"above 2^-27", 1, 0x1p-27, 4000},
        {"near 2^-26.5", 1, 0x1.6a09e667f3bcdp-27, 4000},
        {"near cbrt(3)*2^-26", 0, 0x1.7137449123ef6p-26, 4000},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        Tally t;
        const std::uint64_t b0 = bits(run.start) - static_cast<std::uint64_t>(run.count / 2);
        for (int i = 0; i < run.count; ++i)
            check(FUNCTIONS[run.fn], ref, fromBits(b0 + static_cast<std::uint64_t>(i)), t);
        print(FUNCTIONS[run.fn], run.name, t);
        expectClean(t);
    }
    for (const Function& fn : FUNCTIONS) {
        Tally t;
        for (int k = 1; k <= 4096; ++k) {
            const double x = k * (std::numbers::pi / 2);
            for (std::int64_t off = -2; off <= 2; ++off)
                check(fn, ref, fromBits(bits(x) + static_cast<std::uint64_t>(off)), t);
        }
        print(fn, "k*pi/2", t);
        expectClean(t);
    }
}

}  // namespace
