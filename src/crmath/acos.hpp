#pragma once

// The two paths of the correctly rounded arc cosine, exposed so that tests can run each alone.
//
// Reduction, for x in [-1, 1], to arcsin on [0, 1/2]:
//   |x| < 1/2:  acos x = π/2 - sign(x) asin|x|
//   x >= 1/2:   acos x = 2 asin z,      z = sqrt(t), t = (1 - x)/2
//   x <= -1/2:  acos x = π - 2 asin z,  z = sqrt(t), t = (1 + x)/2
// 1 ∓ x is exact (Sterbenz), and so is the halving (1 - x >= 2^-53). z = zh + zl with
// zh = sqrt(t) rounded and zl = (t - zh²)/(2 zh): the remainder t - zh² is exactly a double,
// so z is known to a relative 2^-105.
//
// Fast path, in two stages, both from arcsin's Taylor expansions at a = i/128 (i = round(128
// zh), |h| <= 2^-8; tools/gen_asin_table.cpp), whose truncation after f9 h^9 is < 2^-75.7
// relative, after f10 h^10 < 2^-83 (the generator checks every expansion). Relative errors below
// are to arcsin z; the final additions of π/2 or π (double-doubles, to 2^-107) only shrink them
// relative to acos. Variants: with the fused multiply-add (Fma) or without; each bound holds for
// both.
//
// First stage: t + f1 h exactly (t as hi + lo, f1 h by an exact product), and f2 h² + ... +
// f9 h^9 in doubles: P = f2 + ... + f9 h^7 by Estrin's scheme is within 2^-50.5 of itself, and h² P
// < 2^-15.7 arcsin (a = 1/2 is the worst), so it contributes 2^-66.2; the rounding of h², of the
// last product-sum and of the sum into lo add 3 · 2^-68.7; zl enters through f1 + 2 f2 h, the
// neglected 3 f3 h² zl is < 2^-68.4; truncation 2^-75.7. Total below 2^-65; the test assumes
// ε1 = 2^-64.
//
// Second stage (when the first cannot decide, about one input in 2^10): t + h (f1 + h (f2 + h
// (f3 + h q(h)))) with q of degree 6 in doubles and the four outer steps in double-double.
// q's rounding (< 2^-51 relative) enters times h^4 f4 / arcsin < 2^-31, so < 2^-82; the stored
// coefficients (2^-106 each) and the double-double steps (2^-104 each, a dozen) stay below
// 2^-99; zl enters through f1 + 2 f2 h + 3 f3 h² + 4 f4 h³, neglecting < 2^-83. Total below
// 2^-81; the test assumes ε2 = 2^-78.
//
// Rounding test, R = hi + lo within ε|R| of acos x: with E = 2ε|hi|, lo ± E round to doubles
// within 2^-53 |lo ± E| < E/2 of themselves (|lo| < 2^-15 |hi|), so every value within ε|R| of
// R rounds as hi + (lo ± E) do; if those two agree, that is the correctly rounded result.
//
// Accurate path: the same reduction in 256-bit fixed point (192 fraction bits, unit 2^-192),
// by the series arcsin z = z Σ c_n z^(2n), c_n = (2n-1)!! / ((2n)!! (2n+1)), over z² <= 1/4
// (until its terms vanish, at most 97 of them). Each term q_n = q_{n-1} u (2n-1)/(2n) is off
// by at most 8/3 units (the error shrinks fourfold per step, two truncations add two units),
// each term q_n/(2n+1) by 2, so the sum F(u) is within 2^8 units = 2^-184. sqrt t for the
// |x| >= 1/2 branches: t = t' 4^-j, t' in [1/4, 1), w = 1/sqrt(t') by two Newton steps
// w (3 - t' w²)/2 from the double 1/sqrt(t') (relative 2^-52 -> 2^-103 -> 2^-189 with the
// truncations), sqrt t' = t' w to 18 units relative. Results: |x| < 1/2: π/2 - x F(x²) within
// 2^-183 of acos x >= π/3; x >= 1/2: 2^(1-j) sqrt(t') F(t), relative 2^-182; x <= -1/2: π -
// that, within 2^-182 of acos x >= 2π/3. So the accurate path's relative error is below
// 2^-182, 2^-129 below half an ulp: it could misround only an input whose arc cosine has 129
// equal bits after the rounding position, far more than the hardest-to-round cases known for
// double precision. Its cost is fixed: at most 97 series steps of a 4x4-limb product and two
// short divisions.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>

#include "asin_table.hpp"
#include "dd.hpp"
#include "dd_fma.hpp"
#include "u128.hpp"

namespace orv::crmath::acos {

inline constexpr DD PI = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
inline constexpr DD PI_2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

// arcsin(zh + zl) as a double-double, 0 <= zh <= 1/2, |zl| <= 2^-53 zh; relative error < 2^-81.
template <bool Fma> [[gnu::always_inline]] inline DD asinFast(double zh, double zl) noexcept {
    const int i = static_cast<int>(zh * 128.0 + 0.5);
    const AsinExpansion& c = ASIN_TABLE[i];
    const double h = zh - i * 0x1p-7;  // exact: both are multiples of ulp(zh), |h| <= 2^-8
    double q = c.f[6];
    for (int k = 5; k >= 0; --k)
        q = c.f[k] + h * q;
    // X3 = f3 + h q
    DD p = exactProduct<Fma>(h, q);
    DD s = fastTwoSum(c.f3_hi, p.hi);  // |f3| > 1/8 > |h q|
    double lo = s.lo + (p.lo + c.f3_lo);
    // X2 = f2 + h X3 (|f2| > |h X3| for a > 0, checked by the generator; f2 = 0 for a = 0)
    p = exactProduct<Fma>(h, s.hi);
    s = fastTwoSum(c.f2_hi, p.hi);
    lo = s.lo + (p.lo + h * lo + c.f2_lo);
    // X1 = f1 + h X2 (f1 >= 1)
    p = exactProduct<Fma>(h, s.hi);
    s = fastTwoSum(c.f1_hi, p.hi);
    lo = s.lo + (p.lo + h * lo + c.f1_lo);
    // t + h X1 (t >= a >= 2^-7 > |h X1| for a > 0, t = 0 for a = 0), then zl's share.
    p = exactProduct<Fma>(h, s.hi);
    s = fastTwoSum(c.t_hi, p.hi);
    const double dz = zl * (c.f1_hi + h * (2.0 * c.f2_hi + h * (3.0 * c.f3_hi + h * 4.0 * c.f[0])));
    lo = s.lo + ((p.lo + h * lo + c.t_lo) + dz);
    return {s.hi, lo};
}

// arcsin(zh + zl) as a double-double, 0 <= zh <= 1/2, |zl| <= 2^-53 zh; relative error below
// 2^-65. The first stage: only t + f1 h is exact; f2 h² + ... + f9 h^9 is a double.
template <bool Fma> [[gnu::always_inline]] inline DD asinQuick(double zh, double zl) noexcept {
    constexpr double SHIFT = 0x1.8p52;  // r - SHIFT = round(128 zh), an integer in [0, 64]
    const double r = fmaOr<Fma>(zh, 128.0, SHIFT);  // 128 zh is exact: one rounding either way
    const auto i = static_cast<std::size_t>(std::bit_cast<std::uint64_t>(r) & 0x7f);
    const double h = fmaOr<Fma>(SHIFT - r, 0x1p-7, zh);  // exact, |h| <= 2^-8
    const AsinExpansion& c = ASIN_TABLE[i];
    // P = f2 + f3 h + ... + f9 h^7 by Estrin's scheme.
    const double h2 = h * h;
    const double h4 = h2 * h2;
    const double p01 = fmaOr<Fma>(c.f3_hi, h, c.f2_hi);
    const double p23 = fmaOr<Fma>(c.f[1], h, c.f[0]);
    const double p45 = fmaOr<Fma>(c.f[3], h, c.f[2]);
    const double p67 = fmaOr<Fma>(c.f[5], h, c.f[4]);
    const double q0 = fmaOr<Fma>(h2, p23, p01);
    const double q1 = fmaOr<Fma>(h2, p67, p45);
    const double poly = fmaOr<Fma>(h4, q1, q0);
    const DD p = exactProduct<Fma>(c.f1_hi, h);
    const DD s = fastTwoSum(c.t_hi, p.hi);  // t >= 2^-7 > |f1 h| for a > 0, t = 0 for a = 0
    // zl enters through the derivative f1 + 2 f2 h; the next term, 3 f3 h² zl, is < 2^-68 asin.
    const double dz = zl * fmaOr<Fma>(h, c.f2_hi + c.f2_hi, c.f1_hi);
    const double small = p.lo + fmaOr<Fma>(c.f1_lo, h, c.t_lo + dz);
    return {s.hi, s.lo + fmaOr<Fma>(h2, poly, small)};
}

// mask ? a : b, bitwise, mask all ones or all zeros: compilers keep this free of branches.
[[gnu::always_inline]] inline double select(std::uint64_t mask, double a, double b) noexcept {
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask)
                                 | (std::bit_cast<std::uint64_t>(b) & ~mask));
}

// acos x as hi + lo for x in [-1, 1], from arcsin(z) as Asin gives it (asinQuick or asinFast):
// acos x = base + k asin z with (base, k) = (π/2, -sign x), (0, 2) or (π, -2) by the branch.
// The signs are selected without branches, which random inputs would mispredict half the
// time; the square root and division of |x| >= 1/2 cost more than such a misprediction.
template <bool Fma, DD (*Asin)(double, double) noexcept>
[[gnu::always_inline]] inline DD acosFrom(double x) noexcept {
    const double ax = std::abs(x);
    const std::uint64_t small = std::uint64_t{0} - static_cast<std::uint64_t>(ax < 0.5);
    const std::uint64_t negative = std::uint64_t{0} - (std::bit_cast<std::uint64_t>(x) >> 63);
    double zh = ax;
    double zl = 0.0;
    if (!small) {
        const double t = (1.0 - ax) * 0.5;
        zh = std::sqrt(t);
        double rem;
        if constexpr (Fma) {
            rem = __builtin_fma(-zh, zh, t);
        } else {
            const DD r2 = twoProd(zh, zh);
            rem = (t - r2.hi) - r2.lo;
        }
        // The tiny addend keeps 0/0 away at t = 0 and changes no other quotient.
        zl = rem / (2.0 * zh + 0x1p-1000);
    }
    const DD a = Asin(zh, zl);
    const double k = select(small, select(negative, 1.0, -1.0), select(negative, -2.0, 2.0));
    const double base_hi = select(small, PI_2.hi, select(negative, PI.hi, 0.0));
    const double base_lo = select(small, PI_2.lo, select(negative, PI.lo, 0.0));
    const DD r = fastTwoSum(base_hi, k * a.hi);  // |base| > |k asin z| <= π/3, or base = 0
    return {r.hi, r.lo + (base_lo + k * a.lo)};
}

// acos x as hi + lo for x in [-1, 1]: the first stage, relative error below 2^-65.
template <bool Fma> [[gnu::always_inline]] inline DD quick(double x) noexcept {
    return acosFrom<Fma, asinQuick<Fma>>(x);
}
// acos x as hi + lo for x in [-1, 1]: the second stage, relative error below 2^-81.
template <bool Fma> [[gnu::always_inline]] inline DD approx(double x) noexcept {
    return acosFrom<Fma, asinFast<Fma>>(x);
}

// r.hi + r.lo rounded to nearest, given that the exact value lies within relative/2 · |r.hi| of
// it; -1 when that interval holds a rounding boundary.
[[gnu::always_inline]] inline double roundingTest(DD r, double relative) noexcept {
    const double e = relative * std::abs(r.hi);
    const double up = r.hi + (r.lo + e);
    const double down = r.hi + (r.lo - e);
    return up == down ? up : -1.0;
}

// The fast path: acos x correctly rounded for x in [-1, 1], or -1 when neither stage's rounding
// test can decide.
template <bool Fma> [[gnu::always_inline]] inline double fast(double x) noexcept {
    const double r = roundingTest(quick<Fma>(x), 0x1p-63);
    if (r >= 0.0) [[likely]]
        return r;
    return roundingTest(approx<Fma>(x), 0x1p-77);
}

// 256-bit unsigned fixed point: the value is w[3] 2^0 + w[2] 2^-64 + w[1] 2^-128 + w[0] 2^-192.
struct Fixed {
    std::uint64_t w[4];
};

inline constexpr Fixed FIXED_PI = {
    {0xa4093822299f31d0u, 0x13198a2e03707344u, 0x243f6a8885a308d3u, 3u}};

inline bool isZero(const Fixed& a) noexcept {
    return (a.w[0] | a.w[1] | a.w[2] | a.w[3]) == 0;
}

inline Fixed add(const Fixed& a, const Fixed& b) noexcept {
    Fixed r{};
    U128 c = 0;
    for (int i = 0; i < 4; ++i) {
        c += U128{a.w[i]} + b.w[i];
        r.w[i] = static_cast<std::uint64_t>(c);
        c >>= 64;
    }
    return r;
}

// a - b for a >= b.
inline Fixed sub(const Fixed& a, const Fixed& b) noexcept {
    Fixed r{};
    std::uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t d = a.w[i] - b.w[i];
        r.w[i] = d - borrow;
        borrow = (a.w[i] < b.w[i] || d < borrow) ? 1 : 0;
    }
    return r;
}

// a · b truncated to 192 fraction bits (error below one unit); the product must be < 2^64.
inline Fixed mul(const Fixed& a, const Fixed& b) noexcept {
    std::uint64_t prod[8] = {};
    for (int i = 0; i < 4; ++i) {
        U128 c = 0;
        for (int j = 0; j < 4; ++j) {
            c += U128{a.w[i]} * b.w[j] + prod[i + j];
            prod[i + j] = static_cast<std::uint64_t>(c);
            c >>= 64;
        }
        prod[i + 4] = static_cast<std::uint64_t>(c);
    }
    return {{prod[3], prod[4], prod[5], prod[6]}};
}

inline Fixed mulSmall(const Fixed& a, std::uint64_t k) noexcept {
    Fixed r{};
    U128 c = 0;
    for (int i = 0; i < 4; ++i) {
        c += U128{a.w[i]} * k;
        r.w[i] = static_cast<std::uint64_t>(c);
        c >>= 64;
    }
    return r;
}

// a / k truncated (error below one unit).
inline Fixed divSmall(const Fixed& a, std::uint64_t k) noexcept {
    Fixed r{};
    U128 rem = 0;
    for (int i = 3; i >= 0; --i) {
        const U128 cur = (rem << 64) | a.w[i];
        r.w[i] = static_cast<std::uint64_t>(cur / k);
        rem = cur % k;
    }
    return r;
}

// a >> s, 0 <= s < 256.
inline Fixed shiftRight(const Fixed& a, int s) noexcept {
    Fixed r{};
    const int limbs = s / 64;
    const int bits = s % 64;
    for (int i = 0; i + limbs < 4; ++i) {
        std::uint64_t v = a.w[i + limbs] >> bits;
        if (bits != 0 && i + limbs + 1 < 4) v |= a.w[i + limbs + 1] << (64 - bits);
        r.w[i] = v;
    }
    return r;
}

// A double d in [0, 2^64), truncated to 192 fraction bits.
inline Fixed fromDouble(double d) noexcept {
    Fixed r{};
    if (d == 0.0) return r;
    int e;
    const double f = std::frexp(d, &e);  // d = f 2^e, f in [1/2, 1)
    const std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(f, 53));  // d = m 2^(e-53)
    const int pos = e - 53 + 192;  // the fixed-point bit of m's lowest bit
    if (pos < 0) {
        if (pos > -64) r.w[0] = m >> -pos;
        return r;
    }
    const int limb = pos / 64;
    const int bits = pos % 64;
    r.w[limb] = m << bits;
    if (bits != 0 && limb + 1 < 4) r.w[limb + 1] = m >> (64 - bits);
    return r;
}

// a · 2^k rounded to the nearest double (ties to even), a > 0, the result normal.
inline double toDouble(const Fixed& a, int k) noexcept {
    int top = 3;
    while (a.w[top] == 0)
        --top;
    const int bit = 64 * top + 63 - std::countl_zero(a.w[top]);  // position of the leading 1
    const int shift = bit - 52;                                  // mantissa = a >> shift, 53 bits
    std::uint64_t mant;
    bool half = false;
    bool sticky = false;
    if (shift <= 0) {
        mant = a.w[0] << -shift;
    } else {
        mant = shiftRight(a, shift).w[0];
        half = (shiftRight(a, shift - 1).w[0] & 1) != 0;
        // sticky: any bit below position shift - 1
        for (int i = 0; i < 4 && !sticky; ++i) {
            const int lo = 64 * i;
            if (lo >= shift - 1) break;
            const int n = shift - 1 - lo;
            const std::uint64_t mask = n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
            sticky = (a.w[i] & mask) != 0;
        }
    }
    if (half && (sticky || (mant & 1) != 0)) ++mant;  // may carry to 2^53: still exact
    return std::ldexp(static_cast<double>(mant), shift - 192 + k);
}

// F(u) = Σ c_n u^n = arcsin(sqrt u) / sqrt u for 0 <= u <= 1/4, within 2^-184.
inline Fixed asinSeries(const Fixed& u) noexcept {
    Fixed q = {{0, 0, 0, 1}};
    Fixed sum = q;
    for (std::uint64_t n = 1;; ++n) {
        q = divSmall(mulSmall(mul(q, u), 2 * n - 1), 2 * n);
        if (isZero(q)) break;
        sum = add(sum, divSmall(q, 2 * n + 1));
    }
    return sum;
}

// The accurate path: acos x for x in [-1, 1], relative error below 2^-182, rounded to nearest.
inline double accurate(double x) noexcept {
    const double ax = std::abs(x);
    if (ax < 0.5) {
        const Fixed xf = fromDouble(ax);
        const Fixed a = mul(xf, asinSeries(mul(xf, xf)));
        const Fixed pi2 = shiftRight(FIXED_PI, 1);
        if (x < 0) return toDouble(add(pi2, a), 0);
        return toDouble(sub(pi2, a), 0);
    }
    const double t = (1.0 - ax) * 0.5;
    if (t == 0.0) return x > 0 ? 0.0 : PI.hi;
    // t = t' 4^-j with t' in [1/4, 1)
    int e;
    (void)std::frexp(t, &e);  // t in [2^(e-1), 2^e)
    const int j = -e / 2;     // e + 2j is -1 or 0; j <= 26 as t >= 2^-54
    const double tp = std::ldexp(t, 2 * j);
    const Fixed tf = fromDouble(tp);
    Fixed w = fromDouble(1.0 / std::sqrt(tp));
    const Fixed three = {{0, 0, 0, 3}};
    for (int it = 0; it < 2; ++it)
        w = shiftRight(mul(w, sub(three, mul(tf, mul(w, w)))), 1);
    const Fixed z = mul(tf, w);                         // sqrt t' = 2^j sqrt t
    const Fixed a = mul(z, asinSeries(fromDouble(t)));  // 2^j asin(sqrt t)
    if (x > 0) return toDouble(a, 1 - j);
    return toDouble(sub(FIXED_PI, j == 0 ? add(a, a) : shiftRight(a, j - 1)), 0);
}

}  // namespace orv::crmath::acos
