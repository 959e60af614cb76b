/*
 * Shows the erase tab and leads the user from a choice to a finished erasure. The tiles write to
 * the controller, whose change signal brings everything back through refresh, so the widgets hold
 * no state of their own that matters. The erase button runs a chain of callbacks: preview,
 * confirmation, PIN entry, erasure, then the report. Each link checks that the section still
 * exists before touching it, since it can be destroyed while a dialog or call is pending. A
 * failure at any link ends the chain with a message.
 */
#include "modules/procedure_log/presentation/export/erase_section.h"

#include <QtCore/qpointer.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <memory>
#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/accessible_node.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/export/page_parts.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

using data_page::column;
using data_page::fr;
using data_page::paragraph;

// A small muted label marked as a heading, with its caption under it.
QWidget* groupLabel(const QString& text, const QString& caption, QWidget* parent) {
  // An empty caption adds no label at all, so groups without one take no extra room.
  QWidget* group = column(2, parent);
  QLabel* label = paragraph(text, TextToken::label, true, group);
  setAccessibleNode(label, NodeRole::heading, false);
  group->layout()->addWidget(label);
  if (!caption.isEmpty()) group->layout()->addWidget(paragraph(caption, TextToken::caption, true, group));
  return group;
}

// Each line's text, and its detail under it in the muted caption style.
QWidget* summaryLines(const std::vector<SummaryLine>& lines) {
  // Created without a parent; the layout or dialog that receives it takes it over.
  QWidget* list = column(8);
  for (const SummaryLine& line : lines) {
    QWidget* one = column(2, list);
    one->layout()->addWidget(paragraph(line.text, TextToken::body, false, one));
    if (!line.detail.isEmpty()) one->layout()->addWidget(paragraph(line.detail, TextToken::caption, true, one));
    list->layout()->addWidget(one);
  }
  return list;
}

// Separate wordings for 0 and 1; from 2 on, the formatted number is followed by the plural.
QString valuesText(std::uint32_t count) {
  if (count == 0) return QStringLiteral("Aucune valeur");
  if (count == 1) return QStringLiteral("1 valeur");
  return AppFormats::of().count(count) + QStringLiteral(" valeurs");
}

}  // namespace

// Shows what the preview found and asks for a yes or no. The lines come from the preview's report,
// not from the tiles, so they include values that will be kept and surgery types that will be
// unlinked.
void confirmErase(QWidget* context, const api::EraseReport& preview, std::function<void(bool)> done) {
  QWidget* body = column(12);
  body->layout()->addWidget(paragraph(
      QStringLiteral("Les données suivantes seront effacées de cet appareil et de vos appareils synchronisés\u202F:"),
      TextToken::body, false, body));
  body->layout()->addWidget(summaryLines(eraseSummary(fr(), preview)));
  body->layout()->addWidget(paragraph(
      QStringLiteral("Synchronisez d’abord vos autres appareils pour ne pas perdre leurs dernières modifications. Ils "
                     "appliqueront l’effacement à leur prochaine synchronisation. Les sauvegardes et les exports déjà "
                     "créés ne sont pas modifiés."),
      TextToken::caption, true, body));
  body->layout()->addWidget(new InlineNotice(QStringLiteral("Cette action est irréversible."), NoticeTone::danger, body));
  // The ellipsis on the button announces a further step: confirming here erases nothing yet, the
  // PIN is still to come.
  auto* actions = new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Effacer…"));
  actions->setDestructive(true);
  auto* dialog = new AppDialog(context, QStringLiteral("Effacer ces données\u202F?"), body, actions, 400);
  dialog->setObjectName(QStringLiteral("erase.confirm"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(actions, &DialogActions::confirmed, dialog, &QDialog::accept);
  // Listens to finished rather than accepted, so that cancelling or dismissing the dialog also
  // answers, with false. The callback lives in the connection and goes away with the dialog.
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [done = std::move(done)](int code) { done(code == QDialog::Accepted); });
  dialog->present();
}

// Opened after the erasure has succeeded, so it only informs: no result is passed back, and the
// dialog deletes itself on closing.
void showEraseReport(QWidget* context, const api::EraseReport& report) {
  auto* actions = new DialogActions(QString(), QStringLiteral("Fermer"));
  auto* dialog = new AppDialog(context, QStringLiteral("Données effacées"), summaryLines(erasedSummary(fr(), report)),
                               actions, 400);
  dialog->setObjectName(QStringLiteral("erase.report"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(actions, &DialogActions::confirmed, dialog, &QDialog::accept);
  dialog->present();
}

EraseSection::EraseSection(EraseController& controller, bool compact, std::function<void()> refreshPreview,
                           QWidget* parent)
    : QWidget(parent), controller_(controller), refresh_preview_(std::move(refreshPreview)) {
  setObjectName(QStringLiteral("erase.section"));
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(16));
  auto* heading = new QVBoxLayout;
  heading->setSpacing(dp(4));
  heading->addWidget(themedLabel(QStringLiteral("Effacer des données"), TextToken::heading, false, this));
  heading->addWidget(paragraph(
      QStringLiteral("Supprimez définitivement des données de cet appareil et de vos appareils synchronisés."),
      TextToken::caption, true, this));
  rows->addLayout(heading);

  // The card's body stacks the spinner, the load error and the choices; refresh decides which of
  // the three is visible. The warning and the button below them stay visible throughout.
  QWidget* body = column(12);
  auto* bodyRows = static_cast<QVBoxLayout*>(body->layout());
  spinner_ = new ProgressSpinner(20, body);
  bodyRows->addWidget(spinner_, 0, Qt::AlignHCenter);
  error_ = new InlineNotice({}, NoticeTone::danger, body);
  error_->setObjectName(QStringLiteral("erase.loadError"));
  bodyRows->addWidget(error_);

  choices_ = column(8, body);
  auto* choiceRows = static_cast<QVBoxLayout*>(choices_->layout());
  // Builds one tile and forwards its new value to the controller through the given setter. Placing
  // it in the layout is left to the caller, which also names it.
  const auto tile = [this](const QString& label, std::function<void(bool)> change) {
    // Described once the inventory is known.
    auto* t = new AppCheckboxTile(label, false, QStringLiteral(" "), choices_);
    connect(t, &AppCheckbox::changed, this, [change = std::move(change)](bool value) { change(value); });
    return t;
  };
  choiceRows->addWidget(groupLabel(QStringLiteral("Journal"), {}, choices_));
  procedures_ = tile(QStringLiteral("Interventions"), [this](bool v) { controller_.setProcedures(v); });
  procedures_->setObjectName(QStringLiteral("erase.procedures"));
  choiceRows->addWidget(procedures_);
  templates_ = tile(QStringLiteral("Modèles"), [this](bool v) { controller_.setTemplates(v); });
  templates_->setObjectName(QStringLiteral("erase.templates"));
  choiceRows->addWidget(templates_);
  choiceRows->addSpacing(dp(8));
  choiceRows->addWidget(groupLabel(
      QStringLiteral("Référentiels"),
      QStringLiteral("Les valeurs encore utilisées par des interventions ou des modèles conservés sont gardées."),
      choices_));
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  // The tiles follow the same order as the scope sent to the core. Each is kept under its kind so
  // that refresh can find its value and count.
  for (api::CatalogKind kind : kEraseKinds) {
    auto* t = tile(labels.catalogKind(kind), [this, kind](bool v) { controller_.setCatalog(kind, v); });
    // The name ends with the enum's numeric value, so renumbering the kinds changes these object
    // names.
    t->setObjectName(QStringLiteral("erase.catalog.%1").arg(static_cast<int>(kind)));
    choiceRows->addWidget(t);
    kinds_[kind] = t;
  }
  choiceRows->addSpacing(dp(8));
  choiceRows->addWidget(groupLabel(QStringLiteral("Facturation"), {}, choices_));
  profile_ = tile(QStringLiteral("Profil de facturation"), [this](bool v) { controller_.setBillingProfile(v); });
  profile_->setObjectName(QStringLiteral("erase.profile"));
  choiceRows->addWidget(profile_);
  bodyRows->addWidget(choices_);

  bodyRows->addWidget(new InlineNotice(QStringLiteral("L’effacement est irréversible. Créez d’abord une sauvegarde si "
                                                      "ces données peuvent encore vous servir."),
                                       NoticeTone::warning, body));
  erase_ = new AppButton(QStringLiteral("Effacer les données…"), body);
  erase_->setObjectName(QStringLiteral("erase.run"));
  erase_->setVariant(AppButtonVariant::danger);
  erase_->setIcon(AppIcon::remove);
  connect(erase_, &QAbstractButton::clicked, this, &EraseSection::eraseNow);
  bodyRows->addWidget(erase_);
  rows->addWidget(new AppCard(body, {QStringLiteral("Données à effacer"), {}, nullptr}, CardDensity::regular,
                              CardTone::danger));

  // Connected before the first refresh, which is still needed: the controller may have loaded its
  // inventory before this section existed and would not signal again for it.
  connect(&controller_, &EraseController::changed, this, &EraseSection::refresh);
  setCompact(compact);
  refresh();
}

// Can be called at any time after construction. It reaches the layout through the button's parent,
// so the button must already have been added to that layout.
void EraseSection::setCompact(bool compact) {
  erase_->setExpand(compact);
  // An empty alignment lets the button fill the row in compact mode; right alignment keeps it at
  // its own width otherwise.
  erase_->parentWidget()->layout()->setAlignment(erase_, compact ? Qt::Alignment() : Qt::AlignRight);
}

void EraseSection::refresh() {
  const auto& inventory = controller_.inventory();
  const auto& error = controller_.inventoryError();
  // Exactly one of the three shows: the spinner before any answer, the error whenever the last
  // applied load failed, the choices otherwise. An inventory left from before a failed reload is
  // therefore hidden behind the error.
  spinner_->setVisible(!inventory && !error);
  error_->setVisible(error.has_value());
  if (error) error_->setMessage(errorMessage(*error, fr()));
  choices_->setVisible(inventory.has_value() && !error);
  const bool busy = controller_.busy();
  // Without an inventory the tiles keep their blank description, which is not seen because the
  // choices are hidden.
  if (inventory) {
    procedures_->setValue(controller_.procedures());
    procedures_->setDescription(proceduresToErase(fr(), inventory->procedures, inventory->deleted_procedures));
    // A tile with nothing behind it cannot be ticked, in line with the controller unticking empty
    // kinds after each load. While busy, all tiles are locked so that the choice cannot change
    // under a running preview or erasure.
    procedures_->setEnabled(!busy && inventory->procedures > 0);
    templates_->setValue(controller_.templates());
    templates_->setDescription(fr().eraseTemplatesCount(inventory->templates));
    templates_->setEnabled(!busy && inventory->templates > 0);
    for (auto& [kind, tile] : kinds_) {
      tile->setValue(controller_.catalog(kind));
      // The count comes from the inventory, so it covers all values of the list, including those
      // an erasure would keep because they are in use.
      tile->setDescription(valuesText(controller_.catalogCount(kind)));
      tile->setEnabled(!busy && controller_.catalogCount(kind) > 0);
    }
    profile_->setValue(controller_.billingProfile());
    profile_->setDescription(inventory->billing_profile
                                 ? QStringLiteral("Spécialité, secteur conventionnel, option de pratique tarifaire et "
                                                  "redevance")
                                 : QStringLiteral("Aucun profil défini"));
    profile_->setEnabled(!busy && inventory->billing_profile);
  }
  erase_->setBusy(busy);
  // The busy part matters at the end of an erasure: the selection is already empty while the
  // reloads run, and the button stays enabled until they are done.
  erase_->setEnabled(controller_.hasSelection() || busy);
}

void EraseSection::say(const QString& message) { AppSnackBar::show(this, message); }

void EraseSection::eraseNow() {
  // The button remains enabled while busy, so this check is what stops a second click from
  // starting another chain.
  if (controller_.busy() || !controller_.hasSelection()) return;
  QPointer<EraseSection> self(this);
  // Takes the core's message when there is one, and falls back to a general sentence otherwise.
  const auto failed = [self](const std::optional<QString>& core) {
    if (self) self->say(core.value_or(QStringLiteral("L’effacement a échoué.")));
  };
  controller_.preview([self, failed](api::CallResult<api::EraseReport> preview) {
    if (!self) return;
    if (!preview) {
      const api::CallError& error = preview.error();
      // Only errors of the core kind carry a code that is put into words here; any other kind
      // gives no text and so leads to the general sentence.
      return failed(error.kind == api::CallError::Kind::core ? std::optional(errorMessage(error.core, fr()))
                                                             : std::nullopt);
    }
    // A choice can be non-empty and still erase nothing: with only laboratories ticked and all of
    // them in use, the report has 0 erased. Stopping here spares the user a confirmation and a PIN
    // for no effect.
    if (erasesNothing(*preview))
      return self->say(QStringLiteral("Rien à effacer\u202F: les valeurs choisies sont encore utilisées par des "
                                      "interventions ou des modèles conservés."));
    confirmErase(self, *preview, [self, failed](bool confirmed) {
      if (!self || !confirmed) return;
      PinDialogLabels labels;
      labels.title = QStringLiteral("Confirmez l’effacement");
      labels.body = QStringLiteral("Saisissez votre code PIN pour effacer ces données.");
      labels.cancelLabel = QStringLiteral("Annuler");
      labels.pinLabel = QStringLiteral("Code PIN à 6 chiffres");
      labels.deleteLabel = QStringLiteral("Effacer le dernier chiffre");
      // Shared between the submit callback, which fills it on success, and the closing callback,
      // which reads it. Still empty when the dialog closes without a failure, it means the user
      // cancelled.
      auto report = std::make_shared<std::optional<api::EraseReport>>();
      PinSubmit submit = [self, report](const QString& pin, std::function<void(PinVerdict)> verdict) {
        if (!self) return;
        // Built from the characters so that it has its own buffer; a plain QString copy would
        // share the one behind the dialog's string.
        QString copy(pin.constData(), pin.size());
        self->controller_.erase(takeSecretText(copy), [report, verdict](VaultResult<api::EraseReport> erased) {
          if (erased) {
            *report = std::move(*erased);
            return verdict(PinVerdict::accept());
          }
          const VaultFailure& failure = erased.error();
          // These three codes concern the PIN entry itself, so they are given as a refusal with
          // their message. Any other error is given as a failure, for which the closing callback
          // shows the message.
          for (api::CoreErrorCode refused :
               {api::CoreErrorCode::wrongPin, api::CoreErrorCode::lockedOut, api::CoreErrorCode::invalidPinFormat})
            if (failure.isCore(refused)) return verdict(PinVerdict::refuse(errorMessage(*failure.coreError(), fr())));
          // Both branches are an optional QString, and the closing callback casts to exactly that
          // type; passing a bare QString here would make the cast miss and lose the message.
          verdict(PinVerdict::fail(failure.coreError() != nullptr ? std::optional(errorMessage(*failure.coreError(), fr()))
                                                                  : std::optional<QString>()));
        });
      };
      // The length is asked for just before the dialog opens.
      showPinDialog(self, labels, static_cast<int>(self->controller_.pinLength()), std::move(submit),
                    [self, report, failed](PinDialogResult result) {
                      if (!self) return;
                      if (result.failure) {
                        // The pointer form of the cast gives null on another type instead of
                        // throwing, and null leads to the general sentence.
                        const auto* message = std::any_cast<std::optional<QString>>(&*result.failure);
                        return failed(message != nullptr ? *message : std::nullopt);
                      }
                      if (!*report) return;  // cancelled
                      // The callback is optional, hence the test. It runs before the report opens,
                      // without waiting for the user to close it.
                      if (self->refresh_preview_) self->refresh_preview_();
                      showEraseReport(self, **report);
                    });
    });
  });
}

}  // namespace client::procedure_log
