/*
 * Turns the bytes of a backup workbook into a snapshot. The bytes pass a guard before the workbook
 * is opened, and the backup sheet comes next because its creation time stamps the undated rows of
 * the others. Text parts, catalog, acts and payments are read before entries and templates, which
 * draw on them. The catalog's items are taken last, since acts, entries and templates can each add
 * some.
 */
#include "modules/procedure_log/application/backup/workbook/read/read.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/label.h"
#include "modules/procedure_log/application/backup/workbook/format.h"
#include "modules/procedure_log/application/backup/workbook/guard.h"
#include "modules/procedure_log/application/backup/workbook/read/catalog.h"
#include "modules/procedure_log/application/backup/workbook/read/entities.h"
#include "modules/procedure_log/application/backup/workbook/read/rows.h"
#include "xlsx/reader.h"

namespace procedure_log::application::backup::read {

namespace {

using result::unexpected;
namespace keys = format::keys;

// Rows of the "backup" sheet read at most: a backup writes eight, so a sheet of a million
// rows is refused at once rather than held.
constexpr std::size_t kMaxMetaRows = 1'000;

// The rows of the "backup" sheet, found by key.
class Meta {
 public:
  // Holds a view only, so the rows must outlive the Meta.
  explicit Meta(std::span<const Row> rows) : rows_(rows) {}

  // The first row whose key, trimmed, is exactly `key`; rows whose key is not text are
  // passed over.
  const Row* find(std::string_view key) const {
    for (const Row& row : rows_) {
      const auto text = row.text("key");
      // The first test passes over a cell that gave an error, the second an empty one.
      if (text && *text && foundation::text::trim(**text) == key) return &row;
    }
    return nullptr;
  }

  result::Result<std::optional<std::string>, BackupError> text(std::string_view key) const {
    const Row* row = find(key);
    // A missing key gives the same result as a key with an empty value, so callers treat the two
    // alike.
    if (row == nullptr) return std::optional<std::string>();
    return row->text("value");
  }

  result::Result<std::optional<std::int64_t>, BackupError> integer(std::string_view key) const {
    const Row* row = find(key);
    if (row == nullptr) return std::optional<std::int64_t>();
    return row->integer("value");
  }

 private:
  std::span<const Row> rows_;
};

// Reads digits after at most one plus sign: "+12" gives 12, while "++12", "-1" and an empty piece
// give nothing.
std::optional<std::uint32_t> chapter(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto done = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Digits alone can still overflow: 4294967296 does not fit in 32 bits and is refused.
  if (done.ec != std::errc() || done.ptr != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// Pieces separated by white space (ASCII and Unicode alike).
std::optional<std::set<std::uint32_t>> chapters(std::string_view text) {
  std::set<std::uint32_t> out;
  const auto cleaned = foundation::text::clean_label(text);
  // Text with nothing in it is an empty set, whereas a piece that is no number gives nullopt,
  // which the caller reports as an error.
  if (!cleaned) return out;
  std::string_view rest = *cleaned;
  while (!rest.empty()) {
    // Relies on clean_label leaving single spaces: two in a row would give an empty piece, which
    // chapter refuses. "3 +7 3" gives the set 3, 7.
    const auto end = rest.find(' ');
    const auto value = chapter(rest.substr(0, end));
    if (!value) return std::nullopt;
    out.insert(*value);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

// A setting that is absent stays absent; one that is present but that T cannot decode is an error
// carrying the detail.
template <class T>
result::Result<std::optional<T>, BackupError> decoded(const Meta& meta, std::string_view key, const char* detail) {
  RESULT_TRY(const auto text, meta.text(key));
  if (!text) return std::optional<T>();
  auto value = T::decode(*text);
  if (!value) return unexpected(invalid(detail));
  return value;
}

// The format name is checked before the version, so some other workbook is reported as no backup
// whatever its version cell holds. The settings after that are optional, but a malformed one still
// fails the import.
result::Result<void, BackupError> read_meta(const Meta& meta, BackupSnapshot& snapshot) {
  RESULT_TRY(const auto name, meta.text(keys::format));
  if (!name || foundation::text::trim(*name) != format::kFormatName) return unexpected(invalid("not a backup"));
  RESULT_TRY(const auto version, meta.integer(keys::version));
  if (!version || *version < 1) return unexpected(invalid("unknown version"));
  // A newer version has an error kind of its own, so that a caller can tell it from a malformed
  // file. Versions from 1 to kVersion go on.
  if (*version > format::kVersion) return unexpected(BackupError::of(BackupError::Kind::NewerVersion));

  if (const Row* row = meta.find(keys::created_at)) {
    RESULT_TRY(const auto created_at, row->timestamp("value"));
    // An empty cell leaves the time that the caller has already set.
    if (created_at) snapshot.created_at = *created_at;
  }
  RESULT_TRY(snapshot.billing_profile,
             decoded<domain::profile::BillingProfile>(meta, keys::billing_profile, "billing profile"));
  RESULT_TRY(snapshot.redevance, decoded<domain::redevance::RedevanceSchedule>(meta, keys::redevance, "redevance"));
  RESULT_TRY(snapshot.optam_engagement,
             decoded<domain::engagement::OptamEngagement>(meta, keys::optam_engagement, "optam engagement"));
  RESULT_TRY(const auto delay, meta.integer(keys::payment_delay_days));
  if (delay) {
    // Checked before the cast to 16 bits, which would turn -1 into 65535. A delay of 0 is
    // accepted.
    if (*delay < 0 || *delay > domain::values::PaymentDelay::kMaxDays) return unexpected(invalid("payment delay"));
    snapshot.payment_delay_days = static_cast<std::uint16_t>(*delay);
  }
  RESULT_TRY(const auto favorites, meta.text(keys::favorite_chapters));
  if (favorites) {
    auto set = chapters(*favorites);
    if (!set) return unexpected(invalid("favorite chapters"));
    snapshot.favorite_chapters = std::move(*set);
  }
  return {};
}

}  // namespace

result::Result<BackupSnapshot, BackupError> read(std::span<const std::uint8_t> bytes, calendar::UtcDateTime now) {
  RESULT_TRY_VOID(guard::check_within(bytes));
  auto workbook = spreadsheet::WorkbookReader::open(bytes);
  if (!workbook) return unexpected(invalid(workbook.error().text));

  // table is called directly because rows would turn an absent sheet into an empty list, and here
  // absence must be refused.
  RESULT_TRY(const auto meta_rows, table(*workbook, format::sheets::backup, format::kBackupColumns, kMaxMetaRows));
  if (!meta_rows) return unexpected(invalid("not a backup"));
  BackupSnapshot snapshot;
  // Set before read_meta, which replaces it only when the sheet gives a time.
  snapshot.created_at = now;
  RESULT_TRY_VOID(read_meta(Meta(*meta_rows), snapshot));
  // Copied after read_meta, so that undated rows take the time of the backup rather than that of
  // the import.
  const auto stamp = snapshot.created_at;

  RESULT_TRY(const auto part_rows, rows(*workbook, format::sheets::text_parts, format::kTextPartColumns));
  RESULT_TRY(const auto parts, TextParts::read(part_rows));

  // A fresh id is wanted only when a derived one is taken or a payment has none.
  uuid::V7Generator ids;
  // The generator is captured by reference, so the copy held by the catalog and the payments
  // reader draw on the same one.
  const auto fresh_id = [&ids, &now] {
    if (auto id = uuid::new_v7()) return *id;
    // Without a random source the ids still differ within the import.
    return ids.next(now.unix_millis(), {});
  };
  Catalog catalog(stamp, fresh_id);
  RESULT_TRY(const auto catalog_rows, rows(*workbook, format::sheets::catalog, format::kCatalogColumns));
  // Read before the sheets that refer to items, so that their labels match these rows instead of
  // creating items.
  RESULT_TRY_VOID(catalog.read(catalog_rows));
  RESULT_TRY(const auto entry_act_rows, rows(*workbook, format::sheets::procedure_acts, format::kProcedureActColumns));
  // Acts of entries and of templates stay in separate maps, so an id used by both does not mix
  // their lists.
  RESULT_TRY(auto entry_acts, acts(entry_act_rows, "procedure_id", catalog));
  RESULT_TRY(const auto template_act_rows, rows(*workbook, format::sheets::template_acts, format::kTemplateActColumns));
  RESULT_TRY(auto template_acts, acts(template_act_rows, "template_id", catalog));
  RESULT_TRY(const auto payment_rows, rows(*workbook, format::sheets::procedure_payments, format::kPaymentColumns));
  RESULT_TRY(auto entry_payments, payments(payment_rows, fresh_id));
  RESULT_TRY(const auto entry_rows, rows(*workbook, format::sheets::procedures, format::kProcedureColumns));
  RESULT_TRY(snapshot.entries, procedures(entry_rows, entry_acts, entry_payments, parts, stamp, catalog));
  RESULT_TRY(const auto template_rows, rows(*workbook, format::sheets::templates, format::kTemplateColumns));
  RESULT_TRY(snapshot.templates, templates(template_rows, template_acts, parts, stamp, catalog));
  // Moves the items out, so the catalog must not be used past this point.
  snapshot.catalog = std::move(catalog).take_items();
  return snapshot;
}

}  // namespace procedure_log::application::backup::read
