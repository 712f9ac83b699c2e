// Correctly rounded x^(-1/4): a Newton step in double-double arithmetic with a rounding test,
// and an exact integer decision for the inputs the test leaves open (see invroot4.hpp for the
// derivation and the error bound). Cost: two square roots, a division and three exact products
// on the fast path (with the fused multiply-add where the processor has one: both variants
// give the same results); ten 64-bit integer products more on the accurate path.

#include "invroot4.hpp"

#include <orv/detail/crmath.hpp>

#include <bit>
#include <cstdint>
#include <limits>

#include "fma_dispatch.hpp"

namespace orv::detail {
namespace {

template <bool Fma> [[gnu::always_inline]] inline double invRoot4With(double x) noexcept {
    const crmath::invroot4::Reduced r = crmath::invroot4::reduce(x);
    double y = crmath::invroot4::fast<Fma>(r.m);
    if (y == 0.0) [[unlikely]]
        y = crmath::invroot4::accurate(r.m);
    return y * crmath::invroot4::scale(r.k);
}

double invRoot4Plain(double x) noexcept {
    return invRoot4With<false>(x);
}
ORV_CRMATH_FMA_TARGET double invRoot4Fused(double x) noexcept {
    return invRoot4With<true>(x);
}

}  // namespace

double crInvRoot4(double x) noexcept {
    const std::uint64_t u = std::bit_cast<std::uint64_t>(x);
    // Zero, negative, infinite or NaN: the unsigned view puts them all outside [1, 2^63 - 2^52].
    if (u - 1 >= 0x7fefffffffffffffu) [[unlikely]] {
        if (u == 0 || u == (std::uint64_t{1} << 63)) return std::numeric_limits<double>::infinity();
        if (u == 0x7ff0000000000000u) return 0.0;
        return std::numeric_limits<double>::quiet_NaN();
    }
    return crmath::withBestFma<invRoot4Plain, invRoot4Fused>(x);
}

}  // namespace orv::detail
