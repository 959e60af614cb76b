// What a journal cell shows of a record: its text with its style flags and tooltip, and
// the painting of the cells and row colours that the table's and the list's delegates
// share. Badges and tags are painted, never made as widgets.
#pragma once

#include <QtCore/qstring.h>
#include <QtGui/qcolor.h>
#include <QtGui/qpainter.h>

#include <optional>

#include "api/records.h"
#include "design_system/feedback.h"
#include "design_system/icons.h"
#include "modules/procedure_log/domain/journal_table_layout.h"

namespace client::procedure_log {

struct CellText {
  QString text;
  bool muted = false;
  bool numeric = false;
  bool strong = false;
  bool endAligned = false;
  QString tooltip;
};

struct BadgeSpec {
  QString label;
  BadgeTone tone = BadgeTone::neutral;
  AppIcon icon = AppIcon::none;
  QString tooltip;
};

struct JournalCells {
  // The cell's text ("—" muted for a value that is absent); badges and tags give their
  // labels, which is what assistive technologies and tests read.
  static CellText text(const api::ProcedureRecord& record, JournalTableColumn column);
  static QString tooltip(const api::ProcedureRecord& record, JournalTableColumn column);
  static BadgeSpec followUpBadge(api::FollowUpStatus status);
  // None without an adverse event.
  static std::optional<BadgeSpec> adverseEventBadge(const api::ProcedureRecord& record, bool compact);
  static BadgeSpec paymentBadge(api::PaymentStatus status);
  // Whether some fee-rule finding needs attention, and whether one is a broken rule.
  static bool flagged(const api::ProcedureRecord& record, bool* danger = nullptr);
  static QString patient(const api::ProcedureRecord& record);

  // Painting helpers; each answers the width it used.
  static double paintBadge(QPainter& painter, const QRectF& box, const BadgeSpec& badge, bool alignEnd = false);
  static double badgeWidth(const BadgeSpec& badge);
  static void paintTags(QPainter& painter, const QRectF& box, const api::ProcedureRecord& record);
  // Paints one cell's content inside `box` (paddings already taken off).
  static void paintCell(QPainter& painter, const QRectF& box, const api::ProcedureRecord& record,
                        JournalTableColumn column);
  static void paintText(QPainter& painter, const QRectF& box, const CellText& cell);
};

}  // namespace client::procedure_log
