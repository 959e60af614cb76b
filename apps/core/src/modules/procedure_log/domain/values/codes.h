// Stored codes of the register's enumerations. Each enumeration specialises `Codes` with
// one lower-case snake-case text per value, in declaration order; these texts are what
// documents, backups and exports hold, so their spelling and order are a data format.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace procedure_log::domain {

// Specialised per enumeration:
//   static constexpr std::string_view codes[] = {...};          // one per value, in order
//   static constexpr std::pair<std::string_view, E> aliases[]   // optional: read, never written
template <class E>
struct Codes;

template <class E>
inline constexpr std::size_t value_count = std::size(Codes<E>::codes);

template <class E>
constexpr std::string_view code(E value) {
  return Codes<E>::codes[static_cast<std::size_t>(value)];
}

// Exactly one of the codes, byte for byte: no trimming, no case folding. A code that a
// newer version wrote, or that was damaged, reads as absent and costs only its field.
template <class E>
constexpr std::optional<E> from_code(std::string_view text) {
  for (std::size_t i = 0; i < value_count<E>; ++i) {
    if (Codes<E>::codes[i] == text) return static_cast<E>(i);
  }
  if constexpr (requires { Codes<E>::aliases; }) {
    for (const auto& [alias, value] : Codes<E>::aliases) {
      if (alias == text) return value;
    }
  }
  return std::nullopt;
}

}  // namespace procedure_log::domain
