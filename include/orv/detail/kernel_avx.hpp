#pragma once

/// @file
///
/// The kernel's products with AVX (and AVX2), four lanes of double per YMM register: lane i
/// holds row i, so one register is one column of a matrix or one point (x, y, z, w). A product
/// column, or an applied point, is Σ c[k]·x[k] over k = 0..3, the columns c times broadcasts of
/// four numbers x, added to a zero start in order: the plain form's sums, the same bits.
/// Internal: included by kernel.hpp after PGL4 and HomVec4, not on its own; empty without AVX.

#if defined(__AVX__)
#include <immintrin.h>

/// @cond ORV_INTERNAL
namespace orv::detail {

struct AvxKernel {
    using F4 = Fenced<f64x4>;

    /// The matrix's four columns, each in one register.
    ORV_DETAIL_ISA [[gnu::always_inline]] static void loadColumns(const PGL4& m,
                                                                  F4 (&c)[4]) noexcept {
        for (std::size_t k = 0; k < 4; ++k)
            c[k] = F4(_mm256_loadu_pd(&m.data[k * 4]));
    }

    /// (((0 + c[0]·x[0]) + c[1]·x[1]) + c[2]·x[2]) + c[3]·x[3], the four numbers at x broadcast
    /// straight from memory: one column of a product (x a column of the right factor), or one
    /// applied point.
    ORV_DETAIL_ISA [[gnu::always_inline]] static F4 combineColumns(const F4 (&c)[4],
                                                                   const double* x) noexcept {
        const F4 p0 = c[0] * F4(_mm256_broadcast_sd(&x[0]));
        const F4 p1 = c[1] * F4(_mm256_broadcast_sd(&x[1]));
        const F4 p2 = c[2] * F4(_mm256_broadcast_sd(&x[2]));
        const F4 p3 = c[3] * F4(_mm256_broadcast_sd(&x[3]));
        const F4 zero(_mm256_setzero_pd());
        return (((zero + p0) + p1) + p2) + p3;
    }

    /// a·b, one column of the result per register: a's columns times broadcasts of b's entries.
    ORV_DETAIL_ISA [[gnu::always_inline]] static PGL4 mul(const PGL4& a, const PGL4& b) noexcept {
        F4 ac[4];
        loadColumns(a, ac);
        PGL4 r;
        for (std::size_t col = 0; col < 4; ++col)
            _mm256_storeu_pd(&r.data[col * 4], combineColumns(ac, &b.data[col * 4]).v);
        return r;
    }

    /// m·v: the matrix's columns times broadcasts of v's coordinates, all four rows in one
    /// register. With AVX2 the broadcasts are spread from v in one register: when v is the
    /// previous apply's result, that is the sum register itself, which shortens a chain of
    /// applies.
    ORV_DETAIL_ISA [[gnu::always_inline]] static HomVec4 apply(const PGL4& m, HomVec4 v) noexcept {
        const F4 m0(_mm256_loadu_pd(&m.data[0]));
        const F4 m1(_mm256_loadu_pd(&m.data[4]));
        const F4 m2(_mm256_loadu_pd(&m.data[8]));
        const F4 m3(_mm256_loadu_pd(&m.data[12]));
        // Each product is one expression, its broadcast included: g++ then schedules the first
        // addition between the multiplications, which makes a batch of applies about a fifth
        // faster on Zen 4.
#if defined(__AVX2__)
        const __m256d xyzw = _mm256_set_pd(v.w, v.z, v.y, v.x);
        const F4 p0 = m0 * F4(_mm256_permute4x64_pd(xyzw, 0x00));  // column 0 times x
        const F4 p1 = m1 * F4(_mm256_permute4x64_pd(xyzw, 0x55));  // column 1 times y
        const F4 p2 = m2 * F4(_mm256_permute4x64_pd(xyzw, 0xAA));  // column 2 times z
        const F4 p3 = m3 * F4(_mm256_permute4x64_pd(xyzw, 0xFF));  // column 3 times w
#else
        const F4 p0 = m0 * F4(_mm256_set1_pd(v.x));
        const F4 p1 = m1 * F4(_mm256_set1_pd(v.y));
        const F4 p2 = m2 * F4(_mm256_set1_pd(v.z));
        const F4 p3 = m3 * F4(_mm256_set1_pd(v.w));
#endif
        const F4 zero(_mm256_setzero_pd());
        double out[4];
        _mm256_storeu_pd(out, ((((zero + p0) + p1) + p2) + p3).v);
        return HomVec4{out[0], out[1], out[2], out[3]};
    }

    /// out[i] = m·in[i] for i below n, one point per register, its coordinates broadcast
    /// straight from memory: no shuffles. in == out is exact.
    ORV_DETAIL_ISA [[gnu::always_inline]] static void
    applySpan(const PGL4& m, const HomVec4* in, HomVec4* out, std::size_t n) noexcept {
        F4 c[4];
        loadColumns(m, c);
        for (std::size_t i = 0; i < n; ++i)
            _mm256_storeu_pd(&out[i].x, combineColumns(c, &in[i].x).v);
    }

    /// (v.x/n, v.y/n, v.z/n, v.w/n): one vdivpd, each lane the same IEEE division, in asm so
    /// that no flag turns it into a product.
    ORV_DETAIL_ISA [[gnu::always_inline]] static HomVec4 divide(FpVec4 v, Fp n) noexcept {
        __m256d q = _mm256_set_pd(v.w.v, v.z.v, v.y.v, v.x.v);
        __asm__("vdivpd {%1, %0, %0|%0, %0, %1}" : "+x"(q) : "x"(_mm256_set1_pd(n.v)));
        alignas(32) double out[4];
        _mm256_store_pd(out, q);
        return {out[0], out[1], out[2], out[3]};
    }
};

}  // namespace orv::detail
/// @endcond
#endif
