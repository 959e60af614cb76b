// One reader per official table: the columns it needs (looked up before any record),
// each value parsed in a fixed order, the first failure ending the read. Rows that belong
// to a version the assembly does not retain are dropped, as the caller's test says.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/codes.h"
#include "domain/date.h"
#include "ingest/dbf.h"
#include "ingest/source.h"

namespace ccam::ingest::tables {

using domain::ActCode;
using domain::ActivityCode;
using domain::Date;
using domain::ModifierCode;
using domain::PhaseCode;

struct ActRow {
  ActCode code;
  Date modified;
  Date effective;
  std::optional<Date> end;
  std::optional<std::uint32_t> chapter;
  std::uint8_t kind = 0;
  std::optional<std::uint8_t> sex;
  std::uint8_t reimbursement = 1;
  bool prior_agreement = false;
  std::string short_label;
  std::string long_label;
  bool operator==(const ActRow&) const = default;
};

struct ActivityRow {
  ActCode act;
  Date act_modified;
  ActivityCode activity;
  Date modified;
  bool operator==(const ActivityRow&) const = default;
};

struct PhaseRow {
  ActCode act;
  ActivityCode activity;
  Date activity_modified;
  PhaseCode phase;
  Date modified;
  std::optional<std::uint8_t> min_age;
  std::optional<std::uint8_t> max_age;
  bool operator==(const PhaseRow&) const = default;
};

struct PriceRow {
  ActCode act;
  ActivityCode activity;
  PhaseCode phase;
  Date phase_modified;
  std::uint16_t grid = 0;
  std::int64_t amount = 0;  // cents
  bool operator==(const PriceRow&) const = default;
};

struct ModifierRow {
  ActCode act;
  ActivityCode activity;
  Date activity_modified;
  ModifierCode modifier;
  bool operator==(const ModifierRow&) const = default;
};

struct ComplementRow {
  ActCode act;
  ActivityCode activity;
  Date activity_modified;
  ActCode complement;
  ActivityCode complement_activity;
  bool operator==(const ComplementRow&) const = default;
};

struct MenuRow {
  std::uint32_t code = 0;
  std::uint32_t rank = 0;
  std::string label;
  std::uint32_t parent = 0;  // 0: none
  bool operator==(const MenuRow&) const = default;
};

using IncompatiblePair = std::pair<ActCode, ActCode>;
using LabelPair = std::pair<std::string, std::string>;

template <class T>
struct DatedRow {
  Date start;
  std::optional<Date> end;
  T value;
  bool operator==(const DatedRow&) const = default;
};

// The value of an R_TB22 row: the grid of a practitioner and a beneficiary context.
struct ContextGrid {
  domain::PsContext practitioner;
  domain::BeneficiaryContext beneficiary;
  domain::GridCode grid;
  bool operator==(const ContextGrid&) const = default;
};

// The versions the assembly retains.
using ActRetained = std::function<bool(const ActCode&, const Date&)>;
using ActivityRetained = std::function<bool(const ActCode&, ActivityCode, const Date&)>;
using PhaseRetained = std::function<bool(const ActCode&, ActivityCode, PhaseCode, const Date&)>;

// A dated table's value parser, given the texts of its value columns in order: the value,
// or the name of the failing column.
template <class T>
using ValueParser = std::function<result::Result<T, std::string>(std::span<const std::string>)>;

template <class T>
using Rows = IngestResult<std::vector<T>>;

IngestError invalid(std::string_view table, std::string_view column, std::string_view value);
IngestResult<dbf::Table> open(TableSource& source, std::string_view name);
// At least 7 characters: an act code, then an activity code.
IngestResult<std::pair<ActCode, ActivityCode>> split_activity(std::string_view table, std::string_view column,
                                                              std::string_view text);
// "O" or "N" in R_ACTE.
IngestResult<bool> flag(const dbf::Record& record, const dbf::Column& column);
// The value text at `index` as an unsigned number of the target's width, or the column.
result::Result<std::uint16_t, std::string> field16(std::span<const std::string> values, std::size_t index,
                                                   std::string_view column);
result::Result<std::uint8_t, std::string> field8(std::span<const std::string> values, std::size_t index,
                                                 std::string_view column);

Rows<ActRow> acts(TableSource& source);
Rows<ActivityRow> activities(TableSource& source, const ActRetained& retained);
Rows<PhaseRow> phases(TableSource& source, const ActivityRetained& retained);
Rows<PriceRow> prices(TableSource& source, const PhaseRetained& retained);
Rows<ModifierRow> activity_modifiers(TableSource& source, const ActivityRetained& retained);
Rows<ComplementRow> complements(TableSource& source, const ActivityRetained& retained);
Rows<IncompatiblePair> incompatibilities(TableSource& source);
Rows<MenuRow> menu(TableSource& source);
Rows<LabelPair> labels(TableSource& source, std::string_view table, std::string_view code_column);

// The value columns' texts, run through the parser, then the row's dates.
template <class T>
Rows<DatedRow<T>> dated(TableSource& source, std::string_view name, std::span<const std::string_view> value_columns,
                        const ValueParser<T>& parse) {
  RESULT_TRY(dbf::Table table, open(source, name));
  RESULT_TRY(const dbf::Column start, table.column("DT_DEBUT"));
  RESULT_TRY(const dbf::Column end, table.column("DT_FIN"));
  std::vector<dbf::Column> columns;
  for (const auto column_name : value_columns) {
    RESULT_TRY(dbf::Column c, table.column(column_name));
    columns.push_back(std::move(c));
  }
  std::vector<DatedRow<T>> rows;
  std::vector<std::string> texts;
  for (;;) {
    RESULT_TRY(const auto record, table.next_record());
    if (!record) return rows;
    texts.clear();
    for (const auto& c : columns) texts.push_back(record->text(c));
    auto value = parse(texts);
    if (!value) {
      std::string shown;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == value.error()) shown = texts[i];
      }
      return result::unexpected(invalid(name, value.error(), shown));
    }
    RESULT_TRY(const Date from, record->required_date(start));
    RESULT_TRY(const auto until, record->date(end));
    rows.push_back(DatedRow<T>{from, until, std::move(*value)});
  }
}

// R_TB22's parser: "COD_CONTXT", "COD_CONTX0", "GRILLE_COD".
result::Result<ContextGrid, std::string> context_grid(std::span<const std::string> values);

}  // namespace ccam::ingest::tables
