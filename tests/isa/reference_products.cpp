// PGL4::mul and PGL4::apply as their definition reads, built with -O0 -ffp-contract=off and
// without orv's header: each element a sum started at 0, the rounded products added in order.

#include "reference_products.hpp"

#include <cstddef>

namespace orv_isa {

M16 referenceMul(const M16& a, const M16& b) {
    M16 r{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                const double p = a[static_cast<std::size_t>(k * 4 + row)]
                                 * b[static_cast<std::size_t>(col * 4 + k)];
                sum = sum + p;
            }
            r[static_cast<std::size_t>(col * 4 + row)] = sum;
        }
    }
    return r;
}

V4 referenceApply(const M16& m, V4 v) {
    V4 r{};
    for (int row = 0; row < 4; ++row) {
        double sum = 0.0;
        for (int col = 0; col < 4; ++col) {
            const double p =
                m[static_cast<std::size_t>(col * 4 + row)] * v[static_cast<std::size_t>(col)];
            sum = sum + p;
        }
        r[static_cast<std::size_t>(row)] = sum;
    }
    return r;
}

}  // namespace orv_isa
