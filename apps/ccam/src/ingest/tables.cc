/*
 * Reads the dBASE tables of a release into vectors of typed rows, one function per table shape.
 * Each reader opens its table through the given source, resolves its columns before the first
 * record, then takes records until next_record gives none. One bad value ends the whole read with
 * an error, so a caller gets the full list or nothing. Readers of dependent tables also take a
 * `retained` test, which is given the parent's codes and modification date and decides whether the
 * row is kept. Where that test stands among the column checks settles which faults in dropped rows
 * still count.
 */
#include "ingest/tables.h"

#include <limits>

namespace ccam::ingest::tables {

using result::unexpected;

namespace {

// The bytes of the first `n` characters of a UTF-8 text (all of it when shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t n) {
  // Each turn steps over a lead byte and then its continuation bytes (10xxxxxx), so a cut never
  // falls inside a character. For "éa" and n = 1 the result is 2, as "é" takes two bytes.
  std::size_t at = 0;
  for (std::size_t chars = 0; chars < n && at < text.size(); ++chars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

// Reads a column through Code::from_str and turns a refusal into the record's own error for that
// column.
template <class Code>
IngestResult<Code> code(const dbf::Record& record, const dbf::Column& column) {
  auto parsed = Code::from_str(record.text(column));
  if (!parsed) return unexpected(record.invalid(column));
  return *parsed;
}

// An empty text and a zero both mean that there is no age bound, so a caller cannot tell them
// apart: "" and "0" give no value, "17" gives 17. The maximum given to the parser keeps the later
// cast to eight bits from losing anything.
IngestResult<std::optional<std::uint8_t>> age(const dbf::Record& record, const dbf::Column& column) {
  const std::string text = record.text(column);
  if (text.empty()) return std::optional<std::uint8_t>();
  const auto n = dbf::parse_unsigned(text, std::numeric_limits<std::uint8_t>::max());
  if (!n) return unexpected(record.invalid(column));
  if (*n == 0) return std::optional<std::uint8_t>();
  return std::optional<std::uint8_t>(static_cast<std::uint8_t>(*n));
}

// One character among `allowed`, as its digit value.
IngestResult<std::uint8_t> digit_of(const dbf::Record& record, const dbf::Column& column, std::string_view allowed) {
  const std::string text = record.text(column);
  // `allowed` must hold digits only, since the result is the distance from '0': with "012", the
  // text "2" gives 2, while "3", "" and "12" are errors.
  if (text.size() != 1 || allowed.find(text[0]) == std::string_view::npos) return unexpected(record.invalid(column));
  return static_cast<std::uint8_t>(text[0] - '0');
}

// The error is just the column name, for a row that is too short as well as for a bad number; the
// table and the value are not in it. The maximum of T is the parser's bound, so the cast fits.
template <class T>
result::Result<T, std::string> field(std::span<const std::string> values, std::size_t index, std::string_view column) {
  if (index >= values.size()) return unexpected(std::string(column));
  const auto n = dbf::parse_unsigned(values[index], std::numeric_limits<T>::max());
  if (!n) return unexpected(std::string(column));
  return static_cast<T>(*n);
}

// Keeps the order of `names`, and the readers below pick columns by position: c[0] is the first
// name listed. Inserting or moving a name means renumbering the c[...] uses in that reader. A
// column that cannot be resolved fails here, before a record is read.
IngestResult<std::vector<dbf::Column>> columns(const dbf::Table& table, std::initializer_list<std::string_view> names) {
  std::vector<dbf::Column> out;
  for (const auto name : names) {
    RESULT_TRY(dbf::Column c, table.column(name));
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

IngestError invalid(std::string_view table, std::string_view column, std::string_view value) {
  return IngestError::invalid_value(std::string(table), std::string(column), std::string(value));
}

// The name goes both to the source, to find the file, and to the table that is opened on it.
IngestResult<dbf::Table> open(TableSource& source, std::string_view name) {
  RESULT_TRY(auto reader, source.table(name));
  return dbf::Table::open(std::string(name), std::move(reader));
}

// Takes the first seven characters as the act and the rest as the activity: "HHFA0014" splits into
// "HHFA001" and "4". An error carries the whole text, not the half that failed.
IngestResult<std::pair<ActCode, ActivityCode>> split_activity(std::string_view table, std::string_view column,
                                                              std::string_view text) {
  std::size_t chars = 0;
  // Counts characters by skipping continuation bytes. The count is needed because prefix_bytes
  // returns the full length for a short text and so would not reveal it.
  for (const char ch : text) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  if (chars < 7) return unexpected(invalid(table, column, text));
  const std::size_t seven = prefix_bytes(text, 7);
  auto act = ActCode::from_str(text.substr(0, seven));
  auto activity = ActivityCode::from_str(text.substr(seven));
  if (!act || !activity) return unexpected(invalid(table, column, text));
  return std::pair{*act, *activity};
}

// Accepts only "O" and "N"; an empty text is an error and not false. The error names R_ACTE
// whatever the record's table, so this suits only columns of that table.
IngestResult<bool> flag(const dbf::Record& record, const dbf::Column& column) {
  const std::string text = record.text(column);
  if (text == "O") return true;
  if (text == "N") return false;
  return unexpected(invalid("R_ACTE", column.name, text));
}

result::Result<std::uint16_t, std::string> field16(std::span<const std::string> values, std::size_t index,
                                                   std::string_view column) {
  return field<std::uint16_t>(values, index, column);
}

result::Result<std::uint8_t, std::string> field8(std::span<const std::string> values, std::size_t index,
                                                 std::string_view column) {
  return field<std::uint8_t>(values, index, column);
}

// Relies on position alone: values 0, 1 and 2 must come in this order. The first that is absent or
// malformed is returned by its column name, and values after the third are ignored.
result::Result<ContextGrid, std::string> context_grid(std::span<const std::string> values) {
  RESULT_TRY(const std::uint16_t ps, field16(values, 0, "COD_CONTXT"));
  RESULT_TRY(const std::uint16_t beneficiary, field16(values, 1, "COD_CONTX0"));
  RESULT_TRY(const std::uint16_t grid, field16(values, 2, "GRILLE_COD"));
  return ContextGrid{{ps}, {beneficiary}, {grid}};
}

// Keeps every version of an act that the table holds; unlike the dependent readers it has no test
// for dropping rows.
Rows<ActRow> acts(TableSource& source) {
  RESULT_TRY(dbf::Table table, open(source, "R_ACTE"));
  RESULT_TRY(const auto c, columns(table, {"COD_ACTE", "DT_MODIF", "DT_EFFET", "DT_FIN", "MENU_COD", "TYPE_COD", "SEXE",
                                           "REMBOU_COD", "ENTENTE", "NOM_COURT"}));
  // The long label is not in the list above: split_column finds it, and r.joined builds its text
  // for each record.
  RESULT_TRY(const auto long_label, table.split_column());
  std::vector<ActRow> rows;
  for (;;) {
    RESULT_TRY(const auto record, table.next_record());
    if (!record) return rows;
    const dbf::Record& r = *record;
    // Checks run in this order and not in column order. When a record has several bad values, the
    // order decides which one the error names.
    RESULT_TRY(const std::uint8_t kind, digit_of(r, c[5], "012"));
    const std::string sex_text = r.text(c[6]);
    std::optional<std::uint8_t> sex;
    // "1" and "2" are kept as numbers, an empty text and "0" leave the value unset, and anything
    // else fails the read.
    if (sex_text == "1" || sex_text == "2") {
      sex = static_cast<std::uint8_t>(sex_text[0] - '0');
    } else if (!sex_text.empty() && sex_text != "0") {
      return unexpected(r.invalid(c[6]));
    }
    RESULT_TRY(const std::uint8_t reimbursement, digit_of(r, c[7], "123"));
    RESULT_TRY(const ActCode act, r.parse<ActCode>(c[0]));
    RESULT_TRY(const Date modified, r.required_date(c[1]));
    RESULT_TRY(const Date effective, r.required_date(c[2]));
    RESULT_TRY(const auto end, r.date(c[3]));
    RESULT_TRY(const auto chapter, r.optional(c[4]));
    RESULT_TRY(const bool agreement, flag(r, c[8]));
    // The values are matched to ActRow by position, and several neighbours share a type, so
    // swapping two of them could compile and still mix up the fields.
    rows.push_back(ActRow{act, modified, effective, end, chapter, kind, sex, reimbursement, agreement, r.text(c[9]),
                          r.joined(long_label)});
  }
}

Rows<ActivityRow> activities(TableSource& source, const ActRetained& retained) {
  RESULT_TRY(dbf::Table table, open(source, "R_ACTE_IVITE"));
  RESULT_TRY(const auto c, columns(table, {"ACTE_COD", "ACDT_MODIF", "ACTIV_COD", "DT_MODIF"}));
  std::vector<ActivityRow> rows;
  for (;;) {
    RESULT_TRY(const auto record, table.next_record());
    if (!record) return rows;
    const dbf::Record& r = *record;
    // Every column is checked before the version test, so a bad value fails even in a
    // row that is dropped.
    RESULT_TRY(const ActCode act, r.parse<ActCode>(c[0]));
    RESULT_TRY(const Date act_modified, r.required_date(c[1]));
    RESULT_TRY(const ActivityCode activity, code<ActivityCode>(r, c[2]));
    RESULT_TRY(const Date modified, r.required_date(c[3]));
    // The test gets the date of the act's version as well as its code, so an activity belonging to
    // a dropped version of a kept act can be left out.
    if (retained(act, act_modified)) rows.push_back(ActivityRow{act, act_modified, activity, modified});
  }
}

// Applies the test as soon as the parent key is known. In a dropped row the phase, its date and
// the ages are not checked, but a bad activity code or parent date still fails the read.
Rows<PhaseRow> phases(TableSource& source, const ActivityRetained& retained) {
  const std::string_view name = "R_ACTE_IVITE_PHASE";
  RESULT_TRY(dbf::Table table, open(source, name));
  RESULT_TRY(const auto c, columns(table, {"AA_COD", "AADT_MODIF", "PHASE_COD", "DT_MODIF", "AGE_MIN", "AGE_MAX"}));
  std::vector<PhaseRow> rows;
  for (;;) {
    RESULT_TRY(const auto record, table.next_record());
    if (!record) return rows;
    const dbf::Record& r = *record;
    RESULT_TRY(const auto aa, split_activity(name, c[0].name, r.text(c[0])));
    RESULT_TRY(const Date activity_modified, r.required_date(c[1]));
    if (!retained(aa.first, aa.second, activity_modified)) continue;
    RESULT_TRY(const PhaseCode phase, r.parse<PhaseCode>(c[2]));
    RESULT_TRY(const Date modified, r.required_date(c[3]));
    RESULT_TRY(const auto min_age, age(r, c[4]));
    RESULT_TRY(const auto max_age, age(r, c[5]));
    rows.push_back(PhaseRow{aa.first, aa.second, activity_modified, phase, modified, min_age, max_age});
  }
}

// The key column joins three codes: seven characters of act, one of activity, then the phase.
// "HHFA00140" gives "HHFA001", "4" and "0".
Rows<PriceRow> prices(TableSource& source, const PhaseRetained& retained) {
  const std::string_view name = "R_PU_BASE";
  RESULT_TRY(dbf::Table table, open(source, name));
  RESULT_TRY(const auto c, columns(table, {"AAP_COD", "APDT_MODIF", "GRILLE_COD", "PU_BASE"}));
  std::vector<PriceRow> rows;
  for (;;) {
    RESULT_TRY(const auto record, table.next_record());
    if (!record) return rows;
    const dbf::Record& r = *record;
    // Held in a local because `rest` below is a view into it.
    const std::string aap = r.text(c[0]);
    // Eight characters, not bytes. On a shorter text this is the whole length, which leaves `rest`
    // empty and so leads to an error.
    const std::size_t eight = prefix_bytes(aap, 8);
    RESULT_TRY(const auto aa, split_activity(name, c[0].name, std::string_view(aap).substr(0, eight)));
    const std::string_view rest = std::string_view(aap).substr(eight);
    auto phase = PhaseCode::from_str(rest);
    // The phase is checked before the retained test because that test needs it. An empty rest is
    // refused here explicitly, whatever from_str makes of it, and the error shows the whole joined
    // code.
    if (rest.empty() || !phase) return unexpected(invalid(name, c[0].name, aap));
    RESULT_TRY(const Date phase_modified, r.required_date(c[1]));
    if (!retained(aa.first, aa.second, *phase, phase_modified)) continue;
    // From here on only kept rows are checked, so a bad grid or amount in a dropped row goes
    // unreported.
    const auto grid = dbf::parse_unsigned(r.text(c[2]), std::numeric_limits<std::uint16_t>::max());
    if (!grid) return unexpected(r.invalid(c[2]));
    const std::string amount_text = r.text(c[3]);
    // An empty amount becomes nullopt and fails just below; it is not read as a price of zero.
    const auto amount = amount_text.empty() ? std::nullopt : dbf::parse_decimal(amount_text, 2);
    if (!amount) return unexpected(r.invalid(c[3]));
    rows.push_back(PriceRow{aa.first, aa.second, *phase, phase_modified, static_cast<std::uint16_t>(*grid), *amount});
  }
}

// One row per modifier, so an activity with three modifiers yields three rows with the same key,
// in table order.
Rows<ModifierRow> activity_modifiers(TableSource& source, const ActivityRetained& retained) {
  const std::string_view name = "R_ACTIVITE_MODIFICATEUR";
  RESULT_TRY(dbf::Table table, open(source, name));
  RESULT_TRY(const auto c, columns(table, {"AA_CODE", "AADT_MODIF", "MODIFI_COD"}));
  std::vector<ModifierRow> rows;
  for (;;) {
    RESULT_TRY(const auto record, table.next_record());
    if (!record) return rows;
    const dbf::Record& r = *record;
    RESULT_TRY(const auto aa, split_activity(name, c[0].name, r.text(c[0])));
    RESULT_TRY(const Date activity_modified, r.required_date(c[1]));
    // Placed before the modifier is read, so a malformed modifier fails the read only in a row
    // that is kept.
    if (!retained(aa.first, aa.second, activity_modified)) continue;
    RESULT_TRY(const ModifierCode modifier, code<ModifierCode>(r, c[2]));
    rows.push_back(ModifierRow{aa.first, aa.second, activity_modified, modifier});
  }
}

// Each row links a dated version of one activity to another activity. The second side has no date
// in the table, so it is given by its codes alone and is not put to the retained test.
Rows<ComplementRow> complements(TableSource& source, const ActivityRetained& retained) {
  const std::string_view name = "R_ASSOCIATIONS";
  RESULT_TRY(dbf::Table table, open(source, name));
  RESULT_TRY(const auto c, columns(table, {"AA_CODE1", "DT_MODIF1", "AA_CODE2", "REGLE_COD"}));
  std::vector<ComplementRow> rows;
  for (;;) {
    RESULT_TRY(const auto record, table.next_record());
    if (!record) return rows;
    const dbf::Record& r = *record;
    RESULT_TRY(const auto aa, split_activity(name, c[0].name, r.text(c[0])));
    RESULT_TRY(const Date activity_modified, r.required_date(c[1]));
    if (!retained(aa.first, aa.second, activity_modified)) continue;
    // Kept rows must carry rule "6". Another value stops the import instead of being skipped,
    // while in rows dropped above the rule is not looked at.
    if (r.text(c[3]) != "6") return unexpected(r.invalid(c[3]));
    RESULT_TRY(const auto other, split_activity(name, c[2].name, r.text(c[2])));
    rows.push_back(ComplementRow{aa.first, aa.second, activity_modified, other.first, other.second});
  }
}

// Returns the pairs as they stand in the table: repeats, mirrored pairs and an act paired with
// itself are neither merged nor refused, and no version test applies.
Rows<IncompatiblePair> incompatibilities(TableSource& source) {
  RESULT_TRY(dbf::Table table, open(source, "R_INCOMPATIBILITES"));
  RESULT_TRY(const auto c, columns(table, {"ACTE_COD1", "ACTE_COD2"}));
  std::vector<IncompatiblePair> rows;
  for (;;) {
    RESULT_TRY(const auto record, table.next_record());
    if (!record) return rows;
    RESULT_TRY(const ActCode first, record->parse<ActCode>(c[0]));
    RESULT_TRY(const ActCode second, record->parse<ActCode>(c[1]));
    rows.emplace_back(first, second);
  }
}

// Returns a flat list in table order. The tree is implied by the parent codes, and nothing here
// checks that a parent exists or that ranks are distinct.
Rows<MenuRow> menu(TableSource& source) {
  RESULT_TRY(dbf::Table table, open(source, "R_MENU"));
  RESULT_TRY(const auto c, columns(table, {"COD_MENU", "RANG", "LIBELLE", "COD_PERE"}));
  std::vector<MenuRow> rows;
  for (;;) {
    RESULT_TRY(const auto record, table.next_record());
    if (!record) return rows;
    RESULT_TRY(const std::uint32_t menu_code, record->parse<std::uint32_t>(c[0]));
    RESULT_TRY(const std::uint32_t rank, record->parse<std::uint32_t>(c[1]));
    std::string label = record->text(c[2]);
    RESULT_TRY(const auto parent, record->optional(c[3]));
    // A row without a parent gets 0, so an absent parent and a stored 0 look the same to the
    // caller.
    rows.push_back(MenuRow{menu_code, rank, std::move(label), parent.value_or(0)});
  }
}

// Serves tables that share the LIBELLE column and differ in the name of their code column, which
// the caller supplies. Codes stay plain text with no format check, so empty or repeated codes come
// through unchanged.
Rows<LabelPair> labels(TableSource& source, std::string_view name, std::string_view code_column) {
  RESULT_TRY(dbf::Table table, open(source, name));
  RESULT_TRY(const auto c, columns(table, {code_column, "LIBELLE"}));
  std::vector<LabelPair> rows;
  for (;;) {
    RESULT_TRY(const auto record, table.next_record());
    if (!record) return rows;
    rows.emplace_back(record->text(c[0]), record->text(c[1]));
  }
}

}  // namespace ccam::ingest::tables
