// The journal table's twenty columns: header, default width, share of the spare width,
// sort field and filter; and the widths a layout resolves to in the room available.
#pragma once

#include <QtCore/qstring.h>

#include <optional>
#include <vector>

#include "api/records.h"
#include "modules/procedure_log/domain/journal_table_layout.h"
#include "modules/procedure_log/presentation/journal/journal_filter.h"

namespace client::procedure_log {

struct JournalColumnDef {
  JournalTableColumn column;
  QString label;
  double width;
  int flex;
  std::optional<api::SortField> sort;
  std::optional<JournalFilter> filter;
  bool endAligned;
};

// The 16 left and 8 right paddings of the header; a row has the same 16 on the left.
inline constexpr double kJournalTablePaddingLeft = 16;
inline constexpr double kJournalTablePaddingRight = 8;

// The twenty definitions in column order.
const std::vector<JournalColumnDef>& journalColumnDefs();
const JournalColumnDef& journalColumnDef(JournalTableColumn column);
// The definitions of the layout's visible columns, in the layout's order.
std::vector<JournalColumnDef> visibleColumnDefs(const JournalTableLayout& layout);

struct ResolvedWidths {
  std::vector<double> widths;
  double total = 0;
};

// Overrides first, else defaults; a window wider than the natural width gives its spare
// room to the flexible columns without override, by their shares. An `available` that is
// infinite or not a number gives the natural width.
ResolvedWidths resolveColumnWidths(const std::vector<JournalColumnDef>& defs, const JournalTableLayout& layout,
                                   double available);

}  // namespace client::procedure_log
