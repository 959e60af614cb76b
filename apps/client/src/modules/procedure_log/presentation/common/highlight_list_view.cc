/*
 * Shows a list whose highlight lives in the model, so the view changes no selection of its own.
 * Key presses leave as signals; once the owner has updated the model, it calls `showHighlight` or
 * `showHighlightSoon` to centre the row by animating the scroll bar's value.
 */
#include "modules/procedure_log/presentation/common/highlight_list_view.h"

#include <QtCore/qtimer.h>
#include <QtGui/qevent.h>
#include <QtWidgets/qscrollbar.h>

#include <algorithm>

namespace client::procedure_log {

HighlightListView::HighlightListView(QWidget* parent)
    : QListView(parent), scroll_(verticalScrollBar(), "value") {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setMouseTracking(true);
  // The highlighted row is brought to the middle by `showHighlight`, animated.
  setAutoScroll(false);
  setUniformItemSizes(false);
  setResizeMode(QListView::Adjust);
  viewport()->setAutoFillBackground(false);
  scroll_.setDuration(120);
  scroll_.setEasingCurve(QEasingCurve::OutCubic);
}

void HighlightListView::showHighlight(int row) {
  if (row < 0 || model() == nullptr || row >= model()->rowCount()) return;
  const QRect at = visualRect(model()->index(row, 0));
  QScrollBar* bar = verticalScrollBar();
  // `visualRect` is relative to the viewport, so the scroll position is added: at 100, with a row
  // centred on 250 in a 300 high viewport, the target is 100 + 250 - 150 = 200.
  const int target =
      std::clamp(bar->value() + at.center().y() - viewport()->height() / 2, bar->minimum(), bar->maximum());
  // Stopped before the current value is read, so quick moves start from where the list stands.
  scroll_.stop();
  if (target == bar->value()) return;
  scroll_.setStartValue(bar->value());
  scroll_.setEndValue(target);
  scroll_.start();
}

void HighlightListView::showHighlightSoon() {
  QTimer::singleShot(0, this, [this] { showHighlight(highlightedRow()); });
}

int HighlightListView::highlightedRow() const {
  if (model() == nullptr) return -1;
  for (int row = 0; row < model()->rowCount(); ++row)
    if (model()->index(row, 0).data(kHighlightedRole).toBool()) return row;
  return -1;
}

void HighlightListView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Down: emit moveRequested(1); return;
    case Qt::Key_Up: emit moveRequested(-1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // With Ctrl or Meta held, Enter goes to the base class and opens nothing here.
      if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) break;
      if (const int row = highlightedRow(); row >= 0) emit openRequested(row);
      return;
    default: break;
  }
  QListView::keyPressEvent(event);
}

void HighlightListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // Heights follow the width.
  doItemsLayout();
}

}  // namespace client::procedure_log
