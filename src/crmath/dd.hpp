#pragma once

// Double-double arithmetic for the correctly rounded functions: a value is hi + lo with
// |lo| <= ulp(hi)/2. Every step is an exact transformation (two-sum, Dekker's product) or a
// documented rounding, so these sources must be compiled without contraction or re-association
// (orv's targets are: -ffp-contract=off, no fast-math).

namespace orv::crmath {

struct DD {
    double hi;
    double lo;
};

// a + b = s + e exactly, for any a, b (Knuth's two-sum).
[[gnu::always_inline]] inline DD twoSum(double a, double b) noexcept {
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

// a + b = s + e exactly, when |a| >= |b| or a is 0 (Dekker's fast two-sum).
[[gnu::always_inline]] inline DD fastTwoSum(double a, double b) noexcept {
    const double s = a + b;
    const double e = b - (s - a);
    return {s, e};
}

// a = hi + lo with hi holding the upper 26 bits (Veltkamp's split); |a| < 2^996.
[[gnu::always_inline]] inline DD split(double a) noexcept {
    constexpr double C = 134217729.0;  // 2^27 + 1
    const double t = C * a;
    const double hi = t - (t - a);
    return {hi, a - hi};
}

// a · b = p + e exactly, without a fused multiply-add (Dekker's product); no overflow in the
// splits, and no underflow of e, for the ranges the callers use.
[[gnu::always_inline]] inline DD twoProd(double a, double b) noexcept {
    const double p = a * b;
    const DD as = split(a);
    const DD bs = split(b);
    const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

// a · b = p + e exactly by one fused multiply-add: call it only from code compiled for a
// processor with FMA (there the builtin is one instruction; elsewhere a slow library call).
[[gnu::always_inline]] inline DD twoProdFma(double a, double b) noexcept {
    const double p = a * b;
    return {p, __builtin_fma(a, b, -p)};
}

}  // namespace orv::crmath
