// Geodesic states, the free geodesic equation, RK4 steps and integration, renormalisation.

#include <orv/geodesic.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "memory_resources.hpp"

namespace orv {
namespace {

constexpr double PI = std::numbers::pi;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// RK4 after 100 steps of π/400: global error of order h⁴, far below this.
constexpr double RK4_TOL = 1e-6;
// Renormalisation: one division and one projection, a few ulps.
constexpr double RENORM_TOL = 1e-10;

constexpr HomVec4 EX{1, 0, 0, 0};
constexpr HomVec4 EY{0, 1, 0, 0};

void expectSameBits(const std::array<double, 4>& got, const std::array<double, 4>& want) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "component " << i;
            continue;
        }
        EXPECT_EQ(got[i], want[i]) << "component " << i;
        EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << "sign of component " << i;
    }
}

void expectSameState(const GeodesicState& got, const GeodesicState& want) {
    expectSameBits(got.q, want.q);
    expectSameBits(got.v, want.v);
}

// A right-hand side that records every call: a plain function carries no context, so the record
// is a static that each test resets.
struct Call {
    double t;
    GeodesicState y;
};
std::vector<Call>& calls() {
    static std::vector<Call> record;
    return record;
}
GeodesicState recordingFreeRhs(double t, GeodesicState y) {
    calls().push_back({t, y});
    return freeGeodesicRhs(t, y);
}

class RecordingRhs : public ::testing::Test {
protected:
    void SetUp() override { calls().clear(); }
    void TearDown() override { calls().clear(); }
};

// ---- GeodesicState ----------------------------------------------------------------------------

TEST(GeodesicState, KeepsWhatItIsGiven) {
    const GeodesicState a = GeodesicState::init({2, -0.0, NaN, 4}, {5, 6, 7, 8});
    expectSameBits(a.q, {2, -0.0, NaN, 4});
    expectSameBits(a.v, {5, 6, 7, 8});
    const GeodesicState b = GeodesicState::fromHomVec4({3, 0, 0, 4}, {0, -1, 0, 0});
    expectSameBits(b.q, {3, 0, 0, 4});  // not normalised
    expectSameBits(b.v, {0, -1, 0, 0});
    const HomVec4 p = b.pos();
    const HomVec4 v = b.vel();
    expectSameBits({p.x, p.y, p.z, p.w}, b.q);
    expectSameBits({v.x, v.y, v.z, v.w}, b.v);
}

TEST(GeodesicState, AddAndScaleActOnAllEightComponents) {
    const GeodesicState a = GeodesicState::init({1, 2, 3, 4}, {5, 6, 7, 8});
    const GeodesicState b = GeodesicState::init({10, 20, 30, 40}, {50, 60, 70, 80});
    expectSameState(addState(a, b), GeodesicState::init({11, 22, 33, 44}, {55, 66, 77, 88}));
    expectSameState(scaleState(a, -0.5),
                    GeodesicState::init({-0.5, -1, -1.5, -2}, {-2.5, -3, -3.5, -4}));
    static_assert(addState(GeodesicState::init({1, 0, 0, 0}, {}), GeodesicState::init({}, {})).q[0]
                  == 1.0);
}

// ---- freeGeodesicRhs --------------------------------------------------------------------------

TEST(FreeGeodesicRhs, IsTheGreatCircleEquationWhateverTheTime) {
    const GeodesicState s = GeodesicState::fromHomVec4(EX, {0, 2, 0, 0});
    // (−speed²)·q[i]: the zero components of q come out as −0.
    const GeodesicState want = GeodesicState::init({0, 2, 0, 0}, {-4, -0.0, -0.0, -0.0});
    for (double t : {0.0, -3.5, 1e300, NaN}) {
        SCOPED_TRACE(t);
        expectSameState(freeGeodesicRhs(t, s), want);
    }
}

TEST(FreeGeodesicRhs, ZeroVelocityStillNegatesTheZeros) {
    const GeodesicState s = GeodesicState::init({0.6, 0, 0, 0.8}, {0, 0, 0, 0});
    expectSameState(freeGeodesicRhs(0, s),
                    GeodesicState::init({0, 0, 0, 0}, {-0.0, -0.0, -0.0, -0.0}));
}

// ---- rk4Step -----------------------------------------------------------------------------------

// dq0/dt = q0: one step of size h multiplies q0 by 1 + h + h²/2 + h³/6 + h⁴/24 exactly when
// every stage is weighted and chained correctly.
GeodesicState growth(double, GeodesicState y) {
    return GeodesicState::init({y.q[0], 0, 0, 0}, {});
}
// dq0/dt = t³: RK4 is Simpson's rule here, exact for a cubic.
GeodesicState cubicInTime(double t, GeodesicState) {
    return GeodesicState::init({t * t * t, 0, 0, 0}, {});
}

TEST(Rk4Step, WeightsAndChainsTheFourStages) {
    const GeodesicState y = GeodesicState::init({1, 0, 0, 0}, {});
    EXPECT_DOUBLE_EQ(rk4Step(growth, 0.0, y, 1.0).q[0], 1.0 + 1.0 + 0.5 + 1.0 / 6 + 1.0 / 24);
    EXPECT_DOUBLE_EQ(rk4Step(cubicInTime, 1.0, GeodesicState{}, 2.0).q[0], (81.0 - 1.0) / 4);
}

using Rk4StepCalls = RecordingRhs;

TEST_F(Rk4StepCalls, CallsFFourTimesInStageOrder) {
    const double t = 0.25;
    const double h = 0.1;
    const GeodesicState y = GeodesicState::fromHomVec4(EX, EY);
    const GeodesicState r = rk4Step(recordingFreeRhs, t, y, h);
    ASSERT_EQ(calls().size(), 4u);
    const double times[] = {t, t + 0.5 * h, t + 0.5 * h, t + h};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(calls()[i].t, times[i]) << "stage " << i + 1;
    // Each stage starts from y plus the previous stage's slope; k1 sees y itself.
    expectSameState(calls()[0].y, y);
    const GeodesicState k1 = freeGeodesicRhs(0, calls()[0].y);
    const GeodesicState k2 = freeGeodesicRhs(0, calls()[1].y);
    const GeodesicState k3 = freeGeodesicRhs(0, calls()[2].y);
    expectSameState(calls()[1].y, addState(y, scaleState(k1, 0.5 * h)));
    expectSameState(calls()[2].y, addState(y, scaleState(k2, 0.5 * h)));
    expectSameState(calls()[3].y, addState(y, scaleState(k3, h)));
    EXPECT_NEAR(r.q[0], std::cos(h), 1e-6);  // one step's error, of order h⁵
    EXPECT_NEAR(r.q[1], std::sin(h), 1e-6);
}

// ---- rk4Integrate -----------------------------------------------------------------------------

class Rk4Integrate : public RecordingRhs {
protected:
    test::FailingResource mem;
    const GeodesicState y0 = GeodesicState::fromHomVec4(EX, EY);
};

TEST_F(Rk4Integrate, FollowsTheGreatCircleInOneAllocation) {
    {
        auto traj = rk4Integrate(recordingFreeRhs, 0.0, 0.7853981633974483, y0, 100, &mem);
        ASSERT_TRUE(traj.has_value());
        ASSERT_EQ(traj->size(), 101u);
        EXPECT_EQ(mem.allocations, 1u);
        EXPECT_EQ(mem.last_bytes, 101 * sizeof(GeodesicState));
        EXPECT_EQ(traj->get_allocator().resource(), &mem);
        EXPECT_EQ(calls().size(), 400u);
        expectSameState((*traj)[0], y0);
        const HomVec4 want = geodesicExact(EX, EY, PI / 4);
        const HomVec4 got = traj->back().pos();
        EXPECT_NEAR(got.x, want.x, RK4_TOL);
        EXPECT_NEAR(got.y, want.y, RK4_TOL);
        EXPECT_NEAR(got.z, want.z, RK4_TOL);
        EXPECT_NEAR(got.w, want.w, RK4_TOL);
    }
    // The caller's trajectory goes back to the caller's resource, and only there.
    EXPECT_EQ(mem.deallocations, 1u);
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

TEST_F(Rk4Integrate, EachStepStartsFromTheStoredStateAtTheAccumulatedTime) {
    const std::uint32_t n = 10;
    auto traj = rk4Integrate(recordingFreeRhs, 0.0, 1.0, y0, n, &mem);
    ASSERT_TRUE(traj.has_value());
    ASSERT_EQ(calls().size(), 4u * n);
    const double h = 1.0 / 10.0;
    double t = 0.0;
    bool differs_from_product = false;
    for (std::uint32_t i = 1; i <= n; ++i) {
        const Call& k1 = calls()[4 * (i - 1)];
        EXPECT_EQ(k1.t, t) << "step " << i;  // repeated addition, not i·h
        expectSameState(k1.y, (*traj)[i - 1]);
        expectSameState((*traj)[i], rk4Step(freeGeodesicRhs, t, (*traj)[i - 1], h));
        differs_from_product = differs_from_product || t != (i - 1) * h;
        t = t + h;
    }
    EXPECT_TRUE(differs_from_product) << "the case should tell t + h + … from i·h apart";
}

TEST_F(Rk4Integrate, NegativeSpanIntegratesBackward) {
    auto traj = rk4Integrate(freeGeodesicRhs, 0.0, -PI / 4, y0, 100, &mem);
    ASSERT_TRUE(traj.has_value());
    const HomVec4 got = traj->back().pos();
    EXPECT_NEAR(got.x, std::cos(PI / 4), RK4_TOL);
    EXPECT_NEAR(got.y, -std::sin(PI / 4), RK4_TOL);
}

TEST_F(Rk4Integrate, ZeroStepsGiveTheStartAndNeverCallF) {
    for (double t1 : {0.0, 1.0}) {  // a zero span makes h = 0/0, which is never used
        auto traj = rk4Integrate(recordingFreeRhs, 0.0, t1, y0, 0, &mem);
        ASSERT_TRUE(traj.has_value());
        ASSERT_EQ(traj->size(), 1u);
        expectSameState((*traj)[0], y0);
        EXPECT_EQ(mem.last_bytes, sizeof(GeodesicState));
    }
    EXPECT_EQ(calls().size(), 0u);
    EXPECT_EQ(mem.allocations, 2u);
}

// Whatever the resource throws when it fails, std::bad_alloc or another type.
TEST_F(Rk4Integrate, OutOfMemoryComputesNothing) {
    for (const test::Failure kind : test::FAILURES) {
        mem.failWith(kind);
        for (std::uint32_t n : {0u, 1u, 100u}) {
            SCOPED_TRACE(n);
            mem.failAfter(0);
            auto traj = rk4Integrate(recordingFreeRhs, 0.0, 1.0, y0, n, &mem);
            ASSERT_FALSE(traj.has_value());
            EXPECT_EQ(traj.error(), Error::out_of_memory);
        }
    }
    EXPECT_EQ(mem.failures, 6u);
    EXPECT_EQ(mem.allocations, 0u);
    EXPECT_EQ(calls().size(), 0u);
}

// No resource can supply no state: out of memory before f is called, for any step count.
TEST_F(Rk4Integrate, NullResourceComputesNothing) {
    for (std::uint32_t n : {0u, 1u, 100u}) {
        SCOPED_TRACE(n);
        auto traj = rk4Integrate(recordingFreeRhs, 0.0, 1.0, y0, n, nullptr);
        ASSERT_FALSE(traj.has_value());
        EXPECT_EQ(traj.error(), Error::out_of_memory);
    }
    EXPECT_EQ(calls().size(), 0u);
}

// An exception of f is the caller's own: it is not taken for an allocation failure, it reaches
// the caller, and the trajectory goes back to the resource on the way.
struct RhsFailure {};
GeodesicState throwingOnTheSixthCall(double t, GeodesicState y) {
    if (calls().size() == 5) throw RhsFailure{};
    return recordingFreeRhs(t, y);
}

TEST_F(Rk4Integrate, AnExceptionOfFPropagates) {
    EXPECT_THROW((void)rk4Integrate(throwingOnTheSixthCall, 0.0, 1.0, y0, 3, &mem), RhsFailure);
    EXPECT_EQ(calls().size(), 5u);
    EXPECT_EQ(mem.allocations, 1u);
    EXPECT_EQ(mem.bytes_outstanding, 0u);
}

TEST_F(Rk4Integrate, AStepCountWhoseSuccessorOverflowsIsRefused) {
    auto traj = rk4Integrate(recordingFreeRhs, 0.0, 1.0, y0, 4294967295u, &mem);
    ASSERT_FALSE(traj.has_value());
    EXPECT_EQ(traj.error(), Error::limit_reached);
    EXPECT_EQ(mem.allocations + mem.failures, 0u);  // nothing requested
    EXPECT_EQ(calls().size(), 0u);
}

TEST_F(Rk4Integrate, TheLargestStepCountAsksForAllItsStatesAtOnce) {
    // 2^32 − 1 states of 64 bytes: the resource refuses, and the request had the full size.
    mem.failAfter(0);
    auto traj = rk4Integrate(recordingFreeRhs, 0.0, 1.0, y0, 4294967294u, &mem);
    ASSERT_FALSE(traj.has_value());
    EXPECT_EQ(traj.error(), Error::out_of_memory);
    EXPECT_EQ(mem.failures, 1u);
    EXPECT_EQ(calls().size(), 0u);
}

TEST_F(Rk4Integrate, NaNFromTheStartFlowsThrough) {
    const GeodesicState bad = GeodesicState::init({NaN, 0, 0, 0}, {0, 1, 0, 0});
    auto traj = rk4Integrate(freeGeodesicRhs, 0.0, 1.0, bad, 3, &mem);
    ASSERT_TRUE(traj.has_value());
    EXPECT_TRUE(std::isnan(traj->back().q[0]));
}

// ---- renormalizeOnS3 --------------------------------------------------------------------------

TEST(RenormalizeOnS3, ProjectsWithoutRescalingTheVelocity) {
    const GeodesicState s = GeodesicState::init({1.01, 0.02, 0.01, 0.01}, {0, 1, 0, 0});
    const GeodesicState r = renormalizeOnS3(s);
    const HomVec4 q = r.pos();
    const HomVec4 v = r.vel();
    EXPECT_NEAR(q.norm(), 1.0, RENORM_TOL);
    EXPECT_NEAR(v.dot(q), 0.0, RENORM_TOL);
    // (0, 1, 0, 0) − q_norm.y·q_norm, shorter than it went in.
    EXPECT_NEAR(v.norm(), std::sqrt(1.0 - q.y * q.y), RENORM_TOL);
    EXPECT_LT(v.norm(), 1.0);
}

struct UnchangedCase {
    const char* name;
    GeodesicState s;
};

const UnchangedCase UNCHANGED_CASES[] = {
    {"zero position", GeodesicState::init({0, 0, 0, 0}, {0.5, -0.0, NaN, 3})},
    {"tiny position", GeodesicState::init({9e-16, 0, -0.0, 0}, {1, 2, 3, 4})},
};

TEST(RenormalizeOnS3, BelowTheNormFloorReturnsTheStateUnchanged) {
    for (const auto& c : UNCHANGED_CASES) {
        SCOPED_TRACE(c.name);
        expectSameState(renormalizeOnS3(c.s), c.s);
    }
}

TEST(RenormalizeOnS3, NormAtTheFloorIsNormalised) {
    // √((1e-15)²) is 1e-15 exactly: not below the floor.
    const GeodesicState r = renormalizeOnS3(GeodesicState::init({1e-15, 0, 0, 0}, {3, 1, 0, 0}));
    EXPECT_EQ(r.q[0], 1.0);
    EXPECT_EQ(r.v[0], 0.0);
    EXPECT_EQ(r.v[1], 1.0);
}

TEST(RenormalizeOnS3, NaNPositionGivesNaNThroughout) {
    const GeodesicState r = renormalizeOnS3(GeodesicState::init({NaN, 1, 0, 0}, {0, 1, 0, 0}));
    for (double c : r.q)
        EXPECT_TRUE(std::isnan(c));
    for (double c : r.v)
        EXPECT_TRUE(std::isnan(c));
}

TEST(RenormalizeOnS3, PullsADriftedTrajectoryBackOntoS3) {
    test::CountingResource mem;
    // Few coarse steps drift off S3; renormalising the end state puts it back.
    auto traj =
        rk4Integrate(freeGeodesicRhs, 0.0, 10.0, GeodesicState::fromHomVec4(EX, EY), 20, &mem);
    ASSERT_TRUE(traj.has_value());
    const GeodesicState drifted = traj->back();
    EXPECT_GT(std::abs(drifted.pos().norm() - 1.0), 1e-5);
    const GeodesicState r = renormalizeOnS3(drifted);
    EXPECT_NEAR(r.pos().norm(), 1.0, RENORM_TOL);
    EXPECT_NEAR(r.vel().dot(r.pos()), 0.0, RENORM_TOL);
}

}  // namespace
}  // namespace orv
