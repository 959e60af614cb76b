// Lower-case hexadecimal text of byte strings, and its strict reading.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hex {

std::string encode(std::span<const std::uint8_t> bytes);
// Absent for an odd length or any character outside 0-9, a-f, A-F.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace hex
