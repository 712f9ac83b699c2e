#pragma once

/// @file
///
/// orv kernel: points of real projective 3-space in homogeneous coordinates, the Fubini–Study
/// metric, projective transforms (PGL4), operator constructions and fast numeric helpers.
///
/// Floating point: every operation evaluates its formula in the written order, bit for bit,
/// whatever floating-point flags the including program uses (-ffast-math, -Ofast, -ffp-contract=
/// fast, -march=native, ...). The inline formulas below are written in fenced numbers
/// (detail/fenced.hpp), whose every operation is hidden from the optimiser, so that no fusing,
/// regrouping, folding or reciprocal survives; their NaN-sensitive decisions are made by one
/// ucomisd, or on the bit patterns, where -ffinite-math-only cannot reach. On x86 this needs
/// SSE2 arithmetic: a build with x87 arithmetic (-mfpmath=387) stops with an error.
///
/// Instruction sets: units built for different instruction sets (one with -mavx2, the rest for
/// the baseline, say) may be linked into one program. Every function defined in these headers
/// carries the unit's instruction set in its linkage name (detail/isa.hpp), so no unit calls
/// another's out-of-line copy.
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
#include <orv/detail/fenced.hpp>
#include <orv/detail/isa.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#if __has_include(<format>)
#include <format>
#endif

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
ORV_DETAIL_ISA [[nodiscard]] constexpr std::string_view errorText(Error e) noexcept {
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
/// Formats an orv::Error as its errorText, taking the options a string takes (fill, alignment,
/// width): std::format("{:>15}", e). Present where the standard library has std::format.
template <> struct std::formatter<orv::Error> : std::formatter<std::string_view> {
    template <class FormatContext>
    ORV_DETAIL_ISA auto format(orv::Error e, FormatContext& ctx) const {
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

/// orv's correctly rounded arc cosine (crmath.hpp): a call into the library, which no flag of
/// the includer can fold or swap for a vectorised, less accurate variant.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] inline double acos(double v) noexcept {
    return crAcos(v);
}

}  // namespace detail

/// A point of RP3 in homogeneous coordinates. Stores exactly what it is given: no unit length,
/// no sign convention. Every nonzero multiple, the negation included, names the same point.
struct HomVec4 {
    double x;  ///< first coordinate
    double y;  ///< second coordinate
    double z;  ///< third coordinate
    double w;  ///< homogeneous coordinate: 1 for a Cartesian point, 0 at infinity

    /// (X, Y, Z, W) unchanged.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr HomVec4
    init(double X, double Y, double Z, double W) noexcept {
        return {X, Y, Z, W};
    }
    /// (cx, cy, cz, 1), not normalised.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr HomVec4
    fromCartesian(double cx, double cy, double cz) noexcept {
        return {cx, cy, cz, 1.0};
    }
    /// (0, 0, 0, 0): names no point; the typical degenerate input.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr HomVec4 zero() noexcept {
        return {0.0, 0.0, 0.0, 0.0};
    }

    /// ((x·x' + y·y') + z·z') + w·w'.
    ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] constexpr double dot(HomVec4 b) const noexcept;
    /// √(((x² + y²) + z²) + w²), without rescaling: a huge coordinate gives infinity.
    ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] double norm() const noexcept;
    /// The unit representative, sign kept: each coordinate divided by the norm. A norm below
    /// 1e-15 gives (0, 0, 0, 1); a norm of exactly 1e-15 is divided; NaN gives NaN coordinates.
    ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] HomVec4 normalize() const noexcept;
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

/// A point's coordinates as fenced numbers, hidden once: a coordinate that both a norm and a dot
/// product read is not hidden twice.
struct FpVec4 {
    Fp x, y, z, w;
};

/// v's coordinates, hidden in one statement.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] constexpr FpVec4 hidden(HomVec4 v) noexcept {
    if !consteval {
        fpFence(v.x, v.y, v.z, v.w);
    }
    return {Fp::hiddenAlready(v.x), Fp::hiddenAlready(v.y), Fp::hiddenAlready(v.z),
            Fp::hiddenAlready(v.w)};
}

/// ((a.x·b.x + a.y·b.y) + a.z·b.z) + a.w·b.w.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] constexpr Fp dot(FpVec4 a, FpVec4 b) noexcept {
    return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w;
}

/// √(((x² + y²) + z²) + w²).
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] inline Fp norm(FpVec4 v) noexcept {
    return sqrt(((v.x * v.x + v.y * v.y) + v.z * v.z) + v.w * v.w);
}

}  // namespace detail

constexpr double HomVec4::dot(HomVec4 b) const noexcept {
    return detail::dot(detail::hidden(*this), detail::hidden(b)).v;
}

inline double HomVec4::norm() const noexcept {
    return detail::norm(detail::hidden(*this)).v;
}

namespace detail {

/// fsDistance of a and b given n1 = norm(a) and n2 = norm(b), the same bits: for a caller that
/// measures many points from one and takes its norm once.
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] inline double
fsDistanceFromNorms(FpVec4 a, Fp n1, FpVec4 b, Fp n2) noexcept {
    if (less(n1.v, 1e-15) || less(n2.v, 1e-15)) return 0.0;  // no direction
    const Fp ratio = abs(dot(a, b)) / (n1 * n2);
    // A comparison, not std::min: a NaN ratio must give 1, hence distance 0.
    return acos(lessOr(ratio.v, 1.0));
}

}  // namespace detail

/// Fubini–Study distance acos(min(|a·b| / (|a||b|), 1)), in radians, in [0, π/2]; symmetric and
/// blind to sign and length. A norm below 1e-15 gives 0, and so does a NaN or infinite
/// coordinate (the ratio is then NaN, taken as 1).
ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] inline double fsDistance(HomVec4 a,
                                                                          HomVec4 b) noexcept {
    const detail::FpVec4 p = detail::hidden(a);
    const detail::FpVec4 q = detail::hidden(b);
    return detail::fsDistanceFromNorms(p, detail::norm(p), q, detail::norm(q));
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
    ORV_DETAIL_ISA [[nodiscard]] static constexpr PGL4 identity() noexcept {
        return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    }
    /// The sixteen values unchanged, in storage (column-major) order.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr PGL4
    init(std::array<double, 16> values) noexcept {
        return {values};
    }
    /// Element (row, col) = m[row][col].
    ORV_DETAIL_ISA [[nodiscard]] static constexpr PGL4
    fromRowMajor(const std::array<std::array<double, 4>, 4>& m) noexcept {
        PGL4 r{};
        for (std::size_t col = 0; col < 4; ++col)
            for (std::size_t row = 0; row < 4; ++row)
                r.data[col * 4 + row] = m[row][col];
        return r;
    }

    /// data[col·4 + row]. Checked: a row or col outside 0..3 gives NaN.
    ORV_DETAIL_ISA [[nodiscard]] constexpr double get(std::size_t row,
                                                      std::size_t col) const noexcept {
        if (row > 3 || col > 3) return detail::quietNaN();
        return data[col * 4 + row];
    }
    /// The product self·v, not normalised (w may come out 0 or negative). Each coordinate sums
    /// self(row, col)·v_col from 0 over col = 0..3 in order, whatever the includer's flags.
    ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] HomVec4 apply(HomVec4 v) const noexcept;
    /// out[i] = apply(in[i]), the same bits, for i below min(in.size(), out.size()); later
    /// entries of out are not written. Faster than a loop of single applies (with AVX-512, two
    /// points per register). in and out may be the same span; any other overlap leaves
    /// unspecified values in out.
    ORV_DETAIL_ISA void apply(std::span<const HomVec4> in, std::span<HomVec4> out) const noexcept;
    /// The product self·b, which applies b first. Element (row, col) sums self(row, k)·b(k, col)
    /// from 0 over k = 0..3 in order, whatever the includer's flags. self and b may be the same
    /// matrix.
    ORV_DETAIL_ISA [[nodiscard, gnu::always_inline]] PGL4 mul(const PGL4& b) const noexcept;
    /// Element (row, col) = self(col, row).
    ORV_DETAIL_ISA [[nodiscard]] constexpr PGL4 transpose() const noexcept {
        PGL4 r{};
        for (std::size_t col = 0; col < 4; ++col)
            for (std::size_t row = 0; row < 4; ++row)
                r.data[col * 4 + row] = data[row * 4 + col];
        return r;
    }
    /// The determinant by Laplace expansion along row 0, no pivoting, no tolerance: exactly 0
    /// for finite entries with a zero row.
    ORV_DETAIL_ISA [[nodiscard]] constexpr double det() const noexcept;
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
    ORV_DETAIL_ISA constexpr void set(std::size_t row, std::size_t col, double val) noexcept {
        if (row > 3 || col > 3) return;
        data[col * 4 + row] = val;
    }
};

/// Translation by (tx, ty, tz): (x, y, z, w) ↦ (x + tx·w, y + ty·w, z + tz·w, w).
ORV_DETAIL_ISA [[nodiscard]] constexpr PGL4 pglTranslate(double tx, double ty, double tz) noexcept {
    return PGL4::init({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1});
}
/// diag(sx, sy, sz, 1).
ORV_DETAIL_ISA [[nodiscard]] constexpr PGL4 pglScale(double sx, double sy, double sz) noexcept {
    return PGL4::init({sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1});
}
/// Rotation about the z axis by angle radians, counter-clockwise (x toward y): row 0 = (c, −s),
/// row 1 = (s, c), with c = cos(angle), s = sin(angle).
[[nodiscard]] PGL4 pglRotateZ(double angle) noexcept;

namespace detail {

/// Determinant of the 3×3 matrix left when row r and column c of m are struck out.
ORV_DETAIL_ISA [[nodiscard]] constexpr Fp
minor3(const PGL4& m, std::size_t r, std::size_t c) noexcept {
    Fp s[3][3] = {};
    std::size_t si = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i == r) continue;
        std::size_t sj = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            if (j == c) continue;
            s[si][sj] = Fp(m.data[j * 4 + i]);
            ++sj;
        }
        ++si;
    }
    return (s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1])
            - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]))
           + s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
}

/// Reached only at compile time, from pglFromHomogeneous: its name is the build's error message.
ORV_DETAIL_ISA inline void
pglFromHomogeneous_rows_are_singular_or_too_close_to_singular() noexcept {}

}  // namespace detail

constexpr double PGL4::det() const noexcept {
    using detail::Fp, detail::minor3;
    return (((Fp(data[0]) * minor3(*this, 0, 0) - Fp(data[4]) * minor3(*this, 0, 1))
             + Fp(data[8]) * minor3(*this, 0, 2))
            - Fp(data[12]) * minor3(*this, 0, 3))
        .v;
}

/// PGL4::fromRowMajor(rows), for rows fixed when the program is built. Rows that cannot be
/// inverted stop the build: every entry must be finite, no row may be zero, and with each row
/// divided by its largest |entry| the determinant must satisfy det² > 1e-24 · ∏ |row_i|², that
/// is |det| above 1e-12 times its Hadamard bound. This rejects zero, dependent and nearly
/// dependent rows at any scale; the rows' own scale does not matter.
ORV_DETAIL_ISA [[nodiscard]] consteval PGL4
pglFromHomogeneous(std::array<std::array<double, 4>, 4> rows) {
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
    ORV_DETAIL_ISA [[nodiscard]] constexpr float operator[](std::size_t i) const noexcept {
        return lanes[i];
    }
};

/// The 4-lane vector (x, y, z, w): lane 0 = x, …, lane 3 = w.
ORV_DETAIL_ISA [[nodiscard]] constexpr F32x4 f32x4(float x, float y, float z, float w) noexcept {
    return {{x, y, z, w}};
}
/// ((a0·b0 + a1·b1) + a2·b2) + a3·b3, all in single precision.
ORV_DETAIL_ISA [[nodiscard]] constexpr float simdDot4(F32x4 a, F32x4 b) noexcept {
    using detail::Fp32;
    return (((Fp32(a[0]) * Fp32(b[0]) + Fp32(a[1]) * Fp32(b[1])) + Fp32(a[2]) * Fp32(b[2]))
            + Fp32(a[3]) * Fp32(b[3]))
        .v;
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
// PGL4::mul, PGL4::apply and the divisions of HomVec4::normalize come in a plain form and in
// lane forms for SSE2, AVX and AVX-512, each in a header of its own; every form adds the same
// rounded products to a zero-started sum in the same order, in fenced numbers, so all give the
// same bits. Each header is empty when the unit's instruction set lacks its instructions, and
// the unit uses the widest form it has.

}  // namespace orv

#include <orv/detail/kernel_avx.hpp>
#include <orv/detail/kernel_avx512.hpp>
#include <orv/detail/kernel_plain.hpp>
#include <orv/detail/kernel_sse2.hpp>

namespace orv {

namespace detail {
#if defined(__AVX512F__)
using Kernel = Avx512Kernel;
#elif defined(__AVX__)
using Kernel = AvxKernel;
#elif defined(__SSE2__)
using Kernel = Sse2Kernel;
#else
using Kernel = PlainKernel;
#endif
}  // namespace detail

// HomVec4 is four packed doubles: consecutive points of a span are consecutive 32-byte groups.
static_assert(sizeof(HomVec4) == 4 * sizeof(double));

inline HomVec4 HomVec4::normalize() const noexcept {
    const detail::FpVec4 v = detail::hidden(*this);
    const detail::Fp n = detail::norm(v);
    if (detail::less(n.v, 1e-15)) return {0.0, 0.0, 0.0, 1.0};  // no direction to keep
    return detail::Kernel::divide(v, n);
}

inline PGL4 PGL4::mul(const PGL4& b) const noexcept {
    return detail::Kernel::mul(*this, b);
}

inline HomVec4 PGL4::apply(HomVec4 v) const noexcept {
    return detail::Kernel::apply(*this, v);
}

inline void PGL4::apply(std::span<const HomVec4> in, std::span<HomVec4> out) const noexcept {
    const std::size_t n = in.size() < out.size() ? in.size() : out.size();
    detail::Kernel::applySpan(*this, in.data(), out.data(), n);
}

}  // namespace orv
