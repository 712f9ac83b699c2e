// Built inside a superbuild whose flags say -Ofast or -ffast-math, this program checks that orv's
// compiled code kept orv's floating-point semantics: three results that fast-math is known to
// change are compared with their exact bits, and a spread of results (ordinary values, ±0,
// ±infinity, NaN, huge) is printed as hashes of their bits, for the calling script to compare
// with the output of a build without fast-math.
//
// The program's own code runs under the same flags, so it does no floating-point arithmetic of
// its own: inputs are made from integer bit patterns (and literals, which are exact) and results
// are read as bits.
// Exit status 0 when every check holds, 1 otherwise.

#include <orv/orv.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory_resource>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}
double fromBits(std::uint64_t b) {
    return std::bit_cast<double>(b);
}
bool isNan(double v) {
    return (bits(v) & 0x7fff'ffff'ffff'ffffULL) > 0x7ff0'0000'0000'0000ULL;
}

const double INF = fromBits(0x7ff0'0000'0000'0000ULL);
const double NAN_ = fromBits(0x7ff8'0000'0000'0000ULL);

// The three results that an -Ofast build of orv's sources gets wrong.
void checkKnownCases() {
    check(bits(orv::cordicInvSqrt(INF)) == 0, "cordicInvSqrt(+inf) is +0");

    orv::Entity e = orv::Entity::init(1, "e");
    const orv::HomVec4 before = e.position;
    e.setPosition(orv::HomVec4::init(INF, 0.0, 0.0, 0.0));
    check(bits(e.position.x) == bits(before.x) && bits(e.position.y) == bits(before.y)
              && bits(e.position.z) == bits(before.z) && bits(e.position.w) == bits(before.w),
          "setPosition({inf, 0, 0, 0}) keeps the old position");
    check(e.version == 1, "setPosition counts the change");

    const orv::FSBoundingSphere nan_radius{orv::HomVec4::init(0.0, 0.0, 0.0, 1.0), NAN_};
    const orv::FrustumPlanes planes{{{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}}};
    check(orv::cullSphereFrustum(nan_radius, planes, orv::HomVec4::init(0, 0, 0, 1), 0.0, 1.0)
              == orv::CullResult::inside,
          "a NaN radius is culled inside");
}

// Deterministic values from integer arithmetic only: mostly ordinary (|v| in [2^-10, 4), either
// sign), one in eight special.
struct Inputs {
    std::uint64_t state;
    std::uint64_t next64() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state;
    }
    double next() {
        const std::uint64_t r = next64();
        switch ((r >> 60) & 0xf) {
        case 0:
            return fromBits((r >> 59) & 1 ? 0x8000'0000'0000'0000ULL : 0);  // ±0
        case 1:
            return fromBits(((r >> 59) & 1 ? 0xfff0'0000'0000'0000ULL : 0x7ff0'0000'0000'0000ULL));
        case 2:
            return (r >> 59) & 1 ? NAN_ : 1e300;  // NaN, 1e300
        default:
            break;
        }
        const std::uint64_t sign = (r >> 63) << 63;
        const std::uint64_t exponent = 1013 + ((r >> 52) % 12);  // 2^-10 .. 2^1
        return fromBits(sign | (exponent << 52) | (r & 0x000f'ffff'ffff'ffffULL));
    }
    orv::HomVec4 point() {
        const double x = next();
        const double y = next();
        const double z = next();
        const double w = next();
        return orv::HomVec4::init(x, y, z, w);
    }
    orv::PGL4 matrix() {
        orv::PGL4 m = orv::PGL4::identity();
        for (double& e : m.data)
            e = next();
        return m;
    }
};

// FNV-1a over the bits of each result; every NaN folds as the same NaN (its payload and sign
// depend on the order in which the hardware saw the operands, which no result promises).
struct Hash {
    const char* name;
    std::uint64_t h = 14695981039346656037ULL;
    void addBits(std::uint64_t v) {
        for (int byte = 0; byte < 8; ++byte) {
            h ^= (v >> (8 * byte)) & 0xffU;
            h *= 1099511628211ULL;
        }
    }
    void add(double v) { addBits(isNan(v) ? 0x7ff8'0000'0000'0000ULL : bits(v)); }
    void add(float v) { add(static_cast<double>(v)); }
    void add(bool v) { addBits(v ? 1U : 0U); }
    void add(orv::HomVec4 v) {
        add(v.x);
        add(v.y);
        add(v.z);
        add(v.w);
    }
    void add(const orv::PGL4& m) {
        for (double e : m.data)
            add(e);
    }
    void add(const orv::GeodesicState& s) {
        for (double e : s.q)
            add(e);
        for (double e : s.v)
            add(e);
    }
    void print() const { std::printf("%s %016llx\n", name, static_cast<unsigned long long>(h)); }
};

void printSpread() {
    constexpr int ROUNDS = 2000;
    Inputs in{12345};
    Hash kernel{"kernel"};
    Hash matrices{"matrices"};
    Hash helpers{"helpers"};
    Hash geodesic{"geodesic"};
    Hash entities{"entities"};
    Hash spheres{"spheres"};
    Hash culling{"culling"};
    Hash inline_ops{"inline"};
    const double R = 5838400.0;  // literals are exact under any flags; arithmetic is not
    for (int round = 0; round < ROUNDS; ++round) {
        const orv::HomVec4 a = in.point();
        const orv::HomVec4 b = in.point();
        const double s = in.next();
        const double t = in.next();

        const auto c3 = a.cartesian3();
        for (double e : c3)
            kernel.add(e);
        kernel.add(a.isSamePoint(b, 1e-8));  // 1e-8
        kernel.add(a.isAntipodalTo(b, 1e-8));
        kernel.addBits(static_cast<std::uint64_t>(a.pickBestCard()));
        kernel.add(orv::wFromDistance(s, R));
        kernel.add(orv::sFromW(s, R));
        kernel.add(orv::wFromDistance(s, t));

        const orv::PGL4 m = in.matrix();
        const orv::PGL4 n = in.matrix();
        matrices.add(orv::pglRotateZ(s));
        matrices.add(m.normalizeDet());
        matrices.add(m.inverse(round % 2 ? 0.0 : 0.1, 12));
        matrices.add(orv::computeResonance(m));
        matrices.add(orv::computeProjector(m, 1e-8));
        matrices.add(orv::deformedTensorProduct(m, n, t));

        const orv::F32x4 f = orv::f32x4(static_cast<float>(a.x), static_cast<float>(a.y),
                                        static_cast<float>(a.z), static_cast<float>(a.w));
        const orv::F32x4 g = orv::simdNormalize3(f);
        for (std::size_t i = 0; i < 4; ++i)
            helpers.add(g[i]);
        helpers.add(orv::cordicInvSqrt(s));
        helpers.add(orv::cordicInvSqrt(fromBits(in.next64())));  // any bit pattern

        geodesic.add(orv::geodesicExact(a, b, t));
        geodesic.add(orv::geodesicScaled(a, b, t));
        geodesic.add(orv::expMap(a, b));
        geodesic.add(orv::logMap(a, b));
        geodesic.add(orv::fsDistanceAlongGeodesic(t));
        geodesic.add(orv::orthogonalVelocity(a));
        geodesic.add(orv::parallelTransport(a, b, in.point(), t));
        const orv::GeodesicState y = orv::GeodesicState::fromHomVec4(a, b);
        geodesic.add(orv::freeGeodesicRhs(t, y));
        geodesic.add(orv::rk4Step(orv::freeGeodesicRhs, t, y, s));
        geodesic.add(orv::renormalizeOnS3(y));

        orv::Entity e1 = orv::Entity::init(1, "a");
        orv::Entity e2 = orv::Entity::init(2, "b");
        e1.setPosition(a);
        e2.setPosition(b);
        entities.add(e1.position);
        entities.add(e1.distanceTo(e2));

        const orv::FSBoundingSphere sa = orv::FSBoundingSphere::init(a, s);
        const orv::FSBoundingSphere sb = orv::FSBoundingSphere::init(b, t);
        spheres.add(sa.center);
        spheres.add(sa.radius);
        const orv::FSBoundingSphere merged = sa.merge(sb);
        spheres.add(merged.center);
        spheres.add(merged.radius);
        spheres.add(orv::geodesicCompose(a, b));

        orv::FrustumPlanes planes{};
        for (auto& plane : planes)
            for (double& e : plane)
                e = in.next();
        const orv::FSBoundingSphere raw{a, s};
        culling.addBits(static_cast<std::uint64_t>(orv::cullSphereFrustum(raw, planes, b, t, R)));
        culling.addBits(
            static_cast<std::uint64_t>(orv::cullSphereFrustum(sa, planes, b, 0.0, 1.0)));

        // The headers' inline operations, compiled here under the same flags.
        inline_ops.add(a.dot(b));
        inline_ops.add(a.norm());
        inline_ops.add(a.normalize());
        inline_ops.add(orv::fsDistance(a, b));
        inline_ops.add(m.det());
        inline_ops.add(orv::simdDot4(f, f));
        inline_ops.add(orv::addState(y, y));
        inline_ops.add(orv::scaleState(y, s));
        inline_ops.add(raw.contains(b));
        inline_ops.add(raw.containsSphere(orv::FSBoundingSphere{b, t}));
        inline_ops.add(raw.intersects(orv::FSBoundingSphere{b, t}));
    }
    for (const Hash* h :
         {&kernel, &matrices, &helpers, &geodesic, &entities, &spheres, &culling, &inline_ops})
        h->print();
}

}  // namespace

int main() {
#if defined(__SSE__)
    // Linking with -ffast-math adds the toolchain's crtfastmath, which sets flush-to-zero and
    // denormals-are-zero for the whole process before main. That is the program's run-time
    // environment, not the way orv was compiled, which is what this program checks: it restores
    // the default (round to nearest, no flushing) so that subnormal results compare with
    // the reference build's.
    _mm_setcsr(0x1f80U);
#endif
    checkKnownCases();
    printSpread();
    if (failures != 0) {
        std::printf("%d check(s) failed\n", failures);
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
