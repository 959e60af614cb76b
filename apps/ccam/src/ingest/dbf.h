// dBASE III tables as the official CCAM release stores them: the header and column
// descriptors, then the records streamed one at a time from a byte reader, every column
// read as code page 850 text. Column types and decimal counts are not used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/codes.h"
#include "domain/date.h"
#include "ingest/byte_reader.h"
#include "ingest/error.h"
#include "result/result.h"

namespace ccam::ingest::dbf {

template <class T>
using Result = result::Result<T, IngestError>;

struct Column {
  std::string name;         // upper-cased
  std::size_t offset = 0;   // within the record, the deletion flag at 0
  std::size_t length = 0;
  bool operator==(const Column&) const = default;
};

// One live record; valid until the next record is read.
class Record {
 public:
  Record(std::string_view table, std::span<const std::uint8_t> bytes) : table_(table), bytes_(bytes) {}

  // The column decoded and trimmed of white space at both ends.
  std::string text(const Column& column) const;
  // The columns' raw bytes run together, decoded, then trimmed at both ends only.
  std::string joined(std::span<const Column> columns) const;
  // None for an empty column, otherwise eight digits "%Y%m%d" naming a real day.
  [[nodiscard]] Result<std::optional<domain::Date>> date(const Column& column) const;
  [[nodiscard]] Result<domain::Date> required_date(const Column& column) const;
  // ActCode, PhaseCode or std::uint32_t.
  template <class T>
  [[nodiscard]] Result<T> parse(const Column& column) const;
  // None for an empty column, otherwise an unsigned 32-bit number.
  [[nodiscard]] Result<std::optional<std::uint32_t>> optional(const Column& column) const;
  IngestError invalid(const Column& column) const;

  std::string_view table() const { return table_; }

 private:
  std::span<const std::uint8_t> field(const Column& column) const { return bytes_.subspan(column.offset, column.length); }
  std::string_view table_;
  std::span<const std::uint8_t> bytes_;
};

// Records a table may declare: an official release's largest table holds a few hundred
// thousand (a synthetic one of the official size, 1.6 million prices); a table declaring
// more is refused as too large before any record is read.
inline constexpr std::uint32_t kMaxRecords = 4'000'000;

class Table {
 public:
  [[nodiscard]] static Result<Table> open(std::string name, std::unique_ptr<ByteReader> reader);

  // The next live record, none at the end; deleted records are skipped.
  [[nodiscard]] Result<std::optional<Record>> next_record();
  [[nodiscard]] Result<Column> column(std::string_view name) const;
  // "NOM_LONG" and every column whose name begins with it, in table order.
  [[nodiscard]] Result<std::vector<Column>> split_column() const;

  const std::string& name() const { return name_; }
  const std::vector<Column>& columns() const { return columns_; }

 private:
  std::string name_;
  std::vector<Column> columns_;
  std::vector<std::uint8_t> record_;
  std::unique_ptr<ByteReader> reader_;
  std::uint32_t remaining_ = 0;
};

// Fills the buffer: the end of the data first is "the file is truncated"; another read
// error goes through IngestError::from_io (a capped reader over its cap: TooLarge).
[[nodiscard]] Result<void> read_exact(ByteReader& reader, std::span<std::uint8_t> buffer, std::string_view table);

// A decimal text ("-" allowed, no "+", at most one ".") times 10^scale, digits past the
// scale only when they are zeros; none for anything else or an overflow.
std::optional<std::int64_t> parse_decimal(std::string_view text, unsigned scale);

// An optional "+", then ASCII digits only, fitting the width.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

}  // namespace ccam::ingest::dbf
