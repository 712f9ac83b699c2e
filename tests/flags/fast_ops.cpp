// Calls every operation from a unit built with one mode's flags (ORV_FLAGS_MODE names it; see
// CMakeLists.txt). Each wrapper is flattened, so orv's inline code is compiled here with these
// flags rather than taken from another unit's copy. The controls at the end are the same kind of
// expressions written plainly: the mode's flags do change them, which shows they are in force.

#include <orv/geodesic.hpp>
#include <orv/kernel.hpp>
#include <orv/scene.hpp>

#include "flags_ops.hpp"

// gnu::flatten inlines every call made inside the marked function, recursively where possible, so
// each wrapper carries its own copy of orv's inline code compiled under this unit's flags.
#define ORV_FLAT [[gnu::flatten]]

namespace orv_flags::fast {
namespace {

// Every point argument goes through HomVec4::init with the four coordinates in x, y, z, w order,
// and arr reads them back in the same order.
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
// An S8 holds q in elements 0 to 3 and v in elements 4 to 7; sarr writes them back in that layout,
// so a state passes through unchanged in shape.
orv::GeodesicState gs(const S8& s) {
    return orv::GeodesicState::init({s[0], s[1], s[2], s[3]}, {s[4], s[5], s[6], s[7]});
}
S8 sarr(const orv::GeodesicState& s) {
    return {s.q[0], s.q[1], s.q[2], s.q[3], s.v[0], s.v[1], s.v[2], s.v[3]};
}
// Brace initialisation sets the centre and radius directly, so negative, NaN or infinite radii
// from the tests reach the predicates as they are.
orv::FSBoundingSphere sphere(V4 center, double radius) {
    return {hv(center), radius};  // as given: init would normalise and clamp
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
// The result is cast to int so it can be compared with ref::pickBestCard, which returns a plain
// int.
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
    // Being constexpr, the matrix is computed during compilation, so this checks the compile-time
    // path of pglFromHomogeneous against the ref side's runtime result.
    constexpr orv::PGL4 m = orv::pglFromHomogeneous(fixedRows());
    return m.data;
}
ORV_FLAT double get(const M16& m, std::size_t row, std::size_t col) {
    return pm(m).get(row, col);
}
// m is taken by value, so the caller's array is left alone and the modified copy is returned.
ORV_FLAT M16 set(M16 m, std::size_t row, std::size_t col, double val) {
    orv::PGL4 p = pm(m);
    p.set(row, col, val);
    return p.data;
}
ORV_FLAT V4 apply(const M16& m, V4 v) {
    return arr(pm(m).apply(hv(v)));
}
// P5 stores point i at indices 4i to 4i+3; for example, point 2 occupies elements 8 to 11.
ORV_FLAT P5 applySpan(const M16& m, const P5& points) {
    orv::HomVec4 in[5];
    for (std::size_t i = 0; i < 5; ++i)
        in[i] = {points[4 * i], points[4 * i + 1], points[4 * i + 2], points[4 * i + 3]};
    orv::HomVec4 out[5];
    // This uses the overload that reads an input array and writes an output array, not the
    // single-point apply.
    pm(m).apply(in, out);
    P5 r{};
    for (std::size_t i = 0; i < 5; ++i) {
        r[4 * i] = out[i].x;
        r[4 * i + 1] = out[i].y;
        r[4 * i + 2] = out[i].z;
        r[4 * i + 3] = out[i].w;
    }
    return r;
}
// The tests also call this with the same matrix as both operands, to cover the aliased product.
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

ORV_FLAT S8 addState(const S8& a, const S8& b) {
    return sarr(orv::addState(gs(a), gs(b)));
}
ORV_FLAT S8 scaleState(const S8& s, double k) {
    return sarr(orv::scaleState(gs(s), k));
}
ORV_FLAT double geodesicDistance(V4 a, V4 b) {
    return orv::geodesicDistance(hv(a), hv(b));
}
ORV_FLAT bool contains(V4 center, double radius, V4 point) {
    return sphere(center, radius).contains(hv(point));
}
ORV_FLAT bool containsSphere(V4 center, double radius, V4 other_center, double other_radius) {
    return sphere(center, radius).containsSphere(sphere(other_center, other_radius));
}
ORV_FLAT bool intersects(V4 center, double radius, V4 other_center, double other_radius) {
    return sphere(center, radius).intersects(sphere(other_center, other_radius));
}
ORV_FLAT bool less(double a, double b) {
    return orv::detail::less(a, b);
}
ORV_FLAT bool lessEq(double a, double b) {
    return orv::detail::lessEq(a, b);
}
ORV_FLAT bool lessBits(double a, double b) {
    return orv::detail::lessBits(a, b);
}
ORV_FLAT bool lessEqBits(double a, double b) {
    return orv::detail::lessEqBits(a, b);
}

// The controls: the same kinds of expression as orv's, without the helpers.
double mulAdd(double a, double b, double c) {
    // With contraction and FMA this becomes one fused rounding. The test passes c = -round(a·b),
    // so the plain form gives 0 and the fused form gives the product's rounding error.
    return a * b + c;
}
double plainDot(V4 a, V4 b) {
    // The parentheses fix a left-to-right sum. Contraction or regrouping may change it, and the
    // test only counts how often it does.
    return ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3];
}
double roundTrip(double x) {
    // Adding 2^52 rounds a value in [-2, 2] to an integer, so 0.7 comes back as 1.0; if the sum is
    // reassociated, it folds to x and returns 0.7.
    return (x + 0x1p52) - 0x1p52;
}
double third(double x) {
    // If this is turned into x * (1/3), the last bit differs for some x, because 1/3 is itself
    // rounded.
    return x / 3.0;
}
double plusZero(double x) {
    // With -0.0 as input, strict arithmetic gives +0.0; if no-signed-zeros folding applies, x is
    // returned as -0.0.
    return x + 0.0;
}
bool differsFromItself(double x) {
    // Under strict rules a NaN gives true; finite-math assumptions let the compiler fold this to
    // false.
    return x != x;
}

const char* mode() {
    return ORV_FLAGS_MODE;
}

// The build's ORV_FLAGS_EXPECT_* macros choose the bits, with values taken from the Change enum.
// CONTRACT is claimed only where FMA instructions exist, because without them nothing can be
// fused.
unsigned expectedChanges() {
    unsigned changes = 0;
#if defined(ORV_FLAGS_EXPECT_CONTRACT) && (defined(__FMA__) || defined(__ARM_FEATURE_FMA))
    changes |= CONTRACT;
#endif
#if defined(ORV_FLAGS_EXPECT_ASSOC)
    changes |= ASSOC;
#endif
#if defined(ORV_FLAGS_EXPECT_RECIP)
    changes |= RECIP;
#endif
#if defined(ORV_FLAGS_EXPECT_NSZ)
    changes |= NSZ;
#endif
#if defined(ORV_FLAGS_EXPECT_FINITE)
    changes |= FINITE;
#endif
    return changes;
}

bool hasFma() {
#if defined(__FMA__) || defined(__ARM_FEATURE_FMA)
    return true;
#else
    return false;
#endif
}

// Form 0 is always present; forms 1 and 2 only when the unit is compiled with SSE2 or AVX. Any
// other value gives false.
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

// A form whose case was compiled out falls to the default and runs the plain kernel, so callers
// check available(form) before they attribute a result to SSE2 or AVX.
ORV_FLAT M16 mulForm(int form, const M16& a, const M16& b) {
    switch (form) {
#if defined(__SSE2__)
    case 1:
        return orv::detail::Sse2Kernel::mul(pm(a), pm(b)).data;
#endif
#if defined(__AVX__)
    case 2:
        return orv::detail::AvxKernel::mul(pm(a), pm(b)).data;
#endif
    default:
        return orv::detail::PlainKernel::mul(pm(a), pm(b)).data;
    }
}

// This uses the same dispatch as mulForm: an unavailable or unknown form runs PlainKernel::apply.
ORV_FLAT V4 applyForm(int form, const M16& m, V4 v) {
    switch (form) {
#if defined(__SSE2__)
    case 1:
        return arr(orv::detail::Sse2Kernel::apply(pm(m), hv(v)));
#endif
#if defined(__AVX__)
    case 2:
        return arr(orv::detail::AvxKernel::apply(pm(m), hv(v)));
#endif
    default:
        return arr(orv::detail::PlainKernel::apply(pm(m), hv(v)));
    }
}

}  // namespace orv_flags::fast
