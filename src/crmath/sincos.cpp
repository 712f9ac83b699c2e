// Correctly rounded sine and cosine. Placeholder: the C library's functions, until orv's own land.

#include <orv/detail/crmath.hpp>

#include <cmath>

namespace orv::detail {

double crSin(double x) noexcept {
    return std::sin(x);
}
double crCos(double x) noexcept {
    return std::cos(x);
}

}  // namespace orv::detail
