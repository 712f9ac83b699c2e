#pragma once

// Reproducible random inputs for bit-for-bit comparisons: ordinary values of many magnitudes
// mixed with the awkward ones (±0, ±infinity, NaN, subnormals, huge and tiny normals).

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace orv::test {

class RandomValues {
public:
    explicit RandomValues(std::uint64_t seed) : gen_(seed) {}

    // One value: mostly ordinary, about one in eight special.
    double scalar() {
        const auto pick = std::uniform_int_distribution<int>(0, 63)(gen_);
        switch (pick) {
        case 0:
            return 0.0;
        case 1:
            return -0.0;
        case 2:
            return std::numeric_limits<double>::quiet_NaN();
        case 3:
            return std::numeric_limits<double>::infinity();
        case 4:
            return -std::numeric_limits<double>::infinity();
        case 5:
            return std::numeric_limits<double>::denorm_min() * uniform(1, 1e6);
        case 6:
            return -std::numeric_limits<double>::min() * uniform(0, 1);  // subnormal
        case 7:
            return uniform(-1, 1) * 1e300;
        default:
            break;
        }
        if (pick < 16) return static_cast<double>(std::uniform_int_distribution<int>(-8, 8)(gen_));
        if (pick < 24) return uniform(-1, 1) * std::pow(10.0, uniform(-30, 30));
        return uniform(-2, 2);
    }
    // Only ordinary finite values, of moderate magnitude.
    double finite() { return uniform(-4, 4); }

    std::array<double, 16> matrix() {
        return fill<16>([this] { return scalar(); });
    }
    std::array<double, 4> vec4() {
        return fill<4>([this] { return scalar(); });
    }
    std::array<double, 16> finiteMatrix() {
        return fill<16>([this] { return finite(); });
    }
    std::array<double, 4> finiteVec4() {
        return fill<4>([this] { return finite(); });
    }

    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(gen_);
    }
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(gen_) == 1; }

private:
    template <std::size_t N, class F> std::array<double, N> fill(F f) {
        std::array<double, N> out{};
        for (auto& e : out)
            e = f();
        return out;
    }

    std::mt19937_64 gen_;
};

}  // namespace orv::test
