/*
 * Carries bytes from files and from memory through one read contract: a read may return fewer
 * bytes than asked, and zero means the end. Callers loop until they have enough, as read_to_end
 * does. The buffered reader owns the reader it wraps and serves small reads from bytes fetched
 * earlier.
 */
#include "ingest/byte_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace ccam::ingest {

using result::Result;
using result::unexpected;

BufferedReader::BufferedReader(std::unique_ptr<ByteReader> inner, std::size_t capacity)
    : inner_(std::move(inner)), buffer_(std::make_unique<std::uint8_t[]>(capacity)), capacity_(capacity) {}

Result<std::size_t, ReadError> BufferedReader::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return std::size_t{0};
  // Buffered bytes go out first, even when fewer than asked, so the inner reader is called only
  // when none are left and order is kept.
  if (begin_ == end_) {
    // A read as large as the buffer gains nothing from it.
    if (buffer.size() >= capacity_) return inner_->read(buffer);
    RESULT_TRY(const std::size_t n, inner_->read(std::span(buffer_.get(), capacity_)));
    begin_ = 0;
    end_ = n;
    if (n == 0) return std::size_t{0};
  }
  const std::size_t n = std::min(buffer.size(), end_ - begin_);
  std::memcpy(buffer.data(), buffer_.get() + begin_, n);
  begin_ += n;
  return n;
}

Result<std::unique_ptr<FileReader>, ReadError> FileReader::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(ReadError::other(path.string() + ": " + std::strerror(errno)));
  return std::unique_ptr<FileReader>(new FileReader(fd, path.string()));
}

FileReader::~FileReader() { ::close(fd_); }

Result<std::size_t, ReadError> FileReader::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal that interrupts the call before any byte arrives is no failure, so the read is
    // tried again.
    if (errno != EINTR) return unexpected(ReadError::other(path_ + ": " + std::strerror(errno)));
  }
}

Result<std::size_t, ReadError> MemoryReader::read(std::span<std::uint8_t> buffer) {
  const std::size_t n = std::min(buffer.size(), bytes_.size());
  if (n != 0) std::memcpy(buffer.data(), bytes_.data(), n);
  bytes_ = bytes_.subspan(n);
  return n;
}

Result<std::vector<std::uint8_t>, ReadError> read_to_end(ByteReader& reader) {
  std::vector<std::uint8_t> out;
  std::size_t used = 0;
  for (;;) {
    // Growing before the read matters: a full vector would offer an empty span, whose zero count
    // would look like the end. Sizes run 64 KiB, 128 KiB, 256 KiB.
    if (used == out.size()) out.resize(std::max<std::size_t>(64 * 1024, out.size() * 2));
    RESULT_TRY(const std::size_t n, reader.read(std::span(out).subspan(used)));
    if (n == 0) break;
    used += n;
  }
  out.resize(used);
  return out;
}

}  // namespace ccam::ingest
