// The kernel's hot operations beside the same work done by Eigen and glm. Each benchmark walks
// arrays of a few hundred varied inputs, so nothing folds to a constant, and keeps each result
// alive with DoNotOptimize.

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

constexpr std::size_t COUNT = 512;  // inputs per array; a power of two for the index mask

struct Inputs {
    std::vector<std::array<double, 16>> matrices;  // column-major, well conditioned
    std::vector<std::array<double, 4>> vectors;
};

const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs r;
        std::mt19937_64 gen(42);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (std::size_t n = 0; n < COUNT; ++n) {
            std::array<double, 16> m{};
            for (double& e : m)
                e = 0.25 * u(gen);
            for (std::size_t i = 0; i < 4; ++i)
                m[i * 5] += 2.0;
            r.matrices.push_back(m);
            r.vectors.push_back({u(gen), u(gen), u(gen), 1.0 + u(gen)});
        }
        return r;
    }();
    return in;
}

// ---- orv --------------------------------------------------------------------------------

void orvMul(benchmark::State& state) {
    std::vector<orv::PGL4> m;
    for (const auto& d : inputs().matrices)
        m.push_back(orv::PGL4::init(d));
    std::size_t i = 0;
    for (auto _ : state) {
        orv::PGL4 r = m[i].mul(m[(i + 1) & (COUNT - 1)]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void orvApply(benchmark::State& state) {
    std::vector<orv::PGL4> m;
    std::vector<orv::HomVec4> v;
    for (const auto& d : inputs().matrices)
        m.push_back(orv::PGL4::init(d));
    for (const auto& d : inputs().vectors)
        v.push_back(orv::HomVec4::init(d[0], d[1], d[2], d[3]));
    std::size_t i = 0;
    for (auto _ : state) {
        orv::HomVec4 r = m[i].apply(v[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void orvNormalize(benchmark::State& state) {
    std::vector<orv::HomVec4> v;
    for (const auto& d : inputs().vectors)
        v.push_back(orv::HomVec4::init(d[0], d[1], d[2], d[3]));
    std::size_t i = 0;
    for (auto _ : state) {
        orv::HomVec4 r = v[i].normalize();
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void orvFsDistance(benchmark::State& state) {
    std::vector<orv::HomVec4> v;
    for (const auto& d : inputs().vectors)
        v.push_back(orv::HomVec4::init(d[0], d[1], d[2], d[3]));
    std::size_t i = 0;
    for (auto _ : state) {
        double r = orv::fsDistance(v[i], v[(i + 7) & (COUNT - 1)]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void orvInverse(benchmark::State& state) {
    std::vector<orv::PGL4> m;
    for (const auto& d : inputs().matrices)
        m.push_back(orv::PGL4::init(d));
    std::size_t i = 0;
    for (auto _ : state) {
        orv::PGL4 r = m[i].inverse(0.0, 16);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

BENCHMARK(orvMul);
BENCHMARK(orvApply);
BENCHMARK(orvNormalize);
BENCHMARK(orvFsDistance);
BENCHMARK(orvInverse);

// ---- Eigen ------------------------------------------------------------------------------

#if defined(ORV_BENCH_HAVE_EIGEN)
std::vector<Eigen::Matrix4d> eigenMatrices() {
    std::vector<Eigen::Matrix4d> m;
    for (const auto& d : inputs().matrices)
        m.push_back(Eigen::Map<const Eigen::Matrix4d>(d.data()));
    return m;
}
std::vector<Eigen::Vector4d> eigenVectors() {
    std::vector<Eigen::Vector4d> v;
    for (const auto& d : inputs().vectors)
        v.push_back(Eigen::Map<const Eigen::Vector4d>(d.data()));
    return v;
}

void eigenMul(benchmark::State& state) {
    const auto m = eigenMatrices();
    std::size_t i = 0;
    for (auto _ : state) {
        Eigen::Matrix4d r = m[i] * m[(i + 1) & (COUNT - 1)];
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void eigenApply(benchmark::State& state) {
    const auto m = eigenMatrices();
    const auto v = eigenVectors();
    std::size_t i = 0;
    for (auto _ : state) {
        Eigen::Vector4d r = m[i] * v[i];
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void eigenNormalize(benchmark::State& state) {
    const auto v = eigenVectors();
    std::size_t i = 0;
    for (auto _ : state) {
        Eigen::Vector4d r = v[i].normalized();
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void eigenFsDistance(benchmark::State& state) {
    const auto v = eigenVectors();
    std::size_t i = 0;
    for (auto _ : state) {
        const Eigen::Vector4d& a = v[i];
        const Eigen::Vector4d& b = v[(i + 7) & (COUNT - 1)];
        const double d = std::abs(a.dot(b)) / (a.norm() * b.norm());
        double r = std::acos(d < 1.0 ? d : 1.0);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void eigenInverse(benchmark::State& state) {
    const auto m = eigenMatrices();
    std::size_t i = 0;
    for (auto _ : state) {
        Eigen::Matrix4d r = m[i].inverse();
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

BENCHMARK(eigenMul);
BENCHMARK(eigenApply);
BENCHMARK(eigenNormalize);
BENCHMARK(eigenFsDistance);
BENCHMARK(eigenInverse);
#endif

// ---- glm --------------------------------------------------------------------------------

#if defined(ORV_BENCH_HAVE_GLM)
std::vector<glm::dmat4> glmMatrices() {
    std::vector<glm::dmat4> m;
    for (const auto& d : inputs().matrices) {
        glm::dmat4 g;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                g[c][r] = d[static_cast<std::size_t>(c * 4 + r)];
        m.push_back(g);
    }
    return m;
}
std::vector<glm::dvec4> glmVectors() {
    std::vector<glm::dvec4> v;
    for (const auto& d : inputs().vectors)
        v.emplace_back(d[0], d[1], d[2], d[3]);
    return v;
}

void glmMul(benchmark::State& state) {
    const auto m = glmMatrices();
    std::size_t i = 0;
    for (auto _ : state) {
        glm::dmat4 r = m[i] * m[(i + 1) & (COUNT - 1)];
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void glmApply(benchmark::State& state) {
    const auto m = glmMatrices();
    const auto v = glmVectors();
    std::size_t i = 0;
    for (auto _ : state) {
        glm::dvec4 r = m[i] * v[i];
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void glmNormalize(benchmark::State& state) {
    const auto v = glmVectors();
    std::size_t i = 0;
    for (auto _ : state) {
        glm::dvec4 r = glm::normalize(v[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void glmFsDistance(benchmark::State& state) {
    const auto v = glmVectors();
    std::size_t i = 0;
    for (auto _ : state) {
        const glm::dvec4& a = v[i];
        const glm::dvec4& b = v[(i + 7) & (COUNT - 1)];
        const double d = std::abs(glm::dot(a, b)) / (glm::length(a) * glm::length(b));
        double r = std::acos(d < 1.0 ? d : 1.0);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

BENCHMARK(glmMul);
BENCHMARK(glmApply);
BENCHMARK(glmNormalize);
BENCHMARK(glmFsDistance);
#endif

}  // namespace

BENCHMARK_MAIN();
