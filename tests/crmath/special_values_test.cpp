// The special values of the correctly rounded functions, which every IEEE implementation shares.

#include <orv/detail/crmath.hpp>

#include <bit>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "mpfr_reference.hpp"

namespace {

using orv::detail::crAcos;
using orv::detail::crCos;
using orv::detail::crInvRoot4;
using orv::detail::crSin;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();

// Each row pairs one function with one input and the exact result it must return. A pointer to a
// noexcept function can only be bound to functions declared noexcept, so every function listed
// here has to be noexcept.
struct SpecialCase {
    const char* name;
    double (*f)(double) noexcept;
    double x;
    double expected;  // NaN: any NaN
};

const SpecialCase SPECIAL_CASES[] = {
    {"sin +0", crSin, 0.0, 0.0},
    {"sin -0", crSin, -0.0, -0.0},
    {"sin +inf", crSin, INF, NAN_},
    {"sin -inf", crSin, -INF, NAN_},
    {"sin nan", crSin, NAN_, NAN_},
    {"cos +0", crCos, 0.0, 1.0},
    {"cos -0", crCos, -0.0, 1.0},
    {"cos inf", crCos, INF, NAN_},
    {"cos nan", crCos, NAN_, NAN_},
    {"acos 1", crAcos, 1.0, 0.0},
    {"acos 2", crAcos, 2.0, NAN_},
    {"acos -inf", crAcos, -INF, NAN_},
    {"acos nan", crAcos, NAN_, NAN_},
    {"invroot4 +0", crInvRoot4, 0.0, INF},
    {"invroot4 -0", crInvRoot4, -0.0, INF},
    {"invroot4 inf", crInvRoot4, INF, 0.0},
    {"invroot4 1", crInvRoot4, 1.0, 1.0},
    {"invroot4 16", crInvRoot4, 16.0, 0.5},
    {"invroot4 -1", crInvRoot4, -1.0, NAN_},
    {"invroot4 nan", crInvRoot4, NAN_, NAN_},
};

TEST(CrMathSpecial, Table) {
    for (const auto& c : SPECIAL_CASES) {
        // All rows run inside one test, so the trace is what names the failing row in the report.
        SCOPED_TRACE(c.name);
        const double r = c.f(c.x);
        // Only NaN compares unequal to itself. A NaN row therefore accepts a result of any sign or
        // payload, and the result is tested the same way.
        if (c.expected != c.expected) {
            EXPECT_NE(r, r);
        } else {
            // Comparing bit patterns rather than values makes the sign of zero count. As doubles,
            // -0.0 == 0.0, so "sin -0" would pass with +0. Their bits differ (0x8000000000000000
            // against 0), so this check catches it.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r), std::bit_cast<std::uint64_t>(c.expected));
        }
    }
}

}  // namespace
