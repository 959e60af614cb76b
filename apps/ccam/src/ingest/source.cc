/*
 * Finds the tables and texts of a release and hands them out as byte readers or decoded text.
 * archive_source and directory_source first build an index from key to place; the two source
 * classes then answer by looking names up in it, so a file that was not indexed counts as absent.
 * On the archive side, entry bytes pass through Limited, which draws on one budget shared by the
 * readers of a source. Failures of the ZIP layer are turned into IngestError before they reach the
 * caller.
 */
#include "ingest/source.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "domain/text.h"
#include "ingest/cp850.h"
#include "zip/reader.h"

namespace ccam::ingest {

using result::Result;
using result::unexpected;

namespace {

// Changes ASCII letters only and leaves other bytes as they are. lookup folds the name it is asked
// for in the same way; if the two differed, indexed files would no longer be found.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool ends_with_zip(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".zip";
}

}  // namespace

// Cuts the folder at the last slash of either sort, then splits at the last dot: "a/b.c.dbf" gives
// the stem "B.C" and Kind::Dbf. A name with no dot, with nothing after the dot or with another
// extension gives no key, and the callers skip such a file.
std::optional<Key> source::key(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == base.size()) return std::nullopt;
  const std::string extension = upper_ascii(base.substr(dot + 1));
  Kind kind;
  if (extension == "DBF") {
    kind = Kind::Dbf;
  } else if (extension == "TXT") {
    kind = Kind::Txt;
  } else {
    return std::nullopt;
  }
  return Key{upper_ascii(base.substr(0, dot)), kind};
}

IngestError source::missing(std::string_view name) { return IngestError::missing_tables({std::string(name)}); }

// Separates a limit that was hit, which says nothing about the file itself, from other failures,
// which are reported as damage to the named file.
IngestError source::read_error(const ReadError& error, std::string_view name) {
  if (error.kind == ReadError::Kind::size_limit) return IngestError::too_large();
  return IngestError::corrupted(std::string(name), error.text);
}

// Damaged and encrypted archives both leave the switch and become not_zip; only the other two
// kinds keep their text.
IngestError source::archive_error(const zip::ReadError& error) {
  switch (error.kind) {
    case zip::ReadErrorKind::read: return IngestError::from_io(ReadError::other(error.text));
    case zip::ReadErrorKind::unsupported: return IngestError::unsupported_entry(error.text);
    case zip::ReadErrorKind::damaged:
    case zip::ReadErrorKind::encrypted: break;
  }
  return IngestError::not_zip();
}

Limited::Limited(std::unique_ptr<zip::EntryStream> entry, std::uint64_t cap, Budget budget)
    : entry_(std::move(entry)), cap_(cap), budget_(std::move(budget)) {}

// Defined here because the header only declares zip::EntryStream, and destroying the unique_ptr
// needs the whole type.
Limited::~Limited() = default;

Result<std::size_t, ReadError> Limited::read(std::span<std::uint8_t> buffer) {
  auto n = entry_->read(buffer);
  if (!n) return unexpected(ReadError::other(n.error().text));
  // Both limits are tested before either is reduced, so the unsigned subtractions below cannot
  // wrap. With a cap of 10 and a budget of 6, a read of 8 bytes fails and leaves 10 and 6
  // unchanged. A read of exactly 6 passes.
  if (*n > cap_ || *n > *budget_) return unexpected(ReadError::size_limit());
  cap_ -= *n;
  *budget_ -= *n;
  return *n;
}

// Members are destroyed in reverse order, so the archive goes before the bytes it was opened on.
// Keep `owned` first.
struct ArchiveSource::Held {
  std::vector<std::uint8_t> owned;  // a nested archive's bytes; empty for the caller's
  zip::Archive archive;
};

// The budget is set from the parameter and not from limits_, which is declared after budget_ and
// so is not yet initialised at that point.
ArchiveSource::ArchiveSource(const ArchiveLimits& limits)
    : budget_(std::make_shared<std::uint64_t>(limits.max_total_bytes)), limits_(limits) {}
ArchiveSource::~ArchiveSource() = default;
ArchiveSource::ArchiveSource(ArchiveSource&&) noexcept = default;
ArchiveSource& ArchiveSource::operator=(ArchiveSource&&) noexcept = default;

// Works in two passes: the first indexes this archive's own files and notes the nested archives,
// the second reads those and adds each by a recursive call with nesting turned off.
IngestResult<void> ArchiveSource::add(std::span<const std::uint8_t> bytes, bool nested_allowed) {
  auto opened = zip::Archive::open(bytes);
  if (!opened) return unexpected(IngestError::not_zip());
  zip::Archive& archive = *opened;
  if (archive.entries().size() > limits_.max_entries) return unexpected(IngestError::too_many_entries());

  // The place this archive will take in archives_. Index entries are written with it before the
  // archive is stored, so nothing may be pushed to archives_ in between.
  const std::size_t index = archives_.size();
  std::vector<std::size_t> nested;
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    const zip::EntryInfo& entry = archive.entries()[i];
    if (auto located = archive.locate(i); !located) return unexpected(source::archive_error(located.error()));
    if (entry.folder()) continue;
    // Tested before the name is looked at, so an encrypted entry fails the import even when its
    // extension would have been ignored.
    if (entry.encrypted()) return unexpected(IngestError::encrypted(entry.name));
    if (ends_with_zip(entry.name)) {
      if (nested_allowed) nested.push_back(i);
      // An archive inside a nested archive is passed over without an error.
      continue;
    }
    const auto k = source::key(entry.name);
    if (!k) continue;
    // The index spans the archives added so far and ignores folders, so "a/X.dbf" and "b/x.DBF"
    // clash even when they come from different archives.
    if (entries_.contains(*k)) return unexpected(IngestError::duplicate_table(k->stem));
    entries_.emplace(*k, std::pair{index, i});
  }

  // Each nested archive is opened as soon as it is read, so that bytes which are not one
  // are dropped before the next entry is read.
  std::vector<std::vector<std::uint8_t>> inner;
  for (const std::size_t i : nested) {
    RESULT_TRY(auto read, read_nested(archive, i));
    if (!zip::Archive::open(read)) return unexpected(IngestError::not_zip());
    // Counted after the read, so the next one has less room: with a limit of 400 MiB, a first
    // nested archive of 300 MiB leaves 100 MiB.
    nested_bytes_ += read.size();
    inner.push_back(std::move(read));
  }

  // Stored before the nested ones so that it lands at `index`. The reads above still use
  // `archive`, so the move has to come after them.
  archives_.push_back(std::make_unique<Held>(Held{{}, std::move(archive)}));
  for (auto& held_bytes : inner) {
    // The vector's buffer keeps its address when moved into the source below.
    std::vector<std::uint8_t> owned = std::move(held_bytes);
    const std::span<const std::uint8_t> view(owned);
    RESULT_TRY_VOID(add(view, false));
    // The recursive call pushes one archive, which is now the last; it takes over the buffer it
    // was opened on. Without this the buffer would be freed at the end of the loop body.
    if (archives_.size() > index + 1) archives_.back()->owned = std::move(owned);
  }
  return {};
}

// A nested archive read whole, growing as its bytes arrive, within what the nested
// archives may still hold. An entry that declares more is refused before it is read (the
// stream fails one that yields more than it declares), and one whose first bytes are no
// ZIP record after its first read.
IngestResult<std::vector<std::uint8_t>> ArchiveSource::read_nested(const zip::Archive& archive, std::size_t index) {
  const zip::EntryInfo& entry = archive.entries()[index];
  auto stream = archive.open_entry(index);
  if (!stream) return unexpected(source::archive_error(stream.error()));
  // The inner min keeps the subtraction from wrapping below zero.
  const std::uint64_t room = limits_.max_archive_bytes - std::min(nested_bytes_, limits_.max_archive_bytes);
  if (entry.size > room) return unexpected(IngestError::too_large());
  Limited reader(std::make_unique<zip::EntryStream>(std::move(*stream)), room, budget_);
  std::vector<std::uint8_t> out;
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      const std::uint64_t grown = std::max<std::uint64_t>(std::uint64_t{64} << 10, std::uint64_t{out.size()} * 2);
      // The buffer starts at 64 KiB and doubles, up to one byte more than the room. The spare byte
      // matters when an entry fills the room exactly: the next read still gets a non-empty span,
      // so that its 0 means the end of the entry.
      out.resize(static_cast<std::size_t>(std::min(grown, room + 1)));
    }
    auto n = reader.read(std::span(out).subspan(used));
    if (!n) return unexpected(source::read_error(n.error(), entry.name));
    // The first four bytes may arrive over several reads, so the signature is tested once, in the
    // read that completes them. A shorter entry skips this test and is left to Archive::open in
    // add.
    const bool began = used < 4;
    used += *n;
    if (began && used >= 4) {
      // A local file header, or the end record of an empty archive.
      const bool zip = out[0] == 'P' && out[1] == 'K' && ((out[2] == 3 && out[3] == 4) || (out[2] == 5 && out[3] == 6));
      if (!zip) return unexpected(IngestError::not_zip());
    }
    if (*n == 0) break;
  }
  out.resize(used);
  out.shrink_to_fit();
  return out;
}

IngestResult<std::unique_ptr<Limited>> ArchiveSource::open(std::string_view name, Kind kind) {
  // The value found is a pair: the position in archives_, then the entry's position in that
  // archive.
  const auto* at = source::lookup(entries_, name, kind);
  if (at == nullptr) return std::unique_ptr<Limited>();
  auto stream = archives_[at->first]->archive.open_entry(at->second);
  if (!stream) return unexpected(source::archive_error(stream.error()));
  // Each call starts with a full entry cap but the same budget, so reading an entry twice is
  // charged twice.
  return std::make_unique<Limited>(std::make_unique<zip::EntryStream>(std::move(*stream)), limits_.max_entry_bytes,
                                   budget_);
}

bool ArchiveSource::contains(std::string_view name) const {
  return source::lookup(entries_, name, Kind::Dbf) != nullptr;
}

IngestResult<std::unique_ptr<ByteReader>> ArchiveSource::table(std::string_view name) {
  RESULT_TRY(auto reader, open(name, Kind::Dbf));
  if (!reader) return unexpected(source::missing(name));
  return std::unique_ptr<ByteReader>(std::make_unique<BufferedReader>(std::move(reader)));
}

// A missing text is a normal result with no value, whereas a missing table is an error in table().
IngestResult<std::optional<std::string>> ArchiveSource::metadata(std::string_view name) {
  RESULT_TRY(auto reader, open(name, Kind::Txt));
  if (!reader) return std::optional<std::string>();
  auto bytes = read_to_end(*reader);
  if (!bytes) return unexpected(source::read_error(bytes.error(), name));
  return std::optional<std::string>(cp850::decode(*bytes));
}

bool DirectorySource::contains(std::string_view name) const {
  return source::lookup(files_, name, Kind::Dbf) != nullptr;
}

// The file is opened only now, so one that has gone since the walk gives an I/O error and not a
// missing table.
IngestResult<std::unique_ptr<ByteReader>> DirectorySource::table(std::string_view name) {
  const auto* path = source::lookup(files_, name, Kind::Dbf);
  if (path == nullptr) return unexpected(source::missing(name));
  auto file = FileReader::open(*path);
  if (!file) return unexpected(IngestError::from_io(file.error()));
  return std::unique_ptr<ByteReader>(std::make_unique<BufferedReader>(std::move(*file)));
}

IngestResult<std::optional<std::string>> DirectorySource::metadata(std::string_view name) {
  const auto* path = source::lookup(files_, name, Kind::Txt);
  if (path == nullptr) return std::optional<std::string>();
  auto file = FileReader::open(*path);
  if (!file) return unexpected(IngestError::from_io(file.error()));
  auto bytes = read_to_end(**file);
  if (!bytes) return unexpected(IngestError::from_io(bytes.error()));
  return std::optional<std::string>(cp850::decode(*bytes));
}

IngestResult<ArchiveSource> archive_source(std::span<const std::vector<std::uint8_t>> archives,
                                           const ArchiveLimits& limits) {
  ArchiveSource source(limits);
  if (!archives.empty()) {
    std::uint64_t total = 0;
    for (const auto& bytes : archives) {
      // `total` never exceeds the limit, so the subtraction cannot wrap as a plain sum could. With
      // a limit of 100 and lengths 60 and 50, the second is compared with 40 and refused. The
      // lengths are checked before the first archive is opened.
      if (bytes.size() > limits.max_archive_bytes - total) return unexpected(IngestError::too_large());
      total += bytes.size();
    }
    for (const auto& bytes : archives) RESULT_TRY_VOID(source.add(bytes, true));
  }
  return source;
}

// Walks the tree with a stack of folders instead of recursion. Two files with the same key in
// different folders stop the walk with an error, because nothing here ranks one above the other.
IngestResult<DirectorySource> directory_source(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  auto io = [](const fs::path& path, const std::error_code& ec) {
    return IngestError::from_io(ReadError::other(path.string() + ": " + ec.message()));
  };
  // A link back to a folder already walked would make the walk loop until paths grow too
  // long; folders are told apart by device and inode, links followed.
  std::set<std::pair<dev_t, ino_t>> seen;
  auto first_visit = [&](const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return true;  // listing it reports the error
    return seen.emplace(st.st_dev, st.st_ino).second;
  };
  std::map<Key, fs::path> files;
  std::vector<fs::path> stack{root};
  // Marks the root as seen, so that a link back to it is not walked again.
  first_visit(root);
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return unexpected(io(dir, ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return unexpected(io(dir, ec));
      const fs::directory_entry& entry = *it;
      std::error_code kind_ec;
      // Follows links. If the type cannot be read, the entry is treated as a file and judged by
      // its name.
      if (entry.is_directory(kind_ec)) {
        if (first_visit(entry.path())) stack.push_back(entry.path());
        continue;
      }
      const std::string name = entry.path().filename().string();
      // A name that lossy_utf8 would alter is skipped, so a stem reaches the index, and error
      // messages, unaltered apart from its case.
      if (domain::lossy_utf8(name) != name) continue;
      const auto k = source::key(name);
      if (!k) continue;
      if (files.contains(*k)) return unexpected(IngestError::duplicate_table(k->stem));
      files.emplace(*k, entry.path());
    }
    // A failed increment turns the iterator into the end iterator, which stops the loop, so the
    // error has to be picked up here. Without this test a folder read halfway would pass as
    // complete.
    if (ec) return unexpected(io(dir, ec));
  }
  return DirectorySource(std::move(files));
}

}  // namespace ccam::ingest
