#pragma once

// MPFR as the reference for the correctly rounded functions: each function here evaluates with
// a 53-bit MPFR result in round-to-nearest over the double exponent range, subnormals included,
// so the value it returns is the correctly rounded double by MPFR's own guarantee.

#include <cstddef>
#include <cstdlib>
#include <mpfr.h>
#include <string>

namespace orv_test {

class MpfrReference {
public:
    MpfrReference() {
        mpfr_set_emin(-1073);  // the double range: subnormals down to 2^-1074
        mpfr_set_emax(1024);
        mpfr_init2(x_, 53);
        mpfr_init2(r_, 53);
    }
    ~MpfrReference() {
        mpfr_clear(x_);
        mpfr_clear(r_);
    }
    MpfrReference(const MpfrReference&) = delete;
    MpfrReference& operator=(const MpfrReference&) = delete;

    double sin(double x) { return apply(x, mpfr_sin); }
    double cos(double x) { return apply(x, mpfr_cos); }
    double acos(double x) { return apply(x, mpfr_acos); }
    // x^(-1/4): one correctly rounded pow with the exact exponent -0.25.
    double invRoot4(double x) {
        mpfr_t e;
        mpfr_init2(e, 53);
        mpfr_set_d(e, -0.25, MPFR_RNDN);
        mpfr_set_d(x_, x, MPFR_RNDN);
        const int t = mpfr_pow(r_, x_, e, MPFR_RNDN);
        mpfr_subnormalize(r_, t, MPFR_RNDN);
        mpfr_clear(e);
        return mpfr_get_d(r_, MPFR_RNDN);
    }

private:
    template <class F> double apply(double x, F f) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        const int t = f(r_, x_, MPFR_RNDN);
        mpfr_subnormalize(r_, t, MPFR_RNDN);
        return mpfr_get_d(r_, MPFR_RNDN);
    }
    mpfr_t x_;
    mpfr_t r_;
};

// Random inputs per function and range: ORV_CRMATH_SAMPLES when set, else a count that keeps a
// Debug run short.
inline std::size_t crmathSamples(std::size_t fallback = 200000) {
    if (const char* s = std::getenv("ORV_CRMATH_SAMPLES")) return std::stoull(s);
    return fallback;
}

}  // namespace orv_test
