// Record signatures and fixed sizes of the ZIP format, shared by the reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip::format {

inline constexpr std::uint32_t kLocalSignature = 0x0403'4B50;
inline constexpr std::uint32_t kCentralSignature = 0x0201'4B50;
inline constexpr std::uint32_t kEndSignature = 0x0605'4B50;
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndSize = 22;

}  // namespace zip::format
