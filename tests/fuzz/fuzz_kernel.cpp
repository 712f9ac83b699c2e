// Fuzz target for the kernel's pure operations: points, the Fubini–Study metric, the arc-length
// conversions, transforms, operator constructions and the fast helpers. Each step of the input
// picks an operation, decodes its arguments from raw bytes and checks what the operation
// promises for every input, degenerate ones included.

#include <orv/kernel.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.hpp"

namespace {

using namespace orv;
using namespace orv::fuzz;

void checkNormalize(Reader& in) {
    const HomVec4 p = in.point();
    const double n = p.norm();
    const HomVec4 u = p.normalize();
    if (finite(p)) ORV_FUZZ_CHECK(!std::isnan(n) && n >= 0.0);
    if (n < 1e-15) {
        ORV_FUZZ_CHECK(isOrigin(u));  // (0, 0, 0, 1) with positive zeros
    } else if (std::isnan(n)) {
        ORV_FUZZ_CHECK(allNan(u));
    } else if (std::isfinite(n)) {
        ORV_FUZZ_CHECK(unitWithin(u, 1e-14));
        // Each coordinate keeps its sign: a division by a positive norm.
        ORV_FUZZ_CHECK(std::signbit(u.x) == std::signbit(p.x));
        ORV_FUZZ_CHECK(std::signbit(u.y) == std::signbit(p.y));
        ORV_FUZZ_CHECK(std::signbit(u.z) == std::signbit(p.z));
        ORV_FUZZ_CHECK(std::signbit(u.w) == std::signbit(p.w));
    }
}

void checkDistance(Reader& in) {
    const HomVec4 a = in.point();
    const HomVec4 b = in.point();
    const double d = fsDistance(a, b);
    ORV_FUZZ_CHECK(d >= 0.0 && d <= HALF_PI);  // never NaN
    ORV_FUZZ_CHECK(same(d, fsDistance(b, a)));
    ORV_FUZZ_CHECK(same(d, fsDistance(a, negated(b))));
    ORV_FUZZ_CHECK(same(d, fsDistance(negated(a), b)));
    ORV_FUZZ_CHECK(same(a.dot(b), b.dot(a)));
    if (!finite(a) || !finite(b)) ORV_FUZZ_CHECK(same(d, 0.0));
    if (a.norm() < 1e-15 || b.norm() < 1e-15) ORV_FUZZ_CHECK(same(d, 0.0));
    if (moderate(a) && moderate(b) && a.norm() >= 1e-15 && b.norm() >= 1e-15) {
        // Doubling is exact here, so the ratio and the distance keep their bits.
        const HomVec4 a2 = HomVec4::init(2 * a.x, 2 * a.y, 2 * a.z, 2 * a.w);
        ORV_FUZZ_CHECK(same(d, fsDistance(a2, b)));
        ORV_FUZZ_CHECK(fsDistance(a, a) < 1e-7);
    }
}

void checkSamePoint(Reader& in) {
    const HomVec4 a = in.point();
    const HomVec4 b = in.point();
    const double tol = in.value();
    const bool s = a.isSamePoint(b, tol);
    ORV_FUZZ_CHECK(s == b.isSamePoint(a, tol));
    ORV_FUZZ_CHECK(s == a.isAntipodalTo(b, tol));
    ORV_FUZZ_CHECK(s == a.isSamePoint(negated(b), tol));
    if (anyNan(a) || anyNan(b) || std::isnan(tol)) ORV_FUZZ_CHECK(!s);
    if (a.norm() < tol || b.norm() < tol) ORV_FUZZ_CHECK(!s);
}

void checkCard(Reader& in) {
    const HomVec4 p = in.point();
    const AffineCard card = p.pickBestCard();
    const double aw = std::abs(p.w), ax = std::abs(p.x), ay = std::abs(p.y), az = std::abs(p.z);
    if (!anyNan(p)) {
        // The chosen |coordinate| is the largest, and every chart before it in the order
        // w, x, y, z has a strictly smaller one (ties go to the earlier chart).
        const double order[4] = {aw, ax, ay, az};
        const auto k = static_cast<std::size_t>(card);
        ORV_FUZZ_CHECK(k < 4);
        for (std::size_t i = 0; i < 4; ++i)
            ORV_FUZZ_CHECK(order[k] >= order[i]);
        for (std::size_t i = 0; i < k; ++i)
            ORV_FUZZ_CHECK(order[i] < order[k]);
    } else {
        // Comparisons with NaN are false and the steps run as written.
        AffineCard want = AffineCard::UZ;
        if (aw >= ax && aw >= ay && aw >= az)
            want = AffineCard::UW;
        else if (ax >= ay && ax >= az)
            want = AffineCard::UX;
        else if (ay >= az)
            want = AffineCard::UY;
        ORV_FUZZ_CHECK(card == want);
    }
}

void checkCartesian(Reader& in) {
    const HomVec4 p = in.point();
    const auto c = p.cartesian3();
    if (std::abs(p.w) < W_EPS) {
        const double n = p.norm();
        if (n < 1e-15) {
            ORV_FUZZ_CHECK(c[0] == 0.0 && c[1] == 0.0 && c[2] == 0.0);
        } else {
            ORV_FUZZ_CHECK(same(c[0], p.x / n) && same(c[1], p.y / n) && same(c[2], p.z / n));
        }
    } else {
        ORV_FUZZ_CHECK(same(c[0], p.x / p.w) && same(c[1], p.y / p.w) && same(c[2], p.z / p.w));
    }
}

void checkArcLength(Reader& in) {
    const double s = in.value();
    const double W = in.value();
    const double R = in.value();
    const double w = wFromDistance(s, R);
    if (std::isfinite(s / (2.0 * R))) ORV_FUZZ_CHECK(w >= -1.0 && w <= 1.0);
    const double back = sFromW(W, R);
    if (std::isfinite(2.0 * R)) {
        if (std::isnan(W)) ORV_FUZZ_CHECK(back == 0.0);
        if (R >= 0.0) ORV_FUZZ_CHECK(back >= 0.0 && back <= (2.0 * R) * std::numbers::pi);
        if (W >= 1.0) ORV_FUZZ_CHECK(back == 0.0);
    }
}

void checkTransforms(Reader& in) {
    const PGL4 m = in.matrix();
    const HomVec4 v = in.point();
    const PGL4 I = PGL4::identity();
    ORV_FUZZ_CHECK(same(m.transpose().transpose(), m));
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            ORV_FUZZ_CHECK(same(m.get(r, c), m.data[c * 4 + r]));
    if (finite(m)) {
        const PGL4 left = I.mul(m);
        const PGL4 right = m.mul(I);
        for (std::size_t i = 0; i < 16; ++i) {
            ORV_FUZZ_CHECK(left.data[i] == m.data[i]);
            ORV_FUZZ_CHECK(right.data[i] == m.data[i]);
        }
    }
    if (moderate(m)) {
        // A zero row makes the expansion exactly 0.
        PGL4 z = m;
        const std::size_t row = in.byte() % 4;
        for (std::size_t c = 0; c < 4; ++c)
            z.set(row, c, 0.0);
        ORV_FUZZ_CHECK(z.det() == 0.0);
        // The antisymmetric part: exact negation across the diagonal, zero on it.
        const PGL4 a = computeResonance(m);
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t c = 0; c < 4; ++c)
                ORV_FUZZ_CHECK(a.get(r, c) == -a.get(c, r));
        // With epsilon 0 the deformed product is the plain one.
        const PGL4 n = in.matrix();
        if (finite(n)) {
            const PGL4 plain = m.mul(n);
            const PGL4 deformed = deformedTensorProduct(m, n, 0.0);
            for (std::size_t i = 0; i < 16; ++i)
                ORV_FUZZ_CHECK(deformed.data[i] == plain.data[i]
                               || (std::isnan(deformed.data[i]) && std::isnan(plain.data[i])));
        }
    }
    {
        // Over a span, each point gets the single apply's bits: up to seven points, so that the
        // last one of an odd count takes the one-point path.
        HomVec4 points[7];
        const std::size_t count = in.byte() % 8;
        for (std::size_t i = 0; i < count; ++i)
            points[i] = i == 0 ? v : in.point();
        HomVec4 images[7];
        m.apply(std::span(points, count), std::span(images, count));
        for (std::size_t i = 0; i < count; ++i)
            ORV_FUZZ_CHECK(same(images[i], m.apply(points[i])));
    }
    if (finite(v)) {
        const HomVec4 iv = I.apply(v);
        ORV_FUZZ_CHECK(iv.x == v.x && iv.y == v.y && iv.z == v.z && iv.w == v.w);
    }
    // Determinant normalisation: unchanged below 1e-15, NaN throughout for a NaN determinant.
    const double d = m.det();
    const PGL4 nd = m.normalizeDet();
    if (std::abs(d) < 1e-15) {
        ORV_FUZZ_CHECK(same(nd, m));
    } else if (std::isnan(d)) {
        for (const double e : nd.data)
            ORV_FUZZ_CHECK(std::isnan(e));
    }
    const double angle = in.value();
    const PGL4 rz = pglRotateZ(angle);
    ORV_FUZZ_CHECK(same(rz.get(0, 1), -rz.get(1, 0)));
    ORV_FUZZ_CHECK(same(rz.get(0, 0), rz.get(1, 1)));
}

void checkInverse(Reader& in) {
    PGL4 m = in.matrix();
    const double delta = in.value();
    const std::uint32_t max_iter = in.byte() % 4;
    if (in.byte() % 4 == 0) m = PGL4::init({});  // the all-zero matrix, often
    const PGL4 x = m.inverse(delta, max_iter);
    bool zero_reg = true;
    for (std::size_t i = 0; i < 16; ++i) {
        const double e = (i % 5 == 0) ? m.data[i] + delta : m.data[i];
        if (e != 0.0) zero_reg = false;
    }
    if (zero_reg) {
        for (const double e : x.data)
            ORV_FUZZ_CHECK(std::isnan(e));
    }
}

void checkFastHelpers(Reader& in) {
    const auto lane = [&in] { return static_cast<float>(in.value()); };
    const float a = lane(), b = lane(), c = lane(), e = lane();
    const F32x4 v = f32x4(a, b, c, e);
    const float d = simdDot4(v, v);
    const F32x4 u = simdNormalize3(v);
    if (d < 1e-15f) {
        ORV_FUZZ_CHECK(u[0] == 0.0f && u[1] == 0.0f && u[2] == 0.0f && u[3] == 1.0f);
        ORV_FUZZ_CHECK(!std::signbit(u[0]) && !std::signbit(u[1]) && !std::signbit(u[2]));
    } else if (std::isnan(d)) {
        for (std::size_t i = 0; i < 4; ++i)
            ORV_FUZZ_CHECK(std::isnan(u[i]));
    } else if (std::isfinite(d)) {
        ORV_FUZZ_CHECK(std::abs(simdDot4(u, u) - 1.0f) < 1e-5f);
    }
    const double x = in.value();
    const double r = cordicInvSqrt(x);
    if (x <= 0.0) ORV_FUZZ_CHECK(same(r, 0.0));
    if (std::isnan(x)) ORV_FUZZ_CHECK(std::isnan(r));
    if (x == std::numeric_limits<double>::infinity()) ORV_FUZZ_CHECK(r == 0.0);
    if (std::isnormal(x) && x > 0.0) {
        const double want = 1.0 / std::sqrt(x);
        ORV_FUZZ_CHECK(std::abs(r - want) <= 1e-10 * want);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    int steps = 0;
    while (!in.empty() && steps++ < 32) {
        switch (in.byte() % 9) {
        case 0:
            checkNormalize(in);
            break;
        case 1:
            checkDistance(in);
            break;
        case 2:
            checkSamePoint(in);
            break;
        case 3:
            checkCard(in);
            break;
        case 4:
            checkCartesian(in);
            break;
        case 5:
            checkArcLength(in);
            break;
        case 6:
            checkTransforms(in);
            break;
        case 7:
            checkInverse(in);
            break;
        default:
            checkFastHelpers(in);
            break;
        }
    }
    return 0;
}
