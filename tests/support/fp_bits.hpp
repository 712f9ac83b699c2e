#pragma once

// Bit-level comparison of floating-point results, for values whose sign of zero or NaN matters.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orv::test {

[[nodiscard]] inline std::uint64_t bitsOf(double v) noexcept {
    return std::bit_cast<std::uint64_t>(v);
}
[[nodiscard]] inline std::uint32_t bitsOf(float v) noexcept {
    return std::bit_cast<std::uint32_t>(v);
}

// Same bits, the sign of zero included. Any two NaNs agree: which payload (and sign) a NaN
// carries depends on the order in which the hardware saw the operands, which no result promises.
template <class T> [[nodiscard]] bool sameBits(T a, T b) noexcept {
    if (a != a && b != b) return true;
    return bitsOf(a) == bitsOf(b);
}

// Index of the first element that is not sameBits, or N when all agree.
template <class T, std::size_t N>
[[nodiscard]] std::size_t firstBitDifference(const std::array<T, N>& a, const std::array<T, N>& b) {
    for (std::size_t i = 0; i < N; ++i)
        if (!sameBits(a[i], b[i])) return i;
    return N;
}

// "index i: a vs b" for a failure message.
template <class T, std::size_t N>
[[nodiscard]] std::string describeBitDifference(const std::array<T, N>& a,
                                                const std::array<T, N>& b) {
    const std::size_t i = firstBitDifference(a, b);
    if (i == N) return "identical";
    char buf[160];
    std::snprintf(buf, sizeof buf, "index %zu: %.17g vs %.17g", i, static_cast<double>(a[i]),
                  static_cast<double>(b[i]));
    return buf;
}

}  // namespace orv::test
