// The Fubini–Study distance over 10^6 random pairs, beside the same measure taken the usual way
// with Eigen and glm (normalise both, dot, clamp, arc cosine), and orv's dot and normalize over
// the same points. Each benchmark walks the whole array, so the cost of the fenced arithmetic
// shows against the peers' freely optimised loops.

#include <orv/kernel.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#if defined(ORV_BENCH_HAVE_EIGEN)
#include <Eigen/Dense>
#endif
#if defined(ORV_BENCH_HAVE_GLM)
#include <glm/glm.hpp>
#endif

namespace {

// One million pairs: point pair i is elements 2i and 2i+1 of the 2 × PAIRS points, so the array
// holds 2,000,000 rows of four doubles, about 64 MB.
constexpr std::size_t PAIRS = 1'000'000;

const std::vector<std::array<double, 4>>& points() {
    // A function-local static is built once, on the first call, and shared by every benchmark in
    // the process. The fixed seed 7 gives the same points on every run.
    static const std::vector<std::array<double, 4>> p = [] {
        std::vector<std::array<double, 4>> r;
        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // The four draws sit in a braced initializer list, which C++ evaluates left to right, so
        // the coordinates come out in the same order on every compiler.
        for (std::size_t n = 0; n < 2 * PAIRS; ++n)
            r.push_back({u(gen), u(gen), u(gen), u(gen)});
        return r;
    }();
    return p;
}

// Converts every stored point into a HomVec4 and returns a fresh vector. Callers run it before
// their timed loop, so the conversion is not measured.
std::vector<orv::HomVec4> orvPoints() {
    std::vector<orv::HomVec4> v;
    for (const auto& d : points())
        v.push_back(orv::HomVec4::init(d[0], d[1], d[2], d[3]));
    return v;
}

void orvFsDistancePairs(benchmark::State& state) {
    const auto v = orvPoints();
    for (auto _ : state) {
        for (std::size_t i = 0; i < PAIRS; ++i) {
            double r = orv::fsDistance(v[2 * i], v[2 * i + 1]);
            benchmark::DoNotOptimize(r);
        }
    }
    // Reports items as iterations times PAIRS, so the rate reads per distance rather than per
    // sweep of the array.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PAIRS));
}

void orvDotPairs(benchmark::State& state) {
    const auto v = orvPoints();
    for (auto _ : state) {
        for (std::size_t i = 0; i < PAIRS; ++i) {
            double r = v[2 * i].dot(v[2 * i + 1]);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PAIRS));
}

// Only the first PAIRS points are normalised, half the array, which keeps the item count equal to
// the pair benchmarks'.
void orvNormalizePoints(benchmark::State& state) {
    const auto v = orvPoints();
    for (auto _ : state) {
        for (std::size_t i = 0; i < PAIRS; ++i) {
            orv::HomVec4 r = v[i].normalize();
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PAIRS));
}

// Milliseconds, because one iteration makes a million calls.
BENCHMARK(orvFsDistancePairs)->Unit(benchmark::kMillisecond);
BENCHMARK(orvDotPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(orvNormalizePoints)->Unit(benchmark::kMillisecond);

#if defined(ORV_BENCH_HAVE_EIGEN)
void eigenFsDistancePairs(benchmark::State& state) {
    std::vector<Eigen::Vector4d> v;
    for (const auto& d : points())
        v.emplace_back(d[0], d[1], d[2], d[3]);
    for (auto _ : state) {
        for (std::size_t i = 0; i < PAIRS; ++i) {
            // The absolute value makes v and −v the same point. Normalising first means rounding
            // can push d just past 1, for example 1.0000000000000002; std::acos of that is NaN, so
            // the clamp turns it into 1 and gives r = 0.
            const double d = std::abs(v[2 * i].normalized().dot(v[2 * i + 1].normalized()));
            double r = std::acos(d < 1.0 ? d : 1.0);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PAIRS));
}
BENCHMARK(eigenFsDistancePairs)->Unit(benchmark::kMillisecond);
#endif

#if defined(ORV_BENCH_HAVE_GLM)
// The same normalise, dot, clamp and arc cosine as the Eigen version, using glm's free functions
// on dvec4.
void glmFsDistancePairs(benchmark::State& state) {
    std::vector<glm::dvec4> v;
    for (const auto& d : points())
        v.emplace_back(d[0], d[1], d[2], d[3]);
    for (auto _ : state) {
        for (std::size_t i = 0; i < PAIRS; ++i) {
            const double d =
                std::abs(glm::dot(glm::normalize(v[2 * i]), glm::normalize(v[2 * i + 1])));
            double r = std::acos(d < 1.0 ? d : 1.0);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PAIRS));
}
BENCHMARK(glmFsDistancePairs)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
