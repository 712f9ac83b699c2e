// The kernel's formulas written out plainly, in the order they are defined, for a unit built
// with -O0 -ffp-contract=off: each product is rounded on its own and each sum is taken left to
// right. Of orv it includes only the declarations of the elementary functions, which live in the
// library, so no inline orv code can be shared by mistake.

#include <orv/detail/crmath.hpp>

#include <bit>
#include <cmath>
#include <cstdint>

#include "flags_ops.hpp"

namespace orv_flags::ref {
namespace {

// The matrix is stored column-major, so entry (row, col) is at index col*4 + row: (1, 2) is index
// 9, and translate's tx at index 12 is entry (0, 3).
double at(const M16& m, std::size_t row, std::size_t col) {
    return m[col * 4 + row];
}

}  // namespace

// The four products are each rounded, then summed strictly as ((p0 + p1) + p2) + p3, the grouping
// every other sum here copies.
double dot(V4 a, V4 b) {
    return ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3];
}

// Same summation order as dot(a, a), then one square root.
double norm(V4 a) {
    return std::sqrt(((a[0] * a[0] + a[1] * a[1]) + a[2] * a[2]) + a[3] * a[3]);
}

V4 normalize(V4 a) {
    const double n = norm(a);
    // A norm below 1e-15, the zero vector included, gives (0, 0, 0, 1) instead of dividing by a
    // near-zero length.
    if (n < 1e-15) return {0, 0, 0, 1};
    return {a[0] / n, a[1] / n, a[2] / n, a[3] / n};
}

V3 cartesian3(V4 a) {
    // With |w| below 1e-6 the point is treated as a direction: it is divided by the full
    // four-component norm, w included, not by w. Otherwise (2, 4, 6, 2) gives (1, 2, 3).
    if (std::fabs(a[3]) < 1e-6) {
        const double n = norm(a);
        if (n < 1e-15) return {0, 0, 0};
        return {a[0] / n, a[1] / n, a[2] / n};
    }
    return {a[0] / a[3], a[1] / a[3], a[2] / a[3]};
}

// Points are compared as lines: the absolute cosine is used, so (1, 0, 0, 0) and (-2, 0, 0, 0)
// give d = 2 / 2 = 1 > 1 - tol and count as the same. A norm below tol gives false.
bool isSamePoint(V4 a, V4 b, double tol) {
    const double n1 = norm(a);
    const double n2 = norm(b);
    if (n1 < tol || n2 < tol) return false;
    const double d = std::fabs(dot(a, b)) / (n1 * n2);
    return d > 1.0 - tol;
}

bool isAntipodalTo(V4 a, V4 b, double tol) {
    return isSamePoint(a, {-b[0], -b[1], -b[2], -b[3]}, tol);
}

// Returns 0, 1, 2 or 3 for the largest of |w|, |x|, |y|, |z|, in that order of preference: the >=
// tests let w win every tie and x win ties with y and z. For (3, 3, 1, 3) the result is 0.
int pickBestCard(V4 a) {
    const double aw = std::fabs(a[3]);
    const double ax = std::fabs(a[0]);
    const double ay = std::fabs(a[1]);
    const double az = std::fabs(a[2]);
    if (aw >= ax && aw >= ay && aw >= az) return 0;
    if (ax >= ay && ax >= az) return 1;
    if (ay >= az) return 2;
    return 3;
}

// The absolute cosine keeps the angle in [0, pi/2]. A vector with norm below 1e-15 gives 0.
double fsDistance(V4 a, V4 b) {
    const double n1 = norm(a);
    const double n2 = norm(b);
    if (n1 < 1e-15 || n2 < 1e-15) return 0.0;
    const double d = std::fabs(dot(a, b)) / (n1 * n2);
    // Rounding can push the ratio slightly above 1, outside the domain of acos, so it is capped at
    // 1.
    const double cos_theta = d < 1.0 ? d : 1.0;
    return orv::detail::crAcos(cos_theta);
}

double wFromDistance(double s_meters, double R_meters) {
    // s = 0 gives cos(0) = 1.
    return orv::detail::crCos(s_meters / (2.0 * R_meters));
}

double sFromW(double W, double R_meters) {
    // W is clamped to [-1, 1] before acos, so W = 1.5 gives 2R·acos(1). A NaN W fails the first
    // comparison and becomes 1 as well.
    const double lo = W < 1.0 ? W : 1.0;
    const double W_clamped = lo > -1.0 ? lo : -1.0;
    return (2.0 * R_meters) * orv::detail::crAcos(W_clamped);
}

M16 identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Rows holds m[row][col]; each entry is copied into the column-major slot col*4 + row.
M16 fromRowMajor(const Rows& m) {
    M16 r{};
    for (std::size_t col = 0; col < 4; ++col)
        for (std::size_t row = 0; row < 4; ++row)
            r[col * 4 + row] = m[row][col];
    return r;
}

M16 fromFixedRows() {
    return fromRowMajor(fixedRows());
}

// Out-of-range indexes: NaN from get, no change from set, as orv does.
double get(const M16& m, std::size_t row, std::size_t col) {
    // The indexes are unsigned, so these two tests cover every out-of-range value.
    if (row > 3 || col > 3) return std::nan("");
    return at(m, row, col);
}

M16 set(M16 m, std::size_t row, std::size_t col, double val) {
    if (row < 4 && col < 4) m[col * 4 + row] = val;
    return m;
}

V4 apply(const M16& m, V4 v) {
    V4 r{};
    for (std::size_t row = 0; row < 4; ++row) {
        // Each row sum starts from +0.0 and adds the columns in order 0 to 3. A row whose products
        // are all -0.0 therefore ends as +0.0.
        double sum = 0.0;
        for (std::size_t col = 0; col < 4; ++col)
            sum = sum + at(m, row, col) * v[col];
        r[row] = sum;
    }
    return r;
}

// P5 packs five points of four coordinates each, point i at indexes 4i to 4i+3. Each point goes
// through apply on its own.
P5 applySpan(const M16& m, const P5& points) {
    P5 r{};
    for (std::size_t i = 0; i < 5; ++i) {
        const V4 v =
            apply(m, {points[4 * i], points[4 * i + 1], points[4 * i + 2], points[4 * i + 3]});
        for (std::size_t c = 0; c < 4; ++c)
            r[4 * i + c] = v[c];
    }
    return r;
}

M16 mul(const M16& a, const M16& b) {
    M16 r{};
    for (std::size_t col = 0; col < 4; ++col)
        for (std::size_t row = 0; row < 4; ++row) {
            double sum = 0.0;
            // The inner index runs from 0 to 3, the same left-to-right order apply uses.
            for (std::size_t k = 0; k < 4; ++k)
                sum = sum + at(a, row, k) * at(b, k, col);
            r[col * 4 + row] = sum;
        }
    return r;
}

M16 transpose(const M16& m) {
    M16 r{};
    for (std::size_t col = 0; col < 4; ++col)
        for (std::size_t row = 0; row < 4; ++row)
            r[col * 4 + row] = at(m, col, row);
    return r;
}

namespace {

// Builds the 3x3 submatrix without row r and column c, with si and sj as packed indexes. Its
// determinant is expanded along the first row.
double minor(const M16& m, std::size_t r, std::size_t c) {
    double s[3][3] = {};
    std::size_t si = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i == r) continue;
        std::size_t sj = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            if (j == c) continue;
            s[si][sj] = at(m, i, j);
            ++sj;
        }
        ++si;
    }
    return (s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1])
            - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]))
           + s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
}

}  // namespace

double det(const M16& m) {
    // Laplace expansion along row 0, with alternating signs and the terms summed left to right.
    return ((at(m, 0, 0) * minor(m, 0, 0) - at(m, 0, 1) * minor(m, 0, 1))
            + at(m, 0, 2) * minor(m, 0, 2))
           - at(m, 0, 3) * minor(m, 0, 3);
}

M16 normalizeDet(const M16& m) {
    const double d = det(m);
    // A determinant below 1e-15 in magnitude leaves the matrix unchanged. Scaling all 16 entries
    // by a factor k multiplies the determinant by k^4.
    if (std::fabs(d) < 1e-15) return m;
    const double det_scale = orv::detail::crInvRoot4(std::fabs(d));
    M16 r = m;
    for (double& e : r)
        e = e * det_scale;
    return r;
}

// Newton–Schulz iteration X ← X(2I − MX) on M + delta·I, starting from the transpose divided by
// the squared Frobenius norm. It stops once max|MX − I| is below 1e-12 or after max_iter steps.
// With max_iter 0 the starting guess is returned.
M16 inverse(const M16& self, double delta, std::uint32_t max_iter) {
    const M16 I4 = identity();
    M16 m_reg = self;
    for (std::size_t i = 0; i < 4; ++i)
        m_reg[i * 4 + i] = self[i * 4 + i] + delta;
    double norm_sq = 0.0;
    for (std::size_t i = 0; i < 16; ++i)
        norm_sq = norm_sq + m_reg[i] * m_reg[i];
    M16 x = transpose(m_reg);
    for (std::size_t i = 0; i < 16; ++i)
        x[i] = x[i] / norm_sq;
    std::uint32_t steps = 0;
    while (steps < max_iter) {
        const M16 mx = mul(m_reg, x);
        M16 two_i_minus_mx{};
        for (std::size_t i = 0; i < 16; ++i)
            two_i_minus_mx[i] = 2.0 * I4[i] - mx[i];
        x = mul(x, two_i_minus_mx);
        const M16 residual_check = mul(m_reg, x);
        double residual = 0.0;
        for (std::size_t i = 0; i < 16; ++i) {
            const double diff = std::fabs(residual_check[i] - I4[i]);
            // So an all-NaN iterate leaves residual at 0. The loop then exits after its first
            // step.
            if (diff > residual) residual = diff;  // NaN leaves it as it was
        }
        ++steps;
        if (residual < 1e-12) break;
    }
    return x;
}

M16 translate(double tx, double ty, double tz) {
    // The translation sits in column 3, rows 0 to 2.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1};
}

M16 scale(double sx, double sy, double sz) {
    return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1};
}

M16 rotateZ(double angle) {
    const double c = orv::detail::crCos(angle);
    const double s = orv::detail::crSin(angle);
    // Column 0 is (c, s, 0, 0) and column 1 is (-s, c, 0, 0), so the x axis maps to (cos, sin).
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

M16 computeResonance(const M16& a) {
    // A − Aᵀ is antisymmetric: the diagonal is zero and r(i, j) = −r(j, i).
    const M16 at_ = transpose(a);
    M16 r{};
    for (std::size_t i = 0; i < 16; ++i)
        r[i] = a[i] - at_[i];
    return r;
}

M16 computeProjector(const M16& jc, double delta) {
    // Returns I − Jᵀ(JJᵀ + delta·I)⁻¹J, with the inverse taken by at most 8 Newton–Schulz steps.
    const M16 I4 = identity();
    const M16 jct = transpose(jc);
    M16 jjt = mul(jc, jct);
    for (std::size_t i = 0; i < 4; ++i)
        jjt[i * 4 + i] = jjt[i * 4 + i] + delta;
    const M16 jjt_inv = inverse(jjt, delta, 8);
    const M16 middle = mul(jct, jjt_inv);
    const M16 projector_part = mul(middle, jc);
    M16 pi_lambda{};
    for (std::size_t i = 0; i < 16; ++i)
        pi_lambda[i] = I4[i] - projector_part[i];
    return pi_lambda;
}

M16 deformedTensorProduct(const M16& x, const M16& y, double epsilon) {
    const M16 linear = mul(x, y);
    M16 r{};
    for (std::size_t i = 0; i < 16; ++i)
        r[i] = linear[i] + (epsilon * x[i]) * y[i];
    return r;
}

F4 f32x4(float x, float y, float z, float w) {
    return {x, y, z, w};
}

float simdDot4(F4 a, F4 b) {
    // Float arithmetic, grouped the same way as dot.
    return ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3];
}

F4 simdNormalize3(F4 v) {
    // The squared length includes w. Below 1e-15f it returns (0, 0, 0, 1).
    const float d = simdDot4(v, v);
    if (d < 1e-15f) return {0, 0, 0, 1};
    const float len = std::sqrt(d);
    return {v[0] / len, v[1] / len, v[2] / len, v[3] / len};
}

// NaN stays NaN and +infinity gives 0, the choices orv makes where the estimate has no meaning.
double cordicInvSqrt(double x) {
    // Zero, -0.0 and negatives give 0. A NaN fails this test and is caught by the next one.
    if (x <= 0.0) return 0.0;
    if (x != x) return x;
    if (x == INFINITY) return 0.0;
    // The starting y is formed from the bit pattern of x; the three Newton steps below refine it.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t y_bits = 0x5FE6EB50C7B537A9ULL - (bits >> 1);
    double y = std::bit_cast<double>(y_bits);
    const double half_x = 0.5 * x;
    for (int i = 0; i < 3; ++i)
        y = y * (1.5 - (half_x * y) * y);
    return y;
}

S8 addState(const S8& a, const S8& b) {
    S8 r{};
    // Elementwise sum over all eight entries.
    for (std::size_t i = 0; i < 8; ++i)
        r[i] = a[i] + b[i];
    return r;
}

S8 scaleState(const S8& s, double k) {
    S8 r{};
    for (std::size_t i = 0; i < 8; ++i)
        r[i] = s[i] * k;
    return r;
}

double geodesicDistance(V4 a, V4 b) {
    return fsDistance(a, b);
}

// The boundary is inclusive: a point exactly at distance radius is contained.
bool contains(V4 center, double radius, V4 point) {
    return fsDistance(center, point) <= radius;
}

bool containsSphere(V4 center, double radius, V4 other_center, double other_radius) {
    const double d = fsDistance(center, other_center);
    // Contained when the far edge of the other sphere, d + other_radius, does not pass radius.
    return d + other_radius <= radius;
}

bool intersects(V4 center, double radius, V4 other_center, double other_radius) {
    const double d = fsDistance(center, other_center);
    // Touching spheres, with d equal to the sum of the radii, count as intersecting.
    return d <= radius + other_radius;
}

bool less(double a, double b) {
    return a < b;
}

bool lessEq(double a, double b) {
    return a <= b;
}

double mulAdd(double a, double b, double c) {
    // The product is rounded before c is added, two roundings in all.
    return a * b + c;
}

double plainDot(V4 a, V4 b) {
    return dot(a, b);
}

double roundTrip(double x) {
    // For 0 ≤ x < 2^52 this rounds x to an integer in the current rounding mode. Under
    // round-to-nearest, 2.5 gives 2, ties going to even.
    return (x + 0x1p52) - 0x1p52;
}

double third(double x) {
    return x / 3.0;
}

double plusZero(double x) {
    // Under round-to-nearest, -0.0 + 0.0 is +0.0. Every other value comes back unchanged.
    return x + 0.0;
}

bool differsFromItself(double x) {
    // True only for NaN.
    return x != x;
}

}  // namespace orv_flags::ref
