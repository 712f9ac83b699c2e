#pragma once

/// @file
///
/// orv kernel: points of real projective 3-space in homogeneous coordinates, the Fubini–Study
/// metric, projective transforms (PGL4), operator constructions and fast numeric helpers.
///
/// Floating point: every operation evaluates its formula in the written order, bit for bit,
/// whatever floating-point flags the including program uses (-ffast-math, -Ofast, -ffp-contract=
/// fast, -march=native, ...). The inline arithmetic below performs each operation through the
/// helpers of namespace detail (add, sub, mul, div, sqrt, acos), which hide their operands and
/// results from the optimiser with empty asm statements, so that no fusing, regrouping, folding
/// or reciprocal survives; its NaN-sensitive decisions (less, lessEq) are made by one ucomisd
/// read through its flags, or on the bit patterns, where -ffinite-math-only cannot reach. At
/// compile time the barriers are skipped; constant evaluation never uses such flags.
///
/// NaN results: a result that is NaN is NaN in every form and under every flag. When two
/// different NaNs meet in one formula (a NaN entry and an ∞·0 in one sum, say), which of them
/// comes out, its sign and payload, follows the order in which the processor received the
/// operands, and that may differ between instruction sets, optimisation levels and compilers.
/// Compare NaNs with x != x, not by their bits.
///
/// Threads: nothing here keeps state, allocates or starts a thread. Every function and member is
/// a pure function of its arguments, so any number of threads may call them at once, on shared
/// points and matrices too; only PGL4::set changes its object, and needs exclusive access to it.
///
/// Range: the metric means what it says for vectors whose norm lies between 1e-15 and
/// √DBL_MAX ≈ 1.34e154. norm squares without rescaling, so past that (one coordinate of 1.34e154,
/// four equal ones of 6.7e153) it is infinite and normalize gives (0, 0, 0, 0): a sphere with that
/// centre contains every point and culls as partial, fsDistance((1e300, 0, 0, 0), (1, 0, 0, 0))
/// is π/2, World::findNearest((1e300, 0, 0, 0)) returns the first active entity. Below 1e-15 a
/// vector names no point. Divide by the largest |coordinate| first: the point stays the same.
///
/// Resolution: fsDistance is the arc cosine of a ratio rounded near 1, so it does not resolve
/// distances below about 1e-7 rad: there its steps are coarse, below about 1.5e-8 rad it gives 0,
/// and a point's distance to itself can come out near 2e-8 rad. In metres at the reference radius
/// (2·R_KALDOS_KM·1000 m per radian): 0 below about 0.17 m, errors up to 47 mm at 1 m and 4.6 mm
/// at 10 m. Compare points with HomVec4::isSamePoint and a tolerance.

#include <orv/detail/crmath.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#if __has_include(<format>)
#include <format>
#endif

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The instruction set this unit is compiled for. Inline functions whose code depends on it
// (the products' lane kernels, the asm of square roots, comparisons and divisions, and the
// public operations that call them) carry it as an ABI tag, and the product kernels live in an
// inline namespace of that name, so that units built for different instruction sets never share
// (or swap) an out-of-line copy. Internal: not part of the interface.
/// @cond ORV_INTERNAL
#if defined(__AVX512F__)
#define ORV_DETAIL_ISA_TAG "avx512"
#define ORV_DETAIL_ISA_NS isa_avx512
#elif defined(__AVX__)
#define ORV_DETAIL_ISA_TAG "avx"
#define ORV_DETAIL_ISA_NS isa_avx
#elif defined(__SSE2__)
#define ORV_DETAIL_ISA_TAG "sse2"
#define ORV_DETAIL_ISA_NS isa_sse2
#else
#define ORV_DETAIL_ISA_TAG "plain"
#define ORV_DETAIL_ISA_NS isa_plain
#endif
/// @endcond

/// Real projective 3-space: points, transforms, geodesics, entities and the scene graph.
namespace orv {

/// |w| below which HomVec4::cartesian3 treats a point as lying at infinity (strict).
inline constexpr double W_EPS = 1e-6;
/// Radius of the reference world, in kilometres. No operation reads it: pass R_KALDOS_KM * 1000
/// to wFromDistance and sFromW, which take metres.
inline constexpr double R_KALDOS_KM = 5838.4;

/// The errors that orv's allocating operations return.
enum class Error : std::uint8_t {
    out_of_memory,  ///< the allocator could not supply the memory; nothing changed but ids spent
    limit_reached,  ///< a count, id or size would pass its fixed width; nothing changed
};

/// The text of an error, for messages: "out of memory" or "limit reached" ("unknown error" for a
/// value that names no enumerator). It views a string literal, so data() is a C string.
[[nodiscard]] constexpr std::string_view errorText(Error e) noexcept {
    switch (e) {
    case Error::out_of_memory:
        return "out of memory";
    case Error::limit_reached:
        return "limit reached";
    }
    return "unknown error";
}

}  // namespace orv

#if defined(__cpp_lib_format)
/// Formats an orv::Error as its errorText, with the format spec of a string (fill, alignment,
/// width): std::format("{:>15}", e). Present where the standard library has std::format.
template <> struct std::formatter<orv::Error> : std::formatter<std::string_view> {
    template <class FormatContext> auto format(orv::Error e, FormatContext& ctx) const {
        return std::formatter<std::string_view>::format(orv::errorText(e), ctx);
    }
};
#endif

namespace orv {

/// The four standard affine charts of RP3, each the set of points whose named coordinate is
/// nonzero.
enum class AffineCard : std::uint8_t {
    UW = 0,  ///< w != 0: the finite points
    UX = 1,  ///< x != 0
    UY = 2,  ///< y != 0
    UZ = 3,  ///< z != 0
};

namespace detail {

/// Keeps `v` opaque to the optimiser: an expression cannot be fused or re-associated across it.
/// Costs no instruction.
template <class T> [[gnu::always_inline]] inline void fpFence(T& v) noexcept {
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
/// operand (four divisions by one norm) see different values, so they share no work such as a
/// reciprocal, and the optimiser cannot tell that the operands are equal (x − x) or constant.
template <class T> [[gnu::always_inline]] inline void fpFence(T& a, T& b) noexcept {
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

/// Keeps four values opaque in one statement: the leaves of a formula that uses each of them
/// more than once, hidden once, so that no copy is needed.
[[gnu::always_inline]] inline void fpFence(double& a, double& b, double& c, double& d) noexcept {
#if defined(__GNUC__) && defined(__SSE2__)
    __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
#else
    fpFence(a, b);
    fpFence(c, d);
#endif
}

/// v, hidden: nothing is known about the result, not even that it equals v, so no expression
/// is folded, fused or regrouped across it. For a scalar or a lane vector; costs no instruction.
template <class T> [[nodiscard, gnu::always_inline]] inline T kept(T v) noexcept {
    fpFence(v);
    return v;
}

// The operations of the inline formulas. Each one hides its operands and its result from the
// optimiser, so the includer's floating-point flags cannot fold it (0·x, x − x, x + 0), fuse it
// with a neighbour, regroup a sum, or turn a division into a product by a reciprocal: it is one
// IEEE operation, rounded on its own. Constant evaluation never uses such flags and needs no
// fence.

/// a + b, rounded on its own.
[[nodiscard, gnu::always_inline]] constexpr double add(double a, double b) noexcept {
    if !consteval {
        fpFence(a, b);
    }
    double r = a + b;
    if !consteval {
        fpFence(r);
    }
    return r;
}

/// a − b, rounded on its own.
[[nodiscard, gnu::always_inline]] constexpr double sub(double a, double b) noexcept {
    if !consteval {
        fpFence(a, b);
    }
    double r = a - b;
    if !consteval {
        fpFence(r);
    }
    return r;
}

/// a·b as a rounded product of its own: never contracted with a neighbouring addition.
[[nodiscard, gnu::always_inline]] constexpr double mul(double a, double b) noexcept {
    if !consteval {
        fpFence(a, b);
    }
    double r = a * b;
    if !consteval {
        fpFence(r);
    }
    return r;
}

/// a / b, a true division: never a product by 1/b.
[[nodiscard, gnu::always_inline]] constexpr double div(double a, double b) noexcept {
    if !consteval {
        fpFence(a, b);
    }
    double r = a / b;
    if !consteval {
        fpFence(r);
    }
    return r;
}

/// a·b in single precision, rounded on its own.
[[nodiscard, gnu::always_inline]] constexpr float mulf(float a, float b) noexcept {
    if !consteval {
        fpFence(a, b);
    }
    float r = a * b;
    if !consteval {
        fpFence(r);
    }
    return r;
}

/// a + b in single precision, rounded on its own.
[[nodiscard, gnu::always_inline]] constexpr float addf(float a, float b) noexcept {
    if !consteval {
        fpFence(a, b);
    }
    float r = a + b;
    if !consteval {
        fpFence(r);
    }
    return r;
}

/// The correctly rounded square root (IEEE: NaN for v < 0, −0 for −0, +∞ for +∞). On x86 it is
/// the sqrtsd instruction itself, which no flag can replace by an estimate.
[[nodiscard, gnu::always_inline, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] inline double
sqrt(double v) noexcept {
#if defined(__GNUC__) && defined(__SSE2__) && defined(__AVX__)
    __asm__("vsqrtsd {%0, %0, %0|%0, %0, %0}" : "+x"(v));
#elif defined(__GNUC__) && defined(__SSE2__)
    __asm__("sqrtsd {%0, %0|%0, %0}" : "+x"(v));
#else
    fpFence(v);
    v = std::sqrt(v);
    fpFence(v);
#endif
    return v;
}

/// orv's correctly rounded arc cosine (crmath.hpp): a call into the library, which no flag of
/// the includer can fold or swap for a vectorised, less accurate variant.
[[nodiscard, gnu::always_inline]] inline double acos(double v) noexcept {
    return crAcos(v);
}

/// A quiet NaN that the includer cannot assume away. Under -ffinite-math-only a NaN constant
/// may be dropped as undefined (Clang then returns whatever the register holds), so at run time
/// the NaN is made from its bit pattern, hidden as an integer.
[[nodiscard, gnu::always_inline]] constexpr double quietNaN() noexcept {
    if consteval {
        return std::numeric_limits<double>::quiet_NaN();
    } else {
        std::uint64_t bits = 0x7ff8'0000'0000'0000ULL;
#if defined(__GNUC__)
        __asm__("" : "+r"(bits));
#endif
        return std::bit_cast<double>(bits);
    }
}

// Comparisons decided on the bit patterns, where no floating-point flag reaches: a NaN
// compares false, −0 equals +0. The portable form of less and lessEq below.

inline constexpr std::uint64_t FP_MAGNITUDE = 0x7fff'ffff'ffff'ffffULL;
inline constexpr std::uint64_t FP_INFINITY = 0x7ff0'0000'0000'0000ULL;

/// An unsigned key that orders all non-NaN doubles as < does, except that −0 comes before +0.
[[nodiscard]] constexpr std::uint64_t orderKey(std::uint64_t bits) noexcept {
    return (bits >> 63) != 0 ? ~bits : bits | 0x8000'0000'0000'0000ULL;
}

/// a < b on the bit patterns: false when either is NaN.
[[nodiscard]] constexpr bool lessBits(double a, double b) noexcept {
    const auto ua = std::bit_cast<std::uint64_t>(a);
    const auto ub = std::bit_cast<std::uint64_t>(b);
    if ((ua & FP_MAGNITUDE) > FP_INFINITY || (ub & FP_MAGNITUDE) > FP_INFINITY) return false;
    if (((ua | ub) & FP_MAGNITUDE) == 0) return false;  // ±0 against ±0: equal
    return orderKey(ua) < orderKey(ub);
}

/// a ≤ b on the bit patterns: false when either is NaN.
[[nodiscard]] constexpr bool lessEqBits(double a, double b) noexcept {
    const auto ua = std::bit_cast<std::uint64_t>(a);
    const auto ub = std::bit_cast<std::uint64_t>(b);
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
[[nodiscard, gnu::always_inline, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] constexpr bool
less(double a, double b) noexcept {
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
[[nodiscard, gnu::always_inline, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] constexpr bool
lessEq(double a, double b) noexcept {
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
[[nodiscard, gnu::always_inline, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] inline double
lessOr(double a, double b) noexcept {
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

}  // namespace detail

/// A point of RP3 in homogeneous coordinates. Stores exactly what it is given: no unit length,
/// no sign convention. Every nonzero multiple, the negation included, names the same point.
struct HomVec4 {
    double x;  ///< first coordinate
    double y;  ///< second coordinate
    double z;  ///< third coordinate
    double w;  ///< homogeneous coordinate: 1 for a Cartesian point, 0 at infinity

    /// (X, Y, Z, W) unchanged.
    [[nodiscard]] static constexpr HomVec4 init(double X, double Y, double Z, double W) noexcept {
        return {X, Y, Z, W};
    }
    /// (cx, cy, cz, 1), not normalised.
    [[nodiscard]] static constexpr HomVec4 fromCartesian(double cx, double cy, double cz) noexcept {
        return {cx, cy, cz, 1.0};
    }
    /// (0, 0, 0, 0): names no point; the typical degenerate input.
    [[nodiscard]] static constexpr HomVec4 zero() noexcept { return {0.0, 0.0, 0.0, 0.0}; }

    /// ((x·x' + y·y') + z·z') + w·w'.
    [[nodiscard, gnu::always_inline]] constexpr double dot(HomVec4 b) const noexcept;
    /// √(((x² + y²) + z²) + w²), without rescaling: a huge coordinate gives infinity.
    [[nodiscard, gnu::always_inline, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] double
    norm() const noexcept;
    /// The unit representative, sign kept: each coordinate divided by the norm. A norm below
    /// 1e-15 gives (0, 0, 0, 1); a norm of exactly 1e-15 is divided; NaN gives NaN coordinates.
    [[nodiscard, gnu::always_inline, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] HomVec4
    normalize() const noexcept;
    /// Cartesian (x/w, y/w, z/w) for |w| ≥ W_EPS (NaN w included). For |w| < W_EPS, the direction
    /// (x, y, z)/|self| of the point at infinity, or (0, 0, 0) when |self| < 1e-15.
    [[nodiscard]] std::array<double, 3> cartesian3() const noexcept;
    /// True when a and b name the same point: |a·b|/(|a||b|) > 1 − tol. Blind to sign and
    /// length. A norm below tol, or any NaN, gives false.
    [[nodiscard]] bool isSamePoint(HomVec4 b, double tol) const noexcept;
    /// isSamePoint(a, −b, tol), which equals isSamePoint(a, b, tol): true for b = −a and equally
    /// for b = a or any other nonzero multiple of a.
    [[nodiscard]] bool isAntipodalTo(HomVec4 b, double tol) const noexcept;
    /// The chart of the largest |coordinate|; ties go to w, then x, then y. The zero vector
    /// gives UW; comparisons with NaN are false, so an all-NaN vector gives UZ.
    [[nodiscard]] AffineCard pickBestCard() const noexcept;
};

namespace detail {

// The point formulas on coordinates made opaque once (opaque), so that a coordinate used by
// both a norm and a dot product is not copied for a second fence; each result is kept.

/// v with its four coordinates hidden in one statement.
[[nodiscard, gnu::always_inline]] inline HomVec4 opaque(HomVec4 v) noexcept {
    fpFence(v.x, v.y, v.z, v.w);
    return v;
}

/// ((a.x·b.x + a.y·b.y) + a.z·b.z) + a.w·b.w, for opaque a and b.
[[nodiscard, gnu::always_inline]] inline double dotOpaque(HomVec4 a, HomVec4 b) noexcept {
    return kept(kept(kept(kept(a.x * b.x) + kept(a.y * b.y)) + kept(a.z * b.z)) + kept(a.w * b.w));
}

/// √(((x² + y²) + z²) + w²), for an opaque v.
[[nodiscard, gnu::always_inline, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] inline double
normOpaque(HomVec4 v) noexcept {
    return sqrt(
        kept(kept(kept(kept(v.x * v.x) + kept(v.y * v.y)) + kept(v.z * v.z)) + kept(v.w * v.w)));
}

/// (v.x / n, v.y / n, v.z / n, v.w / n): four true divisions, made as one packed division on
/// x86 (each lane is the same IEEE division), in asm so that no flag turns it into a product.
[[nodiscard, gnu::always_inline, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] inline HomVec4
divideOpaque(HomVec4 v, double n) noexcept {
#if defined(__GNUC__) && defined(__AVX__)
    __m256d q = _mm256_set_pd(v.w, v.z, v.y, v.x);
    __asm__("vdivpd {%1, %0, %0|%0, %0, %1}" : "+x"(q) : "x"(_mm256_set1_pd(n)));
    alignas(32) double out[4];
    _mm256_store_pd(out, q);
    return {out[0], out[1], out[2], out[3]};
#elif defined(__GNUC__) && defined(__SSE2__)
    __m128d lo = _mm_set_pd(v.y, v.x);
    __m128d hi = _mm_set_pd(v.w, v.z);
    const __m128d nn = _mm_set1_pd(n);
    __asm__("divpd {%2, %0|%0, %2}\n\tdivpd {%2, %1|%1, %2}" : "+x"(lo), "+x"(hi) : "x"(nn));
    alignas(16) double out[4];
    _mm_store_pd(&out[0], lo);
    _mm_store_pd(&out[2], hi);
    return {out[0], out[1], out[2], out[3]};
#else
    return {div(v.x, n), div(v.y, n), div(v.z, n), div(v.w, n)};
#endif
}

}  // namespace detail

constexpr double HomVec4::dot(HomVec4 b) const noexcept {
    if consteval {
        return ((x * b.x + y * b.y) + z * b.z) + w * b.w;
    } else {
        return detail::dotOpaque(detail::opaque(*this), detail::opaque(b));
    }
}

inline double HomVec4::norm() const noexcept {
    return detail::normOpaque(detail::opaque(*this));
}

inline HomVec4 HomVec4::normalize() const noexcept {
    const HomVec4 v = detail::opaque(*this);
    const double n = detail::normOpaque(v);
    if (detail::less(n, 1e-15)) return {0.0, 0.0, 0.0, 1.0};  // no direction to keep
    return detail::divideOpaque(v, n);
}

namespace detail {

/// fsDistance of opaque a and b given n1 = normOpaque(a) and n2 = normOpaque(b), the same bits:
/// for a caller that measures many points from one and takes its norm once.
[[nodiscard, gnu::always_inline, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] inline double
fsDistanceFromNorms(HomVec4 a, double n1, HomVec4 b, double n2) noexcept {
    if (less(n1, 1e-15) || less(n2, 1e-15)) return 0.0;  // no direction
    const double d = div(std::abs(dotOpaque(a, b)), mul(n1, n2));
    // A comparison, not std::min: a NaN ratio must give 1, hence distance 0.
    return acos(lessOr(d, 1.0));
}

}  // namespace detail

/// Fubini–Study distance acos(min(|a·b| / (|a||b|), 1)), in radians, in [0, π/2]; symmetric and
/// blind to sign and length. A norm below 1e-15 gives 0, and so does a NaN or infinite
/// coordinate (the ratio is then NaN, taken as 1).
[[nodiscard, gnu::always_inline, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] inline double
fsDistance(HomVec4 a, HomVec4 b) noexcept {
    a = detail::opaque(a);
    b = detail::opaque(b);
    return detail::fsDistanceFromNorms(a, detail::normOpaque(a), b, detail::normOpaque(b));
}

/// cos(s_meters / (2·R_meters)): the w coordinate, in [−1, 1], of the unit representative with
/// w ≥ 0 of a point at arc length s_meters from (0, 0, 0, 1) on a sphere of radius R_meters.
/// R_meters = 0 gives NaN. Near w = 1 the steps are coarse: at R_KALDOS_KM·1000, sFromW of the
/// result is 0 for s_meters up to 0.123 and 0.492 for 0.5, and errs by up to 8.3 mm near 1 m,
/// 0.84 mm near 10 m.
[[nodiscard]] double wFromDistance(double s_meters, double R_meters) noexcept;
/// (2·R_meters)·acos(W clamped to [−1, 1]), an arc length in metres, inverse of wFromDistance
/// for lengths up to 2π·R_meters. A NaN W gives 0.
[[nodiscard]] double sFromW(double W, double R_meters) noexcept;

/// A projective transform: a 4×4 matrix acting on column vectors, stored column-major. Element
/// (row, col) is data[col·4 + row]. Any sixteen values are a PGL4; no operation identifies a
/// matrix with its nonzero multiples.
struct PGL4 {
    std::array<double, 16> data;  ///< the sixteen entries, column-major: (row, col) at col·4 + row

    /// The identity: 1 at indexes 0, 5, 10, 15.
    [[nodiscard]] static constexpr PGL4 identity() noexcept {
        return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    }
    /// The sixteen values unchanged, in storage (column-major) order.
    [[nodiscard]] static constexpr PGL4 init(std::array<double, 16> values) noexcept {
        return {values};
    }
    /// Element (row, col) = m[row][col].
    [[nodiscard]] static constexpr PGL4
    fromRowMajor(const std::array<std::array<double, 4>, 4>& m) noexcept {
        PGL4 r{};
        for (std::size_t col = 0; col < 4; ++col)
            for (std::size_t row = 0; row < 4; ++row)
                r.data[col * 4 + row] = m[row][col];
        return r;
    }

    /// data[col·4 + row]. Checked: a row or col outside 0..3 gives NaN.
    [[nodiscard]] constexpr double get(std::size_t row, std::size_t col) const noexcept {
        if (row > 3 || col > 3) return detail::quietNaN();
        return data[col * 4 + row];
    }
    /// The product self·v, not normalised (w may come out 0 or negative). Each coordinate sums
    /// self(row, col)·v_col from 0 over col = 0..3 in order, whatever the includer's flags.
    [[nodiscard, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] HomVec4 apply(HomVec4 v) const noexcept;
    /// out[i] = apply(in[i]), the same bits, for i below min(in.size(), out.size()); later
    /// entries of out are not written. Faster than a loop of single applies (with AVX-512, two
    /// points per register). in and out may be the same span; any other overlap leaves
    /// unspecified values in out.
    [[gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] void apply(std::span<const HomVec4> in,
                                                    std::span<HomVec4> out) const noexcept;
    /// The product self·b, which applies b first. Element (row, col) sums self(row, k)·b(k, col)
    /// from 0 over k = 0..3 in order, whatever the includer's flags. self and b may be the same
    /// matrix.
    [[nodiscard, gnu::abi_tag(ORV_DETAIL_ISA_TAG)]] PGL4 mul(const PGL4& b) const noexcept;
    /// Element (row, col) = self(col, row).
    [[nodiscard]] constexpr PGL4 transpose() const noexcept {
        PGL4 r{};
        for (std::size_t col = 0; col < 4; ++col)
            for (std::size_t row = 0; row < 4; ++row)
                r.data[col * 4 + row] = data[row * 4 + col];
        return r;
    }
    /// The determinant by Laplace expansion along row 0, no pivoting, no tolerance: exactly 0
    /// for finite entries with a zero row.
    [[nodiscard]] constexpr double det() const noexcept;
    /// self scaled by |det|^(−1/4) to determinant +1 or −1 (its own sign: a reflection stays
    /// one). |det| < 1e-15 returns self unchanged; a NaN determinant gives NaN entries.
    [[nodiscard]] PGL4 normalizeDet() const noexcept;
    /// Newton–Schulz approximation of (self + delta·I)⁻¹: stops once max|M·X − I| < 1e-12 or after
    /// max_iter steps, and never says which, so check the residual where it matters. It needs
    /// about 2·log₂κ + 6 steps (κ = largest/smallest singular value): 13 for pglTranslate(1, 2, 3),
    /// 59 for pglTranslate(1e4, 0, 0). Singular input approaches the pseudo-inverse; all-zero input
    /// gives NaN entries; max_iter = 0 gives the start, transpose(M)/‖M‖²_F.
    [[nodiscard]] PGL4 inverse(double delta, std::uint32_t max_iter) const noexcept;

    /// Stores val at data[col·4 + row]. Checked: a row or col outside 0..3 changes nothing.
    constexpr void set(std::size_t row, std::size_t col, double val) noexcept {
        if (row > 3 || col > 3) return;
        data[col * 4 + row] = val;
    }
};

/// Translation by (tx, ty, tz): (x, y, z, w) ↦ (x + tx·w, y + ty·w, z + tz·w, w).
[[nodiscard]] constexpr PGL4 pglTranslate(double tx, double ty, double tz) noexcept {
    return PGL4::init({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1});
}
/// diag(sx, sy, sz, 1).
[[nodiscard]] constexpr PGL4 pglScale(double sx, double sy, double sz) noexcept {
    return PGL4::init({sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1});
}
/// Rotation about the z axis by angle radians, counter-clockwise (x toward y): row 0 = (c, −s),
/// row 1 = (s, c), with c = cos(angle), s = sin(angle).
[[nodiscard]] PGL4 pglRotateZ(double angle) noexcept;

namespace detail {

/// Determinant of the 3×3 matrix left when row r and column c of m are struck out.
[[nodiscard]] constexpr double minor3(const PGL4& m, std::size_t r, std::size_t c) noexcept {
    double s[3][3] = {};
    std::size_t si = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i == r) continue;
        std::size_t sj = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            if (j == c) continue;
            s[si][sj] = m.data[j * 4 + i];
            ++sj;
        }
        ++si;
    }
    return add(sub(mul(s[0][0], sub(mul(s[1][1], s[2][2]), mul(s[1][2], s[2][1]))),
                   mul(s[0][1], sub(mul(s[1][0], s[2][2]), mul(s[1][2], s[2][0])))),
               mul(s[0][2], sub(mul(s[1][0], s[2][1]), mul(s[1][1], s[2][0]))));
}

/// Reached only at compile time, from pglFromHomogeneous: its name is the build's error message.
inline void pglFromHomogeneous_rows_are_singular_or_too_close_to_singular() noexcept {}

}  // namespace detail

constexpr double PGL4::det() const noexcept {
    using detail::add, detail::minor3, detail::mul, detail::sub;
    return sub(add(sub(mul(data[0], minor3(*this, 0, 0)), mul(data[4], minor3(*this, 0, 1))),
                   mul(data[8], minor3(*this, 0, 2))),
               mul(data[12], minor3(*this, 0, 3)));
}

/// PGL4::fromRowMajor(rows), for rows fixed when the program is built. Rows that cannot be
/// inverted stop the build: every entry must be finite, no row may be zero, and with each row
/// divided by its largest |entry| the determinant must satisfy det² > 1e-24 · ∏ |row_i|², that
/// is |det| above 1e-12 times its Hadamard bound. This rejects zero, dependent and nearly
/// dependent rows at any scale; the rows' own scale does not matter.
[[nodiscard]] consteval PGL4 pglFromHomogeneous(std::array<std::array<double, 4>, 4> rows) {
    constexpr double largest_finite = std::numeric_limits<double>::max();
    // Rows at unit scale: the determinant of these cannot overflow, so the test below never
    // meets ∞ − ∞, which constant evaluation would reject without naming the fault.
    std::array<std::array<double, 4>, 4> unit{};
    double bound_sq = 1.0;  // ∏ |unit row_i|²
    for (std::size_t i = 0; i < 4; ++i) {
        double largest = 0.0;
        for (const double e : rows[i]) {
            if (!(e >= -largest_finite && e <= largest_finite))  // NaN or ±infinity
                detail::pglFromHomogeneous_rows_are_singular_or_too_close_to_singular();
            const double magnitude = e < 0.0 ? -e : e;
            if (magnitude > largest) largest = magnitude;
        }
        if (!(largest > 0.0))  // a zero row (largest is never negative, never NaN)
            detail::pglFromHomogeneous_rows_are_singular_or_too_close_to_singular();
        for (std::size_t j = 0; j < 4; ++j)
            unit[i][j] = rows[i][j] / largest;
        bound_sq *= ((unit[i][0] * unit[i][0] + unit[i][1] * unit[i][1]) + unit[i][2] * unit[i][2])
                    + unit[i][3] * unit[i][3];
    }
    const double d = PGL4::fromRowMajor(unit).det();
    if (!(d * d > 1e-24 * bound_sq))
        detail::pglFromHomogeneous_rows_are_singular_or_too_close_to_singular();
    return PGL4::fromRowMajor(rows);
}

// ---- Operator constructions -------------------------------------------------------------

/// a − aᵀ, entry by entry: antisymmetric, zero diagonal.
[[nodiscard]] PGL4 computeResonance(const PGL4& a) noexcept;
/// Π = I − Jcᵀ·X·Jc with X = inverse(Jc·Jcᵀ + delta·I, delta, 8), which approximates
/// (Jc·Jcᵀ + 2·delta·I)⁻¹: delta enters twice. Approximates the projector onto the null space
/// of Jc; a zero Jc with delta > 0 gives exactly I.
[[nodiscard]] PGL4 computeProjector(const PGL4& jc, double delta) noexcept;
/// x·y + (epsilon·x_i)·y_i entry by entry; epsilon = 0 gives the plain product.
[[nodiscard]] PGL4 deformedTensorProduct(const PGL4& x, const PGL4& y, double epsilon) noexcept;

// ---- Fast numeric helpers ---------------------------------------------------------------

/// Four single-precision lanes; lane i is read as v[i].
struct F32x4 {
    std::array<float, 4> lanes;  ///< lanes 0 to 3

    /// Lane i, for i in 0..3.
    [[nodiscard]] constexpr float operator[](std::size_t i) const noexcept { return lanes[i]; }
};

/// The 4-lane vector (x, y, z, w): lane 0 = x, …, lane 3 = w.
[[nodiscard]] constexpr F32x4 f32x4(float x, float y, float z, float w) noexcept {
    return {{x, y, z, w}};
}
/// ((a0·b0 + a1·b1) + a2·b2) + a3·b3, all in single precision.
[[nodiscard]] constexpr float simdDot4(F32x4 a, F32x4 b) noexcept {
    using detail::addf, detail::mulf;
    return addf(addf(addf(mulf(a[0], b[0]), mulf(a[1], b[1])), mulf(a[2], b[2])), mulf(a[3], b[3]));
}
/// v divided lane by lane by its length over all four lanes (lane 3 included), in single
/// precision. A squared length below 1e-15f gives (0, 0, 0, 1); NaN gives NaN lanes.
[[nodiscard]] F32x4 simdNormalize3(F32x4 v) noexcept;
/// 1/√x from the bit-level estimate 0x5FE6EB50C7B537A9 − bits/2 and three Newton steps;
/// relative error about 1e-11 for normal x. x ≤ 0 (−0 included) gives 0, +infinity gives 0
/// (the limit), NaN gives NaN; subnormal x is inaccurate.
[[nodiscard]] double cordicInvSqrt(double x) noexcept;

// ---- Inline products ----------------------------------------------------------------------
//
// PGL4::mul and PGL4::apply come in explicit lane forms (AVX-512, AVX, SSE2) and a plain one.
// Every form adds the same rounded products to a zero-started sum in the same order, so all give
// the same bits. Each value on that path (the zero start, the loaded operands, every product and
// every partial sum) passes through an empty asm the optimiser cannot see through (kept, or add
// and mul, which hide their operands and result): the includer's flags (-ffast-math,
// -fassociative-math, -fno-signed-zeros, -ffinite-math-only, -ffp-contract=fast) then find
// nothing to fold, regroup or fuse, even when an operand is a constant such as the identity.
//
// The forms live in an inline namespace named after the includer's instruction set, and
// PGL4::mul and PGL4::apply carry the same name as an ABI tag (ORV_DETAIL_ISA_TAG). Units built
// for different instruction sets therefore emit differently named out-of-line copies, and the
// linker never hands an SSE2 unit the copy that an AVX unit compiled.

namespace detail {
inline namespace ORV_DETAIL_ISA_NS {

[[gnu::always_inline]] inline PGL4 mulPlain(const PGL4& a, const PGL4& b) noexcept {
    PGL4 r;
    for (std::size_t col = 0; col < 4; ++col) {
        for (std::size_t row = 0; row < 4; ++row) {
            double sum = kept(0.0);
            for (std::size_t k = 0; k < 4; ++k)
                sum = add(sum, mul(a.data[k * 4 + row], b.data[col * 4 + k]));
            r.data[col * 4 + row] = sum;
        }
    }
    return r;
}

[[gnu::always_inline]] inline HomVec4 applyPlain(const PGL4& m, HomVec4 v) noexcept {
    const double comp[4] = {v.x, v.y, v.z, v.w};
    double out[4];
    for (std::size_t row = 0; row < 4; ++row) {
        double sum = kept(0.0);
        for (std::size_t col = 0; col < 4; ++col)
            sum = add(sum, mul(m.data[col * 4 + row], comp[col]));
        out[row] = sum;
    }
    return HomVec4{out[0], out[1], out[2], out[3]};
}

#if defined(__SSE2__)
// Rows 0–1 and rows 2–3 of a column in two registers.
[[gnu::always_inline]] inline PGL4 mulSse2(const PGL4& a, const PGL4& b) noexcept {
    PGL4 r;
    for (std::size_t col = 0; col < 4; ++col) {
        __m128d lo = kept(_mm_setzero_pd());
        __m128d hi = kept(_mm_setzero_pd());
        for (std::size_t k = 0; k < 4; ++k) {
            const __m128d bk = kept(_mm_set1_pd(b.data[col * 4 + k]));
            const __m128d alo = kept(_mm_loadu_pd(&a.data[k * 4]));
            const __m128d ahi = kept(_mm_loadu_pd(&a.data[k * 4 + 2]));
            lo = kept(_mm_add_pd(lo, kept(_mm_mul_pd(alo, bk))));
            hi = kept(_mm_add_pd(hi, kept(_mm_mul_pd(ahi, bk))));
        }
        _mm_storeu_pd(&r.data[col * 4], lo);
        _mm_storeu_pd(&r.data[col * 4 + 2], hi);
    }
    return r;
}

[[gnu::always_inline]] inline HomVec4 applySse2(const PGL4& m, HomVec4 v) noexcept {
    const double comp[4] = {v.x, v.y, v.z, v.w};
    __m128d lo = kept(_mm_setzero_pd());
    __m128d hi = kept(_mm_setzero_pd());
    for (std::size_t col = 0; col < 4; ++col) {
        const __m128d vc = kept(_mm_set1_pd(comp[col]));
        const __m128d mlo = kept(_mm_loadu_pd(&m.data[col * 4]));
        const __m128d mhi = kept(_mm_loadu_pd(&m.data[col * 4 + 2]));
        lo = kept(_mm_add_pd(lo, kept(_mm_mul_pd(mlo, vc))));
        hi = kept(_mm_add_pd(hi, kept(_mm_mul_pd(mhi, vc))));
    }
    double out[4];
    _mm_storeu_pd(&out[0], lo);
    _mm_storeu_pd(&out[2], hi);
    return HomVec4{out[0], out[1], out[2], out[3]};
}
#endif

#if defined(__AVX__)
// (((0 + p0) + p1) + p2) + p3 lane by lane, the zero start and every partial sum hidden.
[[gnu::always_inline]] inline __m256d
sumFromZero(__m256d p0, __m256d p1, __m256d p2, __m256d p3) noexcept {
    __m256d sum = kept(_mm256_setzero_pd());
    sum = kept(_mm256_add_pd(sum, p0));
    sum = kept(_mm256_add_pd(sum, p1));
    sum = kept(_mm256_add_pd(sum, p2));
    return kept(_mm256_add_pd(sum, p3));
}

// Σ c[k]·x[k] over k = 0..3: the four columns times the four numbers at x, broadcast straight
// from memory. One column of a product (x a column of the right factor), or one applied point.
[[gnu::always_inline]] inline __m256d combineColumns(const __m256d (&c)[4],
                                                     const double* x) noexcept {
    return sumFromZero(kept(_mm256_mul_pd(c[0], kept(_mm256_broadcast_sd(&x[0])))),
                       kept(_mm256_mul_pd(c[1], kept(_mm256_broadcast_sd(&x[1])))),
                       kept(_mm256_mul_pd(c[2], kept(_mm256_broadcast_sd(&x[2])))),
                       kept(_mm256_mul_pd(c[3], kept(_mm256_broadcast_sd(&x[3])))));
}

// The matrix's four columns, each in one register.
[[gnu::always_inline]] inline void loadColumns(const PGL4& m, __m256d (&c)[4]) noexcept {
    for (std::size_t k = 0; k < 4; ++k)
        c[k] = kept(_mm256_loadu_pd(&m.data[k * 4]));
}

// One column of the result per register: a's columns times broadcasts of b's entries.
[[gnu::always_inline]] inline PGL4 mulAvx(const PGL4& a, const PGL4& b) noexcept {
    __m256d ac[4];
    loadColumns(a, ac);
    PGL4 r;
    for (std::size_t col = 0; col < 4; ++col)
        _mm256_storeu_pd(&r.data[col * 4], combineColumns(ac, &b.data[col * 4]));
    return r;
}

// The matrix's columns times broadcasts of v's coordinates, one register for all four rows.
// With AVX2 the broadcasts are spread from v in one register: when v is the previous apply's
// result, that is the sum register itself, which shortens a chain of applies. Each product is
// one expression, broadcast included: g++ then schedules the first addition between the
// multiplications, which makes a batch of applies about a fifth faster on Zen 4.
[[gnu::always_inline]] inline HomVec4 applyAvx(const PGL4& m, HomVec4 v) noexcept {
    const __m256d m0 = kept(_mm256_loadu_pd(&m.data[0]));
    const __m256d m1 = kept(_mm256_loadu_pd(&m.data[4]));
    const __m256d m2 = kept(_mm256_loadu_pd(&m.data[8]));
    const __m256d m3 = kept(_mm256_loadu_pd(&m.data[12]));
#if defined(__AVX2__)
    const __m256d vv = _mm256_set_pd(v.w, v.z, v.y, v.x);
    const __m256d p0 = kept(_mm256_mul_pd(m0, kept(_mm256_permute4x64_pd(vv, 0x00))));
    const __m256d p1 = kept(_mm256_mul_pd(m1, kept(_mm256_permute4x64_pd(vv, 0x55))));
    const __m256d p2 = kept(_mm256_mul_pd(m2, kept(_mm256_permute4x64_pd(vv, 0xAA))));
    const __m256d p3 = kept(_mm256_mul_pd(m3, kept(_mm256_permute4x64_pd(vv, 0xFF))));
#else
    const __m256d p0 = kept(_mm256_mul_pd(m0, kept(_mm256_set1_pd(v.x))));
    const __m256d p1 = kept(_mm256_mul_pd(m1, kept(_mm256_set1_pd(v.y))));
    const __m256d p2 = kept(_mm256_mul_pd(m2, kept(_mm256_set1_pd(v.z))));
    const __m256d p3 = kept(_mm256_mul_pd(m3, kept(_mm256_set1_pd(v.w))));
#endif
    double out[4];
    _mm256_storeu_pd(out, sumFromZero(p0, p1, p2, p3));
    return HomVec4{out[0], out[1], out[2], out[3]};
}
#endif

#if defined(__AVX512F__)
// The matrix's four columns, each in both halves of one register.
[[gnu::always_inline]] inline void loadColumnsTwice(const PGL4& m, __m512d (&c)[4]) noexcept {
    for (std::size_t k = 0; k < 4; ++k)
        c[k] = kept(_mm512_maskz_broadcast_f64x4(0xFF, _mm256_loadu_pd(&m.data[k * 4])));
}

// Σ c[k]·x[k] over k = 0..3 in both halves at once: the low half takes the four numbers at x,
// the high half the four after them. Two columns of a product, or two applied points. Number k
// of each half is spread over that half by one permutation; the zero-masked intrinsic is the same
// instruction without an undefined source, which g++ 12 warns of.
[[gnu::always_inline]] inline __m512d combineColumnsTwice(const __m512d (&c)[4],
                                                          const double* x) noexcept {
    const __m512d both = kept(_mm512_loadu_pd(x));
    __m512d sum = kept(_mm512_setzero_pd());
    for (std::size_t k = 0; k < 4; ++k) {
        const auto lo = static_cast<long long>(k);  // number k of the low half
        const auto hi = lo + 4;                     // and of the high half
        const __m512d spread = kept(_mm512_maskz_permutexvar_pd(
            0xFF, _mm512_set_epi64(hi, hi, hi, hi, lo, lo, lo, lo), both));
        sum = kept(_mm512_add_pd(sum, kept(_mm512_mul_pd(c[k], spread))));
    }
    return sum;
}

// Two columns of the result per register: a's columns times b's columns col and col + 1.
[[gnu::always_inline]] inline PGL4 mulAvx512(const PGL4& a, const PGL4& b) noexcept {
    __m512d ac[4];
    loadColumnsTwice(a, ac);
    PGL4 r;
    for (std::size_t col = 0; col < 4; col += 2)
        _mm512_storeu_pd(&r.data[col * 4], combineColumnsTwice(ac, &b.data[col * 4]));
    return r;
}
#endif

// Batches of applies. HomVec4 is four packed doubles, so consecutive points are consecutive
// 32-byte groups and two of them fill a 512-bit register.
static_assert(sizeof(HomVec4) == 4 * sizeof(double));

#if defined(__AVX__)
// One point per register, its coordinates broadcast straight from memory: no shuffles.
[[gnu::always_inline]] inline void
applySpanAvx(const PGL4& m, const HomVec4* in, HomVec4* out, std::size_t n) noexcept {
    __m256d c[4];
    loadColumns(m, c);
    for (std::size_t i = 0; i < n; ++i)
        _mm256_storeu_pd(&out[i].x, combineColumns(c, &in[i].x));
}
#endif

#if defined(__AVX512F__)
// Two points per register: the matrix's columns times points i and i + 1.
[[gnu::always_inline]] inline void
applySpanAvx512(const PGL4& m, const HomVec4* in, HomVec4* out, std::size_t n) noexcept {
    __m512d c[4];
    loadColumnsTwice(m, c);
    // Two pairs at a time, which gives the scheduler independent work. Both are loaded before
    // either is stored, so in == out stays exact.
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m512d first = combineColumnsTwice(c, &in[i].x);
        const __m512d second = combineColumnsTwice(c, &in[i + 2].x);
        _mm512_storeu_pd(&out[i].x, first);
        _mm512_storeu_pd(&out[i + 2].x, second);
    }
    if (i + 2 <= n) {
        _mm512_storeu_pd(&out[i].x, combineColumnsTwice(c, &in[i].x));
        i += 2;
    }
    if (i < n) applySpanAvx(m, in + i, out + i, 1);
}
#endif

}  // namespace ORV_DETAIL_ISA_NS
}  // namespace detail

[[gnu::always_inline]] inline PGL4 PGL4::mul(const PGL4& b) const noexcept {
#if defined(__AVX512F__)
    return detail::mulAvx512(*this, b);
#elif defined(__AVX__)
    return detail::mulAvx(*this, b);
#elif defined(__SSE2__)
    return detail::mulSse2(*this, b);
#else
    return detail::mulPlain(*this, b);
#endif
}

[[gnu::always_inline]] inline HomVec4 PGL4::apply(HomVec4 v) const noexcept {
#if defined(__AVX__)
    return detail::applyAvx(*this, v);
#elif defined(__SSE2__)
    return detail::applySse2(*this, v);
#else
    return detail::applyPlain(*this, v);
#endif
}

inline void PGL4::apply(std::span<const HomVec4> in, std::span<HomVec4> out) const noexcept {
    const std::size_t n = in.size() < out.size() ? in.size() : out.size();
#if defined(__AVX512F__)
    detail::applySpanAvx512(*this, in.data(), out.data(), n);
#elif defined(__AVX__)
    detail::applySpanAvx(*this, in.data(), out.data(), n);
#else
    for (std::size_t i = 0; i < n; ++i)
        out[i] = apply(in[i]);
#endif
}

}  // namespace orv
