// Geodesic operations per call, and RK4 integration per step, beside Eigen's quaternion slerp,
// which walks the same kind of great circle on S3.

#include <orv/geodesic.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <random>

#include <benchmark/benchmark.h>

#if ORV_BENCH_HAVE_EIGEN
#include <Eigen/Geometry>
#endif

namespace {

using orv::HomVec4;

constexpr std::size_t N = 1024;  // inputs cycled through, so no call sees a constant

struct Inputs {
    std::array<HomVec4, N> p;  // unit points
    std::array<HomVec4, N> q;  // unit points with p·q ≥ 0
    std::array<HomVec4, N> u;  // unit tangents at p
    std::array<HomVec4, N> v;  // tangents at p of length in (0, 1.5)
    std::array<double, N> t;   // angles in (0, 1)

    Inputs() {
        std::mt19937_64 rng(42);
        std::normal_distribution<double> n(0.0, 1.0);
        std::uniform_real_distribution<double> len(0.0, 1.5);
        std::uniform_real_distribution<double> unit_interval(0.0, 1.0);
        auto unit = [&] { return HomVec4::init(n(rng), n(rng), n(rng), n(rng)).normalize(); };
        for (std::size_t i = 0; i < N; ++i) {
            p[i] = unit();
            HomVec4 b = unit();
            if (b.dot(p[i]) < 0) b = HomVec4::init(-b.x, -b.y, -b.z, -b.w);
            q[i] = b;
            u[i] = orv::orthogonalVelocity(p[i]);
            const double l = len(rng);
            v[i] = HomVec4::init(l * u[i].x, l * u[i].y, l * u[i].z, l * u[i].w);
            t[i] = unit_interval(rng);
        }
    }
};

const Inputs& inputs() {
    static const Inputs in;
    return in;
}

void BM_expMap(benchmark::State& state) {
    const Inputs& in = inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orv::expMap(in.p[i], in.v[i]));
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_expMap);

void BM_logMap(benchmark::State& state) {
    const Inputs& in = inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orv::logMap(in.p[i], in.q[i]));
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_logMap);

void BM_geodesicExact(benchmark::State& state) {
    const Inputs& in = inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orv::geodesicExact(in.p[i], in.u[i], in.t[i]));
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_geodesicExact);

// Time per step: 100,000 RK4 steps of the free geodesic equation into one trajectory.
void BM_rk4Integrate_freeGeodesicRhs(benchmark::State& state) {
    constexpr std::uint32_t steps = 100'000;
    const orv::GeodesicState y0 =
        orv::GeodesicState::fromHomVec4(HomVec4::init(1, 0, 0, 0), HomVec4::init(0, 1, 0, 0));
    std::pmr::memory_resource* mem = std::pmr::new_delete_resource();
    for (auto _ : state) {
        auto traj = orv::rk4Integrate(orv::freeGeodesicRhs, 0.0, 10.0, y0, steps, mem);
        benchmark::DoNotOptimize(traj->back());
    }
    state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(BM_rk4Integrate_freeGeodesicRhs)->Unit(benchmark::kMillisecond);

#if ORV_BENCH_HAVE_EIGEN
// The peer: slerp between two unit quaternions, a point on the great circle of S3 through them.
void BM_EigenSlerp(benchmark::State& state) {
    const Inputs& in = inputs();
    std::array<Eigen::Quaterniond, N> a;
    std::array<Eigen::Quaterniond, N> b;
    for (std::size_t k = 0; k < N; ++k) {
        a[k] = Eigen::Quaterniond(in.p[k].w, in.p[k].x, in.p[k].y, in.p[k].z);
        b[k] = Eigen::Quaterniond(in.q[k].w, in.q[k].x, in.q[k].y, in.q[k].z);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a[i].slerp(in.t[i], b[i]));
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EigenSlerp);
#endif

}  // namespace

BENCHMARK_MAIN();
