// Great circles, exp/log maps, orthogonal velocity and parallel transport.

#include <orv/geodesic.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Tolerances fall into three sizes: CLOSED_FORM_TOL for short closed-form chains, LOG_TOL for
// distance-based results, and ROUND_TRIP_TOL for random round trips.
constexpr double PI = std::numbers::pi;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Closed-form results built from a handful of sines and cosines: a few ulps of 1.
constexpr double CLOSED_FORM_TOL = 1e-10;
// Results that go through acos/sin/cos of a distance and one division: still a few ulps.
constexpr double LOG_TOL = 1e-12;
// Random unit vectors and round trips through log and exp: error grows with 1/sin d near d = 0.
constexpr double ROUND_TRIP_TOL = 1e-12;

// Copies the coordinates into an array in x, y, z, w order, so the helpers can loop by index and
// "component i" in a failure message means x, y, z, w for i = 0..3.
std::array<double, 4> comps(HomVec4 a) {
    return {a.x, a.y, a.z, a.w};
}

// Absolute tolerance applied to each coordinate separately, not to the distance between the two
// points.
void expectNear(HomVec4 got, HomVec4 want, double tol) {
    const auto g = comps(got);
    const auto w = comps(want);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(g[i], w[i], tol) << "component " << i;
}

// Same value and the same sign of zero, component by component.
void expectBits(HomVec4 got, HomVec4 want) {
    const auto g = comps(got);
    const auto w = comps(want);
    for (std::size_t i = 0; i < 4; ++i) {
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the signbit check on the next line is what
        // pins the sign of zero; a NaN component fails this first check.
        EXPECT_EQ(g[i], w[i]) << "component " << i;
        EXPECT_EQ(std::signbit(g[i]), std::signbit(w[i])) << "sign of component " << i;
    }
}

// Every one of the four coordinates must be NaN; one NaN among finite values fails.
void expectAllNaN(HomVec4 got) {
    for (double c : comps(got))
        EXPECT_TRUE(std::isnan(c));
}

// Random unit vectors and unit tangents, from a fixed seed.
class RandomS3 {
public:
    // Four independent standard normals, normalised, give a direction uniform on the 3-sphere; the
    // x, y, z, w draw order keeps sequences reproducible.
    HomVec4 unit() {
        const HomVec4 a = HomVec4::init(n_(rng_), n_(rng_), n_(rng_), n_(rng_));
        return a.normalize();
    }
    // A unit vector orthogonal to the unit p (one Gram–Schmidt step, then normalised).
    HomVec4 tangentAt(HomVec4 p) {
        // Removes the component along p (k·p); the result is orthogonal to p only when p is unit.
        const HomVec4 a = unit();
        const double k = a.dot(p);
        return HomVec4::init(a.x - k * p.x, a.y - k * p.y, a.z - k * p.z, a.w - k * p.w)
            .normalize();
    }
    // Each call builds a new distribution but draws from the shared rng_, so every draw advances
    // one stream and the order of calls in a test fixes the values.
    double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }

private:
    // A fixed seed and one RandomS3 per test keep each test's samples independent of test order.
    std::mt19937_64 rng_{20261215};
    std::normal_distribution<double> n_{0.0, 1.0};
};

// An orthonormal pair: the great circle from EX along EY is (cos t, sin t, 0, 0), which the tables
// below use.
constexpr HomVec4 EX{1, 0, 0, 0};
constexpr HomVec4 EY{0, 1, 0, 0};

// ---- geodesicExact, geodesicScaled, expMap ----------------------------------------------------

struct ExactCase {
    const char* name;
    HomVec4 p, v;
    double t;
    HomVec4 expected;
};

// Expected points use the library's own crCos and crSin, so these rows check the formula rather
// than the sine and cosine routines.
const ExactCase EXACT_CASES[] = {
    {"start", {0.6, 0, 0, 0.8}, EY, 0.0, {0.6, 0, 0, 0.8}},
    {"quarter turn reaches v", EX, EY, PI / 2, EY},
    {"half turn reaches -p", EX, EY, PI, {-1, 0, 0, 0}},
    {"eighth turn", EX, EY, PI / 4, {orv::detail::crCos(PI / 4), orv::detail::crSin(PI / 4), 0, 0}},
    {"backward", EX, EY, -PI / 4, {orv::detail::crCos(PI / 4), -orv::detail::crSin(PI / 4), 0, 0}},
};

TEST(GeodesicExact, Table) {
    for (const auto& c : EXACT_CASES) {
        SCOPED_TRACE(c.name);
        const HomVec4 r = geodesicExact(c.p, c.v, c.t);
        expectNear(r, c.expected, CLOSED_FORM_TOL);
        // p and v are orthonormal in every row, so the result stays on the unit sphere.
        EXPECT_NEAR(r.norm(), 1.0, CLOSED_FORM_TOL);
    }
}

TEST(GeodesicExact, DoesNotNormalise) {
    // With t = 0 the result is 1·p, so a start of length 2 comes back with x still exactly 2.
    const HomVec4 r = geodesicExact({2, 0, 0, 0}, EY, 0.0);
    EXPECT_EQ(r.x, 2.0);
}

TEST(GeodesicScaled, RunsAtTheSpeedOfV) {
    // v = (0, 2, 0, 0) at t = π/4 turns through angle 2·π/4 = π/2, landing on EY.
    expectNear(geodesicScaled(EX, {0, 2, 0, 0}, PI / 4), EY, CLOSED_FORM_TOL);
    // Speed 2 for time t is the unit circle after angle 2t.
    RandomS3 rnd;
    for (int i = 0; i < 50; ++i) {
        const HomVec4 p = rnd.unit();
        const HomVec4 u = rnd.tangentAt(p);
        const double speed = rnd.uniform(0.1, 3.0);
        const double t = rnd.uniform(-2.0, 2.0);
        const HomVec4 v = HomVec4::init(speed * u.x, speed * u.y, speed * u.z, speed * u.w);
        // v = speed·u, so the scaled curve at time t must match the unit-speed curve at angle
        // speed·t.
        expectNear(geodesicScaled(p, v, t), geodesicExact(p, u, speed * t), CLOSED_FORM_TOL);
    }
}

// The written order: c·p_i + (s·v_i)·(1/|v|), one reciprocal, s·v_i first. Another association
// (v_i/|v|, s/|v|, s·(v_i·inv)) differs in the last bit for many of these inputs.
TEST(GeodesicScaled, KeepsTheWrittenOrderOfOperations) {
    RandomS3 rnd;
    for (int i = 0; i < 200; ++i) {
        const HomVec4 p = rnd.unit();
        const HomVec4 v = HomVec4::init(rnd.uniform(-3, 3), rnd.uniform(-3, 3), rnd.uniform(-3, 3),
                                        rnd.uniform(-3, 3));
        const double t = rnd.uniform(-2.0, 2.0);
        // Rebuilds the expected result with the same operations and grouping; expectBits then
        // demands equal bits, so any reordering inside geodesicScaled fails.
        const double speed = v.norm();
        const double a = speed * t;
        const double c = orv::detail::crCos(a);
        const double s = orv::detail::crSin(a);
        const double inv = 1.0 / speed;
        const HomVec4 want = HomVec4::init(c * p.x + (s * v.x) * inv, c * p.y + (s * v.y) * inv,
                                           c * p.z + (s * v.z) * inv, c * p.w + (s * v.w) * inv);
        expectBits(geodesicScaled(p, v, t), want);
    }
}

// A start p with a velocity v whose length is at most a few times 1e-16.
struct SlowCase {
    const char* name;
    HomVec4 p, v;
};

// Below the speed floor the start comes back bit for bit, NaN and −0 included.
const SlowCase SLOW_CASES[] = {
    {"zero velocity", {0.6, 0, 0, 0.8}, {0, 0, 0, 0}},
    {"tiny velocity", {0.6, 0, 0, 0.8}, {1e-16, 0, 0, 0}},
    {"negative zero in p", {-0.0, 1, -0.0, 0}, {0, -1e-17, 0, 0}},
    {"non-unit p", {3, 4, 0, 0}, {0, 0, 5e-16, 0}},
};

TEST(ExpMap, BelowTheSpeedFloorReturnsPUnchanged) {
    for (const auto& c : SLOW_CASES) {
        SCOPED_TRACE(c.name);
        expectBits(expMap(c.p, c.v), c.p);
        // With t = 123 the product |v|·t reaches about 1.2e-14 in the tiny row, yet p still
        // returns unchanged: the floor applies to |v| alone, not to |v|·t.
        expectBits(geodesicScaled(c.p, c.v, 123.0), c.p);
    }
}

TEST(ExpMap, SpeedAtTheFloorStillMoves) {
    // |v| = 1e-15 exactly (√(x²) is x), not below the floor: the point moves along v.
    const HomVec4 r = expMap(EX, {0, 1e-15, 0, 0});
    EXPECT_GT(r.y, 0.0);
    // sin(1e-15) equals 1e-15 to far below 1e-25, so y must be the step length itself.
    EXPECT_NEAR(r.y, 1e-15, 1e-25);
}

TEST(ExpMap, NaNVelocityGivesNaN) {
    expectAllNaN(expMap(EX, {NaN, 0, 0, 0}));
    // An infinite speed also gives NaN in every coordinate, not infinity.
    expectAllNaN(expMap(EX, {INF, 0, 0, 0}));
}

TEST(ExpMap, NonTangentVelocityLeavesS3) {
    // For unit p the squared length is 1 + sin(2|v|)·(p·v)/|v|.
    const HomVec4 v{0.3, 0.4, 0, 0};  // |v| = 0.5, p·v = 0.3
    const HomVec4 r = expMap(EX, v);
    // Worked numbers: |r|² = cos²a + sin²a + 2·sin a·cos a·(p·v)/|v| with a = 0.5, i.e. 1 +
    // sin(1)·0.6 ≈ 1.505.
    EXPECT_NEAR(r.dot(r), 1.0 + orv::detail::crSin(1.0) * 0.3 / 0.5, CLOSED_FORM_TOL);
}

// ---- logMap -------------------------------------------------------------------------------

TEST(LogMap, OrthogonalPair) {
    // d = π/2, so y is exactly the double nearest π/2, and x is the leftover −(π/2)·cos(π/2) ≈
    // −9.6e-17.
    const HomVec4 r = logMap(EX, EY);
    EXPECT_EQ(r.y, 1.5707963267948966);
    EXPECT_EQ(r.z, 0.0);
    EXPECT_EQ(r.w, 0.0);
    EXPECT_LT(std::abs(r.x), 1e-16);
    const HomVec4 back = expMap(EX, r);
    EXPECT_NEAR(back.x, 0.0, 1e-6);
    EXPECT_NEAR(back.y, 1.0, 1e-6);
}

struct LogCase {
    const char* name;
    HomVec4 p, q, expected;
};

// The distance from EX to (±0.6, 0.8, 0, 0): cos d = 0.6, sin d = 0.8, d ≈ 0.927.
const double D06 = orv::detail::crAcos(0.6);

// Worked obtuse row: scale = D06/0.8, q − 0.6·p = (−1.2, 0.8), giving (−1.5·D06, D06).
const LogCase LOG_CASES[] = {
    {"acute pair is tangent", EX, {0.6, 0.8, 0, 0}, {0, D06, 0, 0}},
    // q is not flipped: the result keeps 2·(p·q)·d/sin d = −1.5·d along p.
    {"obtuse pair keeps a component along p", EX, {-0.6, 0.8, 0, 0}, {-1.5 * D06, D06, 0, 0}},
};

TEST(LogMap, Table) {
    for (const auto& c : LOG_CASES) {
        SCOPED_TRACE(c.name);
        expectNear(logMap(c.p, c.q), c.expected, LOG_TOL);
    }
}

TEST(LogMap, ObtusePairIsNotUndoneByExpMap) {
    const HomVec4 q{-0.6, 0.8, 0, 0};
    // The log vector has length D06·√3.25 ≈ 1.67 and a part along p, so exp lands at neither q nor
    // −q.
    const HomVec4 back = expMap(EX, logMap(EX, q));
    EXPECT_GT(std::abs(back.x - q.x), 0.1);
    EXPECT_GT(std::abs(back.x + q.x) + std::abs(back.y + q.y), 0.1);  // nor −q
    EXPECT_EQ(back.z, 0.0);  // but it stays in the plane of p and q
    EXPECT_EQ(back.w, 0.0);
}

TEST(LogMap, NearTheAntipodeTendsToMinusTwoP) {
    // q is about 1e-7 from −p in the distance used, so d ≈ sin d and scale ≈ 1, and q − cos d·p ≈
    // (−2, 1e-7, 0, 0).
    const HomVec4 q = HomVec4::init(-1.0, 1e-7, 0, 0).normalize();
    expectNear(logMap(EX, q), {-2, 0, 0, 0}, 1e-6);
}

struct ZeroLogCase {
    const char* name;
    HomVec4 p, q;
};

// Each row must give the same bits as HomVec4::zero(), signs of zero included; no NaN or infinity
// may leak through.
const ZeroLogCase ZERO_LOG_CASES[] = {
    {"q = p", {0.6, 0, 0, 0.8}, {0.6, 0, 0, 0.8}},
    {"q = -p", {0.6, 0, 0, 0.8}, {-0.6, -0.0, -0.0, -0.8}},
    {"q = 2p", {0.6, 0, 0, 0.8}, {1.2, 0, 0, 1.6}},
    {"zero p", {0, 0, 0, 0}, EY},
    {"zero q", EX, {0, 0, 0, 0}},
    {"tiny q", EX, {0, 1e-16, 0, 0}},
    {"NaN in q", EX, {0, NaN, 0, 0}},
    {"NaN in p", {NaN, 0, 0, 0}, EY},
    {"infinity in q", EX, {0, INF, 0, 0}},
    {"infinity in p", {0, 0, -INF, 0}, EY},
};

TEST(LogMap, CoincidentAntipodalAndDegeneratePairsGiveTheZeroVector) {
    for (const auto& c : ZERO_LOG_CASES) {
        SCOPED_TRACE(c.name);
        expectBits(logMap(c.p, c.q), HomVec4::zero());
    }
}

TEST(LogMap, ExpMapUndoesLogMapForAcutePairs) {
    RandomS3 rnd;
    for (int i = 0; i < 300; ++i) {
        const HomVec4 p = rnd.unit();
        HomVec4 q = rnd.unit();
        // q is flipped into p's hemisphere because, as the obtuse LOG_CASES row shows, exp only
        // undoes log for acute pairs.
        if (p.dot(q) < 0) q = HomVec4::init(-q.x, -q.y, -q.z, -q.w);
        const HomVec4 v = logMap(p, q);
        EXPECT_NEAR(v.dot(p), 0.0, ROUND_TRIP_TOL);               // tangent at p
        EXPECT_NEAR(v.norm(), fsDistance(p, q), ROUND_TRIP_TOL);  // of length d
        expectNear(expMap(p, v), q, ROUND_TRIP_TOL);
    }
}

TEST(LogMap, LogMapUndoesExpMapForShortTangents) {
    RandomS3 rnd;
    for (int i = 0; i < 300; ++i) {
        const HomVec4 p = rnd.unit();
        const HomVec4 u = rnd.tangentAt(p);
        // The lower bound keeps the length far above the 1e-15 speed floor and away from the 1/sin
        // d growth near zero.
        const double len = rnd.uniform(1e-6, 1.5);  // below π/2, where the map is one to one
        const HomVec4 v = HomVec4::init(len * u.x, len * u.y, len * u.z, len * u.w);
        expectNear(logMap(p, expMap(p, v)), v, ROUND_TRIP_TOL);
    }
}

// scale·(q_i − cos_d·p_i) as written; distributing the scale changes the last bit.
TEST(LogMap, KeepsTheWrittenOrderOfOperations) {
    RandomS3 rnd;
    for (int i = 0; i < 200; ++i) {
        const HomVec4 p = rnd.unit();
        const HomVec4 q = rnd.unit();
        // Random pairs include obtuse ones; the expected value uses fsDistance the same way, so
        // the grouping check holds for them too.
        const double d = fsDistance(p, q);
        const double cos_d = orv::detail::crCos(d);
        const double scale = d / orv::detail::crSin(d);
        const HomVec4 want =
            HomVec4::init(scale * (q.x - cos_d * p.x), scale * (q.y - cos_d * p.y),
                          scale * (q.z - cos_d * p.z), scale * (q.w - cos_d * p.w));
        expectBits(logMap(p, q), want);
    }
}

// ---- fsDistanceAlongGeodesic ----------------------------------------------------------------

struct AlongCase {
    const char* name;
    double t, expected;
};

// Rows match t reduced modulo π and folded to the shorter way, e.g. 3π/4 → π − 3π/4 = π/4 and 5π/4
// → π/4, always within [0, π/2].
const AlongCase ALONG_CASES[] = {
    {"start", 0.0, 0.0},
    {"negative zero", -0.0, 0.0},
    {"eighth", PI / 4, 0.7853981633974483},
    {"quarter: the farthest", PI / 2, 1.5707963267948966},
    {"three eighths: falling", 2.356194490192345, PI / 4},
    {"half turn: back at the start", PI, 0.0},
    {"even in t", -PI / 4, PI / 4},
    {"periodic", 5 * PI / 4, PI / 4},
    {"many turns", 1000 * PI + 0.25, 0.25},
};

TEST(FsDistanceAlongGeodesic, Table) {
    for (const auto& c : ALONG_CASES) {
        SCOPED_TRACE(c.name);
        const double d = fsDistanceAlongGeodesic(c.t);
        EXPECT_NEAR(d, c.expected, CLOSED_FORM_TOL);
        EXPECT_GE(d, 0.0);
        EXPECT_LE(d, PI / 2);
    }
    // Exact checks: a half turn gives exactly 0, and at π/2 both ways are equal and the result is
    // π/2 itself.
    EXPECT_EQ(fsDistanceAlongGeodesic(PI), 0.0);
    EXPECT_EQ(fsDistanceAlongGeodesic(PI / 2), PI / 2);  // a tie keeps the remainder
}

TEST(FsDistanceAlongGeodesic, NaNAndInfinityGiveNaN) {
    // Any non-finite angle gives NaN, not a folded value.
    for (double t : {NaN, INF, -INF})
        EXPECT_TRUE(std::isnan(fsDistanceAlongGeodesic(t))) << t;
}

TEST(FsDistanceAlongGeodesic, AgreesWithFsDistanceOnTheCircle) {
    // About 22 samples at steps of 0.37 cover two full turns each way; the tolerance is looser
    // than CLOSED_FORM_TOL.
    for (double t = -4.0; t < 4.0; t += 0.37) {
        const HomVec4 g = geodesicExact(EX, EY, t);
        EXPECT_NEAR(fsDistanceAlongGeodesic(t), fsDistance(EX, g), 1e-7) << t;
    }
}

// ---- orthogonalVelocity -----------------------------------------------------------------------

struct OrthoCase {
    const char* name;
    HomVec4 p, expected;  // expected with its signs of zero
};

// Used in the all-equal row: (−1, −1, −1, 3)/√12 has length √(12/12) = 1 and dot 0.5·(−1−1−1+3) =
// 0 with p.
const double INV_SQRT12 = 1.0 / std::sqrt(12.0);

// Rows pin which coordinate becomes the axis, ties included: (0, 0, 0.6, 0.8) picks x, (0.8, 0, 0,
// 0.6) picks y, all-equal picks w, and the zero vector gives (−0, −0, −0, 1).
const OrthoCase ORTHO_CASES[] = {
    {"smallest is y", {0.6, 0, 0, 0.8}, {-0.0, 1, -0.0, -0.0}},
    {"all equal: w", {0.5, 0.5, 0.5, 0.5}, {-INV_SQRT12, -INV_SQRT12, -INV_SQRT12, 3 * INV_SQRT12}},
    {"x ties y and z: x", {0, 0, 0.6, 0.8}, {1, -0.0, -0.0, -0.0}},
    {"y ties z: y", {0.8, 0, 0, 0.6}, {-0.0, 1, -0.0, -0.0}},
    {"the origin point", {0, 0, 0, 1}, {1, -0.0, -0.0, -0.0}},
    {"zero vector", {0, 0, 0, 0}, {-0.0, -0.0, -0.0, 1}},
};

TEST(OrthogonalVelocity, Table) {
    for (const auto& c : ORTHO_CASES) {
        SCOPED_TRACE(c.name);
        const HomVec4 u = orthogonalVelocity(c.p);
        expectNear(u, c.expected, 1e-15);
        const auto g = comps(u);
        const auto w = comps(c.expected);
        for (std::size_t i = 0; i < 4; ++i) {
            // Only the zero entries get their sign checked; the nonzero ones were already compared
            // by value.
            if (w[i] == 0.0) {
                EXPECT_EQ(std::signbit(g[i]), std::signbit(w[i])) << "component " << i;
            }
        }
        EXPECT_NEAR(u.norm(), 1.0, 1e-15);
        // Skips the zero-vector row, the only one of norm below 0.5.
        if (c.p.norm() > 0.5) {
            EXPECT_NEAR(u.dot(c.p), 0.0, 1e-15);
        }
    }
}

TEST(OrthogonalVelocity, PicksZWhenItIsStrictlySmallest) {
    // After normalising, |z| is the single smallest magnitude, so the result lies almost entirely
    // along z.
    const HomVec4 u = orthogonalVelocity(HomVec4::init(0.5, 0.5, 0.1, -0.5).normalize());
    EXPECT_GT(std::abs(u.z), 0.9);
}

TEST(OrthogonalVelocity, UnitAndOrthogonalForRandomUnitPoints) {
    RandomS3 rnd;
    for (int i = 0; i < 300; ++i) {
        const HomVec4 p = rnd.unit();
        const HomVec4 u = orthogonalVelocity(p);
        EXPECT_NEAR(u.norm(), 1.0, 1e-15);
        EXPECT_NEAR(u.dot(p), 0.0, 1e-15);
    }
}

TEST(OrthogonalVelocity, NonUnitPointIsNotNormalisedFirst) {
    // p = 2·(0.6, 0, 0, 0.8): axis y, p_y = 0, so still orthogonal; p_k ≠ 0 would not be.
    const HomVec4 p{1.2, 0, 0, 1.6};
    EXPECT_NEAR(orthogonalVelocity(p).dot(p), 0.0, 1e-15);
    const HomVec4 q{1.0, 1.0, 1.0, 1.0};  // axis w, p_w = 1, |p|² = 4
    const HomVec4 u = orthogonalVelocity(q);
    EXPECT_NEAR(u.norm(), 1.0, 1e-15);
    // A dot above 0.1 with q confirms the unnormalised input is used as given.
    EXPECT_GT(std::abs(u.dot(q)), 0.1);
}

TEST(OrthogonalVelocity, NaNCoordinateGivesNaN) {
    // One NaN coordinate, wherever it sits, spreads to all four outputs.
    expectAllNaN(orthogonalVelocity({NaN, 0, 0, 1}));
    expectAllNaN(orthogonalVelocity({0.5, 0.5, 0.5, NaN}));
}

// ---- parallelTransport ------------------------------------------------------------------------

struct TransportCase {
    const char* name;
    HomVec4 p, v, w;
    double t;
    HomVec4 expected;
    double tol;
};

// The rows are consistent with a rotation by t in the plane of p and v that leaves the orthogonal
// part alone: at π/2, v goes to −p and p goes to v; the zero-angle row demands exact equality.
const TransportCase TRANSPORT_CASES[] = {
    {"outside the plane: unchanged", EX, EY, {0, 0, 1, 0}, 1.0471975511965979, {0, 0, 1, 0}, 1e-10},
    {"v becomes the velocity", EX, EY, EY, PI / 2, {-1, 0, 0, 0}, 1e-12},
    {"p becomes the point", EX, EY, EX, PI / 2, EY, 1e-12},
    {"zero angle: unchanged", EX, EY, {0.3, -0.2, 0.5, 0.1}, 0.0, {0.3, -0.2, 0.5, 0.1}, 0.0},
};

TEST(ParallelTransport, Table) {
    for (const auto& c : TRANSPORT_CASES) {
        SCOPED_TRACE(c.name);
        const HomVec4 r = parallelTransport(c.p, c.v, c.w, c.t);
        expectNear(r, c.expected, c.tol);
        // Transport keeps the length of w in every row.
        EXPECT_NEAR(r.norm(), c.w.norm(), 1e-10);
    }
}

TEST(ParallelTransport, PropertiesForOrthonormalPAndV) {
    RandomS3 rnd;
    for (int i = 0; i < 300; ++i) {
        const HomVec4 p = rnd.unit();
        const HomVec4 v = rnd.tangentAt(p);
        const HomVec4 w = rnd.unit();
        const double t = rnd.uniform(-4.0, 4.0);
        // The norm is kept.
        EXPECT_NEAR(parallelTransport(p, v, w, t).norm(), w.norm(), 1e-14);
        // A vector tangent at p stays tangent along the curve.
        const HomVec4 wt = rnd.tangentAt(p);
        EXPECT_NEAR(parallelTransport(p, v, wt, t).dot(geodesicExact(p, v, t)), 0.0, 1e-14);
        // v is carried to the curve's velocity −sin t·p + cos t·v.
        const double s = orv::detail::crSin(t);
        const double c = orv::detail::crCos(t);
        expectNear(parallelTransport(p, v, v, t),
                   {-s * p.x + c * v.x, -s * p.y + c * v.y, -s * p.z + c * v.z, -s * p.w + c * v.w},
                   1e-14);
    }
}

// Coefficients first, then parallel part + ((w_i − wp·p_i) − wv·v_i), as written.
TEST(ParallelTransport, KeepsTheWrittenOrderOfOperations) {
    RandomS3 rnd;
    for (int i = 0; i < 200; ++i) {
        const HomVec4 p = rnd.unit();
        const HomVec4 v = rnd.tangentAt(p);
        const HomVec4 w = HomVec4::init(rnd.uniform(-2, 2), rnd.uniform(-2, 2), rnd.uniform(-2, 2),
                                        rnd.uniform(-2, 2));
        const double t = rnd.uniform(-4.0, 4.0);
        const double c = orv::detail::crCos(t);
        const double s = orv::detail::crSin(t);
        const double wp = w.dot(p);
        const double wv = w.dot(v);
        // a and b are w's p and v coefficients after rotating by t; the rest of w, orthogonal to
        // both, is added back unchanged.
        const double a = wp * c - wv * s;
        const double b = wp * s + wv * c;
        const auto pc = comps(p);
        const auto vc = comps(v);
        const auto wc = comps(w);
        std::array<double, 4> r{};
        for (std::size_t k = 0; k < 4; ++k)
            r[k] = (a * pc[k] + b * vc[k]) + ((wc[k] - wp * pc[k]) - wv * vc[k]);
        expectBits(parallelTransport(p, v, w, t), HomVec4::init(r[0], r[1], r[2], r[3]));
    }
}

}  // namespace
}  // namespace orv
