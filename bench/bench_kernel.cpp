// The kernel's hot operations beside the same work done by Eigen and glm. Each benchmark walks
// arrays of a few hundred varied inputs, so nothing folds to a constant, and keeps each result
// alive with DoNotOptimize. The batch forms measure throughput (64 independent products, one
// matrix applied to 256 stored vectors, 10^6 distances) and the chain measures latency (a vector
// through 64 matrices in turn). For the applied batch orv uses its span form of apply, the peers
// their product in a loop (which their compilers vectorise), and Eigen also its product with a
// 4×256 matrix of points; orvApplyBatchLoop is orv's single-point apply in the same loop. This file
// is built twice: as its includer would build it at -O3 -march=native, and again with -ffast-math
// added (orv_bench_kernel_fastmath).

#include <orv/kernel.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <random>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#if defined(ORV_BENCH_HAVE_EIGEN)
#include <Eigen/Dense>
#endif
#if defined(ORV_BENCH_HAVE_GLM)
#include <glm/glm.hpp>
#endif

namespace {

// Every array starts on a cache line. Otherwise where the heap happens to place an array decides
// whether 32- and 64-byte accesses split cache lines, which moves each library's figures by up
// to half between runs and between the order the benchmarks run in.
template <class T> struct LineAligned {
    using value_type = T;
    // Cache-line alignment, passed to the aligned forms of operator new and delete.
    static constexpr std::align_val_t LINE{64};
    LineAligned() = default;
    // Lets the standard containers rebind the allocator to another element type. It has no state
    // to copy.
    template <class U> LineAligned(const LineAligned<U>&) noexcept {}
    // Allocates n * sizeof(T) bytes on a 64-byte boundary. The aligned operator new throws
    // std::bad_alloc on failure.
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), LINE)); }
    // Must pass the same size and alignment that allocate used, so the sized, aligned delete
    // matches the new.
    void deallocate(T* p, std::size_t n) noexcept { ::operator delete(p, n * sizeof(T), LINE); }
    // Always equal because the allocator has no state: memory from one instance may be freed
    // through any other, which std::vector relies on when it moves or swaps.
    template <class U> bool operator==(const LineAligned<U>&) const noexcept { return true; }
};
// Every vector in this file is allocated through LineAligned.
template <class T> using Array = std::vector<T, LineAligned<T>>;

// Indices wrap with & (COUNT - 1), that is & 511: for example 511 + 1 becomes 0.
constexpr std::size_t COUNT = 512;  // inputs per array; a power of two for the index mask

struct Inputs {
    Array<std::array<double, 16>> matrices;  // column-major, well conditioned
    Array<std::array<double, 4>> vectors;
};

const Inputs& inputs() {
    // Built once on the first call, with seed 42, and shared by every benchmark, so orv and the
    // peers see identical numbers.
    static const Inputs in = [] {
        Inputs r;
        std::mt19937_64 gen(42);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (std::size_t n = 0; n < COUNT; ++n) {
            std::array<double, 16> m{};
            for (double& e : m)
                e = 0.25 * u(gen);
            // Indices 0, 5, 10 and 15 are the diagonal of a column-major 4×4. Each diagonal entry
            // lands in [1.75, 2.25), while the other three entries in its row sum to at most 0.75
            // in magnitude. Every matrix is therefore strictly diagonally dominant and invertible.
            for (std::size_t i = 0; i < 4; ++i)
                m[i * 5] += 2.0;
            r.matrices.push_back(m);
            // w is 1 + u, so it lies in [0, 2).
            r.vectors.push_back({u(gen), u(gen), u(gen), 1.0 + u(gen)});
        }
        return r;
    }();
    return in;
}

constexpr std::size_t MUL_BATCH = 64;     // independent products per iteration
constexpr std::size_t APPLY_BATCH = 256;  // vectors that one matrix is applied to
constexpr std::size_t CHAIN = 64;         // matrices that one vector passes through
constexpr std::size_t PAIRS = 1000000;    // point pairs per fsDistance iteration

// PAIRS random pairs of points, shared by orv and the peers: each reads them into its own type.
const Array<std::array<double, 4>>& pairPoints() {
    static const Array<std::array<double, 4>> p = [] {
        // Sized up front to 2 × PAIRS rows, then filled in place, with seed 7.
        Array<std::array<double, 4>> r(2 * PAIRS);
        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (auto& v : r)
            v = {u(gen), u(gen), u(gen), u(gen)};
        return r;
    }();
    return p;
}

// ---- orv --------------------------------------------------------------------------------

void orvMul(benchmark::State& state) {
    // The matrices are converted into PGL4 before the timed loop. There is no SetItemsProcessed,
    // so the figure is time per product.
    Array<orv::PGL4> m;
    for (const auto& d : inputs().matrices)
        m.push_back(orv::PGL4::init(d));
    std::size_t i = 0;
    for (auto _ : state) {
        // Multiplies neighbours i and i + 1 modulo 512, so consecutive iterations share no fixed
        // operand pair.
        orv::PGL4 r = m[i].mul(m[(i + 1) & (COUNT - 1)]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void orvApply(benchmark::State& state) {
    Array<orv::PGL4> m;
    Array<orv::HomVec4> v;
    for (const auto& d : inputs().matrices)
        m.push_back(orv::PGL4::init(d));
    for (const auto& d : inputs().vectors)
        v.push_back(orv::HomVec4::init(d[0], d[1], d[2], d[3]));
    std::size_t i = 0;
    for (auto _ : state) {
        // Matrix i applied to vector i: a single independent apply per iteration.
        orv::HomVec4 r = m[i].apply(v[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void orvNormalize(benchmark::State& state) {
    Array<orv::HomVec4> v;
    for (const auto& d : inputs().vectors)
        v.push_back(orv::HomVec4::init(d[0], d[1], d[2], d[3]));
    std::size_t i = 0;
    for (auto _ : state) {
        // Normalises one stored vector per iteration, cycling through all 512.
        orv::HomVec4 r = v[i].normalize();
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void orvFsDistance(benchmark::State& state) {
    Array<orv::HomVec4> v;
    for (const auto& d : inputs().vectors)
        v.push_back(orv::HomVec4::init(d[0], d[1], d[2], d[3]));
    std::size_t i = 0;
    for (auto _ : state) {
        // Pairs vector i with vector i + 7 modulo 512, so the two operands are always different
        // vectors.
        double r = orv::fsDistance(v[i], v[(i + 7) & (COUNT - 1)]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void orvInverse(benchmark::State& state) {
    Array<orv::PGL4> m;
    for (const auto& d : inputs().matrices)
        m.push_back(orv::PGL4::init(d));
    std::size_t i = 0;
    for (auto _ : state) {
        // One inverse per iteration, with the arguments passed unchanged on every call.
        orv::PGL4 r = m[i].inverse(0.0, 16);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void orvMulBatch(benchmark::State& state) {
    Array<orv::PGL4> m;
    for (const auto& d : inputs().matrices)
        m.push_back(orv::PGL4::init(d));
    // Preallocated, so no allocation happens in the timed loop.
    Array<orv::PGL4> out(MUL_BATCH);
    std::size_t base = 0;
    for (auto _ : state) {
        for (std::size_t j = 0; j < MUL_BATCH; ++j)
            out[j] = m[base + j].mul(m[(base + j + MUL_BATCH) & (COUNT - 1)]);
        benchmark::DoNotOptimize(out.data());
        // DoNotOptimize on the pointer together with ClobberMemory makes the stores into out count
        // as used, so the products cannot be dropped.
        benchmark::ClobberMemory();
        // base steps 0, 64, …, 448 and then back to 0, so eight batches cover all 512 matrices.
        base = (base + MUL_BATCH) & (COUNT - 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(MUL_BATCH));
}

// In one call over spans, or (orvApplyBatchLoop) through the single-point apply in the caller's
// own loop.
template <bool OVER_SPANS> void orvApplyBatchWith(benchmark::State& state) {
    Array<orv::PGL4> m;
    Array<orv::HomVec4> v;
    for (const auto& d : inputs().matrices)
        m.push_back(orv::PGL4::init(d));
    for (const auto& d : inputs().vectors)
        v.push_back(orv::HomVec4::init(d[0], d[1], d[2], d[3]));
    Array<orv::HomVec4> out(APPLY_BATCH);
    std::size_t i = 0;
    for (auto _ : state) {
        const orv::PGL4& mi = m[i];
        // (i × 256) & 511 is 0 for even i and 256 for odd i, so the 256 vectors read always stay
        // inside the 512 stored.
        const orv::HomVec4* vi = &v[(i * APPLY_BATCH) & (COUNT - 1)];
        if constexpr (OVER_SPANS) {
            // The span overload reads APPLY_BATCH inputs and writes into out, which holds exactly
            // APPLY_BATCH results.
            mi.apply(std::span(vi, APPLY_BATCH), out);
        } else {
            for (std::size_t j = 0; j < APPLY_BATCH; ++j)
                out[j] = mi.apply(vi[j]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        i = (i + 1) & (COUNT - 1);
    }
    // Counted per applied vector, so this form and the span form compare per point.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(APPLY_BATCH));
}

void orvApplyBatch(benchmark::State& state) {
    orvApplyBatchWith<true>(state);
}
void orvApplyBatchLoop(benchmark::State& state) {
    orvApplyBatchWith<false>(state);
}

void orvApplyChain(benchmark::State& state) {
    Array<orv::PGL4> m;
    Array<orv::HomVec4> v;
    for (const auto& d : inputs().matrices)
        m.push_back(orv::PGL4::init(d));
    for (const auto& d : inputs().vectors)
        v.push_back(orv::HomVec4::init(d[0], d[1], d[2], d[3]));
    std::size_t i = 0;
    for (auto _ : state) {
        orv::HomVec4 r = v[i];
        // The start index (i × 64) & 511 is a multiple of 64, so the 64 matrices read end at index
        // 511 at most, for example 448 + 63.
        const orv::PGL4* mi = &m[(i * CHAIN) & (COUNT - 1)];
        for (std::size_t j = 0; j < CHAIN; ++j)
            r = mi[j].apply(r);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(CHAIN));
}

void orvFsDistancePairs(benchmark::State& state) {
    const auto& p = pairPoints();
    for (auto _ : state) {
        for (std::size_t j = 0; j < PAIRS; ++j) {
            const auto& a = p[2 * j];
            const auto& b = p[2 * j + 1];
            // The conversion into HomVec4 happens inside the timed loop, just as the peers build
            // or map their own types from the same rows.
            double r = orv::fsDistance(orv::HomVec4::init(a[0], a[1], a[2], a[3]),
                                       orv::HomVec4::init(b[0], b[1], b[2], b[3]));
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PAIRS));
}

BENCHMARK(orvMul);
BENCHMARK(orvMulBatch);
BENCHMARK(orvApply);
BENCHMARK(orvApplyBatch);
BENCHMARK(orvApplyBatchLoop);
BENCHMARK(orvApplyChain);
BENCHMARK(orvNormalize);
BENCHMARK(orvFsDistance);
// Milliseconds, because one iteration covers a million pairs.
BENCHMARK(orvFsDistancePairs)->Unit(benchmark::kMillisecond);
BENCHMARK(orvInverse);

// ---- Eigen ------------------------------------------------------------------------------

#if defined(ORV_BENCH_HAVE_EIGEN)
Array<Eigen::Matrix4d> eigenMatrices() {
    Array<Eigen::Matrix4d> m;
    for (const auto& d : inputs().matrices)
        m.push_back(Eigen::Map<const Eigen::Matrix4d>(d.data()));
    return m;
}
Array<Eigen::Vector4d> eigenVectors() {
    Array<Eigen::Vector4d> v;
    for (const auto& d : inputs().vectors)
        v.push_back(Eigen::Map<const Eigen::Vector4d>(d.data()));
    return v;
}

void eigenMul(benchmark::State& state) {
    const auto m = eigenMatrices();
    std::size_t i = 0;
    for (auto _ : state) {
        // The product of neighbours i and i + 1, matching orvMul.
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
        // Divides by the product of the norms instead of normalising each vector first. The clamp
        // keeps a rounded ratio above 1 out of std::acos, which would return NaN for it.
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
        // Eigen's inverse, with no tolerance arguments and no singularity check.
        Eigen::Matrix4d r = m[i].inverse();
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void eigenMulBatch(benchmark::State& state) {
    const auto m = eigenMatrices();
    Array<Eigen::Matrix4d> out(MUL_BATCH);
    std::size_t base = 0;
    for (auto _ : state) {
        for (std::size_t j = 0; j < MUL_BATCH; ++j)
            out[j].noalias() = m[base + j] * m[(base + j + MUL_BATCH) & (COUNT - 1)];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        base = (base + MUL_BATCH) & (COUNT - 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(MUL_BATCH));
}

void eigenApplyBatch(benchmark::State& state) {
    const auto m = eigenMatrices();
    const auto v = eigenVectors();
    Array<Eigen::Vector4d> out(APPLY_BATCH);
    std::size_t i = 0;
    for (auto _ : state) {
        const Eigen::Matrix4d& mi = m[i];
        const Eigen::Vector4d* vi = &v[(i * APPLY_BATCH) & (COUNT - 1)];
        for (std::size_t j = 0; j < APPLY_BATCH; ++j)
            out[j].noalias() = mi * vi[j];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        i = (i + 1) & (COUNT - 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(APPLY_BATCH));
}

// Eigen's own batch form: the matrix times a 4×256 matrix whose columns are the points.
void eigenApplyBatchMatrix(benchmark::State& state) {
    const auto m = eigenMatrices();
    const auto v = eigenVectors();
    // All 512 vectors are copied once into the columns of one 4×512 matrix before the timed loop.
    Eigen::Matrix<double, 4, Eigen::Dynamic> points(4, COUNT);
    for (std::size_t j = 0; j < COUNT; ++j)
        points.col(static_cast<Eigen::Index>(j)) = v[j];
    Eigen::Matrix<double, 4, Eigen::Dynamic> out(4, APPLY_BATCH);
    std::size_t i = 0;
    for (auto _ : state) {
        // first alternates between 0 and 256. middleCols gives a view of 256 columns without
        // copying them.
        const auto first = static_cast<Eigen::Index>((i * APPLY_BATCH) & (COUNT - 1));
        out.noalias() = m[i] * points.middleCols(first, APPLY_BATCH);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        i = (i + 1) & (COUNT - 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(APPLY_BATCH));
}

void eigenApplyChain(benchmark::State& state) {
    const auto m = eigenMatrices();
    const auto v = eigenVectors();
    std::size_t i = 0;
    for (auto _ : state) {
        Eigen::Vector4d r = v[i];
        const Eigen::Matrix4d* mi = &m[(i * CHAIN) & (COUNT - 1)];
        for (std::size_t j = 0; j < CHAIN; ++j) {
            // The product goes into next before it is assigned, because r is both an operand and
            // the destination.
            const Eigen::Vector4d next = mi[j] * r;
            r = next;
        }
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(CHAIN));
}

// The usual way with a vector library: normalise both, dot, acos of the clamped magnitude.
void eigenFsDistancePairs(benchmark::State& state) {
    const auto& p = pairPoints();
    for (auto _ : state) {
        for (std::size_t j = 0; j < PAIRS; ++j) {
            // Maps the stored rows directly, without copying them into Eigen vectors.
            const Eigen::Map<const Eigen::Vector4d> a(p[2 * j].data());
            const Eigen::Map<const Eigen::Vector4d> b(p[2 * j + 1].data());
            // normalized() returns new vectors, so both norms are computed each time, as in orv's
            // distance.
            const double d = std::abs(a.normalized().dot(b.normalized()));
            double r = std::acos(d < 1.0 ? d : 1.0);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PAIRS));
}

BENCHMARK(eigenMul);
BENCHMARK(eigenMulBatch);
BENCHMARK(eigenApply);
BENCHMARK(eigenApplyBatch);
BENCHMARK(eigenApplyBatchMatrix);
BENCHMARK(eigenApplyChain);
BENCHMARK(eigenNormalize);
BENCHMARK(eigenFsDistance);
BENCHMARK(eigenFsDistancePairs)->Unit(benchmark::kMillisecond);
BENCHMARK(eigenInverse);
#endif

// ---- glm --------------------------------------------------------------------------------

#if defined(ORV_BENCH_HAVE_GLM)
Array<glm::dmat4> glmMatrices() {
    Array<glm::dmat4> m;
    for (const auto& d : inputs().matrices) {
        // glm indexes g[column][row], and d holds column c at offsets c × 4 through c × 4 + 3, so
        // the glm matrix equals the column-major source.
        glm::dmat4 g;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                g[c][r] = d[static_cast<std::size_t>(c * 4 + r)];
        m.push_back(g);
    }
    return m;
}
Array<glm::dvec4> glmVectors() {
    Array<glm::dvec4> v;
    for (const auto& d : inputs().vectors)
        v.emplace_back(d[0], d[1], d[2], d[3]);
    return v;
}

void glmMul(benchmark::State& state) {
    const auto m = glmMatrices();
    std::size_t i = 0;
    for (auto _ : state) {
        // The product of neighbours i and i + 1, as orv and Eigen do.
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
        // glm's matrix times column vector, the same product orv's apply and Eigen's m * v
        // compute.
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
        // Divides by the product of the lengths, with the same clamp before std::acos.
        const double d = std::abs(glm::dot(a, b)) / (glm::length(a) * glm::length(b));
        double r = std::acos(d < 1.0 ? d : 1.0);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
}

void glmMulBatch(benchmark::State& state) {
    const auto m = glmMatrices();
    Array<glm::dmat4> out(MUL_BATCH);
    std::size_t base = 0;
    for (auto _ : state) {
        for (std::size_t j = 0; j < MUL_BATCH; ++j)
            out[j] = m[base + j] * m[(base + j + MUL_BATCH) & (COUNT - 1)];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        base = (base + MUL_BATCH) & (COUNT - 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(MUL_BATCH));
}

void glmApplyBatch(benchmark::State& state) {
    const auto m = glmMatrices();
    const auto v = glmVectors();
    Array<glm::dvec4> out(APPLY_BATCH);
    std::size_t i = 0;
    for (auto _ : state) {
        const glm::dmat4& mi = m[i];
        const glm::dvec4* vi = &v[(i * APPLY_BATCH) & (COUNT - 1)];
        for (std::size_t j = 0; j < APPLY_BATCH; ++j)
            out[j] = mi * vi[j];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        i = (i + 1) & (COUNT - 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(APPLY_BATCH));
}

void glmApplyChain(benchmark::State& state) {
    const auto m = glmMatrices();
    const auto v = glmVectors();
    std::size_t i = 0;
    for (auto _ : state) {
        glm::dvec4 r = v[i];
        const glm::dmat4* mi = &m[(i * CHAIN) & (COUNT - 1)];
        for (std::size_t j = 0; j < CHAIN; ++j)
            r = mi[j] * r;
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (COUNT - 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(CHAIN));
}

void glmFsDistancePairs(benchmark::State& state) {
    const auto& p = pairPoints();
    for (auto _ : state) {
        for (std::size_t j = 0; j < PAIRS; ++j) {
            const auto& pa = p[2 * j];
            const auto& pb = p[2 * j + 1];
            const glm::dvec4 a(pa[0], pa[1], pa[2], pa[3]);
            const glm::dvec4 b(pb[0], pb[1], pb[2], pb[3]);
            // Each vector is normalised by dividing by its length, then the magnitude of the dot
            // product is clamped to 1 before the arc cosine.
            const double d = std::abs(glm::dot(glm::normalize(a), glm::normalize(b)));
            double r = std::acos(d < 1.0 ? d : 1.0);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PAIRS));
}

BENCHMARK(glmMul);
BENCHMARK(glmMulBatch);
BENCHMARK(glmApply);
BENCHMARK(glmApplyBatch);
BENCHMARK(glmApplyChain);
BENCHMARK(glmNormalize);
BENCHMARK(glmFsDistance);
BENCHMARK(glmFsDistancePairs)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// Expands to main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
