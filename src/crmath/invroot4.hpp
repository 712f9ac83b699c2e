#pragma once

// The two paths of the correctly rounded x^(-1/4), exposed so that tests can run each alone.
//
// A positive finite x is m · 2^(4k) with m in [1, 16), so x^(-1/4) = m^(-1/4) · 2^(-k) with
// m^(-1/4) in (1/2, 1]: every result lies in one binade before the exact scaling, and 2^(-k)
// (k from -269 to 255) is a normal power of two, so rounding m^(-1/4) rounds the result.
//
// Fast path. y0 = 1 / sqrt(sqrt(m)) carries three roundings: y0 = m^(-1/4) (1 + ε) with
// |ε| <= 2.5u + O(u²) < 2^-51.6 (u = 2^-53; a square root halves the relative error of its
// argument). One Newton step for y^-4 = m, y1 = y0 + y0 (1 - m y0^4) / 4, gives
// y1 = m^(-1/4) (1 - 2.5ε² - 2.5ε³ - 1.25ε⁴ - 0.25ε⁵), a relative error below 2.6ε² < 2^-102.
// The residual e = 1 - m y0^4 (|e| < 2^-49.5) is evaluated from exact products: y0² = p + q
// and p² = P + Q exactly, so m y0^4 = m P + m (Q + 2pq) + m q² with m q² < 2^-104; m P = A + a
// exactly, and 1 - A is exact (A lies within 2^-49 of 1). Of the remaining roundings, 2pq,
// Q + 2pq, m·(…) and a + (…) act on values below 2^-51 and bring less than 2^-104 each (Q and
// pq scale as P ~ 1/m), the last, (1 - A) - (…), less than 2^-102.5: e is off by less than
// 2^-101. The correction y0·e/4 is then off by less than 2^-103 + 2^-102.5 (its own rounding),
// and with the Newton error 2^-102, |y1 - m^(-1/4)| < 2^-100.5 =: B/2 (y <= 1).
// Rounding test: every value within B of y1 rounds as y0 + (c ± 2B) do, c the correction;
// c ± 2B is off by at most ulp/2 <= 2^-105 < B, so if both sums round alike, so does the
// exact value. It fails with probability about 4B / 2^-53 = 2^-45.
//
// Accurate path: the exact decision. The rounded y1 is the result or one of its neighbours;
// which one is decided by comparing m^(-1/4) with the midpoints next to it exactly. A midpoint
// µ = M · 2^-54 (M odd) lies above m^(-1/4) iff m µ^4 > 1, i.e. with m = Mm · 2^-52 iff
// Mm · M^4 > 2^268, an integer comparison of at most 272 bits. Mm · M^4 has the odd factor
// M^4 > 1, so it is never a power of two: the comparison is strict (no ties) and amounts to
// whether the product has a bit at position 268 or above. Its cost is fixed: 10 64-bit products.

#include <bit>
#include <cmath>
#include <cstdint>

#include "dd.hpp"
#include "dd_fma.hpp"
#include "u128.hpp"

namespace orv::crmath::invroot4 {

// Positive finite x as m · 2^(4k), m in [1, 16).
struct Reduced {
    double m;
    int k;
};

inline Reduced reduce(double x) noexcept {
    std::uint64_t u = std::bit_cast<std::uint64_t>(x);
    int bias = 1023;
    if (u < (std::uint64_t{1} << 52)) {  // subnormal: scale by 2^64, exact
        u = std::bit_cast<std::uint64_t>(x * 0x1p64);
        bias += 64;
    }
    const int e = static_cast<int>(u >> 52) - bias;  // x = 1.f · 2^e
    const int k = e >> 2;                            // floor(e / 4)
    const int r = e - 4 * k;                         // 0..3
    const std::uint64_t frac = u & ((std::uint64_t{1} << 52) - 1);
    const double m = std::bit_cast<double>(frac | (static_cast<std::uint64_t>(1023 + r) << 52));
    return {m, k};
}

// 2^(-k), for the k of reduce().
inline double scale(int k) noexcept {
    return std::bit_cast<double>(static_cast<std::uint64_t>(1023 - k) << 52);
}

// y0 and the Newton correction c: m^(-1/4) = y0 + c within 2^-100.5.
struct Newton {
    double y0;
    double c;
};

template <bool Fma> [[gnu::always_inline]] inline Newton newton(double m) noexcept {
    const double y0 = 1.0 / std::sqrt(std::sqrt(m));
    const DD y2 = exactProduct<Fma>(y0, y0);          // p + q = y0²
    const DD y4 = exactProduct<Fma>(y2.hi, y2.hi);    // P + Q = p²
    const double tail = y4.lo + 2.0 * y2.hi * y2.lo;  // Q + 2pq
    const DD my4 = exactProduct<Fma>(m, y4.hi);       // A + a = m P
    const double e = (1.0 - my4.hi) - (my4.lo + m * tail);
    return {y0, y0 * e * 0.25};
}

// The fast path: m^(-1/4) correctly rounded, or 0 when the rounding test cannot decide.
template <bool Fma> [[gnu::always_inline]] inline double fast(double m) noexcept {
    constexpr double TWO_B = 0x1p-99;
    const Newton n = newton<Fma>(m);
    const double up = n.y0 + (n.c + TWO_B);
    const double down = n.y0 + (n.c - TWO_B);
    return up == down ? up : 0.0;
}

// Whether m^(-1/4) < M · 2^-54 for odd M in (2^53, 2^54), m = Mm · 2^-52: Mm · M^4 > 2^268.
inline bool belowMidpoint(std::uint64_t mm, std::uint64_t mid) noexcept {
    const U128 sq = U128{mid} * mid;  // < 2^108
    const std::uint64_t s0 = static_cast<std::uint64_t>(sq);
    const std::uint64_t s1 = static_cast<std::uint64_t>(sq >> 64);
    // sq² in four limbs.
    const U128 p00 = U128{s0} * s0;
    const U128 p01 = U128{s0} * s1;
    const U128 p11 = U128{s1} * s1;
    std::uint64_t q[4];
    q[0] = static_cast<std::uint64_t>(p00);
    U128 acc = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p01);
    q[1] = static_cast<std::uint64_t>(acc);
    acc = (acc >> 64) + (p01 >> 64) + (p01 >> 64) + static_cast<std::uint64_t>(p11);
    q[2] = static_cast<std::uint64_t>(acc);
    acc = (acc >> 64) + (p11 >> 64);
    q[3] = static_cast<std::uint64_t>(acc);
    // Times mm: only the top limb matters, but the carries come from below.
    U128 carry = 0;
    for (const std::uint64_t limb : q)
        carry = (U128{limb} * mm + carry) >> 64;
    const std::uint64_t top = static_cast<std::uint64_t>(carry);  // bits 256..319
    return (top >> 12) != 0;
}

// The accurate path: m^(-1/4) correctly rounded, decided exactly.
inline double accurate(double m) noexcept {
    const Newton n = newton<false>(m);
    const double s = n.y0 + n.c;  // in [1/2, 1]; the result is s or a neighbour
    const std::uint64_t mm = static_cast<std::uint64_t>(m * 0x1p52);  // exact
    const std::uint64_t ss = static_cast<std::uint64_t>(s * 0x1p53);  // exact
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(s);
    if (s > 0.5 && belowMidpoint(mm, 2 * ss - 1)) return std::bit_cast<double>(bits - 1);
    if (s < 1.0 && !belowMidpoint(mm, 2 * ss + 1)) return std::bit_cast<double>(bits + 1);
    return s;
}

}  // namespace orv::crmath::invroot4
