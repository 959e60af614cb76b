// The one byte-reader interface of the import: tables are streamed through it from an
// archive entry (capped, Limited) or from a file, record by record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "result/result.h"

namespace ccam::ingest {

struct ReadError {
  enum class Kind : std::uint8_t { size_limit, other };
  Kind kind = Kind::other;
  std::string text;

  static ReadError size_limit() { return {Kind::size_limit, "size limit reached"}; }
  static ReadError other(std::string message) { return {Kind::other, std::move(message)}; }
  const std::string& message() const { return text; }
  bool operator==(const ReadError&) const = default;
};

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to `buffer.size()` bytes; 0 only at the end of the data.
  [[nodiscard]] virtual result::Result<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) = 0;
};

// Reads another reader through a buffer of its own (1 MiB for tables), so that records
// of a few hundred bytes cost no call into a decompressor or the kernel each.
class BufferedReader final : public ByteReader {
 public:
  static constexpr std::size_t kTableBuffer = std::size_t{1} << 20;
  explicit BufferedReader(std::unique_ptr<ByteReader> inner, std::size_t capacity = kTableBuffer);
  [[nodiscard]] result::Result<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) override;

 private:
  std::unique_ptr<ByteReader> inner_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A file read as it is, its errors as the system words them.
class FileReader final : public ByteReader {
 public:
  [[nodiscard]] static result::Result<std::unique_ptr<FileReader>, ReadError> open(const std::filesystem::path& path);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  [[nodiscard]] result::Result<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) override;

 private:
  explicit FileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// A reader over bytes in memory (tests, fuzzing).
class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] result::Result<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Everything left in the reader, the buffer growing as bytes arrive.
[[nodiscard]] result::Result<std::vector<std::uint8_t>, ReadError> read_to_end(ByteReader& reader);

}  // namespace ccam::ingest
