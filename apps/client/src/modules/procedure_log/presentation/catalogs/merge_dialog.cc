/*
 * Asks which value of a list another one should be merged into, and reports the choice without
 * doing the merge itself. Picking an entry goes through choose(), which turns the selector's id
 * back into a full item; confirming emits that item. The caller receives the dialog with it, so
 * that it can set it busy during the work and close it at the end.
 */
#include "modules/procedure_log/presentation/catalogs/merge_dialog.h"

#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <utility>

#include "design_system/display_zoom.h"
#include "design_system/forms.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"

namespace client::procedure_log {

namespace {

SelectOption optionOf(const api::CatalogItem& item) {
  SelectOption option;
  option.value = QString::fromStdString(item.id);
  option.label = QString::fromStdString(item.display);
  return option;
}

}  // namespace

// The targets are owned copies, so a later reload of the store does not affect the choice. The
// item itself is read only during construction.
MergeDialog::MergeDialog(QWidget* parent, const api::CatalogItem& item, std::vector<api::CatalogItem> targets)
    : AppDialog(parent, AppLocalizations::fr().catalogMergeTitle(QString::fromStdString(item.display)), new QWidget,
                new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Fusionner")), 420),
      targets_(std::move(targets)) {
  setObjectName(QStringLiteral("catalogs.merge"));
  auto* rows = new QVBoxLayout(content());
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  body_ = plainLabel(AppLocalizations::fr().catalogMergeBody(QString::fromStdString(item.display)), content());
  body_->setWordWrap(true);
  styleLabel(body_, TextToken::body, pal().textSecondary);
  connect(&Theme::instance(), &Theme::changed, body_, [this] { styleLabel(body_, TextToken::body, pal().textSecondary); });
  rows->addWidget(body_);
  rows->addSpacing(dp(16));
  select_ = new SearchSelect(content());
  select_->setObjectName(QStringLiteral("catalogs.merge.target"));
  std::vector<SelectOption> options;
  // The item is left out even if the caller lists it, since merging a value into itself makes no
  // sense.
  for (const api::CatalogItem& target : targets_)
    if (target.id != item.id) options.push_back(optionOf(target));
  select_->setOptions(options);
  select_->setHintText(QStringLiteral("Filtrer la liste…"));
  select_->setRemoveTooltip(QStringLiteral("Effacer"));
  select_->setCapitalization(Capitalization::sentences);
  select_->setMaxOptions(8);
  rows->addWidget(select_);
  // The selector reports a list of ids; the first is used, and an empty list clears the choice.
  connect(select_, &SearchSelect::changed, this, [this](const QStringList& ids) {
    choose(ids.isEmpty() ? std::nullopt : std::optional(ids.first().toStdString()));
  });
  actions()->setConfirmEnabled(false);
  connect(actions(), &DialogActions::confirmed, this, [this] {
    // Checked again here, so that nothing is sent without a target or twice while a merge runs.
    if (target_ && !busy_) emit merge(*target_);
  });
}

// With targets "a" and "b", the id "b" selects the second and enables the button; no id, or an
// unknown one, empties the field and disables it.
void MergeDialog::choose(const std::optional<std::string>& id) {
  target_.reset();
  for (const api::CatalogItem& target : targets_)
    if (id && target.id == *id) target_ = target;
  select_->setSelected(target_ ? std::vector<SelectOption>{optionOf(*target_)} : std::vector<SelectOption>{});
  actions()->setConfirmEnabled(target_.has_value());
}

// While busy the dialog can neither be dismissed nor changed.
void MergeDialog::setBusy(bool busy) {
  busy_ = busy;
  actions()->setBusy(busy);
  setDismissible(!busy);
  select_->setEnabled(!busy);
}

// The dialog deletes itself on closing, so a caller that keeps the pointer needs a guarded one.
MergeDialog* showMergeDialog(QWidget* context, const api::CatalogItem& item, std::vector<api::CatalogItem> targets,
                             std::function<void(MergeDialog* dialog, const api::CatalogItem& target)> merge) {
  auto* dialog = new MergeDialog(context, item, std::move(targets));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &MergeDialog::merge, dialog,
                   [dialog, merge = std::move(merge)](const api::CatalogItem& target) {
                     if (merge) merge(dialog, target);
                   });
  dialog->present();
  return dialog;
}

}  // namespace client::procedure_log
