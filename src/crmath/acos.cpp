// Correctly rounded arc cosine: a table-driven double-double fast path with a rounding test,
// and a 256-bit fixed-point accurate path for the inputs the test leaves open (see acos.hpp for
// the derivation and the error bounds). Where the processor has a fused multiply-add the fast
// path's exact products use it; both variants give the same results, being correctly rounded.
// Cost: one table lookup, a square root and a division for |x| >= 1/2, a degree-6 polynomial
// and five exact products; the accurate path runs for about one input in 2^22.

#include "acos.hpp"

#include <orv/detail/crmath.hpp>

#include <cmath>
#include <limits>

namespace orv::detail {
namespace {

template <bool Fma> [[gnu::always_inline]] inline double acosWith(double x) noexcept {
    const double r = crmath::acos::fast<Fma>(x);
    return r >= 0.0 ? r : crmath::acos::accurate(x);
}

#if defined(__x86_64__) && !defined(__FMA__)
#define ORV_CRMATH_DISPATCH_FMA 1
[[gnu::target("fma")]] double acosFma(double x) noexcept {
    return acosWith<true>(x);
}
#endif

}  // namespace

double crAcos(double x) noexcept {
    if (!(std::abs(x) <= 1.0)) return std::numeric_limits<double>::quiet_NaN();  // NaN too
#if defined(ORV_CRMATH_DISPATCH_FMA)
    if (__builtin_cpu_supports("fma")) return acosFma(x);
    return acosWith<false>(x);
#elif defined(__FMA__) || defined(__ARM_FEATURE_FMA)
    return acosWith<true>(x);
#else
    return acosWith<false>(x);
#endif
}

}  // namespace orv::detail
