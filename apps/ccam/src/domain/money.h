// Money in whole euro cents and rates in thousandths; no floating point.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace ccam::domain {

__extension__ typedef __int128 Int128;

struct Cents {
  std::int64_t value = 0;

  // amount × numerator / denominator, rounded half away from zero (for a positive
  // denominator) and clamped to the signed 64-bit range. The only place where an
  // amount is multiplied by a ratio. The denominator must not be zero.
  static Cents scale(Cents amount, Int128 numerator, Int128 denominator);
  // Addition clamped to the signed 64-bit range.
  static Cents saturating_add(Cents a, Cents b);

  std::string to_string() const;  // 1234.56, -0.05
  auto operator<=>(const Cents&) const = default;
};
std::ostream& operator<<(std::ostream& out, Cents c);

// Thousandths: 1000 is 100 %.
struct Rate {
  std::uint32_t value = 0;

  std::string to_string() const;  // 1.000, 0.500
  auto operator<=>(const Rate&) const = default;
};
std::ostream& operator<<(std::ostream& out, Rate r);

}  // namespace ccam::domain
