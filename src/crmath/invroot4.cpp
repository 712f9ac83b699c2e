// Correctly rounded x^(-1/4). Placeholder: the C library's pow, until orv's own lands.

#include <orv/detail/crmath.hpp>

#include <cmath>

namespace orv::detail {

double crInvRoot4(double x) noexcept {
    return std::pow(x, -0.25);
}

}  // namespace orv::detail
