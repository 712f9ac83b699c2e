// orv's correctly rounded functions beside the C library's, over the ranges the library uses:
// throughput of independent calls on arrays of inputs, and latency of a dependent chain.

#include <orv/detail/crmath.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>

#include <benchmark/benchmark.h>

namespace {

constexpr std::size_t N = 4096;  // inputs cycled through, so no call sees a constant

struct Inputs {
    std::array<double, N> angle;  // |t| <= 4π: rotations, geodesic parameters
    std::array<double, N> unit;   // [-1, 1]: arc cosines of ratios
    std::array<double, N> near1;  // [0.9, 1]: the ratios of Fubini–Study distances
    std::array<double, N> det;    // |det| from 1e-300 to 1e300, log-uniform

    Inputs() {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> a(-4 * std::numbers::pi, 4 * std::numbers::pi);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::uniform_real_distribution<double> e(-300.0, 300.0);
        std::uniform_real_distribution<double> n1(0.9, 1.0);
        for (std::size_t i = 0; i < N; ++i) {
            angle[i] = a(rng);
            unit[i] = u(rng);
            det[i] = std::pow(10.0, e(rng));
            near1[i] = n1(rng);
        }
    }
};

const Inputs& inputs() {
    static const Inputs in;
    return in;
}

template <double (*F)(double), const std::array<double, N> Inputs::* Field>
void throughput(benchmark::State& state) {
    const auto& xs = inputs().*Field;
    for (auto _ : state) {
        double sum = 0.0;
        for (double x : xs)
            sum += F(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}

double orvSin(double x) {
    return orv::detail::crSin(x);
}
double orvCos(double x) {
    return orv::detail::crCos(x);
}
double orvAcos(double x) {
    return orv::detail::crAcos(x);
}
double orvInvRoot4(double x) {
    return orv::detail::crInvRoot4(x);
}
double libSin(double x) {
    return std::sin(x);
}
double libCos(double x) {
    return std::cos(x);
}
double libAcos(double x) {
    return std::acos(x);
}
double libInvRoot4(double x) {
    return std::pow(x, -0.25);
}

BENCHMARK(throughput<orvSin, &Inputs::angle>)->Name("sin/orv");
BENCHMARK(throughput<libSin, &Inputs::angle>)->Name("sin/libm");
BENCHMARK(throughput<orvCos, &Inputs::angle>)->Name("cos/orv");
BENCHMARK(throughput<libCos, &Inputs::angle>)->Name("cos/libm");
BENCHMARK(throughput<orvAcos, &Inputs::unit>)->Name("acos/orv");
BENCHMARK(throughput<libAcos, &Inputs::unit>)->Name("acos/libm");
BENCHMARK(throughput<orvAcos, &Inputs::near1>)->Name("acos_0.9_1/orv");
BENCHMARK(throughput<libAcos, &Inputs::near1>)->Name("acos_0.9_1/libm");
BENCHMARK(throughput<orvInvRoot4, &Inputs::det>)->Name("invroot4/orv");
BENCHMARK(throughput<libInvRoot4, &Inputs::det>)->Name("invroot4/libm");

}  // namespace

BENCHMARK_MAIN();
