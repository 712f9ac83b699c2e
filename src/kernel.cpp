// The kernel's out-of-line operations. Points and matrices are plain values; nothing here keeps
// state or allocates. Each formula is written in its own order, one named intermediate per
// symbol, products through detail::mul so that no build of this file can fuse them.

#include <orv/kernel.hpp>

#include <bit>
#include <cmath>

namespace orv {

using detail::mul;

std::array<double, 3> HomVec4::cartesian3() const noexcept {
    if (std::abs(w) < W_EPS) {
        // At or near infinity: keep the direction, measured over all four coordinates.
        const double n = norm();
        if (n < 1e-15) return {0.0, 0.0, 0.0};
        return {x / n, y / n, z / n};
    }
    // |w| ≥ W_EPS, or w NaN: divide by the signed w.
    return {x / w, y / w, z / w};
}

bool HomVec4::isSamePoint(HomVec4 b, double tol) const noexcept {
    const double n1 = norm();
    const double n2 = b.norm();
    if (n1 < tol || n2 < tol) return false;  // the tolerance doubles as the norm floor
    const double d = std::abs(dot(b)) / (n1 * n2);
    return d > 1.0 - tol;  // NaN compares false
}

bool HomVec4::isAntipodalTo(HomVec4 b, double tol) const noexcept {
    return isSamePoint(HomVec4::init(-b.x, -b.y, -b.z, -b.w), tol);
}

AffineCard HomVec4::pickBestCard() const noexcept {
    const double aw = std::abs(w);
    const double ax = std::abs(x);
    const double ay = std::abs(y);
    const double az = std::abs(z);
    // Non-strict comparisons: ties go to the earlier chart in the order w, x, y, z.
    if (aw >= ax && aw >= ay && aw >= az) return AffineCard::UW;
    if (ax >= ay && ax >= az) return AffineCard::UX;
    if (ay >= az) return AffineCard::UY;
    return AffineCard::UZ;
}

double wFromDistance(double s_meters, double R_meters) noexcept {
    // Arc length s on a sphere of radius R is the Fubini–Study angle s / (2R).
    return detail::crCos(s_meters / (2.0 * R_meters));
}

double sFromW(double W, double R_meters) noexcept {
    // Comparisons, not std::clamp: a NaN W must become 1 at the first step.
    const double upper = W < 1.0 ? W : 1.0;
    const double W_clamped = upper > -1.0 ? upper : -1.0;
    return (2.0 * R_meters) * detail::crAcos(W_clamped);
}

PGL4 PGL4::normalizeDet() const noexcept {
    const double d = det();
    if (std::abs(d) < 1e-15) return *this;  // singular enough: no scale to pick
    const double det_scale = detail::crInvRoot4(std::abs(d));
    PGL4 r = *this;
    for (double& e : r.data)
        e = e * det_scale;
    return r;
}

PGL4 PGL4::inverse(double delta, std::uint32_t max_iter) const noexcept {
    const PGL4 I4 = PGL4::identity();
    // Work on self + delta·I; delta = 0 asks for the plain inverse.
    PGL4 m_reg = *this;
    for (std::size_t i = 0; i < 4; ++i)
        m_reg.data[i * 4 + i] = m_reg.data[i * 4 + i] + delta;

    double norm_sq = 0.0;  // squared Frobenius norm, in storage order
    for (double e : m_reg.data)
        norm_sq = norm_sq + detail::mul(e, e);

    // Start at Mᵀ/‖M‖²_F: every eigenvalue of M·X then lies in (0, 1] for a nonsingular M.
    PGL4 x = m_reg.transpose();
    for (double& e : x.data)
        e = e / norm_sq;

    for (std::uint32_t step = 0; step < max_iter; ++step) {
        const PGL4 mx = m_reg.mul(x);
        PGL4 two_i_minus_mx;
        for (std::size_t i = 0; i < 16; ++i)
            two_i_minus_mx.data[i] = detail::mul(2.0, I4.data[i]) - mx.data[i];
        x = x.mul(two_i_minus_mx);
        const PGL4 residual_check = m_reg.mul(x);
        double residual = 0.0;
        for (std::size_t i = 0; i < 16; ++i) {
            const double diff = std::abs(residual_check.data[i] - I4.data[i]);
            if (diff > residual) residual = diff;  // a NaN difference leaves it as it was
        }
        if (residual < 1e-12) break;
    }
    return x;
}

PGL4 pglRotateZ(double angle) noexcept {
    const double c = detail::crCos(angle);
    const double s = detail::crSin(angle);
    return PGL4::init({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

PGL4 computeResonance(const PGL4& a) noexcept {
    const PGL4 at = a.transpose();
    PGL4 result;
    for (std::size_t i = 0; i < 16; ++i)
        result.data[i] = a.data[i] - at.data[i];
    return result;
}

PGL4 computeProjector(const PGL4& jc, double delta) noexcept {
    const PGL4 I4 = PGL4::identity();
    const PGL4 jct = jc.transpose();
    PGL4 jjt = jc.mul(jct);  // Jc·Jcᵀ
    for (std::size_t i = 0; i < 4; ++i)
        jjt.data[i * 4 + i] = jjt.data[i * 4 + i] + delta;
    // inverse() shifts the diagonal by delta once more: X ≈ (Jc·Jcᵀ + 2·delta·I)⁻¹.
    const PGL4 jjt_inv = jjt.inverse(delta, 8);
    const PGL4 middle = jct.mul(jjt_inv);        // Jcᵀ·X
    const PGL4 projector_part = middle.mul(jc);  // (Jcᵀ·X)·Jc
    PGL4 pi_lambda;
    for (std::size_t i = 0; i < 16; ++i)
        pi_lambda.data[i] = I4.data[i] - projector_part.data[i];
    return pi_lambda;
}

PGL4 deformedTensorProduct(const PGL4& x, const PGL4& y, double epsilon) noexcept {
    const PGL4 linear = x.mul(y);
    PGL4 result;
    for (std::size_t i = 0; i < 16; ++i)
        result.data[i] = linear.data[i] + mul(mul(epsilon, x.data[i]), y.data[i]);
    return result;
}

F32x4 simdNormalize3(F32x4 v) noexcept {
    const float d = simdDot4(v, v);  // squared length over all four lanes
    if (d < 1e-15f) return f32x4(0.0f, 0.0f, 0.0f, 1.0f);
    const float len = std::sqrt(d);
    return f32x4(v[0] / len, v[1] / len, v[2] / len, v[3] / len);
}

double cordicInvSqrt(double x) noexcept {
    if (x <= 0.0) return 0.0;  // −0 included
    // A NaN passes the test above; the estimate would wrap for a negative NaN. Keep the NaN.
    if (std::isnan(x)) return x;
    if (std::isinf(x)) return 0.0;  // the limit of 1/√x
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t magic = 0x5FE6EB50C7B537A9ULL;
    const std::uint64_t y_bits = magic - (bits >> 1);
    double y = std::bit_cast<double>(y_bits);  // within about 3.5 %
    const double half_x = 0.5 * x;
    for (int step = 0; step < 3; ++step)
        y = mul(y, 1.5 - mul(mul(half_x, y), y));
    return y;
}

}  // namespace orv
