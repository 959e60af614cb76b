// Opens a database file of arbitrary bytes and reads, writes and compacts through it: a
// damaged or foreign file must give errors, never a crash.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/storage/sealed_store.h"

namespace {

using foundation::storage::SealedStore;
using foundation::storage::Storage;
using foundation::storage::Table;

// One folder for the whole run, removed when the process ends.
struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldrin-fuzz-storage-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X in place, so `path` can be taken from
    // `pattern` only after it succeeds.
    if (mkdtemp(pattern.data()) == nullptr) abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    // The overload taking an error code reports a file system failure instead of throwing; an
    // exception leaving a destructor would end the process.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const std::filesystem::path& folder() {
  static const Folder made;
  return made.path;
}

void exercise(const std::filesystem::path& file) {
  auto storage = Storage::open(file);
  if (!storage) return;
  foundation::crypto::SecretKey::Bytes key{};
  const SealedStore store(*storage, foundation::crypto::SecretKey(key));
  // The read handle lives only inside this block, so it is gone before the write, the wipe and the
  // compaction below.
  if (auto read = (*storage)->begin_read()) {
    for (Table table : {Table::vault, Table::documents, Table::settings, Table::preferences}) {
      if (auto rows = read->rows(table); rows && table == Table::settings) {
        for (const auto& row : *rows) (void)store.get_setting(row.key);
      }
    }
    if (auto chunks = read->all_chunks()) {
      for (const auto& chunk : *chunks) (void)store.load_document(chunk.name);
    }
  }
  (void)(*storage)->write_preference("appearance.zoom", foundation::storage::Bytes{1, 2});
  (void)store.append_document_chunk("system", foundation::storage::Bytes{3});
  (void)(*storage)->wipe_user_data();
  (*storage)->compact();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = folder() / "veldrin.db";
  // Side files left by the previous input go too, or its log could be taken for part of the new
  // database.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  // The temporary stream closes at the end of this statement, so the bytes are flushed before the
  // file is opened.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  exercise(file);
  return 0;
}
