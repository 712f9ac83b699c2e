// Compiled once per entry of ORV_ISA_UNITS, with that unit's flags and -DORV_ISA_UNIT=<name>.
// The wrappers call orv's inline code, which is always inlined, so each unit runs the code its
// own flags produced; only the address-of entries refer to an out-of-line copy.

#include "isa_unit.hpp"

#include <vector>

#ifndef ORV_ISA_UNIT
#error "build this file with -DORV_ISA_UNIT=<unit name>"
#endif

namespace orv_isa::ORV_ISA_UNIT {
namespace {

// Each wrapper turns the plain column-major arrays into orv types through pm and hv, and turns
// results back through arr, so the test program only ever sees M16 and V4.
orv::PGL4 pm(const M16& m) {
    return orv::PGL4::init(m);
}
orv::HomVec4 hv(V4 v) {
    return orv::HomVec4{v[0], v[1], v[2], v[3]};
}
V4 arr(orv::HomVec4 v) {
    return {v.x, v.y, v.z, v.w};
}

// Runs PGL4::mul as this unit's flags compiled it inline, and returns the product's 16 entries.
M16 mul(const M16& a, const M16& b) {
    return pm(a).mul(pm(b)).data;
}
V4 apply(const M16& m, V4 v) {
    return arr(pm(m).apply(hv(v)));
}
// The span overload of PGL4::apply takes HomVec4 spans, so the inputs are copied into a vector
// first; results has the same length n, so the output span matches the input span.
void applySpan(const M16& m, const V4* in, V4* out, std::size_t n) {
    std::vector<orv::HomVec4> points(n);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = hv(in[i]);
    std::vector<orv::HomVec4> results(n);
    pm(m).apply(points, results);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = arr(results[i]);
}

// PLAIN is always set, and each other bit only when its compiler macro is defined; a unit with
// SSE2 alone gets PLAIN | SSE2 = 3. The test calls mulForm and applyForm only with bits set here.
constexpr int FORMS = PLAIN
#if defined(__SSE2__)
                      | SSE2
#endif
#if defined(__AVX__)
                      | AVX
#endif
#if defined(__AVX512F__)
                      | AVX512
#endif
    ;

// A case exists only when this unit's flags define its macro; any other form, PLAIN included,
// falls through to the plain kernel.
M16 mulForm(int form, const M16& a, const M16& b) {
    switch (form) {
#if defined(__SSE2__)
    case SSE2:
        return orv::detail::Sse2Kernel::mul(pm(a), pm(b)).data;
#endif
#if defined(__AVX__)
    case AVX:
        return orv::detail::AvxKernel::mul(pm(a), pm(b)).data;
#endif
#if defined(__AVX512F__)
    case AVX512:
        return orv::detail::Avx512Kernel::mul(pm(a), pm(b)).data;
#endif
    default:
        return orv::detail::PlainKernel::mul(pm(a), pm(b)).data;
    }
}

// When __AVX__ is undefined, the AVX512 bit also falls through to the plain kernel.
V4 applyForm(int form, const M16& m, V4 v) {
    switch (form) {
#if defined(__SSE2__)
    case SSE2:
        return arr(orv::detail::Sse2Kernel::apply(pm(m), hv(v)));
#endif
#if defined(__AVX__)
    case AVX:
    case AVX512:  // apply has no wider form: a single vector fills one 256-bit register
        return arr(orv::detail::AvxKernel::apply(pm(m), hv(v)));
#endif
    default:
        return arr(orv::detail::PlainKernel::apply(pm(m), hv(v)));
    }
}

// The identity is built inside the call, so its zeros and ones are constants the compiler can see
// while it compiles the product.
M16 identityTimes(const M16& b) {
    return orv::PGL4::identity().mul(pm(b)).data;
}
M16 timesIdentity(const M16& a) {
    return pm(a).mul(orv::PGL4::identity()).data;
}
V4 identityApply(V4 v) {
    return arr(orv::PGL4::identity().apply(hv(v)));
}

// Only t[0] to t[2] are used; t[3] is ignored.
M16 translateTimes(V4 t, const M16& b) {
    return orv::pglTranslate(t[0], t[1], t[2]).mul(pm(b)).data;
}
V4 translateApply(V4 t, V4 v) {
    return arr(orv::pglTranslate(t[0], t[1], t[2]).apply(hv(v)));
}
// The w = 0 is a literal here rather than v[3], so the compiler knows it at this call.
V4 applyDirection(const M16& m, V4 v) {
    return arr(pm(m).apply(orv::HomVec4{v[0], v[1], v[2], 0.0}));
}

}  // namespace

// The function-local static is built on the first call. Because of the two-step macro,
// ORV_ISA_UNIT is expanded before it is stringized, so name is the unit's name (for example
// "sse2") and not the macro's. The initializers follow Unit's field order. &orv::PGL4::apply
// appears twice: the type of each field, ApplyAddress or SpanApplyAddress, selects the overload.
const Unit& unit() {
#define ORV_ISA_STR2(x) #x
#define ORV_ISA_STR(x) ORV_ISA_STR2(x)
    static const Unit u{ORV_ISA_STR(ORV_ISA_UNIT),
                        Needs::ORV_ISA_NEEDS,
                        FORMS,
                        mul,
                        apply,
                        applySpan,
                        mulForm,
                        applyForm,
                        identityTimes,
                        timesIdentity,
                        identityApply,
                        translateTimes,
                        translateApply,
                        applyDirection,
                        &orv::PGL4::mul,
                        &orv::PGL4::apply,
                        &orv::PGL4::apply,
                        &orv::HomVec4::norm,
                        &orv::HomVec4::normalize,
                        &orv::fsDistance};
    return u;
}

}  // namespace orv_isa::ORV_ISA_UNIT
