/*
 * Builds the column definitions once, picks those a layout shows, and works out how wide they
 * become. A caller takes the visible definitions of a layout and passes them, with the same layout
 * and the room available, to the width calculation. That gives one width per definition, at the
 * same index. Lookups by column rely on the table's rows standing in the order of the enum's
 * values.
 */
#include "modules/procedure_log/presentation/journal/table/journal_columns.h"

#include <cmath>

#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

using C = JournalTableColumn;
using S = api::SortField;
using F = JournalFilter;

std::vector<JournalColumnDef> makeDefs() {
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  struct Row {
    C column;
    double width;
    int flex;
    std::optional<S> sort;
    std::optional<F> filter;
    bool end;
  };
  // Keep these rows in the enum's order: journalColumnDef() uses the enum value as an index,
  // without a bounds check.
  const Row rows[] = {
      {C::date, 100, 0, S::surgeryDate, F::date, false},
      {C::patient, 190, 3, S::patient, std::nullopt, false},
      {C::birthDate, 110, 0, std::nullopt, std::nullopt, false},
      {C::age, 90, 0, std::nullopt, std::nullopt, false},
      {C::sex, 80, 0, std::nullopt, std::nullopt, false},
      {C::tags, 140, 1, std::nullopt, F::tags, false},
      {C::pathology, 190, 3, S::pathology, F::pathology, false},
      {C::side, 90, 0, std::nullopt, F::side, false},
      {C::surgery, 190, 3, S::surgeryType, F::surgery, false},
      {C::laboratory, 120, 1, std::nullopt, F::laboratory, false},
      {C::duration, 90, 0, std::nullopt, std::nullopt, false},
      {C::codification, 120, 1, std::nullopt, F::codification, false},
      {C::ccamTotal, 120, 0, S::ccamTotal, std::nullopt, true},
      {C::overFee, 120, 0, S::overFee, F::overFee, true},
      {C::total, 110, 0, S::total, std::nullopt, true},
      {C::payment, 110, 0, std::nullopt, F::payment, false},
      {C::received, 110, 0, S::received, std::nullopt, true},
      {C::outstanding, 120, 0, S::outstanding, std::nullopt, true},
      {C::followUp, 116, 0, std::nullopt, F::followUp, false},
      {C::adverseEvent, 170, 0, std::nullopt, std::nullopt, false},
  };
  std::vector<JournalColumnDef> defs;
  for (const Row& row : rows) {
    defs.push_back({row.column, labels.journalColumn(row.column), row.width, row.flex, row.sort, row.filter, row.end});
  }
  return defs;
}

}  // namespace

const std::vector<JournalColumnDef>& journalColumnDefs() {
  // Built on the first call and kept for the life of the process, so references into it stay valid
  // and the labels are those read at that moment.
  static const std::vector<JournalColumnDef> defs = makeDefs();
  return defs;
}

const JournalColumnDef& journalColumnDef(JournalTableColumn column) {
  return journalColumnDefs()[static_cast<std::size_t>(column)];
}

std::vector<JournalColumnDef> visibleColumnDefs(const JournalTableLayout& layout) {
  std::vector<JournalColumnDef> defs;
  for (JournalTableColumn column : layout.columns()) defs.push_back(journalColumnDef(column));
  return defs;
}

ResolvedWidths resolveColumnWidths(const std::vector<JournalColumnDef>& defs, const JournalTableLayout& layout,
                                   double available) {
  ResolvedWidths resolved;
  std::vector<int> flexes;
  double natural = kJournalTablePaddingLeft + kJournalTablePaddingRight;
  int flexSum = 0;
  for (const JournalColumnDef& def : defs) {
    const auto override = layout.widthOf(def.column);
    resolved.widths.push_back(override.value_or(def.width));
    // A width the user set is fixed: with a share of 0 the column takes none of the spare room.
    flexes.push_back(override ? 0 : def.flex);
    natural += resolved.widths.back();
    flexSum += flexes.back();
  }
  // With less room than the natural width the total stays natural, so columns never shrink and the
  // spare is 0.
  resolved.total = std::isfinite(available) ? std::max(available, natural) : natural;
  if (flexSum != 0) {
    const double spare = resolved.total - natural;
    // For example, widths 100, 190 and 140 with shares 0, 3 and 1 have a natural width of 454 with
    // the 24 of padding. With 854 available the spare is 400, so they become 100, 490 and 240.
    for (std::size_t i = 0; i < defs.size(); ++i) resolved.widths[i] += flexes[i] * spare / flexSum;
  }
  return resolved;
}

}  // namespace client::procedure_log
