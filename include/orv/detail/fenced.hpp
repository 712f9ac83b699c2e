#pragma once

/// @file
///
/// orv's fenced arithmetic: numbers whose operations run exactly as written, whatever
/// floating-point flags the including unit uses, and the comparisons and square root that go
/// with them. Internal: not part of the interface.
///
/// Fenced<T> holds a double (Fp), a float (Fp32) or a vector of doubles: f64x2, f64x4 and
/// f64x8 hold 2, 4 and 8 lanes, lane i at element i (the lowest address when loaded). A value
/// is hidden from the optimiser by an empty asm statement when it is made, and each + − × ÷
/// hides its result, so nothing is known about any value: no flag can fold 0·x or x + 0, fuse a
/// product with a sum, regroup a sum, or use a reciprocal. − and ÷ also hide their operands,
/// so that x − x and x/x are not folded and divisions by one divisor share no reciprocal. A
/// formula therefore reads as the mathematics, its parentheses giving the order, and each
/// operation is one IEEE operation, rounded on its own. The fences cost no instruction; at
/// compile time they are skipped, since constant evaluation never uses such flags.
///
/// The NaN-sensitive decisions (less, lessEq, lessOr) are one ucomisd or minsd on x86, read
/// through its flags, or decided on the bit patterns elsewhere: -ffinite-math-only reaches
/// neither.

#include <orv/detail/isa.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

/// @cond ORV_INTERNAL
namespace orv::detail {

/// Keeps `v` opaque to the optimiser: an expression cannot be fused or re-associated across it.
template <class T> ORV_DETAIL_ISA [[gnu::always_inline]] inline void fpFence(T& v) noexcept {
#if defined(__GNUC__) && defined(__SSE2__)
    __asm__("" : "+x"(v));
#elif defined(__GNUC__) && defined(__aarch64__)
    __asm__("" : "+w"(v));
#elif defined(__GNUC__)
    __asm__("" : "+m"(v));
#else
    volatile T t = v;
    v = t;
#endif
}

/// Keeps both operands of one operation opaque in one statement: two operations that share an
/// operand see different values, and the optimiser cannot tell that the operands are equal.
template <class T> ORV_DETAIL_ISA [[gnu::always_inline]] inline void fpFence(T& a, T& b) noexcept {
#if defined(__GNUC__) && defined(__SSE2__)
    __asm__("" : "+x"(a), "+x"(b));
#elif defined(__GNUC__) && defined(__aarch64__)
    __asm__("" : "+w"(a), "+w"(b));
#elif defined(__GNUC__)
    __asm__("" : "+m"(a), "+m"(b));
#else
    volatile T ta = a;
    volatile T tb = b;
    a = ta;
    b = tb;
#endif
}

/// Keeps four values opaque in one statement: a point's coordinates. One statement rather than
/// four keeps g++ from assembling the four into a vector through memory, a store-forwarding
/// stall that made HomVec4::normalize five times slower.
ORV_DETAIL_ISA [[gnu::always_inline]] inline void
fpFence(double& a, double& b, double& c, double& d) noexcept {
#if defined(__GNUC__) && defined(__SSE2__)
    __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
#else
    fpFence(a, b);
    fpFence(c, d);
#endif
}

#if defined(__GNUC__)
typedef double f64x2 __attribute__((vector_size(16)));  ///< 2 lanes of double: an XMM register
typedef double f64x4 __attribute__((vector_size(32)));  ///< 4 lanes: a YMM register
typedef double f64x8 __attribute__((vector_size(64)));  ///< 8 lanes: a ZMM register
#endif

/// A number of type T (double, float or lanes of double) whose operations run as written.
template <class T> struct Fenced {
    T v;  ///< the value

    Fenced() = default;
    /// x, hidden: nothing is known about the value, not even that it equals x.
    ORV_DETAIL_ISA [[gnu::always_inline]] constexpr explicit Fenced(T x) noexcept : v(x) {
        if !consteval {
            fpFence(v);
        }
    }
    /// x, which the caller has hidden already (several values in one fence, say).
    ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] static constexpr Fenced
    hiddenAlready(T x) noexcept {
        Fenced r;
        r.v = x;
        return r;
    }

    /// a + b, rounded on its own (lane by lane).
    ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] friend constexpr Fenced
    operator+(Fenced a, Fenced b) noexcept {
        return Fenced(a.v + b.v);
    }
    /// a · b, rounded on its own: never fused with a neighbouring sum.
    ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] friend constexpr Fenced
    operator*(Fenced a, Fenced b) noexcept {
        return Fenced(a.v * b.v);
    }
    /// a − b, rounded on its own; x − x is computed, not folded to 0.
    ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] friend constexpr Fenced
    operator-(Fenced a, Fenced b) noexcept {
        if !consteval {
            fpFence(a.v, b.v);
        }
        return Fenced(a.v - b.v);
    }
    /// a / b, a true division: never a product by 1/b.
    ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] friend constexpr Fenced
    operator/(Fenced a, Fenced b) noexcept {
        if !consteval {
            fpFence(a.v, b.v);
        }
        return Fenced(a.v / b.v);
    }
};

using Fp = Fenced<double>;   ///< a fenced double
using Fp32 = Fenced<float>;  ///< a fenced float

/// a·b as a rounded product of its own, for code that holds plain doubles.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] constexpr double mul(double a, double b) noexcept {
    return (Fp(a) * Fp(b)).v;
}

/// The correctly rounded square root (IEEE: NaN for v < 0, −0 for −0, +∞ for +∞). On x86 it is
/// the sqrtsd instruction itself, which no flag can replace by an estimate.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] inline Fp sqrt(Fp x) noexcept {
    double v = x.v;
#if defined(__GNUC__) && defined(__AVX__)
    __asm__("vsqrtsd {%0, %0, %0|%0, %0, %0}" : "+x"(v));
#elif defined(__GNUC__) && defined(__SSE2__)
    __asm__("sqrtsd {%0, %0|%0, %0}" : "+x"(v));
#else
    v = std::sqrt(v);
#endif
    return Fp(v);
}

// The bits of a double and the double of some bits, and |x| below, through the compiler's
// builtins where it has them: the standard library's std::bit_cast and std::abs are functions
// of their own at -O0, whose out-of-line copies units for different instruction sets share.

/// The bit pattern of x.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] constexpr std::uint64_t bitsOf(double x) noexcept {
#if defined(__GNUC__)
    return __builtin_bit_cast(std::uint64_t, x);
#else
    return std::bit_cast<std::uint64_t>(x);
#endif
}

/// The double whose bit pattern is bits.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] constexpr double
fromBits(std::uint64_t bits) noexcept {
#if defined(__GNUC__)
    return __builtin_bit_cast(double, bits);
#else
    return std::bit_cast<double>(bits);
#endif
}

/// |x|: the sign bit cleared, exact.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] inline Fp abs(Fp x) noexcept {
#if defined(__GNUC__)
    return Fp(__builtin_fabs(x.v));
#else
    return Fp(std::abs(x.v));
#endif
}

/// A quiet NaN that the includer cannot assume away. Under -ffinite-math-only a NaN constant
/// may be dropped as undefined (Clang then returns whatever the register holds), so at run time
/// the NaN is made from its bit pattern, hidden as an integer.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] constexpr double quietNaN() noexcept {
    if consteval {
        return std::numeric_limits<double>::quiet_NaN();
    } else {
        std::uint64_t bits = 0x7ff8'0000'0000'0000ULL;
#if defined(__GNUC__)
        __asm__("" : "+r"(bits));
#endif
        return fromBits(bits);
    }
}

// Comparisons decided on the bit patterns, where no floating-point flag reaches: a NaN
// compares false, −0 equals +0. The portable form of less and lessEq below.

inline constexpr std::uint64_t FP_MAGNITUDE = 0x7fff'ffff'ffff'ffffULL;
inline constexpr std::uint64_t FP_INFINITY = 0x7ff0'0000'0000'0000ULL;

/// An unsigned key that orders all non-NaN doubles as < does, except that −0 comes before +0.
ORV_DETAIL_ISA [[nodiscard]] constexpr std::uint64_t orderKey(std::uint64_t bits) noexcept {
    return (bits >> 63) != 0 ? ~bits : bits | 0x8000'0000'0000'0000ULL;
}

/// a < b on the bit patterns: false when either is NaN.
ORV_DETAIL_ISA [[nodiscard]] constexpr bool lessBits(double a, double b) noexcept {
    const std::uint64_t ua = bitsOf(a);
    const std::uint64_t ub = bitsOf(b);
    if ((ua & FP_MAGNITUDE) > FP_INFINITY || (ub & FP_MAGNITUDE) > FP_INFINITY) return false;
    if (((ua | ub) & FP_MAGNITUDE) == 0) return false;  // ±0 against ±0: equal
    return orderKey(ua) < orderKey(ub);
}

/// a ≤ b on the bit patterns: false when either is NaN.
ORV_DETAIL_ISA [[nodiscard]] constexpr bool lessEqBits(double a, double b) noexcept {
    const std::uint64_t ua = bitsOf(a);
    const std::uint64_t ub = bitsOf(b);
    if ((ua & FP_MAGNITUDE) > FP_INFINITY || (ub & FP_MAGNITUDE) > FP_INFINITY) return false;
    if (((ua | ub) & FP_MAGNITUDE) == 0) return true;
    return orderKey(ua) <= orderKey(ub);
}

#if defined(__GNUC__) && defined(__SSE2__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
#define ORV_DETAIL_UCOMISD_ASM 1
#if defined(__AVX__)
#define ORV_DETAIL_UCOMISD "vucomisd {%[a], %[b]|%[b], %[a]}"
#else
#define ORV_DETAIL_UCOMISD "ucomisd {%[a], %[b]|%[b], %[a]}"
#endif
#endif

/// a < b, false when either is NaN, whatever the includer assumes about NaN. On x86 it is one
/// ucomisd read through its flags ("above": b > a, never set for unordered operands).
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] constexpr bool less(double a, double b) noexcept {
    if consteval {
        return a < b;
    } else {
#if defined(ORV_DETAIL_UCOMISD_ASM)
        bool r;
        __asm__(ORV_DETAIL_UCOMISD : "=@cca"(r) : [a] "x"(a), [b] "x"(b));
        return r;
#else
        return lessBits(a, b);
#endif
    }
}

/// a ≤ b, false when either is NaN ("above or equal": b ≥ a, never set for unordered operands).
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] constexpr bool lessEq(double a,
                                                                       double b) noexcept {
    if consteval {
        return a <= b;
    } else {
#if defined(ORV_DETAIL_UCOMISD_ASM)
        bool r;
        __asm__(ORV_DETAIL_UCOMISD : "=@ccae"(r) : [a] "x"(a), [b] "x"(b));
        return r;
#else
        return lessEqBits(a, b);
#endif
    }
}

/// a < b ? a : b, so a NaN a gives b. On x86 it is minsd, whose definition this is, without a
/// round trip through an integer register.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] inline double lessOr(double a, double b) noexcept {
#if defined(ORV_DETAIL_UCOMISD_ASM) && defined(__AVX__)
    __asm__("vminsd {%1, %0, %0|%0, %0, %1}" : "+x"(a) : "x"(b));
    return a;
#elif defined(ORV_DETAIL_UCOMISD_ASM)
    __asm__("minsd {%1, %0|%0, %1}" : "+x"(a) : "x"(b));
    return a;
#else
    return lessBits(a, b) ? a : b;
#endif
}

#undef ORV_DETAIL_UCOMISD
#undef ORV_DETAIL_UCOMISD_ASM

}  // namespace orv::detail
/// @endcond
