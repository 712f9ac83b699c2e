#pragma once

/// @file
///
/// orv's elementary functions, correctly rounded: each returns the double nearest to the exact
/// mathematical value (ties to even), for every double argument, so that its bits depend on no
/// processor, compiler flag or C library. The library calls these in place of std::sin,
/// std::cos, std::acos and std::pow. Internal: declared here because inline code of the public
/// headers calls them; defined in the library.

/// @cond ORV_INTERNAL
namespace orv::detail {

/// sin x, correctly rounded. ±0 gives ±0; ±∞ and NaN give NaN.
[[nodiscard]] double crSin(double x) noexcept;
/// cos x, correctly rounded. ±∞ and NaN give NaN.
[[nodiscard]] double crCos(double x) noexcept;
/// arccos x in [0, π], correctly rounded. |x| > 1 and NaN give NaN.
[[nodiscard]] double crAcos(double x) noexcept;
/// x^(−1/4), correctly rounded. ±0 gives +∞, +∞ gives +0; x < 0 and NaN give NaN.
[[nodiscard]] double crInvRoot4(double x) noexcept;

}  // namespace orv::detail
/// @endcond
