// An inflater of our own for ZIP's method 9, Deflate64 (zlib has none): a 64 KiB window,
// length code 285 with 16 extra bits (lengths 3 to 65,538) and distance codes 30 and 31.
// Its plain-deflate mode accepts and produces exactly what zlib's raw inflate does, which
// the fuzz target checks.
//
// The whole compressed stream is in memory; the output comes out in pieces of any size,
// so an entry is never expanded whole. Memory is fixed (a 128 KiB ring and the tables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "result/result.h"

namespace zip {

enum class InflateMode : std::uint8_t { deflate, deflate64 };

class Inflater {
 public:
  Inflater(std::span<const std::uint8_t> input, InflateMode mode);
  ~Inflater();
  Inflater(Inflater&&) noexcept;
  Inflater& operator=(Inflater&&) noexcept;

  // Up to `out.size()` bytes of output; 0 once the final block has ended and everything
  // was delivered (or when `out` is empty). The error text names what is wrong with the
  // stream; the inflater stays failed afterwards.
  [[nodiscard]] result::Result<std::size_t, std::string> read(std::span<std::uint8_t> out);

  // Whether the final block has ended and every byte was delivered.
  bool finished() const;
  // Input bytes used up to the end of the final block (meaningful once finished).
  std::size_t consumed() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zip
