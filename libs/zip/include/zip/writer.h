// Writes a ZIP archive into memory, entry by entry: stored or raw deflate (zlib), CRC-32
// from zlib, the classic format only (no ZIP64). Nothing touches the file system, so the
// archive of a workbook full of patient data never leaves memory unsealed.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.h"

namespace zip {

enum class Method : std::uint16_t { stored = 0, deflated = 8 };

struct Error {
  std::string text;

  const std::string& message() const { return text; }
  bool operator==(const Error&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

struct WriterOptions {
  // zlib's level for deflated entries, 1 (fastest) to 9.
  int level = 6;
  // The largest entry size, compressed or not, and the largest offset in the archive.
  // The classic format's fields hold 32 bits; a smaller limit only serves tests.
  std::uint64_t size_limit = 0xFFFF'FFFF;
};

// The archive is built in one buffer; the sizes and CRC of an entry are written into its
// local header once the entry ends, so no data descriptor is needed. Entry times are all
// 1980-01-01 00:00: an archive depends on its contents only.
//
// Every call returns an error once one failed (the archive is then abandoned); out of
// memory is an error like any other, never an exception.
class Writer {
 public:
  explicit Writer(WriterOptions options = {});
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;

  // A whole entry at once.
  [[nodiscard]] result::Result<void, Error> add(std::string_view name, std::span<const std::uint8_t> data,
                                                Method method = Method::deflated);
  [[nodiscard]] result::Result<void, Error> add(std::string_view name, std::string_view data,
                                                Method method = Method::deflated);

  // An entry written in pieces: begin, any number of writes, end.
  [[nodiscard]] result::Result<void, Error> begin(std::string_view name, Method method = Method::deflated);
  [[nodiscard]] result::Result<void, Error> write(std::span<const std::uint8_t> data);
  [[nodiscard]] result::Result<void, Error> write(std::string_view data);
  [[nodiscard]] result::Result<void, Error> end();

  // The finished archive (central directory appended); the writer is empty afterwards.
  [[nodiscard]] result::Result<std::vector<std::uint8_t>, Error> finish();

 public:
  struct State;  // opaque

 private:
  std::unique_ptr<State> state_;
};

// Test seams, per thread: make the nth call from now (1 = the next) of zlib's deflate, or
// the nth allocation zlib asks for, fail; 0 disarms.
namespace fault_injection {
void fail_deflate_call(std::uint64_t n);
void fail_zlib_allocation(std::uint64_t n);
}  // namespace fault_injection

}  // namespace zip
