// Every public operation of orv over a fixed spread of inputs, each call on one line:
//   name#n <inputs as hex bits> = <results as hex bits>
// Doubles print as their 16 hex digits, floats as 8, flags and enumerations as integers; a NaN
// result prints as "nan", since its sign and payload are not promised. Two runs on different
// processors, compilers or C libraries must print the same text, and a diff shows where they
// part. The inputs come from splitmix64 and IEEE basic operations only (no std:: distribution,
// no C library function), so every platform feeds the operations the same bits.
//
//   orv_dump_results > results.txt

#include <orv/detail/crmath.hpp>
#include <orv/orv.hpp>

#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace orv;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double DMAX = std::numeric_limits<double>::max();
constexpr double DMIN = std::numeric_limits<double>::min();
constexpr double DSUB = std::numeric_limits<double>::denorm_min();
// The double nearest π. It is the base for the angle ranges and the ±π step bounds below.
constexpr double PI = 0x1.921fb54442d18p+1;
// The reference radius in metres. Most distance inputs are scaled by it.
constexpr double R_METERS = R_KALDOS_KM * 1000.0;

// ---- Inputs ---------------------------------------------------------------------------------

// The awkward values: zeros, the ends of the subnormal and normal ranges, tiny and huge.
constexpr double SPECIALS[] = {0.0,   -0.0,   DSUB, -DSUB, DMIN,   -DMIN, 1e-300, -1e-300,
                               1e300, -1e300, DMAX, -DMAX, INF,    -INF,  NaN,    1.0,
                               -1.0,  0.5,    2.0,  1e-15, -1e-15, 1e-6,  -1e-6};
// Angles where reductions and rounding go wrong: multiples of π/2 and huge arguments.
constexpr double EDGE_ANGLES[] = {0.0,
                                  -0.0,
                                  DSUB,
                                  1e-300,
                                  0x1p-30,
                                  -0x1p-27,
                                  1e-8,
                                  0x1.921fb54442d18p+0,  // π/2
                                  -0x1.921fb54442d18p+0,
                                  PI,
                                  -PI,
                                  0x1.2d97c7f3321d2p+1,  // 3π/4
                                  0x1.921fb54442d18p+2,  // 2π
                                  0x1.921fb54442d18p+3,  // 4π
                                  -0x1.921fb54442d18p+3,
                                  0x1.921fb54442d19p+3,
                                  1e22,
                                  -1e22,
                                  0x1p1023,
                                  DMAX,
                                  1e300,
                                  INF,
                                  -INF,
                                  NaN};
// Cosines near the ends and the middle of [−1, 1], where arc cosines are steep or flat.
constexpr double EDGE_COSINES[] = {1.0,
                                   -1.0,
                                   0.0,
                                   -0.0,
                                   0x1.fffffffffffffp-1,  // 1 − 2^−53
                                   -0x1.fffffffffffffp-1,
                                   0x1.ffffffffffffep-1,
                                   0x1.fffffffp-1,
                                   0.5,
                                   -0.5,
                                   DSUB,
                                   1e-300,
                                   0x1.0000000000001p+0,  // just above 1: clamped
                                   -0x1.0000000000001p+0,
                                   2.0,
                                   INF,
                                   NaN};

// splitmix64, and values built from its bits with exact operations or single IEEE roundings.
class Inputs {
public:
    // The seed is the whole state. Equal seeds give equal sequences on any platform because bits()
    // uses only wrapping 64-bit integer arithmetic.
    explicit Inputs(std::uint64_t seed) : state_(seed) {}

    // splitmix64 adds the constant to the state, then mixes with two xor-shift-multiply rounds and
    // a final xor-shift. Unsigned overflow wraps modulo 2^64, so every step is defined. Each call
    // advances the state exactly once, so the order of draws fixes every input that follows.
    std::uint64_t bits() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // An integer in [0, n).
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(bits() % n); }
    // Uses the lowest bit of one draw.
    bool coin() { return (bits() & 1) != 0; }
    // N is deduced from the array, so a table can grow without any count being updated.
    template <class T, std::size_t N> T pick(const T (&table)[N]) { return table[below(N)]; }

    // A multiple of 2^−53 in [0, 1), exact.
    double unit() { return static_cast<double>(bits() >> 11) * 0x1p-53; }
    // One subtraction, one multiplication and one addition, each a single IEEE rounding, so every
    // platform gets the same bits.
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // ±2^e·(1 + f) with e uniform in [lo_exp, hi_exp] and a random 52-bit fraction, from the bits.
    double magnitude(int lo_exp, int hi_exp) {
        // span counts the exponents in the closed range: (−100, 100) gives 201.
        const auto span = static_cast<std::size_t>(hi_exp - lo_exp + 1);
        // Adds the bias 1023. A draw of 0 with lo_exp = −100 gives a biased exponent of 923, which
        // is 2^−100·(1 + f). Keeping lo_exp ≥ −1022 and hi_exp ≤ 1023 keeps the field in 1..2046,
        // so the result is always normal and finite.
        const auto e = static_cast<std::uint64_t>(lo_exp + static_cast<int>(below(span)) + 1023);
        // The sign is random, so callers that need a positive value wrap the call in std::abs.
        const std::uint64_t sign = coin() ? 0x8000'0000'0000'0000ULL : 0;
        return std::bit_cast<double>(sign | (e << 52) | (bits() & 0x000f'ffff'ffff'ffffULL));
    }

    // Mostly ordinary values of many magnitudes; about one in eight special.
    double scalar() {
        // Out of 16: kinds 0–1 come from SPECIALS, 2–3 are small integers, 4–6 are ±2^−100..2^100,
        // and 7–15 are uniform in [−2, 2).
        const std::size_t kind = below(16);
        if (kind < 2) return pick(SPECIALS);
        // below(17) − 8 gives the integers −8..8. Zero comes out as +0 only.
        if (kind < 4) return static_cast<double>(static_cast<int>(below(17)) - 8);
        if (kind < 7) return magnitude(-100, 100);
        return uniform(-2.0, 2.0);
    }
    double finite() { return uniform(-4.0, 4.0); }
    // An angle of the library's range |t| ≤ 4π, or an edge angle.
    double angle() { return below(8) == 0 ? pick(EDGE_ANGLES) : uniform(-4 * PI, 4 * PI); }
    // A cosine in [−1, 1], or an edge value.
    double cosine() { return below(8) == 0 ? pick(EDGE_COSINES) : uniform(-1.0, 1.0); }

    // Braced initialisation evaluates its elements left to right, so the four draws land in x, y,
    // z, w in that order.
    HomVec4 vec() { return {scalar(), scalar(), scalar(), scalar()}; }
    HomVec4 finiteVec() { return {finite(), finite(), finite(), finite()}; }
    // A unit vector of S3, normalised here with a correctly rounded square root.
    HomVec4 unitVec() {
        // Rejection loop. Vectors with a norm of 0.5 or less are drawn again, so the division
        // never scales a tiny vector. A component bound of 4 caps the norm at 8. The sum is
        // parenthesised in one fixed order so that no compiler can reassociate it.
        for (;;) {
            const HomVec4 v = finiteVec();
            const double n = std::sqrt(((v.x * v.x + v.y * v.y) + v.z * v.z) + v.w * v.w);
            if (n > 0.5) return {v.x / n, v.y / n, v.z / n, v.w / n};
        }
    }
    // A unit vector orthogonal to the unit p, by one Gram–Schmidt step.
    HomVec4 tangentAt(HomVec4 p) {
        // Requires a unit p. Subtracting k·p removes v's component along p. Results with a norm of
        // 0.25 or less, where v was nearly parallel to p and cancellation dominates, are rejected
        // and redrawn.
        for (;;) {
            const HomVec4 v = unitVec();
            const double k = ((p.x * v.x + p.y * v.y) + p.z * v.z) + p.w * v.w;
            const HomVec4 t = {v.x - k * p.x, v.y - k * p.y, v.z - k * p.z, v.w - k * p.w};
            const double n = std::sqrt(((t.x * t.x + t.y * t.y) + t.z * t.z) + t.w * t.w);
            if (n > 0.25) return {t.x / n, t.y / n, t.z / n, t.w / n};
        }
    }
    // Points of all kinds: mixed, finite, unit.
    HomVec4 point() {
        // Roughly a third of each: points that may hold specials, points with finite components in
        // [−4, 4), and unit points.
        switch (below(3)) {
        case 0:
            return vec();
        case 1:
            return finiteVec();
        default:
            return unitVec();
        }
    }

    // Each of the sixteen entries, in storage order, comes from scalar() with probability 1/3 and
    // may then be infinite or NaN.
    PGL4 matrix() {
        PGL4 m{};
        for (double& e : m.data)
            e = below(3) == 0 ? scalar() : uniform(-2.0, 2.0);
        return m;
    }
    PGL4 finiteMatrix() {
        PGL4 m{};
        for (double& e : m.data)
            e = uniform(-2.0, 2.0);
        return m;
    }

    // Narrowing to float rounds once to nearest. Specials beyond float range become ±inf, and DSUB
    // becomes a signed zero. Exponents of ±60 stay well within float's normal range.
    float floatScalar() {
        const std::size_t kind = below(16);
        if (kind == 0) return static_cast<float>(pick(SPECIALS));
        if (kind < 4) return static_cast<float>(magnitude(-60, 60));
        return static_cast<float>(uniform(-2.0, 2.0));
    }
    // Braces, not a call: the arguments of a call are evaluated in an unspecified order.
    F32x4 floatVec() { return F32x4{{floatScalar(), floatScalar(), floatScalar(), floatScalar()}}; }

private:
    std::uint64_t state_;
};

// ---- Output ---------------------------------------------------------------------------------

// One line per call: its name with a running number, the inputs, " =", the results.
class Out {
public:
    // Starts a fresh line, dropping any line that was never ended. The map returns 0 on an
    // operation's first use, so numbering runs per operation: the third crSin call prints
    // "crSin#2".
    Out& begin(const char* op) {
        line_ = op;
        line_ += '#';
        line_ += std::to_string(counts_[op]++);
        return *this;
    }
    Out& eq() {
        line_ += " =";
        return *this;
    }
    // Writes the whole line with a single fputs and counts it for the total reported on stderr.
    void end() {
        line_ += '\n';
        std::fputs(line_.c_str(), stdout);
        ++lines_;
    }
    [[nodiscard]] std::size_t lines() const { return lines_; }

    // A NaN prints as " nan". Anything else prints as a space and 16 zero-padded hex digits, which
    // needs 18 bytes including the terminator.
    Out& operator<<(double v) {
        if (v != v) {
            line_ += " nan";
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, " %016" PRIx64, std::bit_cast<std::uint64_t>(v));
            line_ += buf;
        }
        return *this;
    }
    // A space, 8 hex digits and the terminator need 10 of the 16 bytes.
    Out& operator<<(float v) {
        if (v != v) {
            line_ += " nan";
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, " %08" PRIx32, std::bit_cast<std::uint32_t>(v));
            line_ += buf;
        }
        return *this;
    }
    Out& operator<<(std::uint64_t v) {
        line_ += ' ';
        line_ += std::to_string(v);
        return *this;
    }
    // A bool converts to both std::uint64_t and double by conversions of equal rank, so without
    // this overload the call would be ambiguous. For the same reason, callers wrap std::uint32_t
    // values in std::uint64_t{}.
    Out& operator<<(bool v) { return *this << std::uint64_t{v ? 1U : 0U}; }
    Out& operator<<(HomVec4 v) { return *this << v.x << v.y << v.z << v.w; }
    Out& operator<<(F32x4 v) { return *this << v[0] << v[1] << v[2] << v[3]; }
    Out& operator<<(const PGL4& m) {
        for (const double e : m.data)
            *this << e;
        return *this;
    }
    Out& operator<<(const std::array<double, 3>& a) { return *this << a[0] << a[1] << a[2]; }
    Out& operator<<(const std::array<double, 4>& a) {
        return *this << a[0] << a[1] << a[2] << a[3];
    }
    Out& operator<<(const GeodesicState& s) { return *this << s.q << s.v; }
    Out& operator<<(const FSBoundingSphere& s) { return *this << s.center << s.radius; }
    // The enumerator is printed through std::uint8_t as a decimal integer.
    Out& operator<<(AffineCard c) { return *this << std::uint64_t{static_cast<std::uint8_t>(c)}; }
    Out& operator<<(CullResult c) { return *this << std::uint64_t{static_cast<std::uint8_t>(c)}; }
    // An empty result prints as 18446744073709551615, the largest std::uint64_t.
    Out& operator<<(std::optional<EntityId> id) {
        return *this << (id ? id->id : std::numeric_limits<std::uint64_t>::max());
    }
    Out& operator<<(const FrustumPlanes& planes) {
        for (const auto& p : planes)
            *this << p;
        return *this;
    }

private:
    // Keyed by operation name. It holds only the running number for each name.
    std::map<std::string, std::size_t> counts_;
    std::string line_;
    std::size_t lines_ = 0;
};

// ---- Kernel ---------------------------------------------------------------------------------

void dumpPoints(Out& out, Inputs& in) {
    // All inputs are drawn before anything is printed, so output code never changes the sequence
    // of draws.
    for (int n = 0; n < 400; ++n) {
        const HomVec4 a = in.point();
        const HomVec4 b = in.point();
        out.begin("HomVec4::dot") << a << b;
        out.eq() << a.dot(b);
        out.end();
        out.begin("HomVec4::norm") << a;
        out.eq() << a.norm();
        out.end();
        out.begin("HomVec4::normalize") << a;
        out.eq() << a.normalize();
        out.end();
        out.begin("HomVec4::cartesian3") << a;
        out.eq() << a.cartesian3();
        out.end();
        out.begin("HomVec4::pickBestCard") << a;
        out.eq() << a.pickBestCard();
        out.end();
    }
    constexpr double TOLERANCES[] = {1e-12, 1e-9, 1e-6, 1e-3, 0.1};
    for (int n = 0; n < 400; ++n) {
        const HomVec4 a = in.point();
        // A multiple of a, moved a little, or any other point.
        const double k = in.coin() ? in.uniform(-3, 3) : in.magnitude(-20, 20);
        const double e = in.magnitude(-40, -2);
        const HomVec4 b =
            in.coin() ? HomVec4{k * a.x + e, k * a.y, k * a.z - e, k * a.w} : in.point();
        const double tol = in.pick(TOLERANCES);
        out.begin("HomVec4::isSamePoint") << a << b << tol;
        out.eq() << a.isSamePoint(b, tol);
        out.end();
        out.begin("HomVec4::isAntipodalTo") << a << b << tol;
        out.eq() << a.isAntipodalTo(b, tol);
        out.end();
    }
}

void dumpDistances(Out& out, Inputs& in) {
    for (int n = 0; n < 3000; ++n) {
        HomVec4 a;
        HomVec4 b;
        // Four cases with equal odds: any two points, nearby unit points, unit points at any
        // separation, and nearly orthogonal unit points.
        switch (in.below(4)) {
        case 0:  // any points
            a = in.point();
            b = in.point();
            break;
        case 1: {  // close points: distances down to the resolution
            a = in.unitVec();
            const double e = in.magnitude(-30, -1);
            // e is a signed power-of-two-scaled offset of at most just under 1. The y and w
            // offsets are scaled again by fresh draws from [0, 1).
            b = {a.x + e, a.y - e * in.unit(), a.z, a.w + e * in.unit()};
            break;
        }
        case 2:  // points of the unit sphere at any distance
            a = in.unitVec();
            b = in.unitVec();
            break;
        default: {  // nearly orthogonal points: distances near π/2
            a = in.unitVec();
            const HomVec4 t = in.tangentAt(a);
            const double e = in.magnitude(-40, -3);
            // a tangent plus a small component along a makes a·b ≈ e, so the angle sits just off
            // π/2.
            b = {t.x + e * a.x, t.y + e * a.y, t.z + e * a.z, t.w + e * a.w};
            break;
        }
        }
        out.begin("fsDistance") << a << b;
        out.eq() << fsDistance(a, b);
        out.end();
    }
    // Includes zero, a negative value, subnormal, huge, infinite and NaN radii to cover
    // wFromDistance's edge handling.
    constexpr double RADII[] = {R_METERS, 1.0, 0.5, 1e-300, 1e300, 0.0, -R_METERS, INF, NaN};
    for (int n = 0; n < 3000; ++n) {
        // Arc lengths whose angle s / (2R) covers |t| ≤ 4π on the reference world, and others.
        const double R = in.below(8) == 0 ? in.pick(RADII) : R_METERS;
        // An edge angle is used directly as an arc length. Otherwise the angle is scaled by
        // 2·R_METERS, so s / (2·R_METERS) recovers it.
        const double s = in.below(8) == 0 ? in.pick(EDGE_ANGLES) : in.angle() * (2.0 * R_METERS);
        out.begin("wFromDistance") << s << R;
        out.eq() << wFromDistance(s, R);
        out.end();
    }
    for (int n = 0; n < 2000; ++n) {
        // cosine() also yields values just above 1, 2, inf and NaN.
        const double W = in.cosine();
        const double R = in.below(8) == 0 ? in.pick(RADII) : R_METERS;
        out.begin("sFromW") << W << R;
        out.eq() << sFromW(W, R);
        out.end();
    }
}

// A matrix whose determinant spans 1e-300..1e300: a well-conditioned one times a scale, a
// diagonal with one huge or tiny entry, or a matrix of any entries.
PGL4 determinantMatrix(Inputs& in) {
    switch (in.below(4)) {
    case 0: {
        PGL4 m = in.finiteMatrix();
        // For example, s = 2^249 multiplies the determinant by s^4 = 2^996, about 6.7e299.
        const double s = in.magnitude(-249, 249);  // det ~ s^4 within 1e-300..1e300
        for (double& e : m.data)
            e = e * s;
        return m;
    }
    case 1: {
        PGL4 m = PGL4::identity();
        // i·4 + i picks the diagonal in either storage order, so the determinant is
        // data[0]·data[5]·(±1). With data[0] = ±2^−996..2^996, it spans roughly 1e-300..1e300.
        m.data[0] = in.magnitude(-996, 996);
        m.data[5] = in.uniform(0.5, 2.0);
        // The sign of the last diagonal entry sets the sign of the determinant.
        m.data[15] = in.coin() ? 1.0 : -1.0;
        return m;
    }
    case 2: {
        PGL4 m = in.finiteMatrix();
        const double s = in.magnitude(-20, 20);
        for (std::size_t i = 0; i < 4; ++i)
            m.data[i * 4 + i] = m.data[i * 4 + i] * s;
        return m;
    }
    default:
        return in.matrix();
    }
}

void dumpMatrices(Out& out, Inputs& in) {
    for (int n = 0; n < 400; ++n) {
        const PGL4 a = in.coin() ? in.matrix() : in.finiteMatrix();
        const PGL4 b = in.coin() ? in.matrix() : in.finiteMatrix();
        const HomVec4 v = in.point();
        out.begin("PGL4::mul") << a << b;
        out.eq() << a.mul(b);
        out.end();
        out.begin("PGL4::apply") << a << v;
        out.eq() << a.apply(v);
        out.end();
        out.begin("PGL4::transpose") << a;
        out.eq() << a.transpose();
        out.end();
        out.begin("PGL4::det") << a;
        out.eq() << a.det();
        out.end();
    }
    for (int n = 0; n < 60; ++n) {
        const PGL4 m = in.coin() ? in.matrix() : in.finiteMatrix();
        std::array<HomVec4, 7> points{};
        for (HomVec4& p : points)
            p = in.point();
        std::array<HomVec4, 7> applied{};
        // count is 1..7. Only the first count points are passed and printed, and the rest of
        // applied stays zero.
        const std::size_t count = 1 + in.below(points.size());
        m.apply(std::span<const HomVec4>(points.data(), count), std::span(applied.data(), count));
        out.begin("PGL4::apply(span)") << m;
        for (std::size_t i = 0; i < count; ++i)
            out << points[i];
        out.eq();
        for (std::size_t i = 0; i < count; ++i)
            out << applied[i];
        out.end();
    }
    for (int n = 0; n < 3000; ++n) {
        const PGL4 m = determinantMatrix(in);
        out.begin("PGL4::normalizeDet") << m;
        out.eq() << m.normalizeDet();
        out.end();
    }
    constexpr double DELTAS[] = {0.0, 1e-12, 1e-6, 1e-3, 0.1, 1.0};
    constexpr std::uint32_t ITERATIONS[] = {0, 1, 3, 8, 30, 100};
    for (int n = 0; n < 300; ++n) {
        const PGL4 m = in.below(4) == 0 ? in.matrix() : in.finiteMatrix();
        const double delta = in.pick(DELTAS);
        const std::uint32_t steps = in.pick(ITERATIONS);
        // steps is widened so that it prints through the integer overload.
        out.begin("PGL4::inverse") << m << delta << std::uint64_t{steps};
        out.eq() << m.inverse(delta, steps);
        out.end();
    }
    for (int n = 0; n < 100; ++n) {
        const double x = in.scalar();
        const double y = in.scalar();
        const double z = in.scalar();
        out.begin("pglTranslate") << x << y << z;
        out.eq() << pglTranslate(x, y, z);
        out.end();
        out.begin("pglScale") << x << y << z;
        out.eq() << pglScale(x, y, z);
        out.end();
    }
    for (int n = 0; n < 3000; ++n) {
        const double angle = in.angle();
        out.begin("pglRotateZ") << angle;
        out.eq() << pglRotateZ(angle);
        out.end();
    }
    // FIXED is a constexpr constant, so pglFromHomogeneous is evaluated during compilation here.
    // It takes no inputs, so its line reads "pglFromHomogeneous#0 =" followed by the sixteen
    // entries.
    constexpr PGL4 FIXED =
        pglFromHomogeneous({{{2, -1, 0.5, 3}, {1, 4, 2, 0}, {0, 1, 5, 1}, {3, 0, 1, 2}}});
    out.begin("pglFromHomogeneous");
    out.eq() << FIXED;
    out.end();
}

void dumpOperators(Out& out, Inputs& in) {
    constexpr double DELTAS[] = {1e-9, 1e-6, 1e-3, 0.1, 1.0, 0.0};
    // Covers zero of both signs, a negative value and a very large ε.
    constexpr double EPSILONS[] = {0.0, -0.0, 1e-8, 0.5, -1.0, 1e10};
    for (int n = 0; n < 200; ++n) {
        const PGL4 a = in.below(4) == 0 ? in.matrix() : in.finiteMatrix();
        const PGL4 b = in.below(4) == 0 ? in.matrix() : in.finiteMatrix();
        out.begin("computeResonance") << a;
        out.eq() << computeResonance(a);
        out.end();
        const double delta = in.pick(DELTAS);
        out.begin("computeProjector") << a << delta;
        out.eq() << computeProjector(a, delta);
        out.end();
        const double epsilon = in.pick(EPSILONS);
        out.begin("deformedTensorProduct") << a << b << epsilon;
        out.eq() << deformedTensorProduct(a, b, epsilon);
        out.end();
    }
}

void dumpHelpers(Out& out, Inputs& in) {
    for (int n = 0; n < 400; ++n) {
        const F32x4 a = in.floatVec();
        const F32x4 b = in.floatVec();
        out.begin("f32x4") << a[0] << a[1] << a[2] << a[3];
        // The four floats go in as scalars and come back as one F32x4.
        out.eq() << f32x4(a[0], a[1], a[2], a[3]);
        out.end();
        out.begin("simdDot4") << a << b;
        out.eq() << simdDot4(a, b);
        out.end();
        out.begin("simdNormalize3") << a;
        out.eq() << simdNormalize3(a);
        out.end();
    }
    for (int n = 0; n < 1000; ++n) {
        // Positive normal values 2^−1021..2^1022 via std::abs, or, one time in eight, any special
        // including negatives, zeros and NaN.
        const double x = in.below(8) == 0 ? in.pick(SPECIALS) : std::abs(in.magnitude(-1021, 1022));
        out.begin("cordicInvSqrt") << x;
        out.eq() << cordicInvSqrt(x);
        out.end();
    }
}

// The correctly rounded functions themselves, over the ranges the library uses.
void dumpElementary(Out& out, Inputs& in) {
    for (int n = 0; n < 2000; ++n) {
        // One angle feeds both crSin and crCos, so their lines can be compared pairwise.
        const double t = in.angle();
        out.begin("crSin") << t;
        out.eq() << detail::crSin(t);
        out.end();
        out.begin("crCos") << t;
        out.eq() << detail::crCos(t);
        out.end();
        const double c = in.cosine();
        out.begin("crAcos") << c;
        out.eq() << detail::crAcos(c);
        out.end();
        // Positive values ±2^−996..2^996 made positive by std::abs, or a special.
        const double d = in.below(8) == 0 ? in.pick(SPECIALS) : std::abs(in.magnitude(-996, 996));
        out.begin("crInvRoot4") << d;
        out.eq() << detail::crInvRoot4(d);
        out.end();
    }
}

// ---- Geodesics ------------------------------------------------------------------------------

// A unit point and a unit tangent, or, one time in eight, any two points.
std::pair<HomVec4, HomVec4> pointAndTangent(Inputs& in) {
    // Braced initialisation of the pair draws the first point before the second.
    if (in.below(8) == 0) return {in.point(), in.point()};
    const HomVec4 p = in.unitVec();
    // p has to exist before tangentAt(p) is called, so it gets its own statement.
    return {p, in.tangentAt(p)};
}

void dumpGreatCircles(Out& out, Inputs& in) {
    for (int n = 0; n < 3000; ++n) {
        const auto [p, v] = pointAndTangent(in);
        const double t = in.angle();
        out.begin("geodesicExact") << p << v << t;
        out.eq() << geodesicExact(p, v, t);
        out.end();
        // A velocity of speed 1e-16..4: angles up to 4π at t in [−π, π].
        const double speed = in.coin() ? in.uniform(0.0, 4.0) : std::abs(in.magnitude(-53, 2));
        const HomVec4 sv = {v.x * speed, v.y * speed, v.z * speed, v.w * speed};
        const double ts = in.uniform(-PI, PI);
        out.begin("geodesicScaled") << p << sv << ts;
        out.eq() << geodesicScaled(p, sv, ts);
        out.end();
    }
    for (int n = 0; n < 2000; ++n) {
        const auto [p, v] = pointAndTangent(in);
        // Scales the unit tangent to a length in [0, 2π).
        const double speed = in.uniform(0.0, 2 * PI);
        const HomVec4 sv = {v.x * speed, v.y * speed, v.z * speed, v.w * speed};
        out.begin("expMap") << p << sv;
        out.eq() << expMap(p, sv);
        out.end();
        const HomVec4 q = in.coin() ? in.unitVec() : in.point();
        out.begin("logMap") << p << q;
        out.eq() << logMap(p, q);
        out.end();
    }
    for (int n = 0; n < 2000; ++n) {
        // Half of the inputs fall in the library's angle range, and half in ±100.
        const double t = in.coin() ? in.angle() : in.uniform(-100.0, 100.0);
        out.begin("fsDistanceAlongGeodesic") << t;
        out.eq() << fsDistanceAlongGeodesic(t);
        out.end();
    }
    for (int n = 0; n < 500; ++n) {
        const HomVec4 p = in.point();
        out.begin("orthogonalVelocity") << p;
        out.eq() << orthogonalVelocity(p);
        out.end();
    }
    for (int n = 0; n < 2000; ++n) {
        const auto [p, v] = pointAndTangent(in);
        const HomVec4 w = in.coin() ? in.unitVec() : in.point();
        const double t = in.angle();
        out.begin("parallelTransport") << p << v << w << t;
        out.eq() << parallelTransport(p, v, w, t);
        out.end();
    }
}

// The velocity is the tangent scaled by a speed in [0, 3). When pointAndTangent gives two
// arbitrary points, it may not be tangent at all.
GeodesicState randomState(Inputs& in) {
    const auto [p, v] = pointAndTangent(in);
    const double speed = in.uniform(0.0, 3.0);
    return GeodesicState::fromHomVec4(p, {v.x * speed, v.y * speed, v.z * speed, v.w * speed});
}

void dumpIntegration(Out& out, Inputs& in) {
    for (int n = 0; n < 300; ++n) {
        const GeodesicState a = randomState(in);
        const GeodesicState b = randomState(in);
        // k may be special (inf, NaN, ±0), which exercises scaleState on non-finite factors.
        const double k = in.scalar();
        const double t = in.angle();
        out.begin("addState") << a << b;
        out.eq() << addState(a, b);
        out.end();
        out.begin("scaleState") << a << k;
        out.eq() << scaleState(a, k);
        out.end();
        out.begin("freeGeodesicRhs") << t << a;
        out.eq() << freeGeodesicRhs(t, a);
        out.end();
    }
    for (int n = 0; n < 500; ++n) {
        const GeodesicState y = randomState(in);
        const double t = in.uniform(-10.0, 10.0);
        // h is either uniform in ±0.5 or ±2^−30..2^0, including very small steps of either sign.
        const double h = in.coin() ? in.uniform(-0.5, 0.5) : in.magnitude(-30, 0);
        out.begin("rk4Step") << t << y << h;
        out.eq() << rk4Step(freeGeodesicRhs, t, y, h);
        out.end();
    }
    constexpr std::uint32_t STEPS[] = {0, 1, 2, 7, 16, 100};
    for (int n = 0; n < 40; ++n) {
        const GeodesicState y0 = randomState(in);
        const double t0 = in.uniform(-1.0, 1.0);
        // t1 may lie before t0, which integrates backwards.
        const double t1 = t0 + in.uniform(-4 * PI, 4 * PI);
        const std::uint32_t steps = in.pick(STEPS);
        const auto trajectory =
            rk4Integrate(freeGeodesicRhs, t0, t1, y0, steps, std::pmr::new_delete_resource());
        // The states at steps 0, 1, the middle and the end.
        out.begin("rk4Integrate") << t0 << t1 << y0 << std::uint64_t{steps};
        out.eq();
        // When no trajectory is returned, the line ends right after " =".
        if (trajectory) {
            const std::size_t last = trajectory->size() - 1;
            // Four indices: 0, min(1, last), last/2 and last. A single-state trajectory prints
            // index 0 four times, and five states print 0, 1, 2, 4.
            for (const std::size_t i : {std::size_t{0}, last < 1 ? last : 1, last / 2, last})
                out << (*trajectory)[i];
        }
        out.end();
    }
    for (int n = 0; n < 500; ++n) {
        GeodesicState s = randomState(in);
        // Drift off the sphere, or any components.
        const double drift = 1.0 + in.magnitude(-40, -3);
        for (double& q : s.q)
            q = in.below(8) == 0 ? in.scalar() : q * drift;
        out.begin("renormalizeOnS3") << s;
        out.eq() << renormalizeOnS3(s);
        out.end();
    }
}

// ---- Entities -------------------------------------------------------------------------------

void dumpEntities(Out& out, Inputs& in) {
    World world = World::init(std::pmr::new_delete_resource());
    for (int n = 0; n < 64; ++n) {
        const auto id = world.createEntity("e");
        // A failed creation is skipped, so the world can end up with fewer than 64 entities.
        if (!id) continue;
        Entity* e = world.getEntity(*id);
        const HomVec4 pos = in.point();
        e->setPosition(pos);
        // Deactivation happens after the position is set, so inactive entities still have
        // positions for distanceTo and findNearest.
        if (in.below(6) == 0) e->deactivate();
        out.begin("Entity::setPosition") << pos;
        out.eq() << e->position << e->version;
        out.end();
    }
    for (int n = 0; n < 300; ++n) {
        // Draws from every stored entity, active or not. Printing ids instead of positions keeps
        // the lines short.
        const Entity& a = world.entities[in.below(world.entities.size())];
        const Entity& b = world.entities[in.below(world.entities.size())];
        out.begin("Entity::distanceTo") << a.id.id << b.id.id;
        out.eq() << a.distanceTo(b);
        out.end();
    }
    for (int n = 0; n < 1000; ++n) {
        const HomVec4 q = in.point();
        out.begin("World::findNearest") << q;
        out.eq() << world.findNearest(q);
        out.end();
    }
}

// ---- Scene ----------------------------------------------------------------------------------

void dumpCompose(Out& out, Inputs& in) {
    for (int n = 0; n < 3000; ++n) {
        const HomVec4 parent = in.coin() ? in.unitVec() : in.point();
        const HomVec4 child = in.coin() ? in.unitVec() : in.point();
        out.begin("geodesicCompose") << parent << child;
        out.eq() << geodesicCompose(parent, child);
        out.end();
    }
    for (int n = 0; n < 500; ++n) {
        const HomVec4 a = in.point();
        const HomVec4 b = in.point();
        out.begin("geodesicDistance") << a << b;
        out.eq() << geodesicDistance(a, b);
        out.end();
    }
}

// A graph of 48 nodes in a few levels, moved and updated five times, renormalising at every
// update of the first graph and every third of the second; every node's world values printed.
void dumpSceneGraph(Out& out, Inputs& in, std::uint32_t interval) {
    SceneGraph graph = SceneGraph::init(std::pmr::new_delete_resource());
    graph.renormalize_interval = interval;
    constexpr std::uint64_t NODES = 48;
    // Ids 1..4 are roots. Each later id gets a parent from 1..id−1, which already exists, so the
    // graph has no cycles and depth depends on the draws.
    for (std::uint64_t id = 1; id <= NODES; ++id) {
        const auto added =
            id <= 4 ? graph.addRootNode(EntityId::init(id))
                    : graph.addChildNode(EntityId::init(id), EntityId::init(1 + in.below(id - 1)));
        // A failed add ends this section early.
        if (!added) return;
    }
    for (int round = 0; round < 5; ++round) {
        for (std::uint64_t id = 1; id <= NODES; ++id) {
            // Every node is set in round 0. Later rounds set about half of them. Because of
            // short-circuiting, the coin is drawn only when round > 0.
            if (round > 0 && !in.coin()) continue;
            SceneNode* node = graph.getNode(EntityId::init(id));
            const double angle = in.angle();
            node->setLocalPosition(in.coin() ? in.unitVec() : in.point());
            const double tx = in.finite();
            const double ty = in.finite();
            const double tz = in.finite();
            // The local transform is a rotation about z composed with a translation.
            node->local_transform = pglRotateZ(angle).mul(pglTranslate(tx, ty, tz));
        }
        // Runs once per round, after all local changes, so the world values printed next reflect
        // that round's edits.
        graph.updateWorldTransforms();
        for (std::uint64_t id = 1; id <= NODES; ++id) {
            const SceneNode* node = graph.getNode(EntityId::init(id));
            out.begin("SceneGraph::updateWorldTransforms")
                << std::uint64_t{interval} << std::uint64_t{static_cast<unsigned>(round)} << id;
            out.eq() << node->local_position << node->world_position << node->world_transform
                     << std::uint64_t{node->depth};
            out.end();
        }
    }
}

FSBoundingSphere randomSphere(Inputs& in) {
    // Includes zero of both signs, a negative value, π/2, 2, infinity and NaN to test how init
    // treats odd radii.
    constexpr double RADII[] = {0.0, -0.0, -0.1, 1e-300, 0x1.921fb54442d18p+0, 2.0, INF, NaN};
    const HomVec4 c = in.below(4) == 0 ? in.point() : in.unitVec();
    // Seven times in eight, the radius is uniform in [0, 0.8).
    const double r = in.below(8) == 0 ? in.pick(RADII) : in.uniform(0.0, 0.8);
    return FSBoundingSphere::init(c, r);
}

void dumpSpheres(Out& out, Inputs& in) {
    constexpr double RADII[] = {0.0, -0.0, -0.1, 0.5, 1.6, 2.0, INF, NaN};
    for (int n = 0; n < 500; ++n) {
        const HomVec4 c = in.point();
        // Half of the radii come from the edge table, and the rest are uniform in [0, 2).
        const double r = in.coin() ? in.pick(RADII) : in.uniform(0.0, 2.0);
        out.begin("FSBoundingSphere::init") << c << r;
        out.eq() << FSBoundingSphere::init(c, r);
        out.end();
    }
    for (int n = 0; n < 1000; ++n) {
        const FSBoundingSphere a = randomSphere(in);
        const FSBoundingSphere b = randomSphere(in);
        const HomVec4 p = in.coin() ? in.unitVec() : in.point();
        out.begin("FSBoundingSphere::contains") << a << p;
        out.eq() << a.contains(p);
        out.end();
        out.begin("FSBoundingSphere::containsSphere") << a << b;
        out.eq() << a.containsSphere(b);
        out.end();
        out.begin("FSBoundingSphere::intersects") << a << b;
        out.eq() << a.intersects(b);
        out.end();
    }
    for (int n = 0; n < 3000; ++n) {
        const FSBoundingSphere a = randomSphere(in);
        const FSBoundingSphere b = randomSphere(in);
        out.begin("FSBoundingSphere::merge") << a << b;
        out.eq() << a.merge(b);
        out.end();
    }
}

FrustumPlanes randomPlanes(Inputs& in) {
    FrustumPlanes planes{};
    for (auto& p : planes) {
        if (in.below(16) == 0) continue;  // a plane of zeros: ignored
        const HomVec4 u = in.unitVec();
        // Each kept plane holds a unit vector's four components.
        p = {u.x, u.y, u.z, u.w};
    }
    return planes;
}

void dumpCulling(Out& out, Inputs& in) {
    for (int n = 0; n < 1500; ++n) {
        const FSBoundingSphere s = randomSphere(in);
        const FrustumPlanes planes = randomPlanes(in);
        const HomVec4 observer = in.unitVec();
        const double near_fs = in.uniform(0.0, 0.3);
        // near_fs is drawn from [0, 0.3) and far_fs from [0.3, 1.6), so the near bound does not
        // exceed the far one.
        const double far_fs = in.uniform(0.3, 1.6);
        out.begin("cullSphereFrustum") << s << planes << observer << near_fs << far_fs;
        out.eq() << cullSphereFrustum(s, planes, observer, near_fs, far_fs);
        out.end();
    }
    for (int n = 0; n < 20; ++n) {
        // Batches of 1..64 spheres, with results sized to match.
        std::vector<FSBoundingSphere> spheres(1 + in.below(64));
        for (FSBoundingSphere& s : spheres)
            s = randomSphere(in);
        const FrustumPlanes planes = randomPlanes(in);
        const HomVec4 observer = in.unitVec();
        const double near_fs = in.uniform(0.0, 0.3);
        const double far_fs = in.uniform(0.3, 1.6);
        std::vector<CullResult> results(spheres.size());
        frustumCullBatch(spheres, planes, observer, near_fs, far_fs, results);
        out.begin("frustumCullBatch") << planes << observer << near_fs << far_fs;
        for (const FSBoundingSphere& s : spheres)
            out << s;
        out.eq();
        for (const CullResult r : results)
            out << r;
        out.end();
    }
}

}  // namespace

int main() {
    Out out;
    // One seed per section, so that adding calls to one section leaves the others' inputs alone.
    const auto section = [&out](std::uint64_t seed, void (*f)(Out&, Inputs&)) {
        // A fresh Inputs for each section, so each section's draws depend only on its seed.
        Inputs in(seed);
        f(out, in);
    };
    section(1, dumpPoints);
    section(2, dumpDistances);
    section(3, dumpMatrices);
    section(4, dumpOperators);
    section(5, dumpHelpers);
    section(6, dumpElementary);
    section(7, dumpGreatCircles);
    section(8, dumpIntegration);
    section(9, dumpEntities);
    section(10, dumpCompose);
    // The same scene-graph dump runs with renormalisation intervals 1 and 3, each with its own
    // seed.
    section(11, [](Out& o, Inputs& in) { dumpSceneGraph(o, in, 1); });
    section(12, [](Out& o, Inputs& in) { dumpSceneGraph(o, in, 3); });
    section(13, dumpSpheres);
    section(14, dumpCulling);
    // The count goes to stderr, so stdout holds only result lines for diffing.
    std::fprintf(stderr, "orv_dump_results: %zu lines\n", out.lines());
    // A failed flush gives a non-zero exit, so a truncated results file does not pass unnoticed.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
