#pragma once

// Choosing between a function's two variants, with and without the fused multiply-add. Both
// give the same, correctly rounded, results; the fused one is faster. On x86-64 built without
// -mfma the choice is made per call from the processor's features (a load and a predictable
// branch); where the build already assumes FMA (-mfma, AArch64) the fused variant is called
// directly; elsewhere the plain one.
//
// ORV_CRMATH_FMA_TARGET marks the fused variant's definition: it lets that function use FMA
// instructions where the rest of the build may not.

#if defined(__x86_64__) && !defined(__FMA__)
#define ORV_CRMATH_FMA_TARGET [[gnu::target("fma")]]
#define ORV_CRMATH_FMA_AT_RUN_TIME 1
#else
#define ORV_CRMATH_FMA_TARGET
#endif

namespace orv::crmath {

template <double (*Plain)(double) noexcept, double (*Fused)(double) noexcept>
[[gnu::always_inline]] inline double withBestFma(double x) noexcept {
#if defined(ORV_CRMATH_FMA_AT_RUN_TIME)
    if (__builtin_cpu_supports("fma")) return Fused(x);
    return Plain(x);
#elif defined(__FMA__) || defined(__ARM_FEATURE_FMA)
    return Fused(x);
#else
    return Plain(x);
#endif
}

}  // namespace orv::crmath
