/*
 * Turns a byte stream into a table whose records are read one after another. Opening checks the
 * header, works out each column's place in the record and leaves the reader at the first record.
 * Each later step overwrites one shared record buffer, and the record handed out is a view of it,
 * decoded field by field on request. Columns are looked up once by name and then passed to the
 * record's methods. Malformed data comes back as an error naming the table.
 */
#include "ingest/dbf.h"

#include <algorithm>
#include <limits>

#include "domain/text.h"
#include "ingest/cp850.h"

namespace ccam::ingest::dbf {

namespace {

using result::unexpected;

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::uint8_t kDescriptorEnd = 0x0D;

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

IngestError corrupted(std::string_view table, const char* reason) { return IngestError::corrupted(std::string(table), reason); }

}  // namespace

// Reads and drops `n` bytes: the rest of a header is checked for length like the rest.
static Result<void> skip(ByteReader& reader, std::size_t n, std::string_view table) {
  // A fixed sink keeps a declared length from sizing an allocation; 600 bytes go as 256, 256 and
  // 88.
  std::uint8_t sink[256];
  while (n != 0) {
    const std::size_t piece = std::min(n, sizeof sink);
    RESULT_TRY_VOID(read_exact(reader, std::span(sink, piece), table));
    n -= piece;
  }
  return {};
}

Result<void> read_exact(ByteReader& reader, std::span<std::uint8_t> buffer, std::string_view table) {
  while (!buffer.empty()) {
    // Short reads are normal for a reader, so the span shrinks by what came until it is full. An
    // empty buffer succeeds without a read.
    auto n = reader.read(buffer);
    if (!n) return unexpected(IngestError::from_io(n.error()));
    if (*n == 0) return unexpected(corrupted(table, "the file is truncated"));
    buffer = buffer.subspan(*n);
  }
  return {};
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. With max 4294967295 and value 429496729,
    // digit 5 passes and digit 6 is refused. The subtraction needs max to be at least 9.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int64_t> parse_decimal(std::string_view text, unsigned scale) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // One side of the point may be empty: at scale 2, ".5" gives 50 and "5." gives 500, while "."
  // and "-" give none. A second point lands in the fraction and fails the digit test.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || !digits(fraction)) return std::nullopt;
  // At most scale digits of the fraction count, and the rest must be zeros, so nothing is rounded:
  // at scale 2, "12.500" passes and "12.505" does not.
  const std::size_t k = std::min<std::size_t>(scale, fraction.size());
  if (!std::all_of(fraction.begin() + static_cast<std::ptrdiff_t>(k), fraction.end(), [](char c) { return c == '0'; })) {
    return std::nullopt;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  auto number = [](std::string_view part) -> std::optional<std::int64_t> {
    std::int64_t v = 0;
    for (const char c : part) {
      if (v > (kMax - (c - '0')) / 10) return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  const auto whole_value = number(whole);
  const auto fraction_value = number(fraction.substr(0, k));
  if (!whole_value || !fraction_value) return std::nullopt;
  auto power = [](std::size_t n) -> std::optional<std::int64_t> {
    std::int64_t p = 1;
    for (std::size_t i = 0; i < n; ++i) {
      if (p > kMax / 10) return std::nullopt;
      p *= 10;
    }
    return p;
  };
  const auto unit = power(scale);
  // Makes up for a fraction shorter than the scale: "12.5" at scale 2 has unit 100 and fill 10, so
  // 1200 + 50 = 1250. A scale above 18 gives none, as its power of ten does not fit.
  const auto fill = power(scale - k);
  if (!unit || !fill) return std::nullopt;
  std::int64_t a;
  std::int64_t b;
  std::int64_t sum;
  if (__builtin_mul_overflow(*whole_value, *unit, &a) || __builtin_mul_overflow(*fraction_value, *fill, &b) ||
      __builtin_add_overflow(a, b, &sum)) {
    return std::nullopt;
  }
  return negative ? -sum : sum;
}

std::string Record::text(const Column& column) const {
  return std::string(domain::trim_unicode(cp850::decode(field(column))));
}

// Bytes are joined before any trimming, so a space at a column's end survives: "ab " and "cd" give
// "ab cd", not "abcd".
std::string Record::joined(std::span<const Column> columns) const {
  std::vector<std::uint8_t> raw;
  for (const Column& c : columns) {
    const auto bytes = field(c);
    raw.insert(raw.end(), bytes.begin(), bytes.end());
  }
  return std::string(domain::trim_unicode(cp850::decode(raw)));
}

IngestError Record::invalid(const Column& column) const {
  return IngestError::invalid_value(std::string(table_), column.name, text(column));
}

Result<std::optional<domain::Date>> Record::date(const Column& column) const {
  const std::string t = text(column);
  if (t.empty()) return std::optional<domain::Date>();
  // The digit test is needed besides the length, because parse_unsigned would take a leading "+"
  // as one of the eight characters.
  if (t.size() != 8 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return unexpected(invalid(column));
  }
  const auto number = parse_unsigned(t, std::numeric_limits<std::uint32_t>::max());
  const auto day = number ? domain::date_from_number(static_cast<std::uint32_t>(*number)) : std::nullopt;
  if (!day) return unexpected(invalid(column));
  return std::optional<domain::Date>(*day);
}

Result<domain::Date> Record::required_date(const Column& column) const {
  RESULT_TRY(const auto day, date(column));
  // An empty column is a valid answer from date, but here it becomes InvalidValue with an empty
  // text.
  if (!day) return unexpected(invalid(column));
  return *day;
}

template <>
Result<domain::ActCode> Record::parse<domain::ActCode>(const Column& column) const {
  auto code = domain::ActCode::from_str(text(column));
  if (!code) return unexpected(invalid(column));
  return *code;
}

template <>
Result<domain::PhaseCode> Record::parse<domain::PhaseCode>(const Column& column) const {
  auto code = domain::PhaseCode::from_str(text(column));
  if (!code) return unexpected(invalid(column));
  return *code;
}

template <>
Result<std::uint32_t> Record::parse<std::uint32_t>(const Column& column) const {
  const auto n = parse_unsigned(text(column), std::numeric_limits<std::uint32_t>::max());
  if (!n) return unexpected(invalid(column));
  return static_cast<std::uint32_t>(*n);
}

Result<std::optional<std::uint32_t>> Record::optional(const Column& column) const {
  // Emptiness is tested first because parse refuses an empty text as invalid.
  if (text(column).empty()) return std::optional<std::uint32_t>();
  RESULT_TRY(const std::uint32_t n, parse<std::uint32_t>(column));
  return std::optional<std::uint32_t>(n);
}

Result<Table> Table::open(std::string name, std::unique_ptr<ByteReader> reader) {
  std::uint8_t header[kHeaderSize];
  RESULT_TRY_VOID(read_exact(*reader, header, name));
  // Only the low three bits are compared, so 0x03 and 0x83 both pass.
  if ((header[0] & 0x07) != 3) return unexpected(corrupted(name, "not a dBase III file"));
  // Little-endian: bytes 10 27 00 00 (hex) give 10000. The top byte is widened to unsigned first,
  // since shifting it as an int could reach the sign bit.
  const std::uint32_t count = header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24;
  const std::size_t header_length = header[8] | header[9] << 8;
  const std::size_t record_length = header[10] | header[11] << 8;
  // The length test also keeps the subtraction for the remaining header bytes from wrapping below
  // zero.
  if (header_length <= kHeaderSize || record_length == 0) return unexpected(corrupted(name, "invalid header"));
  if (count > kMaxRecords) return unexpected(IngestError::too_large());

  // The descriptors are read one at a time, so the declared length sizes nothing.
  Table table;
  std::size_t left = header_length - kHeaderSize;
  // Columns start after the deletion flag: lengths 8 and 5 get offsets 1 and 9, and the record
  // length must then be 14.
  std::size_t offset = 1;
  while (left != 0) {
    std::uint8_t d[kDescriptorSize];
    // The terminator is a single byte, so one byte is read and tested before the other 31 of a
    // descriptor are asked for.
    RESULT_TRY_VOID(read_exact(*reader, std::span(d, 1), name));
    --left;
    if (d[0] == kDescriptorEnd) break;
    if (left < kDescriptorSize - 1) {
      // Reading the remainder first means that data ending inside the header is reported as a
      // truncated file, not as a bad descriptor.
      RESULT_TRY_VOID(skip(*reader, left, name));
      return unexpected(corrupted(name, "truncated column descriptor"));
    }
    RESULT_TRY_VOID(read_exact(*reader, std::span(d + 1, kDescriptorSize - 1), name));
    left -= kDescriptorSize - 1;
    // The name takes up to 11 bytes and ends at the first zero byte, if there is one.
    const auto name_end = std::find(d, d + 11, 0);
    const std::string raw(reinterpret_cast<const char*>(d), static_cast<std::size_t>(name_end - d));
    Column column;
    column.name = upper_ascii(std::string(domain::trim_unicode(domain::lossy_utf8(raw))));
    column.offset = offset;
    column.length = d[16];
    offset += column.length;
    table.columns_.push_back(std::move(column));
  }
  // Whatever the header holds after the terminator comes before the first record.
  RESULT_TRY_VOID(skip(*reader, left, name));
  // Record::field relies on this equality: it keeps each column's offset and length inside the
  // record buffer.
  if (offset != record_length) return unexpected(corrupted(name, "column lengths do not match the record length"));
  table.name_ = std::move(name);
  table.record_.assign(record_length, 0);
  table.reader_ = std::move(reader);
  table.remaining_ = count;
  return table;
}

Result<std::optional<Record>> Table::next_record() {
  while (remaining_ != 0) {
    RESULT_TRY_VOID(read_exact(*reader_, record_, name_));
    // Deleted records count towards the declared number too, so the count drops before the flag is
    // looked at. Bytes after the last declared record are not read.
    --remaining_;
    if (record_[0] != '*') return std::optional<Record>(Record(name_, record_));
  }
  return std::optional<Record>();
}

Result<Column> Table::column(std::string_view wanted) const {
  for (const Column& c : columns_) {
    if (ascii_equal_ignoring_case(c.name, wanted)) return c;
  }
  return unexpected(IngestError::missing_column(name_, std::string(wanted)));
}

Result<std::vector<Column>> Table::split_column() const {
  RESULT_TRY(const Column first, column("NOM_LONG"));
  std::vector<Column> group;
  for (const Column& c : columns_) {
    // Both names were upper-cased on opening, so a plain prefix test is enough. The group holds at
    // least the first column and need not be contiguous.
    if (c.name.starts_with(first.name)) group.push_back(c);
  }
  return group;
}

}  // namespace ccam::ingest::dbf
