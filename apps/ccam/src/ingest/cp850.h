// IBM code page 850, the code page of the official CCAM tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ccam::ingest::cp850 {

// Bytes below 0x80 stay themselves; the others map through the code page. Never fails.
std::string decode(std::span<const std::uint8_t> bytes);

// The code point of every byte from 0x80 on.
char32_t code_point(std::uint8_t byte);

}  // namespace ccam::ingest::cp850
