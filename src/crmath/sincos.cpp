// Correctly rounded sine and cosine.
//
// Both functions reduce x to k·π/256 + r with |r| <= π/512, read sin and cos of (k mod 128)·π/256
// from a double-double table, and evaluate
//
//     sin(a + r) = sin a · cos r + cos a · sin r,   cos(a + r) = cos a · cos r − sin a · sin r
//
// with short Taylor polynomials for cos r − 1 and sin r − r, in double-double arithmetic. The
// quadrant (k div 128) mod 4 picks sin or cos and the sign. This fast path carries a proven
// bound on its error; when the interval it spans holds a rounding boundary (a midpoint between
// two doubles) it cannot decide, and an accurate path computes the result again in 192-bit
// fixed point with an error below 2^-180, far below what the hardest-to-round doubles need
// (about 2^-120), so its one rounding is correct.
//
// Reduction. For |x| < 2^13, Cody–Waite with π/256 in three parts (|k| < 2^20, so k·C1 and
// k·C2 are exact). Beyond, Payne–Hanek: x = m·2^e with an integer m < 2^53, and the product of m
// with a 512-bit window of the bits of 2/π gives |x|·2^(s+1)/π modulo 2^(s+2) with at least 440
// bits below the binary point, of which the truncated window spoils only the last 54. The
// fraction f thus keeps more than 300 significant bits unless |f| < 2^-80, and the closest a
// double comes to a multiple of π/2 is about 2^-61 (6381956970095103·2^797, the known worst
// case), so |f| is far above that.
//
// All arithmetic here is exact or rounds once per written operation; the sources must be
// compiled without contraction or re-association, as orv's targets are.

#include "sincos.hpp"

#include <orv/detail/crmath.hpp>

#include <bit>
#include <cmath>
#include <cstdint>

#include "dd.hpp"

namespace orv::crmath {
namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

constexpr u64 SIGN_BIT = 0x8000000000000000;
constexpr u64 EXP_INF = 0x7ff0000000000000;     // |x| bits at or above: ±∞ or NaN
constexpr u64 BITS_2M13 = 0x40c0000000000000;   // 2^13: the end of Cody–Waite reduction
constexpr u64 BITS_2MM26 = 0x3e50000000000000;  // 2^-26
constexpr u64 BITS_2MM27 = 0x3e40000000000000;  // 2^-27

// ---------------------------------------------------------------------------------------------
// Payne–Hanek reduction in integer arithmetic.

constexpr int WINDOW_WORDS = 8;                  // 512 bits of 2/π per reduction
constexpr int PRODUCT_WORDS = WINDOW_WORDS + 1;  // m (53 bits) times the window
constexpr int PRODUCT_BITS = 64 * PRODUCT_WORDS;

// Bits lo .. lo+63 of the little-endian integer p[0..n), zeros outside it.
u64 bitsAt(const u64* p, int n, int lo) noexcept {
    if (lo >= 64 * n || lo <= -64) return 0;
    if (lo < 0) return p[0] << -lo;
    const int wi = lo >> 6;
    const int sh = lo & 63;
    u64 v = p[wi] >> sh;
    if (sh != 0 && wi + 1 < n) v |= p[wi + 1] << (64 - sh);
    return v;
}

// Position of the highest set bit of p below bit `top`; p has one there.
int leadingBit(const u64* p, int top) noexcept {
    for (int wi = (top - 1) >> 6; wi >= 0; --wi) {
        u64 w = p[wi];
        if (wi == (top - 1) >> 6 && (top & 63) != 0) w &= (u64{1} << (top & 63)) - 1;
        if (w != 0) return 64 * wi + 63 - std::countl_zero(w);
    }
    return -1;
}

// A positive number 0.w · 2^exp, with w a 192-bit integer (w[0] least significant) whose top bit
// is set: the value lies in [2^(exp-1), 2^exp).
struct Big {
    u64 w[3];
    int exp;
};

// The bits of p[0..n) below bit `top` as a Big, read as an integer divided by 2^point; the bits
// below the 192 kept are dropped (a relative error below 2^-191).
Big normalize(const u64* p, int n, int top, int point) noexcept {
    const int lead = leadingBit(p, top);
    return {{bitsAt(p, n, lead - 191), bitsAt(p, n, lead - 127), bitsAt(p, n, lead - 63)},
            lead + 1 - point};
}

// |x| · 2^s · (2/π) = k + f with k an integer and |f| <= 1/2.
struct Reduction {
    u64 k;          // modulo 2^64; callers use the low s + 2 bits
    bool negative;  // f < 0
    Big f;          // |f|
};

// The reduction for finite normal x, s <= 7. The window starts at the first word of 2/π that
// can reach the bits of weight below 2^(s+2) in the product: with x = m·2^e, bit i of 2/π
// (weight 2^-i) contributes m·2^(e+s-i), a multiple of 2^(s+2) when e − i >= 2.
Reduction reduce(double x, int s) noexcept {
    const u64 bits = std::bit_cast<u64>(x) & ~SIGN_BIT;
    const u64 m = (bits & 0x000fffffffffffff) | 0x0010000000000000;
    const int ex = static_cast<int>(bits >> 52) - 1075;
    const int j0 = ex >= 2 ? (ex - 2) / 64 : 0;
    const int e = ex + s;

    u64 p[PRODUCT_WORDS];
    u64 carry = 0;
    for (int i = 0; i < WINDOW_WORDS; ++i) {
        const u128 t = static_cast<u128>(m) * TWO_OVER_PI[j0 + WINDOW_WORDS - 1 - i] + carry;
        p[i] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
    }
    p[WINDOW_WORDS] = carry;

    // p · 2^(e − 64(j0 + 8)): the binary point sits above bit `point`, and p holds the s + 2
    // bits of k that matter above it. For ex >= 2 the window leaves point >= 440 fraction bits;
    // for smaller ex the value is below 2^(e+53) and all its leading zeros are fraction bits.
    const int point = 64 * (j0 + WINDOW_WORDS) - e;
    u64 k = bitsAt(p, PRODUCT_WORDS, point);
    const bool up = (bitsAt(p, PRODUCT_WORDS, point - 1) & 1) != 0;
    if (up) {  // f >= 1/2: k + 1, and |f| = 1 − fraction, the low `point` bits of −p
        ++k;
        u64 c = 1;
        for (u64& w : p) {
            w = ~w + c;
            c = (c != 0 && w == 0) ? 1 : 0;
        }
    }
    const int top = point < PRODUCT_BITS ? point : PRODUCT_BITS;
    return {k, up, normalize(p, PRODUCT_WORDS, top, point)};
}

// ---------------------------------------------------------------------------------------------
// Fast path.

// x = k·π/256 + (rh + rl) with |rh + rl| <= 0.50001·π/256, |rl| <= ulp(rh)/2, and
// |rh + rl − (x − kπ/256)| <= dr.
struct Reduced {
    u64 k;
    double rh, rl, dr;
};

// Cody–Waite for |x| < 2^13: k = round(x·256/π), so |k| <= 667000 < 2^20. x − k·C1 is exact
// (k·C1 has at most 53 bits, and lies within a factor 2 of x when k != 0), k·C2 is exact and the
// two-sum keeps their difference exactly. What rounds: k·C3 (|k·C3| < 2^-56, error <= 2^-110),
// the sum yl − k·C3 (error <= 2^-110 for |rh| > 2^-56, else below 2^-109.3), and C1 + C2 + C3
// misses π/256 by 2^-129, times |k| < 2^19.35. Altogether dr = 2^-107 covers it.
Reduced reduceCodyWaite(double x) noexcept {
    constexpr double SHIFTER = 0x1.8p52;  // adding it rounds to an integer in the low bits
    const double t = x * INV_PI_256 + SHIFTER;
    const double kd = t - SHIFTER;
    const u64 k = std::bit_cast<u64>(t);  // 2^51 + k in the mantissa: k modulo 2^51
    const double y1 = x - kd * PI_256_C1;
    const DD y = twoSum(y1, -(kd * PI_256_C2));
    const double yl = y.lo - kd * PI_256_C3;
    const DD r = twoSum(y.hi, yl);
    return {k, r.hi, r.lo, 0x1p-107};
}

// Payne–Hanek for |x| >= 2^13: |x|·256/π = k + f in integers, then r = f·π/256. f as a
// double-double (its top 106 bits) is within 2^-105 of |f| relatively; the product with π/256
// as a double-double (2^-107) rounds in fh·Pl + fl·Ph and in the sum with the product's error
// (2^-105 together), and drops fl·Pl (2^-106): dr = 2^-103·|r| covers it.
Reduced reducePayneHanek(double x) noexcept {
    const Reduction red = reduce(x, 7);
    const double fh = std::ldexp(static_cast<double>(red.f.w[2] >> 11), red.f.exp - 53);
    const double fl = std::ldexp(
        static_cast<double>(((red.f.w[2] & 0x7ff) << 42) | (red.f.w[1] >> 22)), red.f.exp - 106);
    const DD p = twoProd(fh, PI_256_HI);
    const double lo = p.lo + (fh * PI_256_LO + fl * PI_256_HI);
    DD r = fastTwoSum(p.hi, lo);
    // x < 0: −|x| = (−k)·π/256 − r.
    const bool flip = red.negative != std::signbit(x);
    if (flip) r = {-r.hi, -r.lo};
    const u64 k = std::signbit(x) ? ~red.k + 1 : red.k;
    return {k, r.hi, r.lo, 0x1p-103 * std::abs(r.hi)};
}

// x with its sign bit xor-ed with `sign` (0 or 2^63).
double flipSign(double x, u64 sign) noexcept {
    return std::bit_cast<double>(std::bit_cast<u64>(x) ^ sign);
}

// Taylor coefficients, rounded to nearest.
constexpr double C4 = 1.0 / 24;
constexpr double C6 = -1.0 / 720;
constexpr double S3 = -1.0 / 6;
constexpr double S5 = 1.0 / 120;
constexpr double S7 = -1.0 / 5040;

// DELTA bounds the error of the evaluation below relative to M = |A| + |B·r|. With
// ρ = 0.50001·π/256 = 2^-7.347 >= |r| and u = rh², |u| <= 2^-14.69:
// - cos rh − 1 by its Taylor polynomial to r⁶: truncation rh⁸/8! <= 2^-74.1; the rounded
//   evaluation errs by 2.5·2^-53 relative (u, the last sum, the last product) on
//   |c| <= 2^-15.69: 2^-67.36. Then A·c rounds (2^-68.69·|A|) and drops lo(A)·c (2^-68.69·|A|):
//   together 2^-66.52·|A|.
// - sin rh − rh by its polynomial to r⁷: truncation |rh|·2^-77.2; evaluation 3.76·2^-53
//   relative on |s| <= |rh|·2^-17.27: 2^-68.36·|rh|; B·s rounds and drops lo(B)·s, 2^-70.27
//   each, and B·rl·(cos r − 1), left out, is below 2^-68.69·|B·rh|: together below
//   2^-67.15·|B·rh|.
// - the two sums of the large corrections round by 2^-68.69·M each;
// - table (2^-106), products of the small terms and their sums (below 2^-100·M).
// The total is below 2^-65.99·M; DELTA adds room for M being computed from rounded terms and
// for the roundings of the test itself.
constexpr double DELTA = 0x1.8p-66;

// ±(A·cos r + B·sin r) with (A, B) = (sin a, cos a) for sin(a + r) and (cos a, −sin a) for
// cos(a + r), a = (k mod 128)·π/256, and the quadrant (k div 128) mod 4: 0 sin, 1 cos, 2 −sin,
// 3 −cos. Signs go in by flipping sign bits and the entries by index arithmetic, so that no
// branch depends on the quadrant.
//
// With Fma, the products below that feed a sum become fused multiply-adds and B·rh's exact
// product takes one: each fused operation rounds once where the plain form rounds twice, so every
// bound above holds for both forms, and the result, correctly rounded, is the same.
template <bool Fma>
[[gnu::always_inline]] inline double mulAdd(double a, double b, double c) noexcept {
    if constexpr (Fma) {
        return __builtin_fma(a, b, c);
    } else {
        return a * b + c;
    }
}

template <bool Fma>
[[gnu::always_inline]] inline FastInterval evaluate(const Reduced& red) noexcept {
    const unsigned j = static_cast<unsigned>(red.k & 127);
    const u64 odd = (red.k >> 7) & 1;
    const u64 negate = ((red.k >> 8) & 1) << 63;
    const unsigned ia = odd != 0 ? 128 - j : j;  // A = sin(ia·π/256)
    const DDEntry& ta = SIN_TABLE[ia];
    const DDEntry& tb = SIN_TABLE[128 - ia];  // |B| = sin((128 − ia)·π/256)
    const double ah = ta.hi;
    const double al = ta.lo;
    const double bh = flipSign(tb.hi, odd << 63);
    const double bl = flipSign(tb.lo, odd << 63);
    const double rh = red.rh;
    const double rl = red.rl;

    const double u = rh * rh;
    const double c = u * mulAdd<Fma>(u, mulAdd<Fma>(u, C6, C4), -0.5);       // cos rh − 1
    const double s = (rh * u) * mulAdd<Fma>(u, mulAdd<Fma>(u, S7, S5), S3);  // sin rh − rh

    // A + B·rh exactly as s0 + p.lo: |A| >= sin(π/256) > |B·r| for j > 0, and for j = 0 either
    // A = 0 or B = 0, so the fast two-sum is exact.
    DD p;
    if constexpr (Fma) {
        p = twoProdFma(bh, rh);
    } else {
        p = twoProd(bh, rh);
    }
    const DD s0 = fastTwoSum(ah, p.hi);
    // A·cos r + B·sin r = A + B·rh + B·rl + A·c + B·s − A·rh·rl + (terms in DELTA's bound).
    const double small = (s0.lo + p.lo) + (al + (mulAdd<Fma>(bh, rl, bl * rh) - ah * (rh * rl)));
    const double lo = mulAdd<Fma>(ah, c, bh * s) + small;
    const DD v = fastTwoSum(s0.hi, lo);

    // |v.hi + v.lo − (A cos r + B sin r)| <= err; dr moves the value by at most
    // (|B| + |A|·|r|)·dr <= 1.01·dr.
    const double err = DELTA * (std::abs(ah) + std::abs(p.hi)) + 1.01 * red.dr;
    return {flipSign(v.hi, negate), flipSign(v.lo, negate), err};
}

[[gnu::always_inline]] inline Reduced reduceFast(double x) noexcept {
    const u64 ax = std::bit_cast<u64>(x) & ~SIGN_BIT;
    return ax < BITS_2M13 ? reduceCodyWaite(x) : reducePayneHanek(x);
}

// ---------------------------------------------------------------------------------------------
// Accurate path: 192-bit fixed point.
//
// A Horner value X stands for X/2^191 (one integer bit). With |r| <= π/4 and u = r² <= 0.617:
//   sin r = r·(1 − u/(2·3)·(1 − u/(4·5)·(1 − ...))),  cos r = 1 − u/(1·2)·(1 − u/(3·4)·(...)).
// Each Horner step errs by less than 3.5·2^-191 (u/d: the reciprocal and the truncated product,
// 1.5·2^-191; times t, another truncation) and damps what came before by u/(n(n+1)) <= 0.31:
// the sum stays below 5.1·2^-191. The terms past 22 steps are
// below 2^-200. r carries 3·2^-191 relative error (|f|, π/4 and their product, each truncated
// to 192 bits), u 7·2^-191, which moves the series by half that. So the series value (>= 0.707)
// errs by less than 11.1·2^-191 relatively, sin r = r·series by less than 15.1·2^-191 < 2^-187.
// With the reduction's 2^-300, the result is within 2^-186 of sin x or cos x before the final
// rounding.

constexpr int HORNER_STEPS = 22;

struct Fixed {
    u64 w[3];
};

// The full 384-bit product a·b, least significant word first.
void mulFull(const u64* a, const u64* b, u64* out) noexcept {
    for (int i = 0; i < 6; ++i)
        out[i] = 0;
    for (int i = 0; i < 3; ++i) {
        u64 carry = 0;
        for (int j = 0; j < 3; ++j) {
            const u128 t = static_cast<u128>(a[i]) * b[j] + out[i + j] + carry;
            out[i + j] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        out[i + 3] = carry;
    }
}

// Bits lo .. lo+191 of a 384-bit product.
Fixed window(const u64* p, int lo) noexcept {
    return {{bitsAt(p, 6, lo), bitsAt(p, 6, lo + 64), bitsAt(p, 6, lo + 128)}};
}

// 1/d as a 192-bit fraction: floor((2^192 − 1)/d), below 1/d by less than 2^-191.
constexpr Fixed reciprocal(u64 d) noexcept {
    Fixed r{};
    u128 rem = 0;
    for (int i = 2; i >= 0; --i) {
        const u128 cur = (rem << 64) | ~u64{0};
        r.w[i] = static_cast<u64>(cur / d);
        rem = cur % d;
    }
    return r;
}

// The divisors of the Horner steps as reciprocals, computed by the compiler: n(n+1) for the
// sine's step at 2n, (n−1)n for the cosine's.
struct HornerDivisors {
    Fixed sine[HORNER_STEPS + 1];
    Fixed cosine[HORNER_STEPS + 1];
};
constexpr HornerDivisors makeHornerDivisors() noexcept {
    HornerDivisors h{};
    for (u64 n = 1; n <= HORNER_STEPS; ++n) {
        h.sine[n] = reciprocal((2 * n) * (2 * n + 1));
        h.cosine[n] = reciprocal((2 * n - 1) * (2 * n));
    }
    return h;
}
constexpr HornerDivisors HORNER_DIVISORS = makeHornerDivisors();

// The series of sin r / r (sine) or cos r (cosine) at u = r², by t ← 1 − (u/d)·t. u/d does not
// depend on t, so only one product per step lies on the chain of dependent steps.
Fixed series(const Fixed& u, bool sine) noexcept {
    Fixed t{{0, 0, u64{1} << 63}};
    u64 p[6];
    for (int n = HORNER_STEPS; n >= 1; --n) {
        mulFull(u.w, (sine ? HORNER_DIVISORS.sine : HORNER_DIVISORS.cosine)[n].w, p);
        const Fixed u_over_d = window(p, 192);
        mulFull(u_over_d.w, t.w, p);
        const Fixed q = window(p, 191);
        // t = 2^191 − q, q < 2^191.
        u64 borrow = 0;
        for (int i = 0; i < 3; ++i) {
            const u64 one = i == 2 ? u64{1} << 63 : 0;
            t.w[i] = one - q.w[i] - borrow;
            borrow = (one < q.w[i] || (one == q.w[i] && borrow != 0)) ? 1 : 0;
        }
    }
    return t;
}

// 0.w·2^exp, rounded to the nearest double (ties cannot occur: sin and cos of a nonzero double
// are transcendental). The results here lie in [2^-70, 1], normal doubles.
double roundToDouble(const Big& b, bool negative) noexcept {
    u64 mant = b.w[2] >> 11;
    const bool half = ((b.w[2] >> 10) & 1) != 0;
    const bool rest = (b.w[2] & 0x3ff) != 0 || b.w[1] != 0 || b.w[0] != 0;
    if (half && (rest || (mant & 1) != 0)) ++mant;
    const double v = std::ldexp(static_cast<double>(mant), b.exp - 53);
    return negative ? -v : v;
}

// ±sin|r| (sine) or cos|r| from the reduction of |x| by π/2.
double accurate(double x, bool cosine) noexcept {
    const Reduction red = reduce(x, 0);
    // |r| = |f|·π/2 = 0.f · 0.(π/4) · 2^(exp+1); the product lies in [1/4, 1).
    u64 p[6];
    mulFull(red.f.w, PI_OVER_4, p);
    const Big r = normalize(p, 6, 384, 384 - (red.f.exp + 1));

    // u = r² = 0.w² · 2^(2·exp) as X/2^191: bits 193 − 2·exp and up of w², exp <= 0.
    mulFull(r.w, r.w, p);
    const Fixed u = window(p, 193 - 2 * r.exp);

    // sin|x| = sin(qπ/2 + r): q = 0 sin r, 1 cos r, 2 −sin r, 3 −cos r; cos|x| = sin(|x| + π/2).
    const unsigned q = static_cast<unsigned>(red.k + (cosine ? 1 : 0)) & 3;
    const bool use_sin = (q & 1) == 0;
    const Fixed t = series(u, use_sin);
    Big v;
    if (use_sin) {  // |r|·t: 0.w · (T/2^191) · 2^exp
        mulFull(r.w, t.w, p);
        v = normalize(p, 6, 384, 383 - r.exp);
    } else {  // t/2^191
        v = normalize(t.w, 3, 192, 191);
    }
    // Sign: the quadrant's, that of r for sin r, and that of x for the sine.
    bool negative = (q & 2) != 0;
    if (use_sin && red.negative) negative = !negative;
    if (!cosine && std::signbit(x)) negative = !negative;
    return roundToDouble(v, negative);
}

// sin x = sin(k·π/256 + r); cos x = sin(x + π/2), which moves k by 128.
template <bool Fma>
[[gnu::always_inline]] inline FastInterval interval(double x, bool cosine) noexcept {
    Reduced red = reduceFast(x);
    if (cosine) red.k += 128;
    return evaluate<Fma>(red);
}

// Both ends of the interval round to hi, hence so does every value in it, the exact one too.
template <bool Fma> [[gnu::always_inline]] inline FastResult fast(double x, bool cosine) noexcept {
    const FastInterval v = interval<Fma>(x, cosine);
    return {v.hi, v.hi + (v.lo - v.err) == v.hi + (v.lo + v.err)};
}

// The whole function: special values, the fast path, and the accurate path when needed.
//   sin: |x| < 2^-26: sin x = x − x³/6 + ..., and x³/6 < 2^-54·|x| is less than half the gap
//   below |x|, so x is the rounded value (x = ±0 and subnormals included).
//   cos: |x| < 2^-27: cos x = 1 − x²/2 + ..., and x²/2 < 2^-55 is less than half the gap below 1.
template <bool Fma> [[gnu::always_inline]] inline double full(double x, bool cosine) noexcept {
    const u64 ax = std::bit_cast<u64>(x) & ~SIGN_BIT;
    if (ax >= EXP_INF) return x - x;  // ±∞, NaN: NaN
    if (ax < (cosine ? BITS_2MM27 : BITS_2MM26)) return cosine ? 1.0 : x;
    const FastResult f = fast<Fma>(x, cosine);
    return f.ok ? f.value : accurate(x, cosine);
}

// Where the compiler may not assume FMA on x86-64, the FMA version of each entry point is compiled
// for FMA and chosen per call when the processor reports it (a load and a predictable branch;
// no loader-resolved function, which sanitizer runtimes cannot start before). Before the
// processor is probed, or without FMA, the plain version runs: the same bits either way.
// AArch64 always has FMA.
#if defined(__FMA__) || defined(__aarch64__)
#define ORV_CRMATH_FMA_ONLY 1
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORV_CRMATH_DISPATCH 1
#endif

#if defined(ORV_CRMATH_FMA_ONLY)
constexpr bool FMA = true;
#else
constexpr bool FMA = false;
#endif

#if defined(ORV_CRMATH_DISPATCH)
[[gnu::target("fma")]] double sinFma(double x) noexcept {
    return full<true>(x, false);
}
[[gnu::target("fma")]] double cosFma(double x) noexcept {
    return full<true>(x, true);
}
[[gnu::target("fma")]] FastResult fastFma(double x, bool cosine) noexcept {
    return fast<true>(x, cosine);
}
bool hasFma() noexcept {
    return __builtin_cpu_supports("fma");
}
double sinImpl(double x) noexcept {
    return hasFma() ? sinFma(x) : full<false>(x, false);
}
double cosImpl(double x) noexcept {
    return hasFma() ? cosFma(x) : full<false>(x, true);
}
FastResult fastImpl(double x, bool cosine) noexcept {
    return hasFma() ? fastFma(x, cosine) : fast<false>(x, cosine);
}
#else
double sinImpl(double x) noexcept {
    return full<FMA>(x, false);
}
double cosImpl(double x) noexcept {
    return full<FMA>(x, true);
}
FastResult fastImpl(double x, bool cosine) noexcept {
    return fast<FMA>(x, cosine);
}
#endif

}  // namespace

FastResult sinFast(double x) noexcept {
    return fastImpl(x, false);
}
FastResult cosFast(double x) noexcept {
    return fastImpl(x, true);
}
FastInterval sinFastInterval(double x) noexcept {
    return interval<FMA>(x, false);
}
FastInterval cosFastInterval(double x) noexcept {
    return interval<FMA>(x, true);
}
FastResult sinFastPlain(double x) noexcept {
    return fast<FMA>(x, false);
}
FastResult cosFastPlain(double x) noexcept {
    return fast<FMA>(x, true);
}

double sinAccurate(double x) noexcept {
    return accurate(x, false);
}
double cosAccurate(double x) noexcept {
    return accurate(x, true);
}

}  // namespace orv::crmath

namespace orv::detail {

double crSin(double x) noexcept {
    return crmath::sinImpl(x);
}
double crCos(double x) noexcept {
    return crmath::cosImpl(x);
}

}  // namespace orv::detail
