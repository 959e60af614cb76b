// Reads a ZIP archive held in memory: the end records (ZIP64 too), the central directory
// in order, and one entry at a time as a stream (stored, deflate through zlib, Deflate64
// through our own inflater), its CRC-32 and size checked at the end. The archive's bytes
// are borrowed and never copied; nothing is sized from the sizes or counts the archive
// declares, so a lying archive costs no more memory than an honest one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "result/result.h"

namespace zip {

enum class ReadErrorKind : std::uint8_t {
  damaged,      // not a ZIP archive, or its records contradict each other
  unsupported,  // a method or feature this reader does not handle; the text says which
  encrypted,    // the entry needs a password
  read,         // the entry's data fails while it is read (bad stream, CRC, size, memory)
};

struct ReadError {
  ReadErrorKind kind = ReadErrorKind::damaged;
  std::string text;

  const std::string& message() const { return text; }
  bool operator==(const ReadError&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReadError& error);

struct EntryInfo {
  std::string name;  // the bytes as stored, folders included
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;

  bool folder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  bool encrypted() const { return (flags & 0x0001u) != 0; }
};

// One entry's contents, decompressed as they are read.
class EntryStream {
 public:
  EntryStream();
  ~EntryStream();
  EntryStream(EntryStream&&) noexcept;
  EntryStream& operator=(EntryStream&&) noexcept;

  // Up to `buffer.size()` bytes; 0 only at the end of the entry, once its size and CRC-32
  // were found right (or when `buffer` is empty). A failure is final.
  [[nodiscard]] result::Result<std::size_t, ReadError> read(std::span<std::uint8_t> buffer);

  struct State;

 private:
  explicit EntryStream(std::unique_ptr<State> state);
  friend class Archive;
  std::unique_ptr<State> state_;
};

class Archive {
 public:
  // Reads the end records and the whole central directory; the bytes must outlive the
  // archive and its streams.
  [[nodiscard]] static result::Result<Archive, ReadError> open(std::span<const std::uint8_t> bytes);

  const std::vector<EntryInfo>& entries() const { return entries_; }

  // Checks the entry's local header and finds its data.
  [[nodiscard]] result::Result<void, ReadError> locate(std::size_t index) const;

  // A stream over the entry's contents; encrypted entries and other methods fail here.
  [[nodiscard]] result::Result<EntryStream, ReadError> open_entry(std::size_t index) const;

  // The whole entry, refused once it passes `limit` bytes (the buffer grows as bytes come).
  [[nodiscard]] result::Result<std::vector<std::uint8_t>, ReadError> read_all(std::size_t index,
                                                                              std::uint64_t limit) const;

 private:
  [[nodiscard]] result::Result<std::span<const std::uint8_t>, ReadError> data(std::size_t index) const;

  std::span<const std::uint8_t> bytes_;
  std::vector<EntryInfo> entries_;
};

}  // namespace zip
