#pragma once

// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes into values, a rule
// check that stops the run with the rule's text, and bit-level helpers for points and matrices.

#include <orv/kernel.hpp>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>

#include "memory_resources.hpp"

namespace orv::fuzz {

// Stops the run when a promised rule is broken; libFuzzer then saves the input as a crash.
[[noreturn]] inline void ruleBroken(const char* rule, const char* file, int line) noexcept {
    std::fprintf(stderr, "rule broken at %s:%d: %s\n", file, line, rule);
    std::fflush(stderr);
    __builtin_trap();
}

#define ORV_FUZZ_CHECK(cond)                                                                       \
    do {                                                                                           \
        if (!(cond)) ::orv::fuzz::ruleBroken(#cond, __FILE__, __LINE__);                           \
    } while (0)

inline constexpr double HALF_PI = std::numbers::pi / 2;

// Reads the fuzzer's bytes front to back; past the end every read gives zeros, so each input
// decodes to a complete (if short) case.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    [[nodiscard]] bool empty() const noexcept { return pos_ >= size_; }

    [[nodiscard]] std::uint8_t byte() noexcept { return pos_ < size_ ? data_[pos_++] : 0; }

    [[nodiscard]] std::uint64_t u64() noexcept {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<std::uint64_t>(byte()) << (8 * i);
        return v;
    }

    [[nodiscard]] std::uint32_t u32() noexcept {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }

    // Eight bytes taken as the bits of a double: every pattern, NaN payloads, infinities,
    // subnormals and signed zeros included.
    [[nodiscard]] double rawDouble() noexcept { return std::bit_cast<double>(u64()); }

    // A double chosen by a tag byte: the raw bits of the next eight bytes, a boundary value
    // (thresholds, their neighbours, zeros, infinities, NaNs), a small multiple of 1/8, or a
    // value in [-2, 2). Raw bits cover everything; the others make the interesting regions
    // reachable without luck.
    [[nodiscard]] double value() noexcept {
        const std::uint8_t tag = byte();
        switch (tag & 3u) {
        case 0:
            return rawDouble();
        case 1:
            return special(byte());
        case 2:
            return static_cast<double>(static_cast<std::int8_t>(byte())) / 8.0;
        default: {
            const std::uint32_t bits = u32();
            return (static_cast<double>(bits) / 4294967296.0) * 4.0 - 2.0;
        }
        }
    }

    [[nodiscard]] HomVec4 point() noexcept {
        const double x = value();
        const double y = value();
        const double z = value();
        const double w = value();
        return HomVec4::init(x, y, z, w);
    }

    [[nodiscard]] PGL4 matrix() noexcept {
        PGL4 m{};
        for (double& e : m.data)
            e = value();
        return m;
    }

private:
    [[nodiscard]] static double special(std::uint8_t k) noexcept {
        constexpr double inf = std::numeric_limits<double>::infinity();
        const double table[] = {
            0.0,
            -0.0,
            1.0,
            -1.0,
            0.5,
            2.0,
            1e-15,
            -1e-15,
            std::nextafter(1e-15, 0.0),
            std::nextafter(1e-15, 1.0),
            1e-16,
            1e-6,
            std::nextafter(1e-6, 0.0),
            1e-10,
            1e-12,
            HALF_PI,
            std::nextafter(HALF_PI, 0.0),
            std::nextafter(HALF_PI, 4.0),
            std::numbers::pi,
            0.1,
            inf,
            -inf,
            std::numeric_limits<double>::quiet_NaN(),
            -std::numeric_limits<double>::quiet_NaN(),
            std::bit_cast<double>(0x7ff0000000000001ull),
            std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::min(),
            std::numeric_limits<double>::max(),
            -std::numeric_limits<double>::max(),
            1e154,
            1e-154,
            std::nextafter(1.0, 0.0),
            std::nextafter(1.0, 2.0),
            3.0,
            4.0,
            1e300,
            1e-300,
            0.25,
        };
        constexpr std::size_t n = sizeof table / sizeof table[0];
        return table[k % n];
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Same bits, the sign of zero included; any two NaNs agree (their payloads depend on operand
// order in the hardware, which no result promises).
[[nodiscard]] inline bool same(double a, double b) noexcept {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

[[nodiscard]] inline bool same(HomVec4 a, HomVec4 b) noexcept {
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z) && same(a.w, b.w);
}

[[nodiscard]] inline bool same(const PGL4& a, const PGL4& b) noexcept {
    for (std::size_t i = 0; i < 16; ++i)
        if (!same(a.data[i], b.data[i])) return false;
    return true;
}

[[nodiscard]] inline bool finite(HomVec4 p) noexcept {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
}

[[nodiscard]] inline bool anyNan(HomVec4 p) noexcept {
    return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z) || std::isnan(p.w);
}

[[nodiscard]] inline bool allNan(HomVec4 p) noexcept {
    return std::isnan(p.x) && std::isnan(p.y) && std::isnan(p.z) && std::isnan(p.w);
}

[[nodiscard]] inline bool finite(const PGL4& m) noexcept {
    for (const double e : m.data)
        if (!std::isfinite(e)) return false;
    return true;
}

// Coordinates whose squares neither overflow nor fall into the subnormal range, so that norms
// and dot products are accurate to a few units in the last place.
[[nodiscard]] inline bool moderate(HomVec4 p) noexcept {
    for (const double c : {p.x, p.y, p.z, p.w}) {
        const double a = std::abs(c);
        if (!(a == 0.0 || (a > 1e-140 && a < 1e140))) return false;
    }
    return true;
}

// Entries small enough that products of four of them stay finite.
[[nodiscard]] inline bool moderate(const PGL4& m) noexcept {
    for (const double e : m.data)
        if (!(std::abs(e) < 1e60)) return false;
    return true;
}

[[nodiscard]] inline HomVec4 negated(HomVec4 p) noexcept {
    return HomVec4::init(-p.x, -p.y, -p.z, -p.w);
}

[[nodiscard]] inline bool isOrigin(HomVec4 p) noexcept {
    return same(p, HomVec4::init(0.0, 0.0, 0.0, 1.0));
}

[[nodiscard]] inline bool unitWithin(HomVec4 p, double tol) noexcept {
    return std::abs(p.norm() - 1.0) <= tol;
}

// Lets the next byte choose where `r` fails: with its top bit set never, otherwise after
// (byte % spread) more allocations, throwing std::bad_alloc, or with bit 6 set an exception of
// another type.
inline void armFailure(Reader& in, orv::test::FailingResource& r, std::uint8_t spread) {
    const std::uint8_t k = in.byte();
    r.failWith(k & 0x40 ? orv::test::Failure::foreign : orv::test::Failure::bad_alloc);
    if (k & 0x80)
        r.neverFail();
    else
        r.failAfter(k % spread);
}

}  // namespace orv::fuzz
