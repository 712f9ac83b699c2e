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

// Whether the build itself assumes the fused multiply-add (so the fused variant is the one called).
#if defined(__FMA__) || defined(__ARM_FEATURE_FMA)
inline constexpr bool FMA_ASSUMED = true;
#else
inline constexpr bool FMA_ASSUMED = false;
#endif

// Plain(args...) or Fused(args...), whichever the processor runs best.
template <auto Plain, auto Fused, class... Args>
[[gnu::always_inline]] inline auto withBestFma(Args... args) noexcept {
#if defined(ORV_CRMATH_FMA_AT_RUN_TIME)
    if (__builtin_cpu_supports("fma")) return Fused(args...);
    return Plain(args...);
#else
    if constexpr (FMA_ASSUMED) {
        return Fused(args...);
    } else {
        return Plain(args...);
    }
#endif
}

}  // namespace orv::crmath
