// Where the tables and the text of a release come from: ZIP archives held in memory (one
// level of nested archives) within the import's limits, or a directory tree. Files are
// indexed once by upper-cased stem and kind, so names match whatever their case or folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ingest/byte_reader.h"
#include "ingest/error.h"
#include "ingest/ingest.h"
#include "result/result.h"

namespace zip {
struct ReadError;
class Archive;
class EntryStream;
}  // namespace zip

namespace ccam::ingest {

template <class T>
using IngestResult = result::Result<T, IngestError>;

enum class Kind : std::uint8_t { Dbf, Txt };

struct Key {
  std::string stem;
  Kind kind = Kind::Dbf;
  auto operator<=>(const Key&) const = default;
};

// The decompressed bytes an import may still read, shared by every capped reader.
using Budget = std::shared_ptr<std::uint64_t>;

class TableSource {
 public:
  virtual ~TableSource() = default;
  virtual bool contains(std::string_view name) const = 0;
  // A reader over the dBASE file of that name, buffered; absent: MissingTables.
  [[nodiscard]] virtual IngestResult<std::unique_ptr<ByteReader>> table(std::string_view name) = 0;
  // The whole text file of that name, decoded from code page 850; none when absent.
  [[nodiscard]] virtual IngestResult<std::optional<std::string>> metadata(std::string_view name) = 0;
};

namespace source {

std::optional<Key> key(std::string_view file_name);

template <class V>
const V* lookup(const std::map<Key, V>& keys, std::string_view name, Kind kind);

IngestError missing(std::string_view name);
IngestError read_error(const ReadError& error, std::string_view name);
IngestError archive_error(const zip::ReadError& error);

}  // namespace source

// An archive entry read through a cap of its own and the import's shared budget: the read
// that would pass either fails with a size-limit error and charges nothing.
class Limited final : public ByteReader {
 public:
  Limited(std::unique_ptr<zip::EntryStream> entry, std::uint64_t cap, Budget budget);
  ~Limited() override;
  [[nodiscard]] result::Result<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) override;

 private:
  std::unique_ptr<zip::EntryStream> entry_;
  std::uint64_t cap_;
  Budget budget_;
};

class ArchiveSource final : public TableSource {
 public:
  explicit ArchiveSource(const ArchiveLimits& limits);
  ~ArchiveSource() override;
  ArchiveSource(ArchiveSource&&) noexcept;
  ArchiveSource& operator=(ArchiveSource&&) noexcept;

  // Indexes one archive (the bytes must outlive the source); nested archives, when
  // allowed, are read whole into the source and indexed after it. All nested archives
  // together hold at most `max_archive_bytes`, and each is refused as soon as its first
  // bytes show that it is not a ZIP archive.
  [[nodiscard]] IngestResult<void> add(std::span<const std::uint8_t> bytes, bool nested_allowed);

  // The entry of that name and kind through a Limited reader; none when absent.
  [[nodiscard]] IngestResult<std::unique_ptr<Limited>> open(std::string_view name, Kind kind);

  bool contains(std::string_view name) const override;
  [[nodiscard]] IngestResult<std::unique_ptr<ByteReader>> table(std::string_view name) override;
  [[nodiscard]] IngestResult<std::optional<std::string>> metadata(std::string_view name) override;

  const std::map<Key, std::pair<std::size_t, std::size_t>>& entries() const { return entries_; }
  std::uint64_t budget_left() const { return *budget_; }

 private:
  struct Held;
  [[nodiscard]] IngestResult<std::vector<std::uint8_t>> read_nested(const zip::Archive& archive, std::size_t index);

  std::vector<std::unique_ptr<Held>> archives_;
  Budget budget_;
  std::uint64_t nested_bytes_ = 0;  // held by the nested archives read so far
  std::map<Key, std::pair<std::size_t, std::size_t>> entries_;
  ArchiveLimits limits_;
};

class DirectorySource final : public TableSource {
 public:
  explicit DirectorySource(std::map<Key, std::filesystem::path> files) : files_(std::move(files)) {}

  bool contains(std::string_view name) const override;
  [[nodiscard]] IngestResult<std::unique_ptr<ByteReader>> table(std::string_view name) override;
  [[nodiscard]] IngestResult<std::optional<std::string>> metadata(std::string_view name) override;

  const std::map<Key, std::filesystem::path>& files() const { return files_; }

 private:
  std::map<Key, std::filesystem::path> files_;
};

// Steps of the entry points before the assembly, apart so that they can be tested alone.
// The archives' summed length, then each archive added with nested archives allowed.
[[nodiscard]] IngestResult<ArchiveSource> archive_source(std::span<const std::vector<std::uint8_t>> archives,
                                                         const ArchiveLimits& limits);
// The walk of a directory tree: every .dbf and .txt file by key, links followed, each
// directory visited once (by device and inode) so that a link to a parent ends.
[[nodiscard]] IngestResult<DirectorySource> directory_source(const std::filesystem::path& root);

template <class V>
const V* source::lookup(const std::map<Key, V>& keys, std::string_view name, Kind kind) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (auto at = keys.find(Key{upper, kind}); at != keys.end()) return &at->second;
  if (upper.starts_with("R_")) {
    if (auto at = keys.find(Key{upper.substr(2), kind}); at != keys.end()) return &at->second;
  }
  return nullptr;
}

}  // namespace ccam::ingest
