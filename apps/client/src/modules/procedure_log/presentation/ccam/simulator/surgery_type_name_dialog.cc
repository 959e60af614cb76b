/*
 * Asks for a label and reports it once through a callback. The button and Enter both end in
 * submit, which accepts only a label that is not empty after trimming. The act codes are shown for
 * reading and take no part in the result. showSurgeryTypeNameDialog turns the dialog's result into
 * an optional label and leaves the dialog to delete itself.
 */
#include "modules/procedure_log/presentation/ccam/simulator/surgery_type_name_dialog.h"

#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <utility>

#include "design_system/display_zoom.h"
#include "design_system/forms.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"

namespace client::procedure_log {

SurgeryTypeNameDialog::SurgeryTypeNameDialog(QWidget* parent, const QStringList& codes)
    : AppDialog(parent, QStringLiteral("Nouveau type d’intervention"), new QWidget,
                new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Enregistrer")), 400) {
  setObjectName(QStringLiteral("simulation.surgeryTypeDialog"));
  auto* rows = new QVBoxLayout(content());
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(8));
  label_ = new BoundTextField;
  label_->setObjectName(QStringLiteral("simulation.surgeryTypeLabel"));
  label_->setCapitalization(Capitalization::sentences);
  label_->setAutofocus(true);
  rows->addWidget(new LabeledField(QStringLiteral("Libellé"), label_));
  rows->addSpacing(dp(4));
  QLabel* acts = themedLabel(AppLocalizations::fr().simulationSurgeryTypeActs(static_cast<std::uint64_t>(codes.size())),
                             TextToken::body, true, content());
  acts->setWordWrap(true);
  rows->addWidget(acts);
  QLabel* list = themedLabel(codes.join(QStringLiteral(", ")), TextToken::code, false, content());
  list->setObjectName(QStringLiteral("simulation.surgeryTypeCodes"));
  list->setWordWrap(true);
  rows->addWidget(list);
  QLabel* kept = themedLabel(QStringLiteral("Si ce type existe déjà, ses actes sont conservés et complétés."),
                             TextToken::caption, true, content());
  kept->setWordWrap(true);
  rows->addWidget(kept);

  // Trimming comes first, so a label of spaces keeps the button disabled.
  const auto refresh = [this] { actions()->setConfirmEnabled(!label().isEmpty()); };
  connect(label_, &BoundTextField::textEdited, this, refresh);
  connect(label_, &BoundTextField::submitted, this, &SurgeryTypeNameDialog::submit);
  connect(actions(), &DialogActions::confirmed, this, &SurgeryTypeNameDialog::submit);
  // Sets the button's first state, since no edit has happened yet.
  refresh();
}

QString SurgeryTypeNameDialog::label() const { return label_->text().trimmed(); }

void SurgeryTypeNameDialog::submit() {
  // Enter in the field arrives here without passing by the button, so the disabled button alone
  // would not stop an empty label.
  if (!label().isEmpty()) accept();
}

SurgeryTypeNameDialog* showSurgeryTypeNameDialog(QWidget* context, const QStringList& codes,
                                                 std::function<void(std::optional<QString>)> done) {
  auto* dialog = new SurgeryTypeNameDialog(context, codes);
  // The dialog deletes itself once closed, so callers must not keep the returned pointer beyond
  // that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    // The label is read while the dialog still exists: finished comes before the deferred
    // deletion. Any result other than Accepted gives no label, whatever was typed.
    if (done) done(result == QDialog::Accepted ? std::optional<QString>(dialog->label()) : std::nullopt);
  });
  dialog->present();
  return dialog;
}

}  // namespace client::procedure_log
