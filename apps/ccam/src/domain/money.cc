#include "domain/money.h"

#include <cstdio>
#include <limits>
#include <ostream>

namespace ccam::domain {

namespace {
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

Cents clamp(Int128 v) {
  if (v < kMin) return {kMin};
  if (v > kMax) return {kMax};
  return {static_cast<std::int64_t>(v)};
}
}  // namespace

Cents Cents::scale(Cents amount, Int128 numerator, Int128 denominator) {
  // Products beyond 128 bits, and a zero denominator, are outside every use;
  // they saturate by sign rather than overflow.
  Int128 product = 0;
  if (__builtin_mul_overflow(static_cast<Int128>(amount.value), numerator, &product) || denominator == 0) {
    const bool negative = (amount.value < 0) != (numerator < 0) && amount.value != 0 && numerator != 0;
    return {negative != (denominator < 0) ? kMin : kMax};
  }
  const Int128 half = denominator / 2;
  Int128 rounded = 0;
  if (product >= 0 ? __builtin_add_overflow(product, half, &rounded) : __builtin_sub_overflow(product, half, &rounded))
    rounded = product;  // within half a denominator of the 128-bit limit: the quotient saturates anyway
  if (denominator == -1) return rounded < -kMax ? Cents{kMax} : clamp(-rounded);
  return clamp(rounded / denominator);
}

Cents Cents::saturating_add(Cents a, Cents b) { return clamp(static_cast<Int128>(a.value) + b.value); }

std::string Cents::to_string() const {
  // The magnitude of the most negative amount does not fit a signed 64-bit value.
  const std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", value < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100), static_cast<unsigned long long>(magnitude % 100));
  return buf;
}

std::ostream& operator<<(std::ostream& out, Cents c) { return out << c.to_string(); }

std::string Rate::to_string() const {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%u.%03u", value / 1000, value % 1000);
  return buf;
}

std::ostream& operator<<(std::ostream& out, Rate r) { return out << r.to_string(); }

}  // namespace ccam::domain
