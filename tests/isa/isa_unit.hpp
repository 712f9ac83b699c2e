#pragma once

// One unit per set of compile flags, each calling PGL4::mul and PGL4::apply from code compiled
// with those flags. The units share this interface of plain arrays, so the test program, built
// with the project's flags, sees none of their inline code.

#include <orv/kernel.hpp>

#include <cstddef>
#include <span>

#include "reference_products.hpp"

namespace orv_isa {

using MulAddress = orv::PGL4 (orv::PGL4::*)(const orv::PGL4&) const noexcept;
using ApplyAddress = orv::HomVec4 (orv::PGL4::*)(orv::HomVec4) const noexcept;
using SpanApplyAddress = void (orv::PGL4::*)(std::span<const orv::HomVec4>,
                                             std::span<orv::HomVec4>) const noexcept;
using NormAddress = double (orv::HomVec4::*)() const noexcept;
using NormalizeAddress = orv::HomVec4 (orv::HomVec4::*)() const noexcept;
using DistanceAddress = double (*)(orv::HomVec4, orv::HomVec4) noexcept;

// The forms of the products, as bits of Unit::forms.
enum Form : int { PLAIN = 1, SSE2 = 2, AVX = 4, AVX512 = 8 };
inline constexpr int ALL_FORMS[] = {PLAIN, SSE2, AVX, AVX512};

// What the processor must offer to run a unit's code.
enum class Needs { baseline, avx2_fma, avx512, build_host };

struct Unit {
    const char* name;
    Needs needs;
    int forms;  // the forms compiled in this unit, a set of Form bits
    // PGL4::mul and PGL4::apply as the unit's compiler inlined them.
    M16 (*mul)(const M16& a, const M16& b);
    V4 (*apply)(const M16& m, V4 v);
    // PGL4::apply over a span: out[i] = m·in[i] for i below n.
    void (*applySpan)(const M16& m, const V4* in, V4* out, std::size_t n);
    // One form, called directly; only the forms in `forms`.
    M16 (*mulForm)(int form, const M16& a, const M16& b);
    V4 (*applyForm)(int form, const M16& m, V4 v);
    // Products with PGL4::identity() visible to the compiler as a constant.
    M16 (*identityTimes)(const M16& b);
    M16 (*timesIdentity)(const M16& a);
    V4 (*identityApply)(V4 v);
    // Matrices and vectors with some entries known: pglTranslate(t)·b, pglTranslate(t)·v, and
    // m·(x, y, z, 0) with the 0 written in place.
    M16 (*translateTimes)(V4 t, const M16& b);
    V4 (*translateApply)(V4 t, V4 v);
    V4 (*applyDirection)(const M16& m, V4 v);
    // The out-of-line copies that this unit's address-of refers to.
    MulAddress mulAddress;
    ApplyAddress applyAddress;
    SpanApplyAddress spanApplyAddress;
    // The point operations whose asm names the instruction set (square root, comparison,
    // division), likewise.
    NormAddress normAddress;
    NormalizeAddress normalizeAddress;
    DistanceAddress distanceAddress;
};

// The units; each is defined by isa_unit.cpp compiled with -DORV_ISA_UNIT=<name>.
#define ORV_ISA_UNITS(X)                                                                           \
    X(sse2)                                                                                        \
    X(avx2)                                                                                        \
    X(avx512)                                                                                      \
    X(fast_o0)                                                                                     \
    X(fast_os_avx2)                                                                                \
    X(nsz_finite_o3)                                                                               \
    X(assoc_o1_avx2)                                                                               \
    X(ofast_avx512)                                                                                \
    X(fast_o2_avx512)                                                                              \
    X(ofast_native)

#define ORV_ISA_DECLARE(name)                                                                      \
    namespace name {                                                                               \
    const Unit& unit();                                                                            \
    }
ORV_ISA_UNITS(ORV_ISA_DECLARE)
#undef ORV_ISA_DECLARE

}  // namespace orv_isa
