// One use of pglFromHomogeneous per case; the build decides which rows it sees. Singular rows,
// and rows that are not a constant, must stop the compilation.

#include <orv/kernel.hpp>

#include <array>
#include <limits>

using Rows = std::array<std::array<double, 4>, 4>;

#if defined(ORV_CASE_DIAGONAL) || defined(ORV_CASE_X87_FPMATH) || defined(ORV_CASE_NO_SSE2)        \
    || defined(ORV_CASE_SSE2_FPMATH)
// The arithmetic cases compile these rows too: whether the build stops depends on its flags.
constexpr Rows ROWS{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 5}}};
#elif defined(ORV_CASE_WELL_INSIDE_THRESHOLD)
// Rows 0 and 1 are 1e-11 apart: |det| is 1e-11 of the rows' scale, above the 1e-12 threshold.
constexpr Rows ROWS{{{1, 0, 0, 0}, {1, 1e-11, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
#elif defined(ORV_CASE_HUGE_SCALE)
// Nonsingular at any scale: entries near the largest double, whose products overflow.
constexpr Rows ROWS{{{1e300, 1e299, 0, 0}, {0, 1e300, 0, 0}, {0, 0, 1e300, 0}, {0, 0, 0, 1e300}}};
#elif defined(ORV_CASE_TINY_SCALE)
constexpr Rows ROWS{{{1e-300, 0, 0, 0}, {0, 1e-300, 0, 0}, {0, 0, 1e-300, 0}, {0, 0, 0, 5e-324}}};
#elif defined(ORV_CASE_ZERO_ROW)
constexpr Rows ROWS{{{1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
#elif defined(ORV_CASE_NEARLY_SINGULAR)
// Rows 0 and 1 are 1e-13 apart: the determinant is 1e-13, too close to singular.
constexpr Rows ROWS{{{1, 0, 0, 0}, {1, 1e-13, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
#elif defined(ORV_CASE_DEPENDENT_ROWS)
constexpr Rows ROWS{{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
#elif defined(ORV_CASE_NAN)
constexpr Rows ROWS{{{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
                     {0, 1, 0, 0},
                     {0, 0, 1, 0},
                     {0, 0, 0, 1}}};
#elif defined(ORV_CASE_INFINITE)
constexpr Rows ROWS{
    {{std::numeric_limits<double>::infinity(), 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
#elif defined(ORV_CASE_INFINITE_OFF_ROW_ZERO)
constexpr Rows ROWS{{{1, 0, 0, 0},
                     {0, 1, 0, 0},
                     {0, 0, -std::numeric_limits<double>::infinity(), 0},
                     {0, 0, 0, 1}}};
#elif defined(ORV_CASE_HUGE_DEPENDENT_ROWS)
constexpr Rows ROWS{{{1e300, 2e300, 0, 0}, {2e300, 4e300, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
#endif

#if defined(ORV_CASE_RUNTIME_ROWS)
orv::PGL4 fromRows(Rows rows) {
    return orv::pglFromHomogeneous(rows);
}
#else
constexpr orv::PGL4 M = orv::pglFromHomogeneous(ROWS);
static_assert(M.data[0] == ROWS[0][0]);
#endif
