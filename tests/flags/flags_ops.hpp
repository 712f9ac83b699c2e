#pragma once

// Every operation with inline code in orv's headers (and the kernel's others) twice, behind one
// plain interface of arrays: `fast` calls orv from a translation unit built with one mode's flags
// (-ffast-math, -Ofast, -ffp-contract=fast, ...), `ref` writes each formula out in a unit built
// with -O0 -ffp-contract=off and never includes orv's headers.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv_flags {

using V3 = std::array<double, 3>;
using V4 = std::array<double, 4>;
using M16 = std::array<double, 16>;
using F4 = std::array<float, 4>;
using Rows = std::array<std::array<double, 4>, 4>;
using S8 = std::array<double, 8>;   // a geodesic state: q[0..3], then v[0..3]
using P5 = std::array<double, 20>;  // five points, x, y, z, w each

#define ORV_FLAGS_OPERATIONS                                                                       \
    double dot(V4 a, V4 b);                                                                        \
    double norm(V4 a);                                                                             \
    V4 normalize(V4 a);                                                                            \
    V3 cartesian3(V4 a);                                                                           \
    bool isSamePoint(V4 a, V4 b, double tol);                                                      \
    bool isAntipodalTo(V4 a, V4 b, double tol);                                                    \
    int pickBestCard(V4 a);                                                                        \
    double fsDistance(V4 a, V4 b);                                                                 \
    double wFromDistance(double s_meters, double R_meters);                                        \
    double sFromW(double W, double R_meters);                                                      \
    M16 identity();                                                                                \
    M16 fromRowMajor(const Rows& m);                                                               \
    M16 fromFixedRows(); /* the rows of fixedRows(), built at compile time */                      \
    double get(const M16& m, std::size_t row, std::size_t col);                                    \
    M16 set(M16 m, std::size_t row, std::size_t col, double val);                                  \
    V4 apply(const M16& m, V4 v);                                                                  \
    P5 applySpan(const M16& m, const P5& points); /* apply to each point, over a span */           \
    M16 mul(const M16& a, const M16& b);                                                           \
    M16 transpose(const M16& m);                                                                   \
    double det(const M16& m);                                                                      \
    M16 normalizeDet(const M16& m);                                                                \
    M16 inverse(const M16& m, double delta, std::uint32_t max_iter);                               \
    M16 translate(double tx, double ty, double tz);                                                \
    M16 scale(double sx, double sy, double sz);                                                    \
    M16 rotateZ(double angle);                                                                     \
    M16 computeResonance(const M16& a);                                                            \
    M16 computeProjector(const M16& jc, double delta);                                             \
    M16 deformedTensorProduct(const M16& x, const M16& y, double epsilon);                         \
    F4 f32x4(float x, float y, float z, float w);                                                  \
    float simdDot4(F4 a, F4 b);                                                                    \
    F4 simdNormalize3(F4 v);                                                                       \
    double cordicInvSqrt(double x);                                                                \
    S8 addState(const S8& a, const S8& b);                                                         \
    S8 scaleState(const S8& s, double k);                                                          \
    double geodesicDistance(V4 a, V4 b);                                                           \
    bool contains(V4 center, double radius, V4 point);                                             \
    bool containsSphere(V4 center, double radius, V4 other_center, double other_radius);           \
    bool intersects(V4 center, double radius, V4 other_center, double other_radius);               \
    bool less(double a, double b);   /* a < b, NaN false */                                        \
    bool lessEq(double a, double b); /* a <= b, NaN false */                                       \
    /* The controls, written plainly, without orv's helpers: */                                    \
    double mulAdd(double a, double b, double c); /* a·b + c */                                     \
    double plainDot(V4 a, V4 b);                 /* ((a0·b0 + a1·b1) + a2·b2) + a3·b3 */           \
    double roundTrip(double x);                  /* (x + 2^52) − 2^52 */                           \
    double third(double x);                      /* x / 3 */                                       \
    double plusZero(double x);                   /* x + 0 */                                       \
    bool differsFromItself(double x);            /* x != x */

// A nonsingular constant that both sides turn into a matrix.
inline constexpr Rows fixedRows() {
    return Rows{{{2, -1, 0.5, 3}, {1, 4, 2, 0}, {0, 1, 5, 1}, {3, 0, 1, 2}}};
}

namespace fast {
ORV_FLAGS_OPERATIONS
// The mode's name, and the changes its flags make to plain code (a set of Change bits).
const char* mode();
unsigned expectedChanges();
// The portable forms of less and lessEq, on the bit patterns, built with the mode's flags.
bool lessBits(double a, double b);
bool lessEqBits(double a, double b);
// The three forms of the product and the action. `form` 0 = plain loop, 1 = SSE2, 2 = AVX;
// available(form) says whether this build compiled it.
bool available(int form);
M16 mulForm(int form, const M16& a, const M16& b);
V4 applyForm(int form, const M16& m, V4 v);
// Whether the unit was built with FMA instructions, hence could have fused unfenced code.
bool hasFma();
}  // namespace fast

// What a mode's flags do to plain code.
enum Change : unsigned {
    CONTRACT = 1,  // a·b + c fused into one rounding (where the unit has FMA)
    ASSOC = 2,     // a sum regrouped
    RECIP = 4,     // a division by a constant turned into a product by its reciprocal
    NSZ = 8,       // x + 0 folded to x
    FINITE = 16,   // x != x folded to false
};

namespace ref {
ORV_FLAGS_OPERATIONS
}  // namespace ref

#undef ORV_FLAGS_OPERATIONS

}  // namespace orv_flags
