#pragma once

// The operations whose rounding depends on whether a fused multiply-add is used, for code
// templated on that choice (Fma). The exact product is exact either way; a · b + c has one
// rounding with FMA and two without, which the callers' error bounds allow for.

#include "dd.hpp"

namespace orv::crmath {

// a · b = hi + lo exactly: the fused multiply-add's residual, or Dekker's product.
template <bool Fma> [[gnu::always_inline]] inline DD exactProduct(double a, double b) noexcept {
    if constexpr (Fma) {
        return twoProdFma(a, b);
    } else {
        return twoProd(a, b);
    }
}

// a · b + c.
template <bool Fma>
[[gnu::always_inline]] inline double fmaOr(double a, double b, double c) noexcept {
    if constexpr (Fma) {
        return __builtin_fma(a, b, c);
    } else {
        return a * b + c;
    }
}

}  // namespace orv::crmath
