/*
 * Builds the form that edits one surgery type and keeps a single vector of act identifiers,
 * linked_, behind both the picker's selection and the rows under it. addAct and removeAt change
 * that vector, hand it to the picker and rebuild the rows, in that order, so the three stay in
 * step. The constructor fills linked_ before it creates the picker and the first list, then asks
 * the store for a ranking that replaces the picker's candidates when it arrives. draft() reads the
 * label field and the vector at the moment of the call, and nothing here writes them to the store.
 */
#include "modules/procedure_log/presentation/catalogs/surgery_type_dialog.h"

#include <QtCore/qdatetime.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>
#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/catalogs/acts_picker.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"

namespace client::procedure_log {

namespace {

// The same act stands at most twice on a surgery type.
constexpr long kMaxRepeat = 2;

}  // namespace

// ranked_ starts as the store's active codification items, so the picker has candidates to offer
// before any ranking arrives, and keeps them if none does.
SurgeryTypeDialog::SurgeryTypeDialog(QWidget* parent, CatalogStore& store, const QString& title,
                                     const std::optional<api::CatalogItem>& item, const QString& label)
    : AppDialog(parent, title, new QWidget, new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Enregistrer")),
                528),
      store_(store),
      ranked_(store.active(api::CatalogKind::codification)) {
  setObjectName(QStringLiteral("catalogs.surgeryType"));
  // The item's own label wins; the `label` argument stands only without an item or when the item's
  // label is empty.
  QString initial = label;
  if (item) {
    if (!item->label.empty()) initial = QString::fromStdString(item->label);
    linked_ = item->act_ids;
  }
  auto* rows = new QVBoxLayout(content());
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  label_ = new BoundTextField(initial);
  label_->setObjectName(QStringLiteral("catalogs.surgeryType.label"));
  label_->setCapitalization(Capitalization::sentences);
  label_->setAutofocus(initial.isEmpty());
  rows->addWidget(new LabeledField(QStringLiteral("Libellé"), label_));
  rows->addSpacing(dp(16));

  ActsPicker::Actions pickerActions;
  pickerActions.onAdd = [this](const std::string& id) { addAct(id); };
  // Without the guard, size() - 1 on an empty vector would wrap round to the largest std::size_t.
  pickerActions.onRemoveLast = [this] {
    if (!linked_.empty()) removeAt(linked_.size() - 1);
  };
  pickerActions.onError = [this](const api::CallError& error) { setError(error); };
  const QDate today = QDate::currentDate();
  picker_ = new ActsPicker(store_, api::CalendarDate{today.year(), static_cast<std::uint32_t>(today.month()),
                                                     static_cast<std::uint32_t>(today.day())},
                           std::move(pickerActions));
  picker_->setCandidates(ranked_);
  picker_->setSelected(linked_);
  rows->addWidget(new LabeledField(QStringLiteral("Actes CCAM"), picker_));

  // The holder keeps its place between the picker and the caption for the dialog's life; only the
  // panel inside it is replaced.
  list_holder_ = new QWidget(content());
  list_layout_ = new QVBoxLayout(list_holder_);
  list_layout_->setContentsMargins(0, dp(8), 0, 0);
  rows->addWidget(list_holder_);

  rows->addSpacing(dp(8));
  auto* caption = themedLabel(QStringLiteral("Ajoutés automatiquement lorsque vous sélectionnez ce type d’intervention."),
                              TextToken::caption, true, content());
  caption->setWordWrap(true);
  rows->addWidget(caption);

  notice_ = new InlineNotice({}, NoticeTone::danger, content());
  notice_->setObjectName(QStringLiteral("catalogs.surgeryType.error"));
  notice_->setContentsMargins(0, dp(8), 0, 0);
  notice_->hide();
  rows->addWidget(notice_);
  // Needs the holder, its layout and linked_, all set above.
  rebuildList();

  // The button and the field's submission both end in accept(), and neither path checks the label
  // or the acts.
  connect(actions(), &DialogActions::confirmed, this, &QDialog::accept);
  connect(label_, &BoundTextField::submitted, this, &QDialog::accept);

  // Acts most often used with this surgery type first, while the dialog is open.
  if (item) {
    store_.actsFor({item->id}, this, [this](api::CallResult<std::vector<api::CatalogItem>> ranked) {
      // A failed call leaves the first candidates in place. The linked acts are not touched either
      // way.
      if (!ranked) return;
      ranked_ = std::move(*ranked);
      picker_->setCandidates(ranked_);
    });
  }
}

SurgeryTypeDraft SurgeryTypeDialog::draft() const { return {label_->text().trimmed(), linked_}; }

// With {A, B, A} linked, adding A counts 2 and is refused, while adding B counts 1 and gives {A,
// B, A, B}. A refused act returns before the error is cleared.
void SurgeryTypeDialog::addAct(const std::string& id) {
  if (std::count(linked_.begin(), linked_.end(), id) >= kMaxRepeat) return;
  linked_.push_back(id);
  setError(std::nullopt);
  picker_->setSelected(linked_);
  rebuildList();
}

// Works by position because an identifier may stand twice: position 2 of {A, B, A} leaves {A, B}.
// A position past the end is ignored.
void SurgeryTypeDialog::removeAt(std::size_t position) {
  if (position >= linked_.size()) return;
  std::vector<std::string> next = linked_;
  next.erase(next.begin() + static_cast<std::ptrdiff_t>(position));
  linked_ = std::move(next);
  picker_->setSelected(linked_);
  rebuildList();
}

void SurgeryTypeDialog::setError(const std::optional<api::CallError>& error) {
  notice_->setMessage(error ? errorMessage(*error, AppLocalizations::fr()) : QString());
  notice_->setVisible(error.has_value());
}

void SurgeryTypeDialog::rebuildList() {
  // These pointers belong to the panel about to be deleted, so they go first.
  rows_.clear();
  // A row's own button may be the one asking: the old list goes once its press has ended.
  if (list_ != nullptr) {
    // Deletion waits for the event loop; hidden now, the old panel does not show beside the new
    // one.
    list_->hide();
    list_->deleteLater();
    list_ = nullptr;
  }
  list_holder_->setVisible(!linked_.empty());
  if (linked_.empty()) return;
  list_ = new InsetPanel({}, true, list_holder_);
  for (std::size_t i = 0; i < linked_.size(); ++i) {
    // An identifier the store does not know still gets a row, with a dash and no title, so it can
    // be removed and rows_ keeps the positions of linked_.
    const api::CatalogItem* act = store_.byId(linked_[i]);
    ListRowContent content;
    content.code = act && act->code ? QString::fromStdString(*act->code) : QStringLiteral("—");
    content.title = act ? QString::fromStdString(act->label) : QString();
    content.codeWidth = 80;
    auto* remove = new AppIconButton(AppIcon::close, QStringLiteral("Retirer l’acte"));
    remove->setSide(28);
    // The captured index stays right because every change to linked_ rebuilds all the rows.
    connect(remove, &QAbstractButton::clicked, this, [this, i] { removeAt(i); });
    content.trailing = remove;
    auto* row = new ListRow(content);
    row->setDense(true);
    row->setObjectName(QStringLiteral("catalogs.surgeryType.act"));
    list_->addRow(row);
    rows_.push_back(row);
  }
  list_layout_->addWidget(list_);
}

SurgeryTypeDialog* showSurgeryTypeDialog(QWidget* context, CatalogStore& store, const QString& title,
                                         const std::optional<api::CatalogItem>& item, const QString& label,
                                         std::function<void(std::optional<SurgeryTypeDraft>)> done) {
  return presentForDraft(new SurgeryTypeDialog(context, store, title, item, label), std::move(done));
}

}  // namespace client::procedure_log
