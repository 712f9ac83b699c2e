#pragma once

/// @file
///
/// The kernel's products with SSE2, two lanes of double per XMM register: a column of a matrix,
/// or a point, takes two registers, lo with rows 0 and 1 (x, y) and hi with rows 2 and 3 (z, w),
/// lane i of each at the lower row plus i. Every element is the plain form's sum, started at 0
/// and added in the same order, so both give the same bits. Internal: included by kernel.hpp after
/// PGL4 and HomVec4, not on its own; empty without SSE2.

#if defined(__SSE2__)
#include <immintrin.h>

/// @cond ORV_INTERNAL
namespace orv::detail {

struct Sse2Kernel {
    using F2 = Fenced<f64x2>;

    /// a·b, one column of the result at a time: a's columns times broadcasts of b's entries.
    ORV_DETAIL_ISA [[gnu::always_inline]] static PGL4 mul(const PGL4& a, const PGL4& b) noexcept {
        PGL4 r;
        for (std::size_t col = 0; col < 4; ++col) {
            F2 lo(_mm_setzero_pd());
            F2 hi(_mm_setzero_pd());
            for (std::size_t k = 0; k < 4; ++k) {
                const F2 bk(_mm_set1_pd(b.data[col * 4 + k]));
                lo = lo + F2(_mm_loadu_pd(&a.data[k * 4])) * bk;
                hi = hi + F2(_mm_loadu_pd(&a.data[k * 4 + 2])) * bk;
            }
            _mm_storeu_pd(&r.data[col * 4], lo.v);
            _mm_storeu_pd(&r.data[col * 4 + 2], hi.v);
        }
        return r;
    }

    /// m·v: m's columns times broadcasts of v's coordinates.
    ORV_DETAIL_ISA [[gnu::always_inline]] static HomVec4 apply(const PGL4& m, HomVec4 v) noexcept {
        const double comp[4] = {v.x, v.y, v.z, v.w};
        F2 lo(_mm_setzero_pd());
        F2 hi(_mm_setzero_pd());
        for (std::size_t col = 0; col < 4; ++col) {
            const F2 vc(_mm_set1_pd(comp[col]));
            lo = lo + F2(_mm_loadu_pd(&m.data[col * 4])) * vc;
            hi = hi + F2(_mm_loadu_pd(&m.data[col * 4 + 2])) * vc;
        }
        double out[4];
        _mm_storeu_pd(&out[0], lo.v);
        _mm_storeu_pd(&out[2], hi.v);
        return HomVec4{out[0], out[1], out[2], out[3]};
    }

    /// out[i] = m·in[i] for i below n; in == out is exact.
    ORV_DETAIL_ISA [[gnu::always_inline]] static void
    applySpan(const PGL4& m, const HomVec4* in, HomVec4* out, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = apply(m, in[i]);
    }

    /// (v.x/n, v.y/n, v.z/n, v.w/n): two divpd, each lane the same IEEE division, in asm so
    /// that no flag turns it into a product.
    ORV_DETAIL_ISA [[gnu::always_inline]] static HomVec4 divide(FpVec4 v, Fp n) noexcept {
        __m128d lo = _mm_set_pd(v.y.v, v.x.v);
        __m128d hi = _mm_set_pd(v.w.v, v.z.v);
        const __m128d nn = _mm_set1_pd(n.v);
        __asm__("divpd {%2, %0|%0, %2}\n\tdivpd {%2, %1|%1, %2}" : "+x"(lo), "+x"(hi) : "x"(nn));
        alignas(16) double out[4];
        _mm_store_pd(&out[0], lo);
        _mm_store_pd(&out[2], hi);
        return {out[0], out[1], out[2], out[3]};
    }
};

}  // namespace orv::detail
/// @endcond
#endif
