/*
 * Keeps a floating option list in step with the text field it serves. `setOptions` stores the
 * options and ends in `show`, the one place that hides the list or sizes, fills and raises it over
 * the field's window. The event filter on the field turns focus, geometry and key events into
 * changes of the highlight or calls to `show`. A click in the list and Enter in the field both end
 * in `picked` with an index into the current options.
 */
#include "modules/procedure_log/presentation/common/field_options.h"

#include <QtGui/qevent.h>
#include <QtWidgets/qlineedit.h>

#include <algorithm>
#include <utility>

namespace client::procedure_log {

FieldOptions::FieldOptions(QLineEdit* field) : QObject(field), field_(field), view_(new SelectOptionsView(nullptr)) {
  view_->hide();
  connect(view_, &SelectOptionsView::chosen, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(options_.size())) emit picked(index);
  });
  field_->installEventFilter(this);
}

FieldOptions::~FieldOptions() { delete view_; }

void FieldOptions::setOptions(std::vector<SelectOption> options) {
  options_ = std::move(options);
  show();
}

void FieldOptions::show() {
  // With 3 options a highlight of 5 becomes 2; the inner max keeps the upper bound at 0 when the
  // list is empty, as clamp needs ordered bounds.
  highlighted_ = std::clamp(highlighted_, 0, std::max(0, static_cast<int>(options_.size()) - 1));
  if (!field_->hasFocus() || options_.empty()) {
    view_->hide();
    return;
  }
  QWidget* host = field_->window();
  // Changing the parent hides a widget in Qt, so this comes before the final show.
  if (view_->parentWidget() != host) view_->setParent(host);
  view_->setOptions(options_, highlighted_);
  view_->setGeometry(OptionsSide::listGeometry(field_, OptionsSide::opensUp(field_), view_->contentHeight()));
  view_->show();
  view_->raise();
}

bool FieldOptions::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_) return QObject::eventFilter(watched, event);
  if (OptionsSide::closesOnEscape(event, view_)) return true;
  switch (event->type()) {
    case QEvent::FocusIn:
      highlighted_ = 0;
      emit focused();
      break;
    case QEvent::FocusOut: {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // A switch to another window or a popup keeps the list open, as the field gets the focus
      // back afterwards.
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) view_->hide();
      break;
    }
    case QEvent::Move:
    case QEvent::Resize:
      if (view_->isVisible()) show();
      break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) break;
      switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
          if (options_.empty()) return false;
          // A closed list (after Escape) opens on its first option; an open one moves.
          if (!view_->isVisible()) {
            highlighted_ = 0;
          } else {
            // The highlight stops at the ends and does not wrap: with 3 options, Down on 2 stays
            // on 2.
            highlighted_ = std::clamp(highlighted_ + (key->key() == Qt::Key_Down ? 1 : -1), 0,
                                      static_cast<int>(options_.size()) - 1);
          }
          show();
          return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
          // Only an option the user sees is picked; a closed list lets the key go on.
          if (view_->isVisible() && !options_.empty()) {
            emit picked(highlighted_);
          } else {
            // The filter still returns true, so the line edit never handles this Enter, while the
            // ignored event travels on to the field's parent widgets.
            key->ignore();
          }
          return true;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace client::procedure_log
