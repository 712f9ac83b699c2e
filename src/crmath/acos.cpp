// Correctly rounded arc cosine: a table-driven fast path in two stages with rounding tests, and
// a 256-bit fixed-point accurate path for the inputs neither test decides (see acos.hpp for the
// derivation and the error bounds). Where the processor has a fused multiply-add the fast path
// uses it; both variants give the same results, being correctly rounded. Cost of the common
// path: one table row, a degree-7 polynomial, one exact product, and for |x| >= 1/2 a square
// root and a division; the second stage runs for about one input in 2^10, the accurate path
// (at most 97 series steps) for about one in 2^22.

#include "acos.hpp"

#include <orv/detail/crmath.hpp>

#include <cmath>
#include <limits>

#include "fma_dispatch.hpp"

namespace orv::detail {
namespace {

template <bool Fma> [[gnu::always_inline]] inline double acosWith(double x) noexcept {
    const double r = crmath::acos::fast<Fma>(x);
    return r >= 0.0 ? r : crmath::acos::accurate(x);
}

double acosPlain(double x) noexcept {
    return acosWith<false>(x);
}
ORV_CRMATH_FMA_TARGET double acosFused(double x) noexcept {
    return acosWith<true>(x);
}

}  // namespace

double crAcos(double x) noexcept {
    if (!(std::abs(x) <= 1.0)) return std::numeric_limits<double>::quiet_NaN();  // NaN too
    return crmath::withBestFma<acosPlain, acosFused>(x);
}

}  // namespace orv::detail
