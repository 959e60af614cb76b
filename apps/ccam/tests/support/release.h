// Official CCAM releases made up for the import's tests, benchmarks and fuzz seeds: the
// 21 tables in the official column layout, as editable rows of texts, written as dBASE
// files and packed into ZIP archives the way a release is published (a folder, and a
// nested archive).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/codes.h"
#include "domain/nomenclature.h"
#include "ingest/source.h"

namespace ccam::testing {

using Bytes = std::vector<std::uint8_t>;

// A table as texts: column names, then rows of as many texts (UTF-8).
struct TextTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;

  // The index of a column; the table must have it.
  std::size_t at(std::string_view column) const;
  // Appends a row of the given values by column name, the others empty.
  void add(const std::map<std::string, std::string>& values);
  bool operator==(const TextTable&) const = default;
};

// The "NOM_LONG" group is written in columns of this width, a longer label continuing in
// "NOM_LONG2", "NOM_LONG3" and so on.
inline constexpr std::size_t kLongLabelWidth = 100;

struct TextRelease {
  std::map<std::string, TextTable> tables;  // by official name, R_ACTE ...
  std::optional<std::string> text;          // R_ACTE.txt

  TextTable& operator[](const std::string& name) { return tables.at(name); }
  // Every table as a dBASE III file in code page 850, by name; the files of `like` where
  // its tables are the same.
  std::map<std::string, Bytes> files() const;
  std::map<std::string, Bytes> files(const TextRelease& like, const std::map<std::string, Bytes>& like_files) const;
};

// The 21 tables with their columns and no rows, and no text.
TextRelease empty_release();

// A release of `acts` acts in force from 2024-01-01 (effective dates up to 2024-01-01):
// activity 1 for every act and activity 4 for every `second_activity`-th, phases from 0
// priced in grids 1 to `grids`; every `twice`-th act also has an earlier version from `versions` years before
// (0: none). A three-level menu, modifiers and complements, small rule and label tables,
// and the text "CCAM version 71\r\n7100\r\n".
struct Synthetic {
  std::size_t acts = 1000;
  std::size_t versions = 1;  // versions of every act, one a year up to 2024-01-01
  std::size_t twice = 5;     // every such act has one more, earlier version (0: none)
  std::uint16_t grids = 2;
  std::size_t phases = 1;    // phases of each activity
  std::size_t second_activity = 3;
};
TextRelease synthetic_release(const Synthetic& shape = {});

// The code of the synthetic act of that index (AAAA000, AAAA001, ...).
domain::ActCode synthetic_code(std::size_t index);
// The unit price of a synthetic act's phase in a grid, in cents, for its version
// effective in that year.
std::int64_t synthetic_price(std::size_t index, int year, std::uint8_t activity, std::uint8_t phase,
                             std::uint16_t grid);

// The official tables of a reference's acts (one R_ACTE row a version, dated from its
// start, its end as DT_FIN), its chapters as a menu under one root (missing intermediate
// headings added), its grid, context, activity and phase labels, the small rule tables of
// the synthetic release and the given text. Labels go through `stand_in`.
TextRelease release_of(const domain::Nomenclature& reference, std::string text);

// The text with the characters that code page 850 lacks replaced by ASCII stand-ins
// (’ by ', œ by oe, – by -, ...; any other by ?), trimmed at both ends.
std::string stand_in(std::string_view text);

// The release as published: an outer archive with a folder holding the text and half of
// the tables, and a nested archive holding the other half.
Bytes release_zip(const TextRelease& release);
Bytes release_zip(const std::map<std::string, Bytes>& files, const std::optional<std::string>& text);

// Tables held in memory by name, recording which ones are opened.
class MemorySource final : public ingest::TableSource {
 public:
  MemorySource() = default;
  explicit MemorySource(const TextRelease& release) : tables(release.files()), text(release.text) {}

  std::map<std::string, Bytes> tables;
  std::optional<std::string> text;
  std::vector<std::string> opened;

  bool contains(std::string_view name) const override { return tables.contains(std::string(name)); }
  ingest::IngestResult<std::unique_ptr<ingest::ByteReader>> table(std::string_view name) override;
  ingest::IngestResult<std::optional<std::string>> metadata(std::string_view name) override;
};

}  // namespace ccam::testing
