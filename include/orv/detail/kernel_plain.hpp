#pragma once

/// @file
///
/// The kernel's products in plain scalar arithmetic, for every processor: PGL4::mul,
/// PGL4::apply (one point and a span) and the four divisions of HomVec4::normalize. Each
/// element is a sum started at 0, the rounded products added in order, in fenced doubles.
/// Matrices are column-major: element (row, col) at data[col·4 + row]. Internal: included by
/// kernel.hpp after PGL4 and HomVec4, not on its own.

/// @cond ORV_INTERNAL
namespace orv::detail {

struct PlainKernel {
    /// a·b: element (row, col) = (((0 + a(row, 0)·b(0, col)) + a(row, 1)·b(1, col)) + …).
    ORV_DETAIL_ISA [[gnu::always_inline]] static PGL4 mul(const PGL4& a, const PGL4& b) noexcept {
        PGL4 r;
        for (std::size_t col = 0; col < 4; ++col) {
            for (std::size_t row = 0; row < 4; ++row) {
                Fp sum(0.0);
                for (std::size_t k = 0; k < 4; ++k)
                    sum = sum + Fp(a.data[k * 4 + row]) * Fp(b.data[col * 4 + k]);
                r.data[col * 4 + row] = sum.v;
            }
        }
        return r;
    }

    /// m·v: coordinate row = (((0 + m(row, 0)·v.x) + m(row, 1)·v.y) + m(row, 2)·v.z) + ….
    ORV_DETAIL_ISA [[gnu::always_inline]] static HomVec4 apply(const PGL4& m, HomVec4 v) noexcept {
        const double comp[4] = {v.x, v.y, v.z, v.w};
        double out[4];
        for (std::size_t row = 0; row < 4; ++row) {
            Fp sum(0.0);
            for (std::size_t col = 0; col < 4; ++col)
                sum = sum + Fp(m.data[col * 4 + row]) * Fp(comp[col]);
            out[row] = sum.v;
        }
        return HomVec4{out[0], out[1], out[2], out[3]};
    }

    /// out[i] = m·in[i] for i below n; in == out is exact.
    ORV_DETAIL_ISA [[gnu::always_inline]] static void
    applySpan(const PGL4& m, const HomVec4* in, HomVec4* out, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = apply(m, in[i]);
    }

    /// (v.x/n, v.y/n, v.z/n, v.w/n), four true divisions.
    ORV_DETAIL_ISA [[gnu::always_inline]] static HomVec4 divide(FpVec4 v, Fp n) noexcept {
        return {(v.x / n).v, (v.y / n).v, (v.z / n).v, (v.w / n).v};
    }
};

}  // namespace orv::detail
/// @endcond
