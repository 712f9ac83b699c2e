#pragma once

// Every kernel operation twice, behind one plain interface of arrays: `fast` calls orv from a
// translation unit built with -O3 -march=native -ffp-contract=fast, `ref` writes each formula out
// in a unit built with -O0 -ffp-contract=off and never includes orv's header.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv_flags {

using V3 = std::array<double, 3>;
using V4 = std::array<double, 4>;
using M16 = std::array<double, 16>;
using F4 = std::array<float, 4>;
using Rows = std::array<std::array<double, 4>, 4>;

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
    double mulAdd(double a, double b, double c); /* a·b + c, unfenced */                           \
    double plainDot(V4 a, V4 b);                 /* dot, unfenced */

// A nonsingular constant that both sides turn into a matrix.
inline constexpr Rows fixedRows() {
    return Rows{{{2, -1, 0.5, 3}, {1, 4, 2, 0}, {0, 1, 5, 1}, {3, 0, 1, 2}}};
}

namespace fast {
ORV_FLAGS_OPERATIONS
// The three forms of the product and the action. `form` 0 = plain loop, 1 = SSE2, 2 = AVX;
// available(form) says whether this build compiled it.
bool available(int form);
M16 mulForm(int form, const M16& a, const M16& b);
V4 applyForm(int form, const M16& m, V4 v);
// Whether the unit was built with FMA instructions, hence could have fused unfenced code.
bool hasFma();
}  // namespace fast

namespace ref {
ORV_FLAGS_OPERATIONS
}  // namespace ref

#undef ORV_FLAGS_OPERATIONS

}  // namespace orv_flags
