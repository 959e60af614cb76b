#include "protocol/ids.h"

#include <algorithm>

#include "foundation/text/hex.h"

namespace protocol::detail {

std::string to_hex(std::span<const std::uint8_t> bytes) { return foundation::text::hex(bytes); }

bool from_hex(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() != out.size() * 2) return false;
  const auto bytes = foundation::text::bytes_from_hex(text);
  if (!bytes) return false;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return true;
}

std::string debug_form(std::string_view type_name, std::span<const std::uint8_t> bytes) {
  std::string out(type_name);
  out += '(';
  out += to_hex(bytes.first(bytes.size() < 4 ? bytes.size() : 4));
  out += ')';
  return out;
}

}  // namespace protocol::detail
