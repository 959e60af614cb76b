/*
 * Connects searchable choice fields to the catalogs and to the edited entry. CatalogSelect turns
 * one kind of catalog item into options and reports the chosen ids through a callback;
 * CatalogField and SurgeryTypesField wrap it, write those ids to the controller and read them back
 * in refresh(). Values set from code are set with signals blocked, so reading back does not write
 * again. SurgeryTypesField also keeps one row per chosen type, with a side choice for bilateral
 * entries. Neither field listens to the controller, so the owner calls refresh() after a change.
 */
#include "modules/procedure_log/presentation/editor/cards/catalog_field.h"

#include <QtCore/qobject.h>
#include <QtGui/qevent.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>
#include <variant>

#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/editor/cards/editor_cards.h"

namespace client::procedure_log {

namespace {

constexpr int kQuickSuggestions = 5;

// The no-break spaces keep the guillemets on the same line as the typed text: Genou becomes
// Ajouter « Genou ».
QString createLabel(const QString& text) {
  return QStringLiteral("Ajouter «\u00A0") + text + QStringLiteral("\u00A0»");
}

}  // namespace

// ---------------------------------------------------------------- CatalogSelect

CatalogSelect::CatalogSelect(CatalogStore& store, api::CatalogKind kind, Settings settings, OnChange onChange,
                             OnError onError, QWidget* parent)
    : QWidget(parent),
      store_(store),
      kind_(kind),
      settings_(settings),
      onChange_(std::move(onChange)),
      onError_(std::move(onError)),
      select_(new SearchSelect(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(select_);
  select_->setMultiple(settings_.multiple, settings_.maxRepeat);
  select_->setHintText(QStringLiteral("Rechercher ou ajouter…"));
  select_->setRemoveTooltip(QStringLiteral("Effacer"));
  select_->setCapitalization(settings_.capitalization);
  // With ownRows the owner lists the chosen items itself, so chips in the field would show them
  // twice.
  select_->setSelectedChipsShown(!settings_.ownRows);
  // Typing a name that is not offered ends here: the store is asked for the item, and its id goes
  // back through answer. A failure is reported and answered with nullopt, so the select is not
  // left waiting. If this widget is gone by then, nothing is answered, since the select was its
  // child.
  select_->setCreate(
      [this, alive = QPointer<CatalogSelect>(this)](const QString& text,
                                                     std::function<void(std::optional<QString>)> answer) {
        store_.ensure(kind_, text, std::nullopt, this, [this, alive, answer](api::CallResult<api::CatalogItem> item) {
          if (!alive) return;
          if (!item) {
            if (onError_) onError_(item.error());
            answer(std::nullopt);
            return;
          }
          answer(QString::fromStdString(item->id));
        });
      },
      createLabel);
  // Passes the whole new selection on, not the difference. selected_ is not touched here; it
  // follows when the owner calls setSelected().
  connect(select_, &SearchSelect::changed, this, [this](const QStringList& ids) {
    std::vector<std::string> chosen;
    chosen.reserve(static_cast<std::size_t>(ids.size()));
    for (const QString& id : ids) chosen.push_back(id.toStdString());
    if (onChange_) onChange_(chosen);
  });
  connect(&store_, &CatalogStore::changed, this, &CatalogSelect::refreshOptions);
  refreshOptions();
}

QWidget* CatalogSelect::focusTarget() const { return select_->field(); }

// An id the store does not know gives an empty label.
QString CatalogSelect::labelOf(const std::string& id) const {
  const api::CatalogItem* item = store_.byId(id);
  return item != nullptr ? QString::fromStdString(item->label) : QString();
}

SelectOption CatalogSelect::optionOf(const api::CatalogItem& item) const {
  SelectOption option;
  option.value = QString::fromStdString(item.id);
  option.label = QString::fromStdString(item.label);
  if (kind_ == api::CatalogKind::tag) option.color = TagColorPalette::tagColor(pal(), item.color);
  return option;
}

void CatalogSelect::refreshOptions() {
  // The lists change seldom; a notification for another kind changes nothing here.
  if (store_.items(kind_) == items_) return;
  items_ = store_.items(kind_);
  std::vector<SelectOption> options;
  std::vector<SelectOption> suggestions;
  for (const api::CatalogItem& item : items_) {
    // Archived items are no longer offered. One that is already chosen keeps its place, because
    // showSelected() works from selected_ and not from these options.
    if (item.archived) continue;
    options.push_back(optionOf(item));
    // Takes the first kQuickSuggestions items that have been used, in the store's order: with
    // usage counts 3, 0 and 1, the first and third are suggested.
    if (item.usage_count > 0 && static_cast<int>(suggestions.size()) < kQuickSuggestions)
      suggestions.push_back(options.back());
  }
  select_->setOptions(options);
  select_->setSuggestions(suggestions);
  // The chosen items may have a new label or colour, or may just have become known, so they are
  // shown again.
  showSelected();
}

void CatalogSelect::setSelected(const std::vector<std::string>& ids) {
  if (ids == selected_) return;
  selected_ = ids;
  showSelected();
}

// The selection is handed over again so that it is shown under the new limit.
void CatalogSelect::setMaxRepeat(int maxRepeat) {
  if (maxRepeat == settings_.maxRepeat) return;
  settings_.maxRepeat = maxRepeat;
  select_->setMultiple(settings_.multiple, maxRepeat);
  showSelected();
}

void CatalogSelect::showSelected() {
  std::vector<SelectOption> chosen;
  chosen.reserve(selected_.size());
  for (const std::string& id : selected_) {
    const api::CatalogItem* item = store_.byId(id);
    if (item != nullptr) {
      chosen.push_back(optionOf(*item));
    } else {
      // An id missing from the store stays in the selection with an empty label, so neither the
      // number nor the order of the chosen items changes. The label appears once the store's list
      // for this kind brings the item.
      SelectOption unknown;
      unknown.value = QString::fromStdString(id);
      chosen.push_back(unknown);
    }
  }
  // Without this, a changed signal from the select would reach onChange_ and write back to the
  // entry what was just read from it.
  const QSignalBlocker quiet(select_);
  select_->setSelected(chosen);
}

// ---------------------------------------------------------------- CatalogField

CatalogField::CatalogField(ProcedureEditorController& controller, api::CatalogKind kind, ProcedureField field,
                           bool multiple, Capitalization capitalization, QWidget* parent)
    : QWidget(parent), controller_(&controller), field_(field), multiple_(multiple) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  CatalogSelect::Settings settings;
  settings.multiple = multiple;
  settings.capitalization = capitalization;
  select_ = new CatalogSelect(
      controller.catalogs(), kind, settings,
      [this](const std::vector<std::string>& ids) {
        if (!controller_) return;
        // The type of the value has to suit the field: a list for a multiple field, an optional id
        // for a single one. An empty selection becomes an empty list or nullopt, which clears the
        // field.
        if (multiple_) {
          controller_->update(field_, std::vector<api::IdText>(ids.begin(), ids.end()));
        } else {
          controller_->update(field_, ids.empty() ? std::optional<api::IdText>()
                                                  : std::optional<api::IdText>(ids.front()));
        }
      },
      [this](const api::CallError& error) {
        // The answer to an added item can arrive after the field has been hidden; the error is
        // then not shown.
        if (isVisible()) showEditorError(this, error);
      },
      this);
  column->addWidget(select_);
  refresh();
}

// The alternative held by the variant decides how it is read, not multiple_. A field of another
// type, or an optional without a value, gives an empty list.
std::vector<std::string> CatalogField::idsOf(const api::ProcedureInput& input) const {
  std::vector<std::string> ids;
  const ProcedureValue value = ProcedureInputFields::valueOf(input, field_);
  if (const auto* list = std::get_if<api::List<api::IdText>>(&value)) {
    for (const api::IdText& id : *list) ids.push_back(id.str());
  } else if (const auto* one = std::get_if<std::optional<api::IdText>>(&value)) {
    if (*one) ids.push_back((*one)->str());
  }
  return ids;
}

void CatalogField::refresh() {
  if (controller_) select_->setSelected(idsOf(controller_->input()));
}

// ---------------------------------------------------------------- SurgeryTypesField

SurgeryTypesField::SurgeryTypesField(ProcedureEditorController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(8));
  CatalogSelect::Settings settings;
  settings.multiple = true;
  settings.ownRows = true;
  select_ = new CatalogSelect(
      controller.catalogs(), api::CatalogKind::surgeryType, settings,
      [this](const std::vector<std::string>& ids) {
        if (!controller_) return;
        // Has to run before the controller is updated, while the entry still holds the old count:
        // going from one type to two gives 2 > 1. The focus test leaves out changes made while the
        // user is elsewhere, such as in a row.
        if (select_->focusTarget()->hasFocus() && ids.size() > controller_->input().surgeries.size())
          justAdded_ = true;
        controller_->setSurgeryTypeIds(std::vector<api::IdText>(ids.begin(), ids.end()));
      },
      [this](const api::CallError& error) {
        if (isVisible()) showEditorError(this, error);
      },
      this);
  column->addWidget(select_);
  rowsBox_ = new QWidget(this);
  rowsLayout_ = new QVBoxLayout(rowsBox_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(dp(6));
  rowsBox_->hide();
  column->addWidget(rowsBox_);
  connect(&controller.catalogs(), &CatalogStore::changed, this, [this] {
    // The rows' labels are made when the rows are built, so a catalog change has to force a
    // rebuild. With two types chosen, refresh() compares two ids with an empty list and builds the
    // rows anew.
    rowIds_.clear();
    refresh();
  });
  // Installed after the select's own filter, so asked first: a key is seen before the add it makes.
  select_->focusTarget()->installEventFilter(this);
  refresh();
}

// Lets Tab, pressed straight after adding a type, skip the side choices. Adding sets justAdded_; a
// key press or a return of the focus clears it. With Enter, the filter first clears the flag, then
// the select adds the type and the flag is set, so a Tab that follows finds it.
bool SurgeryTypesField::eventFilter(QObject* watched, QEvent* event) {
  if (watched != select_->focusTarget()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::FocusIn) justAdded_ = false;
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // Requiring no modifier leaves Shift+Tab to go backwards as usual; it just clears the flag
  // below.
  if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && justAdded_) {
    justAdded_ = false;
    const bool sides =
        std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.side != nullptr; });
    // Returning true swallows the key, so Qt does not move the focus to the first side choice.
    // Whoever receives tabbedPastRows must move it instead. Without side choices there is nothing
    // to skip and Tab takes its normal course.
    if (sides) {
      emit tabbedPastRows();
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  justAdded_ = false;
  return QWidget::eventFilter(watched, event);
}

// The field comes first, then the side choices in row order. For an entry that is not bilateral
// the field is the sole target.
std::vector<QWidget*> SurgeryTypesField::focusTargets() const {
  std::vector<QWidget*> targets{select_->focusTarget()};
  for (const Row& row : rows_)
    if (row.side != nullptr) targets.push_back(row.side);
  return targets;
}

void SurgeryTypesField::refresh() {
  if (!controller_) return;
  const api::ProcedureInput& input = controller_->input();
  const bool bilateral = input.laterality == api::Laterality::bilateral;
  std::vector<std::string> ids;
  ids.reserve(input.surgeries.size());
  for (const api::SurgeryInput& s : input.surgeries) ids.push_back(s.surgery_type_id.str());
  // A bilateral entry may hold the same type twice, once per side. The limit is set before the ids
  // so that such a pair arrives under a limit of 2.
  select_->setMaxRepeat(bilateral ? 2 : 1);
  select_->setSelected(ids);
  // The row count matters when a catalog change has emptied rowIds_ and the entry has no types
  // left: both id lists are then empty and equal, but the old row is still there, and 1 differs
  // from 0.
  if (ids != rowIds_ || bilateral != rowsBilateral_ || rows_.size() != ids.size()) {
    rebuildRows(input.surgeries, bilateral);
    return;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].side == nullptr) continue;
    const auto& side = input.surgeries[i].side;
    // An invalid QVariant stands for a side not chosen yet.
    const QVariant value = side ? QVariant(static_cast<int>(*side)) : QVariant();
    if (rows_[i].side->value() == value) continue;
    // The value comes from the entry; blocking the signal keeps it from being written back through
    // setSurgerySide().
    const QSignalBlocker quiet(rows_[i].side);
    rows_[i].side->setValue(value);
  }
}

void SurgeryTypesField::rebuildRows(const std::vector<api::SurgeryInput>& surgeries, bool bilateral) {
  // A row's side choice holding the focus hands it to the same row anew, or to the field:
  // keys typed meanwhile must not go to a control that is going away.
  std::optional<std::size_t> focusedRow;
  // Looked up before the rows are hidden, because hiding a focused widget moves the focus.
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].row->isAncestorOf(QApplication::focusWidget())) focusedRow = i;
  // A row's own button may be the one being pressed: the old rows go once it has returned.
  for (const Row& row : rows_) {
    row.row->hide();
    row.row->setParent(nullptr);
    row.row->deleteLater();
  }
  rows_.clear();
  rowIds_.clear();
  rowsBilateral_ = bilateral;
  for (std::size_t i = 0; i < surgeries.size(); ++i) {
    const std::string id = surgeries[i].surgery_type_id.str();
    rowIds_.push_back(id);
    Row row;
    row.row = new QWidget(rowsBox_);
    row.row->setObjectName(QStringLiteral("editor.surgeryType.row"));
    auto* line = new QHBoxLayout(row.row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(dp(8));
    auto* label = new QLabel(select_->labelOf(id), row.row);
    // Catalog labels are shown as typed; with automatic detection, a label containing tags would
    // be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    styleLabel(label, TextToken::body);
    connect(&Theme::instance(), &Theme::changed, label, [label] { styleLabel(label, TextToken::body); });
    line->addWidget(label, 1);
    if (bilateral) {
      row.side = new SegmentedChoice(QStringLiteral("Côté"), row.row);
      row.side->setOptions({{static_cast<int>(api::LimbSide::left), QStringLiteral("Gauche")},
                            {static_cast<int>(api::LimbSide::right), QStringLiteral("Droit")}});
      const auto& side = surgeries[i].side;
      // Set before the connection is made, so the starting value does not reach the controller as
      // a choice by the user.
      row.side->setValue(side ? QVariant(static_cast<int>(*side)) : QVariant());
      // The closure keeps the row's index. It stays right because adding, removing or reordering
      // types changes the ids, and refresh() then builds new rows.
      connect(row.side, &SegmentedChoice::changed, this, [this, i](const QVariant& value) {
        if (!controller_) return;
        controller_->setSurgerySide(i, value.isValid() ? std::optional(static_cast<api::LimbSide>(value.toInt()))
                                                       : std::nullopt);
      });
      line->addWidget(row.side, 0);
    }
    row.remove = new AppIconButton(AppIcon::close, QStringLiteral("Effacer"), row.row);
    // Out of the Tab chain, as in a token field: Tab goes on to the next field, and
    // Backspace or Delete in the field removes the last type.
    row.remove->setFocusable(false);
    connect(row.remove, &QAbstractButton::clicked, this, [this, i] {
      if (controller_) controller_->removeSurgeryTypeAt(i);
    });
    line->addWidget(row.remove, 0);
    rowsLayout_->addWidget(row.row);
    rows_.push_back(row);
  }
  rowsBox_->setVisible(!rows_.empty());
  if (focusedRow) {
    // The focus goes to the field when the row or its side choice no longer exists: with the third
    // of three rows focused and two left, index 2 is not below 2.
    QWidget* next = *focusedRow < rows_.size() && rows_[*focusedRow].side != nullptr ? rows_[*focusedRow].side
                                                                                      : select_->focusTarget();
    next->setFocus(Qt::OtherFocusReason);
  }
  // Sent last, when rows_ is complete, so a receiver can call focusTargets() at once. It is sent
  // even when no rows remain.
  emit rowsRebuilt();
}

}  // namespace client::procedure_log
