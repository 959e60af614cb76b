/*
 * Turns typed text, chips and key presses into calls on the caller's actions, and never edits the
 * selection itself. Each edit of the text rebuilds the user's own options at once and starts a
 * reference search whose answer is merged in later. The merged rows live in shown_, where the
 * position of a row links the drop-down's choice back to its source. The caller answers an
 * addition or a removal by passing its new list to setSelected, which brings the chips up to date.
 */
#include "modules/procedure_log/presentation/catalogs/acts_picker.h"

#include <QtCore/qregularexpression.h>
#include <QtGui/qevent.h>
#include <QtWidgets/qboxlayout.h>

#include <algorithm>
#include <set>
#include <utility>

#include "client_foundation/formatting/formats.h"
#include "client_foundation/formatting/search_text.h"
#include "design_system/display_zoom.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/common/field_options.h"

namespace client::procedure_log {

namespace {

constexpr int kChips = 5;
constexpr int kOwnWithoutQuery = 8;
// Fewer own acts are offered once there is a query, as reference acts and the custom row then
// share the drop-down.
constexpr int kOwnWithQuery = 6;
constexpr std::uint32_t kReferenceLimit = 12;

QString text(const std::optional<std::string>& value) { return QString::fromStdString(value.value_or(std::string())); }

}  // namespace

ActsPicker::ActsPicker(CatalogStore& store, std::optional<api::CalendarDate> date, Actions actions, QWidget* parent)
    : QWidget(parent), store_(store), date_(date), actions_(std::move(actions)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(8));
  field_ = new SearchField(QStringLiteral("Rechercher un acte par code ou libellé…"), AppIcon::search, this);
  field_->setObjectName(QStringLiteral("acts.picker.field"));
  field_->setCapitalization(Capitalization::characters);
  column->addWidget(field_);
  chip_box_ = new QWidget(this);
  new WrapLayout(chip_box_, dp(6), dp(6));
  chip_box_->setFocusPolicy(Qt::NoFocus);
  chip_box_->hide();
  column->addWidget(chip_box_);
  list_ = new FieldOptions(field_);
  connect(list_, &FieldOptions::picked, this, [this](int index) {
    // The index is a position in shown_, which showOptions fills in the same order as the
    // drop-down. The copy stays valid if shown_ is rebuilt while pick runs.
    if (index < static_cast<int>(shown_.size())) pick(ActOption(shown_[static_cast<std::size_t>(index)]));
  });
  connect(list_, &FieldOptions::focused, this, &ActsPicker::refreshOptions);
  // textEdited fires for the user's typing but not for clear(), which is why pick refreshes the
  // options itself.
  connect(field_, &QLineEdit::textEdited, this, [this] {
    list_->resetHighlight();
    refreshOptions();
  });
  // After the list's, so that its keys come here first: Backspace in an empty field.
  field_->installEventFilter(this);
}

SelectOptionsView* ActsPicker::list() const { return list_->view(); }

int ActsPicker::countOf(const std::string& id) const {
  return static_cast<int>(std::count(selected_.begin(), selected_.end(), id));
}

// Compares the old and new count of each act before selected_ is replaced, since countOf reads the
// old list. Going from A, A, B to A, B gives 1 < 2 for A, so the options are listed again: A may
// now be offered once more. Pure additions need no refresh here, because pick does one after an
// own act.
void ActsPicker::setSelected(const std::vector<std::string>& selected) {
  bool fewer = false;
  for (const std::string& id : std::set<std::string>(selected_.begin(), selected_.end()))
    if (std::count(selected.begin(), selected.end(), id) < countOf(id)) fewer = true;
  selected_ = selected;
  rebuildChips();
  if (fewer && field_->hasFocus()) refreshOptions();
}

void ActsPicker::setCandidates(const std::vector<api::CatalogItem>& candidates) {
  candidates_ = candidates;
  rebuildChips();
}

// Without a query an act already in the list is left out (threshold 1). With one, an act present
// once is still offered, marked as already added, so that it can be entered twice; at two
// occurrences it disappears. Skipped acts do not count towards the limit, and the candidates'
// order decides which acts fit within it.
std::vector<ActOption> ActsPicker::ownOptions(const QString& query) const {
  std::vector<ActOption> out;
  const int threshold = query.isEmpty() ? 1 : 2;
  const std::size_t most = query.isEmpty() ? kOwnWithoutQuery : kOwnWithQuery;
  for (const api::CatalogItem& item : candidates_) {
    if (out.size() >= most) break;
    const int count = countOf(item.id);
    if (count >= threshold) continue;
    if (!matchesSearch(QString::fromStdString(item.display), query)) continue;
    ActOption act;
    act.option.value = QString::fromStdString(item.id);
    act.option.label = QString::fromStdString(item.label);
    act.option.code = text(item.code);
    if (count > 0) act.option.subtitle = AppLocalizations::fr().alreadyAdded();
    act.option.section = QStringLiteral("Vos actes");
    act.source = ActOption::Source::own;
    out.push_back(std::move(act));
  }
  return out;
}

void ActsPicker::refreshOptions() {
  const QString query = field_->text().trimmed();
  own_ = ownOptions(query);
  reference_.clear();
  // Raised even for an empty query, so that emptying the field also invalidates a search still on
  // its way.
  const std::uint64_t number = ++search_;
  if (!query.isEmpty()) {
    store_.searchReference(
        query, date_, kReferenceLimit, this,
        [this, number](api::CallResult<std::vector<api::ReferenceAct>> answer) {
          // An older text's answer, or a failed search: that group stays out.
          if (number != search_ || !answer) return;
          // Codes that already belong to one of the user's items are not offered again as
          // reference acts. Selected acts are looked up in the store as well, since a selected act
          // need not be among the candidates.
          std::set<std::string> skipped;
          for (const api::CatalogItem& item : candidates_)
            if (item.code) skipped.insert(*item.code);
          for (const std::string& id : selected_)
            if (const api::CatalogItem* item = store_.byId(id); item && item->code) skipped.insert(*item->code);
          const AppFormats formats = AppFormats::of();
          for (const api::ReferenceAct& act : *answer) {
            if (skipped.count(act.code)) continue;
            ActOption option;
            option.option.value = QString::fromStdString(act.code);
            option.option.code = option.option.value;
            option.option.label = QString::fromStdString(act.label);
            if (act.price) option.option.trailing = formats.money(*act.price);
            option.option.section = QStringLiteral("CCAM");
            option.source = ActOption::Source::reference;
            reference_.push_back(std::move(option));
          }
          showOptions();
        });
  }
  // Shows the own acts and the custom row without waiting for the search; its answer calls
  // showOptions again with the reference acts added.
  showOptions();
}

// Joins the groups in a fixed order. With 3 own acts, 4 reference acts and some text, the custom
// row is at index 7; with an empty field there is no custom row.
void ActsPicker::showOptions() {
  const QString query = field_->text().trimmed();
  shown_ = own_;
  shown_.insert(shown_.end(), reference_.begin(), reference_.end());
  if (!query.isEmpty()) {
    ActOption custom;
    custom.option.label = QStringLiteral("Ajouter un code personnalisé");
    custom.option.icon = AppIcon::add;
    custom.option.create = true;
    custom.option.query = query;
    custom.source = ActOption::Source::custom;
    custom.customText = query;
    shown_.push_back(std::move(custom));
  }
  std::vector<SelectOption> options;
  options.reserve(shown_.size());
  // The drop-down gets only the display part; the source and custom text stay in shown_, found
  // again by index.
  for (const ActOption& act : shown_) options.push_back(act.option);
  list_->setOptions(std::move(options));
}

void ActsPicker::rebuildChips() {
  for (AppChip* chip : chips_) delete chip;
  chips_.clear();
  for (const api::CatalogItem& item : candidates_) {
    if (static_cast<int>(chips_.size()) >= kChips) break;
    // An act never used or already selected gets no chip and takes up none of the kChips places,
    // so the next candidate moves up.
    if (item.usage_count < 1 || countOf(item.id) > 0) continue;
    ChipContent content;
    content.label = QString::fromStdString(item.display);
    content.icon = AppIcon::add;
    content.focusable = false;
    auto* chip = new AppChip(content, chip_box_);
    chip->setMaximumWidth(dp(260));
    chip->setToolTip(plainToolTip(QString::fromStdString(item.label)));
    // Clicking a chip leaves the keyboard focus where it was, so typing in the field can go on.
    chip->setFocusPolicy(Qt::NoFocus);
    connect(chip, &QAbstractButton::clicked, this, [this, id = item.id] {
      if (actions_.onAdd) actions_.onAdd(id);
    });
    chip_box_->layout()->addWidget(chip);
    chips_.push_back(chip);
  }
  chip_box_->setVisible(!chips_.empty());
}

void ActsPicker::pick(const ActOption& option) {
  // Cleared before anything else, so the refresh at the end lists the options of an empty field.
  field_->clear();
  switch (option.source) {
    case ActOption::Source::own:
      if (actions_.onAdd) actions_.onAdd(option.option.value.toStdString());
      break;
    case ActOption::Source::reference:
      // A reference act has no item identifier yet, so onAdd waits for the created item; a failure
      // goes to onError and adds nothing.
      store_.addReferenceAct(option.option.value, this, [this](api::CallResult<api::CatalogItem> item) {
        if (!item) {
          if (actions_.onError) actions_.onError(item.error());
          return;
        }
        if (actions_.onAdd) actions_.onAdd(item->id);
      });
      break;
    case ActOption::Source::custom:
      addCustom(option.customText);
      break;
  }
  refreshOptions();
}

// Text of four letters and three digits prefills the code in upper case and leaves the label
// empty: "abcd123" becomes "ABCD123". Other text, such as "abcd12", prefills the label and leaves
// the code empty.
void ActsPicker::addCustom(const QString& typed) {
  static const QRegularExpression actCode(QStringLiteral("^[A-Za-z]{4}\\d{3}$"));
  const bool isCode = actCode.match(typed).hasMatch();
  const QString code = isCode ? typed.toUpper() : QString();
  const QString label = isCode ? QString() : typed;
  custom_dialog_ = showCatalogItemDialog(
      this, label, QStringLiteral("Nouvel acte"), true, code, std::nullopt,
      [self = QPointer<ActsPicker>(this)](std::optional<CatalogDraft> draft) {
        // Nothing is created when the dialog gives no draft or the picker was destroyed while it
        // was open.
        if (!draft || !self) return;
        self->store_.ensure(api::CatalogKind::codification, draft->label, draft->code, self,
                            [self](api::CallResult<api::CatalogItem> item) {
                              if (!item) {
                                if (self->actions_.onError) self->actions_.onError(item.error());
                                return;
                              }
                              if (self->actions_.onAdd) self->actions_.onAdd(item->id);
                              // The dialog had taken the focus; giving it back lets the user
                              // search for the next act at once.
                              self->field_->setFocus();
                            });
      });
}

bool ActsPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool erase = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
    // Erasing acts on the list only when the field has no text left. A held key is swallowed
    // without removing anything, so holding Backspace to clear the text does not run on into the
    // selected acts; each removal takes a fresh press.
    if (erase && field_->text().isEmpty() && !selected_.empty()) {
      if (!key->isAutoRepeat() && actions_.onRemoveLast) actions_.onRemoveLast();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace client::procedure_log
