// Test helpers: a fresh data folder per test, byte literals, and a dump of every table.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/crypto/secret_key.h"
#include "foundation/storage/database.h"
#include "testing/result_matchers.h"

namespace foundation::storage::testing {

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A test key whose 32 bytes all hold `fill`.
inline crypto::SecretKey key_of(std::uint8_t fill) {
  crypto::SecretKey::Bytes key;
  key.fill(fill);
  return crypto::SecretKey(key);
}

// Every row of the five tables, for comparing whole states.
struct Dump {
  std::map<Table, std::vector<Row>> tables;
  std::vector<ChunkRow> chunks;
  bool operator==(const Dump&) const = default;
};

inline Dump dump(Storage& storage) {
  auto read = storage.begin_read();
  EXPECT_THAT(read, IsOk());
  Dump out;
  for (Table table : {Table::vault, Table::documents, Table::settings, Table::preferences}) {
    auto rows = read->rows(table);
    EXPECT_THAT(rows, IsOk());
    if (rows) out.tables[table] = *rows;
  }
  auto chunks = read->all_chunks();
  EXPECT_THAT(chunks, IsOk());
  if (chunks) out.chunks = *chunks;
  return out;
}

inline std::ostream& operator<<(std::ostream& out, const Dump& d) {
  for (const auto& [table, rows] : d.tables) {
    out << "table " << static_cast<int>(table) << ":";
    for (const auto& row : rows) out << " " << row.key << "(" << row.value.size() << ")";
    out << "\n";
  }
  out << "chunks:";
  for (const auto& chunk : d.chunks) out << " " << chunk.name << "/" << chunk.sequence;
  return out;
}

// Whether the file holds the bytes anywhere; an absent file holds nothing.
inline bool file_holds(const std::filesystem::path& file, std::string_view needle) {
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return content.find(needle) != std::string::npos;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldrin-storage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ / "veldrin.db";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::shared_ptr<Storage> open() {
    auto storage = Storage::open(path_, options_);
    EXPECT_THAT(storage, IsOk());
    return storage ? *storage : nullptr;
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;
  // No flush to the disk: only the power-cut tests need one, and they ask for it.
  StorageOptions options_{Synchronous::off};
};

}  // namespace foundation::storage::testing
