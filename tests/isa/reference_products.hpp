#pragma once

// PGL4::mul and PGL4::apply written out plainly, from a unit built with -O0 -ffp-contract=off
// that does not include orv's header, on plain arrays (column-major matrices).

#include <array>

namespace orv_isa {

using M16 = std::array<double, 16>;
using V4 = std::array<double, 4>;

M16 referenceMul(const M16& a, const M16& b);
V4 referenceApply(const M16& m, V4 v);

}  // namespace orv_isa
