#pragma once

/// @file
///
/// The kernel's products with AVX-512, eight lanes of double per ZMM register: lanes 0–3 and
/// lanes 4–7 each hold one column of a matrix or one point (x, y, z, w), so one register
/// carries two columns of a product, or two applied points. Each half is the AVX form's sum,
/// Σ c[k]·x[k] added to a zero start in order: the plain form's sums, the same bits. A single
/// apply and the divisions are the AVX form's. Internal: included by kernel.hpp after PGL4 and
/// HomVec4, not on its own; empty without AVX-512.

#if defined(__AVX512F__)
#include <immintrin.h>

/// @cond ORV_INTERNAL
namespace orv::detail {

struct Avx512Kernel : AvxKernel {
    using F8 = Fenced<f64x8>;

    /// The matrix's four columns, each in both halves of one register.
    ORV_DETAIL_ISA [[gnu::always_inline]] static void loadColumnsTwice(const PGL4& m,
                                                                       F8 (&c)[4]) noexcept {
        for (std::size_t k = 0; k < 4; ++k)
            c[k] = F8(_mm512_maskz_broadcast_f64x4(0xFF, _mm256_loadu_pd(&m.data[k * 4])));
    }

    /// Σ c[k]·x[k] over k = 0..3 from 0, in both halves at once: the low half takes the four
    /// numbers at x, the high half the four after them. Number k of each half is spread over
    /// that half by one permutation; the zero-masked intrinsic is the same instruction without
    /// an undefined source, which g++ 12 warns of.
    ORV_DETAIL_ISA [[gnu::always_inline]] static F8 combineColumnsTwice(const F8 (&c)[4],
                                                                        const double* x) noexcept {
        const F8 both(_mm512_loadu_pd(x));
        F8 sum(_mm512_setzero_pd());
        for (std::size_t k = 0; k < 4; ++k) {
            const auto lo = static_cast<long long>(k);  // number k of the low half
            const auto hi = lo + 4;                     // and of the high half
            const F8 spread(_mm512_maskz_permutexvar_pd(
                0xFF, _mm512_set_epi64(hi, hi, hi, hi, lo, lo, lo, lo), both.v));
            sum = sum + c[k] * spread;
        }
        return sum;
    }

    /// a·b, two columns of the result per register: a's columns times b's columns col and
    /// col + 1.
    ORV_DETAIL_ISA [[gnu::always_inline]] static PGL4 mul(const PGL4& a, const PGL4& b) noexcept {
        F8 ac[4];
        loadColumnsTwice(a, ac);
        PGL4 r;
        for (std::size_t col = 0; col < 4; col += 2)
            _mm512_storeu_pd(&r.data[col * 4], combineColumnsTwice(ac, &b.data[col * 4]).v);
        return r;
    }

    /// out[i] = m·in[i] for i below n, two points per register and two pairs at a time, which
    /// gives the scheduler independent work. Both pairs are loaded before either is stored, so
    /// in == out stays exact.
    ORV_DETAIL_ISA [[gnu::always_inline]] static void
    applySpan(const PGL4& m, const HomVec4* in, HomVec4* out, std::size_t n) noexcept {
        F8 c[4];
        loadColumnsTwice(m, c);
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const F8 first = combineColumnsTwice(c, &in[i].x);
            const F8 second = combineColumnsTwice(c, &in[i + 2].x);
            _mm512_storeu_pd(&out[i].x, first.v);
            _mm512_storeu_pd(&out[i + 2].x, second.v);
        }
        if (i + 2 <= n) {
            _mm512_storeu_pd(&out[i].x, combineColumnsTwice(c, &in[i].x).v);
            i += 2;
        }
        if (i < n) AvxKernel::applySpan(m, in + i, out + i, 1);
    }
};

}  // namespace orv::detail
/// @endcond
#endif
