// Runs the baseline unit of every_function.cpp and prints its results' bits, one per line. Built
// by .ci/isa-link into a program with the baseline unit alone and into one where the AVX2 and
// AVX-512 units come first on the link line; both must print the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace orvlink::baseline {
std::size_t run(std::uint64_t* out);
}

int main() {
    static std::uint64_t results[4096];
    const std::size_t n = orvlink::baseline::run(results);
    for (std::size_t i = 0; i < n; ++i)
        std::printf("%016llx\n", static_cast<unsigned long long>(results[i]));
    return n > 0 ? 0 : 1;
}
