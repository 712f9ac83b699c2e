// Calls every kernel operation from a unit built with -O3 -march=native -ffp-contract=fast.
// Each wrapper is flattened, so orv's inline code is compiled here with these flags rather than
// taken from another unit's copy. mulAdd and plainDot are the unfenced control: written without
// orv::detail::mul, they do fuse into FMA here, which shows that the flags are in force.

#include <orv/kernel.hpp>

#include "flags_ops.hpp"

#define ORV_FLAT [[gnu::flatten]]

namespace orv_flags::fast {
namespace {

orv::HomVec4 hv(V4 a) {
    return orv::HomVec4::init(a[0], a[1], a[2], a[3]);
}
V4 arr(orv::HomVec4 v) {
    return {v.x, v.y, v.z, v.w};
}
orv::PGL4 pm(const M16& m) {
    return orv::PGL4::init(m);
}
orv::F32x4 fv(F4 v) {
    return orv::f32x4(v[0], v[1], v[2], v[3]);
}
F4 farr(orv::F32x4 v) {
    return {v[0], v[1], v[2], v[3]};
}

}  // namespace

ORV_FLAT double dot(V4 a, V4 b) {
    return hv(a).dot(hv(b));
}
ORV_FLAT double norm(V4 a) {
    return hv(a).norm();
}
ORV_FLAT V4 normalize(V4 a) {
    return arr(hv(a).normalize());
}
ORV_FLAT V3 cartesian3(V4 a) {
    return hv(a).cartesian3();
}
ORV_FLAT bool isSamePoint(V4 a, V4 b, double tol) {
    return hv(a).isSamePoint(hv(b), tol);
}
ORV_FLAT bool isAntipodalTo(V4 a, V4 b, double tol) {
    return hv(a).isAntipodalTo(hv(b), tol);
}
ORV_FLAT int pickBestCard(V4 a) {
    return static_cast<int>(hv(a).pickBestCard());
}
ORV_FLAT double fsDistance(V4 a, V4 b) {
    return orv::fsDistance(hv(a), hv(b));
}
ORV_FLAT double wFromDistance(double s, double R) {
    return orv::wFromDistance(s, R);
}
ORV_FLAT double sFromW(double W, double R) {
    return orv::sFromW(W, R);
}
ORV_FLAT M16 identity() {
    return orv::PGL4::identity().data;
}
ORV_FLAT M16 fromRowMajor(const Rows& m) {
    return orv::PGL4::fromRowMajor(m).data;
}
ORV_FLAT M16 fromFixedRows() {
    constexpr orv::PGL4 m = orv::pglFromHomogeneous(fixedRows());
    return m.data;
}
ORV_FLAT double get(const M16& m, std::size_t row, std::size_t col) {
    return pm(m).get(row, col);
}
ORV_FLAT M16 set(M16 m, std::size_t row, std::size_t col, double val) {
    orv::PGL4 p = pm(m);
    p.set(row, col, val);
    return p.data;
}
ORV_FLAT V4 apply(const M16& m, V4 v) {
    return arr(pm(m).apply(hv(v)));
}
ORV_FLAT M16 mul(const M16& a, const M16& b) {
    return pm(a).mul(pm(b)).data;
}
ORV_FLAT M16 transpose(const M16& m) {
    return pm(m).transpose().data;
}
ORV_FLAT double det(const M16& m) {
    return pm(m).det();
}
ORV_FLAT M16 normalizeDet(const M16& m) {
    return pm(m).normalizeDet().data;
}
ORV_FLAT M16 inverse(const M16& m, double delta, std::uint32_t max_iter) {
    return pm(m).inverse(delta, max_iter).data;
}
ORV_FLAT M16 translate(double tx, double ty, double tz) {
    return orv::pglTranslate(tx, ty, tz).data;
}
ORV_FLAT M16 scale(double sx, double sy, double sz) {
    return orv::pglScale(sx, sy, sz).data;
}
ORV_FLAT M16 rotateZ(double angle) {
    return orv::pglRotateZ(angle).data;
}
ORV_FLAT M16 computeResonance(const M16& a) {
    return orv::computeResonance(pm(a)).data;
}
ORV_FLAT M16 computeProjector(const M16& jc, double delta) {
    return orv::computeProjector(pm(jc), delta).data;
}
ORV_FLAT M16 deformedTensorProduct(const M16& x, const M16& y, double epsilon) {
    return orv::deformedTensorProduct(pm(x), pm(y), epsilon).data;
}
ORV_FLAT F4 f32x4(float x, float y, float z, float w) {
    return farr(orv::f32x4(x, y, z, w));
}
ORV_FLAT float simdDot4(F4 a, F4 b) {
    return orv::simdDot4(fv(a), fv(b));
}
ORV_FLAT F4 simdNormalize3(F4 v) {
    return farr(orv::simdNormalize3(fv(v)));
}
ORV_FLAT double cordicInvSqrt(double x) {
    return orv::cordicInvSqrt(x);
}

// The control: the same kind of expression as orv's, without the barrier.
double mulAdd(double a, double b, double c) {
    return a * b + c;
}
double plainDot(V4 a, V4 b) {
    return ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3];
}

bool hasFma() {
#if defined(__FMA__)
    return true;
#else
    return false;
#endif
}

bool available(int form) {
    switch (form) {
    case 0:
        return true;
#if defined(__SSE2__)
    case 1:
        return true;
#endif
#if defined(__AVX__)
    case 2:
        return true;
#endif
    default:
        return false;
    }
}

ORV_FLAT M16 mulForm(int form, const M16& a, const M16& b) {
    switch (form) {
#if defined(__SSE2__)
    case 1:
        return orv::detail::mulSse2(pm(a), pm(b)).data;
#endif
#if defined(__AVX__)
    case 2:
        return orv::detail::mulAvx(pm(a), pm(b)).data;
#endif
    default:
        return orv::detail::mulPlain(pm(a), pm(b)).data;
    }
}

ORV_FLAT V4 applyForm(int form, const M16& m, V4 v) {
    switch (form) {
#if defined(__SSE2__)
    case 1:
        return arr(orv::detail::applySse2(pm(m), hv(v)));
#endif
#if defined(__AVX__)
    case 2:
        return arr(orv::detail::applyAvx(pm(m), hv(v)));
#endif
    default:
        return arr(orv::detail::applyPlain(pm(m), hv(v)));
    }
}

}  // namespace orv_flags::fast
