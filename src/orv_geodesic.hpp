#pragma once

// orv geodesics: great circles on S3, exp/log maps, RK4 integration. (Being written.)

#include "orv_kernel.hpp"

namespace orv {

[[nodiscard]] HomVec4 expMap(HomVec4 p, HomVec4 v) noexcept;
[[nodiscard]] HomVec4 logMap(HomVec4 p, HomVec4 q) noexcept;

}  // namespace orv
