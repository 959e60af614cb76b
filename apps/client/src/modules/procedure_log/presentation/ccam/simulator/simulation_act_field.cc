#include "modules/procedure_log/presentation/ccam/simulator/simulation_act_field.h"

#include <QtGui/qevent.h>
#include <QtWidgets/qboxlayout.h>

#include <algorithm>
#include <utility>

#include "client_foundation/formatting/formats.h"
#include "l10n/generated/app_localizations.h"

namespace client::procedure_log {

SimulationActField::SimulationActField(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  field_ = new SearchField(QStringLiteral("Ajouter un acte…"), AppIcon::add, this);
  field_->setObjectName(QStringLiteral("simulation.actField"));
  field_->setCapitalization(Capitalization::characters);
  field_->installEventFilter(this);
  column->addWidget(field_);
  list_ = new SelectOptionsView(nullptr);
  list_->setObjectName(QStringLiteral("simulation.actOptions"));
  list_->hide();
  connect(list_, &SelectOptionsView::chosen, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(options_.size())) pick(options_[static_cast<std::size_t>(index)]);
  });
  connect(field_, &QLineEdit::textEdited, this, [this] {
    highlighted_ = 0;
    refreshOptions();
  });
}

SimulationActField::~SimulationActField() { delete list_; }

void SimulationActField::refreshOptions() {
  const QString query = field_->text().trimmed();
  // Any answer still on its way was asked for another text.
  const std::uint64_t number = ++search_;
  options_.clear();
  showOptions();
  if (query.isEmpty() || !actions_.search) return;
  actions_.search(query, kLimit, actions_.date(), this,
                  [this, number](api::CallResult<std::vector<api::ReferenceAct>> answer) {
                    // A failed search lists nothing.
                    if (number != search_ || !answer) return;
                    const AppFormats formats = AppFormats::of();
                    for (const api::ReferenceAct& act : *answer) {
                      const QString code = QString::fromStdString(act.code);
                      const int count = actions_.countOf ? actions_.countOf(code) : 0;
                      if (count >= 2) continue;
                      SelectOption option;
                      option.value = code;
                      option.code = code;
                      option.label = QString::fromStdString(act.label);
                      if (count == 1) option.subtitle = AppLocalizations::fr().alreadyAdded();
                      if (act.price) option.trailing = formats.money(*act.price);
                      options_.push_back(std::move(option));
                    }
                    showOptions();
                  });
}

void SimulationActField::showOptions() {
  highlighted_ = std::clamp(highlighted_, 0, std::max(0, static_cast<int>(options_.size()) - 1));
  if (!field_->hasFocus() || options_.empty()) {
    list_->hide();
    return;
  }
  QWidget* host = window();
  if (list_->parentWidget() != host) list_->setParent(host);
  list_->setOptions(options_, highlighted_);
  list_->setGeometry(OptionsSide::listGeometry(field_, OptionsSide::opensUp(field_), list_->contentHeight()));
  list_->show();
  list_->raise();
}

void SimulationActField::pick(SelectOption option) {
  // A copy: the list it came from is emptied below.
  field_->clear();
  refreshOptions();
  if (actions_.onAdd) actions_.onAdd(option.value, option.label);
  field_->setFocus(Qt::OtherFocusReason);
}

bool SimulationActField::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::FocusIn:
      highlighted_ = 0;
      refreshOptions();
      break;
    case QEvent::FocusOut: {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) list_->hide();
      break;
    }
    case QEvent::Move:
    case QEvent::Resize:
      if (list_->isVisible()) showOptions();
      break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) break;
      switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
          if (options_.empty()) return false;
          highlighted_ = std::clamp(highlighted_ + (key->key() == Qt::Key_Down ? 1 : -1), 0,
                                    static_cast<int>(options_.size()) - 1);
          showOptions();
          return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
          if (!options_.empty()) pick(options_[static_cast<std::size_t>(highlighted_)]);
          return true;
        case Qt::Key_Escape:
          if (!list_->isVisible()) break;
          list_->hide();
          return true;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace client::procedure_log
