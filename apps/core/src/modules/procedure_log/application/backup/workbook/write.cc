/*
 * Writes a backup snapshot as the bytes of a workbook. The write function builds one sheet after
 * another: each helper turns a part of the snapshot into rows of cells, and sheet joins them to
 * their column headers. Catalog ids are written as names looked up in one CatalogIndex, and ids it
 * does not know are left out. Texts too long for a cell pass through one LongTexts, which collects
 * the overflow of both procedures and templates, so its sheet has to come after theirs.
 */
#include "modules/procedure_log/application/backup/workbook/write.h"

#include <charconv>

#include "modules/procedure_log/application/backup/workbook/format.h"
#include "modules/procedure_log/application/export/xlsx.h"
#include "modules/procedure_log/domain/values/codes.h"
#include "xlsx/text.h"

namespace procedure_log::application::backup {

namespace {

using domain::catalog::CatalogIndex;
using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;
using exports::Cell;
using Row = std::vector<Cell>;

// The name a reference is written as: a codification's code, else the label.
const std::string& display_name(const CatalogItem& item) {
  // A codification without a code falls back to its label, so the item still gets a name.
  return item.kind == CatalogKind::codification && item.code ? *item.code : item.label;
}

// An absent value gives an empty cell, which Row::code reads back as no value.
template <class E>
Cell code_cell(const std::optional<E>& value) {
  return value ? Cell::text(std::string(domain::code(*value))) : Cell::empty();
}

Cell uuid_cell(const uuid::Uuid& id) { return Cell::text(id.to_string()); }

// One item per line within a single cell; no items give an empty cell.
Cell lines(std::span<const std::string> items) {
  if (items.empty()) return Cell::empty();
  std::string out = items.front();
  for (std::size_t i = 1; i < items.size(); ++i) {
    out += '\n';
    out += items[i];
  }
  return Cell::text(std::move(out));
}

// Treats the optional id as a list of one, so an id unknown to the index gives an empty cell, just
// as an absent id does.
Cell optional_reference(const CatalogIndex& index, const std::optional<uuid::Uuid>& id) {
  if (!id) return Cell::empty();
  return write::references(index, std::span<const uuid::Uuid>(&*id, 1));
}

// The chapter numbers in ascending order, as the set holds them, parted by spaces: 11 and 2 give
// "2 11". When the next number would not fit, it and the higher ones are left out.
std::string favorite_chapters(const std::set<std::uint32_t>& chapters) {
  std::string out;
  for (const std::uint32_t chapter : chapters) {
    // Large enough for any 32-bit number, which has at most 10 digits, so the result of to_chars
    // needs no error check.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, chapter).ptr;
    const auto n = static_cast<std::size_t>(end - digits);
    // Each number whole or not at all, the text within one cell.
    if (out.size() + n > format::kMaxCellChars - 1) break;
    if (!out.empty()) out += ' ';
    out.append(digits, n);
  }
  return out;
}

Row backup_row(std::string_view key, Cell value) { return Row{Cell::text(std::string(key)), std::move(value)}; }

// The key and value rows that describe the backup itself and the settings. Format, version and
// creation time are written every time; a setting that is absent gets no row at all, not a row
// with an empty value.
std::vector<Row> backup_rows(const BackupSnapshot& s) {
  std::vector<Row> rows;
  rows.push_back(backup_row(format::keys::format, Cell::text(std::string(format::kFormatName))));
  rows.push_back(backup_row(format::keys::version, Cell::count(format::kVersion)));
  rows.push_back(backup_row(format::keys::created_at, write::timestamp(s.created_at)));
  if (s.billing_profile) {
    rows.push_back(backup_row(format::keys::billing_profile, Cell::text_or_empty(s.billing_profile->encode())));
  }
  if (s.optam_engagement) {
    rows.push_back(backup_row(format::keys::optam_engagement, Cell::text_or_empty(s.optam_engagement->encode())));
  }
  if (s.redevance) {
    rows.push_back(backup_row(format::keys::redevance, Cell::text_or_empty(s.redevance->encode())));
  }
  if (s.payment_delay_days) {
    rows.push_back(backup_row(format::keys::payment_delay_days, Cell::count(*s.payment_delay_days)));
  }
  if (!s.favorite_chapters.empty()) {
    rows.push_back(
        backup_row(format::keys::favorite_chapters, Cell::text_or_empty(favorite_chapters(s.favorite_chapters))));
  }
  return rows;
}

// One row per catalog item, archived ones included. The cells must stay in the order of
// format::kCatalogColumns, because headers and cells are matched by position alone.
std::vector<Row> catalog_rows(const BackupSnapshot& s, const CatalogIndex& index) {
  std::vector<Row> rows;
  rows.reserve(s.catalog.size());
  for (const CatalogItem& item : s.catalog) {
    rows.push_back(Row{uuid_cell(item.id), Cell::text(std::string(domain::code(item.kind))),
                       Cell::text_or_empty(item.label), item.code ? Cell::text_or_empty(*item.code) : Cell::empty(),
                       Cell::boolean(item.archived), write::references(index, item.act_ids), code_cell(item.color),
                       write::timestamp(item.created_at)});
  }
  return rows;
}

// One row per entry, its cells in the order of format::kProcedureColumns: a cell added, removed or
// moved here needs the same change there. Acts and payments have several rows per entry and go to
// sheets of their own, tied to this one by the entry's id.
std::vector<Row> procedure_rows(const BackupSnapshot& s, const CatalogIndex& index, LongTexts& parts) {
  std::vector<Row> rows;
  rows.reserve(s.entries.size());
  for (const auto& entry : s.entries) {
    const auto& c = entry.content;
    Row row;
    row.reserve(format::kProcedureColumns.size());
    row.push_back(uuid_cell(entry.id));
    row.push_back(write::date(c.surgery_date));
    // Fields of free text go through parts, which returns the piece that fits the cell and keeps
    // the rest under this entry's id and the field name. That name is the key by which the pieces
    // are joined again, so it must match the one used for reading.
    row.push_back(parts.cell(entry.id, "patient_last_name", c.patient_last_name));
    row.push_back(parts.cell(entry.id, "patient_first_name", c.patient_first_name));
    row.push_back(write::date(c.patient_birth_date));
    row.push_back(code_cell(c.patient_sex));
    row.push_back(write::references(index, c.tag_ids));
    row.push_back(write::references(index, c.clinical.pathology_ids));
    row.push_back(code_cell(c.clinical.laterality));
    // Both cells come from one call so that line n of the sides belongs to line n of the types.
    auto [types, sides] = write::surgeries(index, c.clinical.surgeries);
    row.push_back(std::move(types));
    row.push_back(std::move(sides));
    row.push_back(optional_reference(index, c.clinical.laboratory_id));
    // An absent duration or fee leaves its cell empty, which keeps it distinct from a recorded
    // zero.
    row.push_back(c.clinical.duration ? Cell::count(c.clinical.duration->minutes()) : Cell::empty());
    row.push_back(c.billing.over_fee ? Cell::amount(c.billing.over_fee->cents()) : Cell::empty());
    row.push_back(Cell::text(std::string(domain::code(c.billing.beneficiary))));
    row.push_back(Cell::boolean(c.billing.emergency));
    row.push_back(code_cell(c.billing.over_fee_reason));
    row.push_back(Cell::boolean(c.billing.estimate_given));
    row.push_back(Cell::boolean(c.payment.settled));
    row.push_back(lines(c.billing.dismissed_suggestions));
    row.push_back(parts.cell(entry.id, "notes", c.clinical.notes));
    row.push_back(Cell::boolean(c.adverse_event.occurred));
    row.push_back(optional_reference(index, c.adverse_event.type_id));
    row.push_back(code_cell(c.adverse_event.severity));
    row.push_back(parts.cell(entry.id, "adverse_event_description", c.adverse_event.description));
    row.push_back(code_cell(c.follow_up.post_op_outcome));
    row.push_back(parts.cell(entry.id, "follow_up_notes", c.follow_up.follow_up_notes));
    row.push_back(code_cell(c.follow_up.satisfaction));
    std::vector<std::string> attention;
    attention.reserve(c.dismissed_attention.size());
    for (const auto& key : c.dismissed_attention) attention.push_back(key.code());
    row.push_back(lines(attention));
    row.push_back(write::timestamp(entry.created_at));
    row.push_back(write::timestamp(entry.updated_at));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The acts whose codification item is known, numbered from 1 without gaps.
void act_rows(std::vector<Row>& rows, const uuid::Uuid& owner, std::span<const domain::billing::BilledAct> acts,
              const CatalogIndex& index) {
  // Starts again for each owner, since every call handles the acts of one entry or one template.
  std::int64_t position = 0;
  for (const auto& act : acts) {
    const CatalogItem* item = index.get(act.catalog_id);
    // Skipping before the number is taken keeps the numbering gapless: of three acts with the
    // second unknown, the others become 1 and 2.
    if (!item) continue;
    const auto& coding = act.coding;
    rows.push_back(Row{
        uuid_cell(owner), Cell::count(++position), Cell::text_or_empty(display_name(*item)),
        Cell::text_or_empty(item->label),
        coding.activity ? Cell::count(coding.activity->value()) : Cell::empty(),
        coding.phase ? Cell::count(*coding.phase) : Cell::empty(),
        Cell::text_or_empty(domain::billing::ModifierCode::join(coding.modifiers)),
        coding.association ? Cell::count(coding.association->value()) : Cell::empty(), code_cell(coding.side)});
  }
}

// One row per payment, led by the id of its entry; an entry without payments adds no row. Nothing
// is reserved because the number of rows is not the number of entries.
std::vector<Row> payment_rows(const BackupSnapshot& s) {
  std::vector<Row> rows;
  for (const auto& entry : s.entries) {
    for (const auto& p : entry.content.payment.payments) {
      rows.push_back(Row{uuid_cell(entry.id), uuid_cell(p.id), write::date(p.date), Cell::text_or_empty(p.reference),
                         Cell::amount(p.amount_cents), code_cell(p.kind)});
    }
  }
  return rows;
}

// One row per template, in the order of format::kTemplateColumns. The name is the template's long
// text, so its overflow lands in the same parts as that of the procedures, told apart by owner id
// and field.
std::vector<Row> template_rows(const BackupSnapshot& s, const CatalogIndex& index, LongTexts& parts) {
  std::vector<Row> rows;
  rows.reserve(s.templates.size());
  for (const auto& t : s.templates) {
    const auto& c = t.content;
    auto [types, sides] = write::surgeries(index, c.surgeries);
    rows.push_back(Row{uuid_cell(t.id), parts.cell(t.id, format::kTemplateLongText, t.name),
                       write::references(index, c.tag_ids), write::references(index, c.pathology_ids),
                       code_cell(c.laterality), std::move(types), std::move(sides),
                       optional_reference(index, c.laboratory_id),
                       c.over_fee ? Cell::amount(c.over_fee->cents()) : Cell::empty(), write::timestamp(t.created_at)});
  }
  return rows;
}

}  // namespace

// Returns the first piece of the text and stores the others as rows numbered from 1. If the limit
// cut a text of 25 bytes after every 10, the cell would get bytes 0 to 9, part 1 bytes 10 to 19
// and part 2 the last 5. TextParts joins such pieces by owner, field and part number, so each pair
// of owner and field should be written once per backup.
Cell LongTexts::cell(const uuid::Uuid& owner, std::string_view field, std::string_view text) {
  if (text.empty()) return Cell::empty();
  // The cut is a byte offset into the text, found by the spreadsheet library's own measure of the
  // cell limit, not by counting bytes here.
  std::size_t cut = spreadsheet::prefix_length(text, format::kMaxCellChars);
  Cell first = Cell::text(std::string(text.substr(0, cut)));
  std::int64_t part = 0;
  while (cut < text.size()) {
    const std::string_view rest = text.substr(cut);
    const std::size_t n = spreadsheet::prefix_length(rest, format::kMaxCellChars);
    rows_.push_back(Row{uuid_cell(owner), Cell::text(std::string(field)), Cell::count(++part),
                        Cell::text(std::string(rest.substr(0, n)))});
    cut += n;
  }
  return first;
}

namespace write {

// Pairs headers with rows without checking that their widths agree; the row builders have to see
// to that. Each sheet gets its filter switched on, even one with no rows.
exports::Sheet sheet(std::string_view name, std::span<const std::string_view> headers, std::vector<Row> rows) {
  exports::Sheet out;
  out.name = std::string(name);
  out.header.assign(headers.begin(), headers.end());
  out.rows = std::move(rows);
  out.filter = true;
  return out;
}

// Written as text and not as a serial number, so reading it back does not depend on the workbook's
// date system.
Cell date(const std::optional<calendar::CalendarDate>& date) {
  return date ? Cell::text(date->to_string()) : Cell::empty();
}

// Text keeps the time of day, which a date cell would lose, as Value::of reduces those to their
// date.
Cell timestamp(const calendar::UtcDateTime& at) { return Cell::text(at.to_rfc3339_millis()); }

// The names of the known items, one per line in the order of the ids. Repeated ids give repeated
// lines.
Cell references(const CatalogIndex& index, std::span<const uuid::Uuid> ids) {
  std::string out;
  // A flag rather than a test for empty output, because an item's name may itself be empty and
  // still needs its line.
  bool any = false;
  for (const uuid::Uuid& id : ids) {
    const CatalogItem* item = index.get(id);
    if (!item) continue;
    if (any) out += '\n';
    out += display_name(*item);
    any = true;
  }
  return any ? Cell::text(std::move(out)) : Cell::empty();
}

// Two cells with matching lines: the names of the surgery types and their sides. A surgery of
// unknown type is dropped from both, so the lines stay aligned.
std::pair<Cell, Cell> surgeries(const CatalogIndex& index,
                                std::span<const domain::surgery::PerformedSurgery> surgeries) {
  std::string types;
  std::string sides;
  bool any = false;
  bool sided = false;
  for (const auto& surgery : surgeries) {
    const CatalogItem* item = index.get(surgery.surgery_type_id);
    if (!item) continue;
    if (any) {
      types += '\n';
      sides += '\n';
    }
    types += display_name(*item);
    // A surgery without a side still takes a line, marked "-". With no side on the first surgery
    // and the left on the second, the cell reads "-" and then "left".
    sides += surgery.side ? domain::code(*surgery.side) : std::string_view("-");
    sided = sided || surgery.side.has_value();
    any = true;
  }
  // When no surgery has a side, the sides cell is left empty instead of holding a column of
  // dashes.
  return {any ? Cell::text(std::move(types)) : Cell::empty(), sided ? Cell::text(std::move(sides)) : Cell::empty()};
}

result::Result<std::vector<std::uint8_t>, BackupError> write(const BackupSnapshot& snapshot) {
  const CatalogIndex index(snapshot.catalog);
  // Shared by the procedure and template sheets below; its rows are complete only once both have
  // been built.
  LongTexts parts;
  std::vector<exports::Sheet> sheets;
  sheets.reserve(format::kSheets.size() + 1);
  sheets.push_back(sheet(format::sheets::backup, format::kBackupColumns, backup_rows(snapshot)));
  sheets.push_back(sheet(format::sheets::catalog, format::kCatalogColumns, catalog_rows(snapshot, index)));
  sheets.push_back(
      sheet(format::sheets::procedures, format::kProcedureColumns, procedure_rows(snapshot, index, parts)));
  // The acts of all entries go into one list, in entry order, as they share a sheet.
  std::vector<Row> acts;
  for (const auto& entry : snapshot.entries) act_rows(acts, entry.id, entry.content.billing.acts, index);
  sheets.push_back(sheet(format::sheets::procedure_acts, format::kProcedureActColumns, std::move(acts)));
  sheets.push_back(sheet(format::sheets::procedure_payments, format::kPaymentColumns, payment_rows(snapshot)));
  sheets.push_back(sheet(format::sheets::templates, format::kTemplateColumns, template_rows(snapshot, index, parts)));
  std::vector<Row> template_acts;
  for (const auto& t : snapshot.templates) act_rows(template_acts, t.id, t.content.acts, index);
  sheets.push_back(sheet(format::sheets::template_acts, format::kTemplateActColumns, std::move(template_acts)));
  // The sheet is added only when some text overflowed its cell, so a workbook may lack it and a
  // reader must treat it as optional.
  if (!parts.rows().empty()) {
    sheets.push_back(sheet(format::sheets::text_parts, format::kTextPartColumns, std::move(parts.rows())));
  }
  auto bytes = exports::xlsx::render(sheets, "yyyy-mm-dd", exports::xlsx::Texts::shared);
  // A failure to render is passed on as a BackupError, with no partial bytes.
  if (!bytes) return result::unexpected(BackupError::from(bytes.error()));
  return std::move(*bytes);
}

}  // namespace write

}  // namespace procedure_log::application::backup
