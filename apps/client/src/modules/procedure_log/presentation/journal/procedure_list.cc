/*
 * Paints the journal's entries as cards of one height and opens the entry whose card is clicked.
 * The list keeps a table model of records; its delegate looks a record up by row and draws the
 * card with JournalCells, which also supplies its texts and badges. When the controller announces
 * a change, followJournal compares the listing's revision with the last one taken and passes newer
 * rows to the model. A hidden list gives its rows up and takes them again when shown.
 */
#include "modules/procedure_log/presentation/journal/procedure_list.h"

#include <QtGui/qpainter.h>
#include <QtWidgets/qscrollbar.h>

#include "client_foundation/formatting/formats.h"
#include "design_system/display_zoom.h"
#include "design_system/widget_support.h"
#include "modules/procedure_log/presentation/journal/journal_controller.h"
#include "modules/procedure_log/presentation/journal/table/journal_cells.h"
#include "modules/procedure_log/presentation/journal/table/journal_table_model.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

ProcedureCardDelegate::ProcedureCardDelegate(const JournalTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// The gap is part of the row's height, 112 + 8 = 120 at zoom 1, because the list's own spacing is
// 0. paint takes the same gap off the bottom of the card, so the two must change together.
QSize ProcedureCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {dp(200), dp(kCardHeight + kGap)};
}

void ProcedureCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const api::ProcedureRecord* record = model_.recordAt(index.row());
  if (!record) return;
  const AppPalette& p = pal();
  // JournalCells::paintText leaves its pen and font on the painter, so the state is put back at
  // the end for the next card.
  painter->save();
  const QRectF card = QRectF(option.rect).adjusted(0, 0, 0, -dpF(kGap));
  const bool hovered = option.state & QStyle::State_MouseOver;
  roundedBox(*painter, card, rgba(p.surface), rgba(hovered ? p.borderStrong : p.border), 1, dpF(6));
  if (record->follow_up_status == api::FollowUpStatus::overdue) {
    painter->fillRect(QRectF(card.left(), card.top() + dpF(4), dpF(3), card.height() - dpF(8)), rgba(p.warning));
  }
  const QRectF inner = card.adjusted(dpF(14), dpF(10), -dpF(12), -dpF(10));
  // Four lines share the height left by the padding: 112 - 20 = 92 at zoom 1, so 23 each.
  const double line = inner.height() / 4;
  // The date, then the badges at the end.
  QRectF first(inner.left(), inner.top(), inner.width(), line);
  double right = first.right();
  // paintBadge returns the width it took, so the adverse event's badge ends 6 before this one
  // starts: with the line ending at 314 and a follow-up badge 80 wide, it ends at 314 - 86 = 228.
  right -= JournalCells::paintBadge(*painter, QRectF(first.left(), first.top(), right - first.left(), line),
                                    JournalCells::followUpBadge(record->follow_up_status), true) + dpF(6);
  if (const auto adverse = JournalCells::adverseEventBadge(*record, true)) {
    JournalCells::paintBadge(*painter, QRectF(first.left(), first.top(), right - first.left(), line), *adverse, true);
  }
  JournalCells::paintText(*painter, first, JournalCells::text(*record, JournalTableColumn::date));
  // The patient.
  CellText name = JournalCells::text(*record, JournalTableColumn::patient);
  JournalCells::paintText(*painter, QRectF(inner.left(), inner.top() + line, inner.width(), line), name);
  // The pathologies and surgeries.
  QStringList parts;
  const QString pathologies = JournalCells::text(*record, JournalTableColumn::pathology).text;
  const QString surgeries = JournalCells::text(*record, JournalTableColumn::surgery).text;
  for (const QString& part : {pathologies, surgeries}) {
    // JournalCells::text gives a dash for a missing value. Dropping it leaves no stray separator,
    // and an entry with neither value keeps an empty line.
    if (part != QStringLiteral("—")) parts << part;
  }
  CellText labels;
  labels.text = parts.join(QStringLiteral(" · "));
  labels.muted = true;
  JournalCells::paintText(*painter, QRectF(inner.left(), inner.top() + 2 * line, inner.width(), line), labels);
  // The flags, the over-fee and the payment.
  const QRectF last(inner.left(), inner.top() + 3 * line, inner.width(), line);
  double x = last.left();
  bool danger = false;
  if (JournalCells::flagged(*record, &danger)) {
    const double icon = dpF(15);
    painter->drawPixmap(QPointF(x, last.center().y() - icon / 2),
                        AppIcons::pixmap(danger ? AppIcon::danger : AppIcon::warning, 15,
                                         rgba(danger ? p.danger : p.warning), painter->device()->devicePixelRatioF()));
    x += icon + dpF(6);
  }
  if (record->input.over_fee_cents) {
    CellText fee;
    fee.text = AppFormats::of().money(*record->input.over_fee_cents);
    JournalCells::paintText(*painter, QRectF(x, last.top(), last.right() - x, line), fee);
  }
  JournalCells::paintBadge(*painter, last, JournalCells::paymentBadge(record->payment_summary.status), true);
  painter->restore();
}

ProcedureList::ProcedureList(JournalController& journal, QWidget* parent) : QListView(parent), journal_(journal) {
  setObjectName(QStringLiteral("journal.list"));
  model_ = new JournalTableModel(this);
  // One column is enough, since the delegate draws from the row's record and not from the cell.
  model_->setColumns({JournalTableColumn::patient});
  setModel(model_);
  setItemDelegate(new ProcedureCardDelegate(*model_, this));
  // Holds because sizeHint ignores its index; a card whose height depended on its record would
  // need this removed.
  setUniformItemSizes(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  setSpacing(0);
  viewport()->setAutoFillBackground(false);
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (const api::ProcedureRecord* record = model_->recordAt(index.row())) journal_.open(record->id.str());
  });
  connect(&journal_, &JournalController::changed, this, &ProcedureList::followJournal);
  followJournal();
}

// The widget already counts as visible here, so followJournal gets past its hidden case.
void ProcedureList::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  followJournal();
}

void ProcedureList::followJournal() {
  // A hidden list (the table is shown) lays nothing out: it takes the rows when it shows.
  if (!isVisible()) {
    if (model_->rowCount() != 0) model_->setRecords(nullptr);
    // Forgotten along with the rows: otherwise the next show would find the revision unchanged and
    // leave the list empty.
    revision_ = 0;
    return;
  }
  if (journal_.listingRevision() == revision_) return;
  revision_ = journal_.listingRevision();
  // Read before the rows are replaced and put back after, so that a refresh does not lose the
  // reader's place.
  const int top = verticalScrollBar()->value();
  model_->setRecords(&journal_.rows());
  verticalScrollBar()->setValue(top);
}

}  // namespace client::procedure_log
