// Correctly rounded arc cosine. Placeholder: the C library's function, until orv's own lands.

#include <orv/detail/crmath.hpp>

#include <cmath>

namespace orv::detail {

double crAcos(double x) noexcept {
    return std::acos(x);
}

}  // namespace orv::detail
