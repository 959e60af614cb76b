/*
 * Builds the settings page's dialogs and reports what the user chose through a callback. Most
 * functions fill a column of rows, wrap it in an AppDialog with its buttons, present it and return
 * it; the PIN ones go through showPinDialog instead. For the AppDialog ones the outcome is read
 * when the dialog finishes, so a cancel or a dismissal is reported as well as a confirmation. The
 * dialogs only ask or show, except resetWithPin, which also runs the action it is given. An empty
 * outcome callback is accepted.
 */
#include "modules/settings/presentation/settings_dialogs.h"

#include <QtCore/qpointer.h>
#include <QtGui/qevent.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <memory>
#include <utility>

#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/settings/presentation/pairing_qr_code.h"

namespace client::settings {

namespace {

const QString kCopy = QStringLiteral("Copier");
const QString kCopied = QStringLiteral("Copié dans le presse-papiers");

// A dialog's column: its content widget and the layout rows go into.
std::pair<QWidget*, QVBoxLayout*> column() {
  // The content has no parent yet; each caller must pass it to a dialog, directly or through the
  // helpers below.
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(16));
  return {content, rows};
}

QLabel* paragraph(const QString& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setWordWrap(true);
  styleLabel(label, TextToken::body, pal().textSecondary);
  return label;
}

// A dialog with one button that closes it; `closed` runs however it closes.
QDialog* informing(QWidget* context, const QString& title, QWidget* content, const QString& button, double width,
                   bool dismissible, std::function<void()> closed) {
  auto* actions = new DialogActions(QString(), button);
  auto* dialog = new AppDialog(context, title, content, actions, width);
  dialog->setDismissible(dismissible);
  QObject::connect(actions, &DialogActions::confirmed, dialog, &QDialog::accept);
  // Listens to `finished` rather than `accepted`, so that dismissing the dialog runs `closed` as
  // the button does. It is connected before present(), so no closing can be missed.
  QObject::connect(dialog, &QDialog::finished, dialog, [closed = std::move(closed)](int) {
    if (closed) closed();
  });
  dialog->present();
  return dialog;
}

// A confirmation: `answer` gets true only for the confirm button.
AppDialog* confirming(QWidget* context, const QString& title, QWidget* content, const QString& confirmLabel,
                      bool destructive, std::function<void(bool)> answer) {
  // The dialog is returned without being presented, so that the caller can still adjust it, as
  // `acknowledged` does with its button. Each caller must call present() itself.
  auto* actions = new DialogActions(QStringLiteral("Annuler"), confirmLabel);
  actions->setDestructive(destructive);
  auto* dialog = new AppDialog(context, title, content, actions, 440);
  QObject::connect(actions, &DialogActions::confirmed, dialog, &QDialog::accept);
  QObject::connect(dialog, &QDialog::finished, dialog, [answer = std::move(answer)](int result) {
    // Any result other than Accepted, such as a dismissal, counts as false, so `answer` is called
    // once for each closing whatever the way out.
    if (answer) answer(result == QDialog::Accepted);
  });
  return dialog;
}

// The reset and erase confirmations: a body, the acknowledgement box, and the danger
// button enabled only while the box is ticked.
QDialog* acknowledged(QWidget* context, const QString& title, const QString& body, const QString& note,
                      const QString& confirmLabel, std::function<void(bool)> answer) {
  auto [content, rows] = column();
  rows->addWidget(paragraph(body, content));
  auto* box = new AppCheckboxTile(QStringLiteral("J’ai compris que cette action est irréversible"), false, note,
                                  content);
  box->setObjectName(QStringLiteral("settings.dialog.acknowledge"));
  rows->addWidget(box);
  AppDialog* dialog = confirming(context, title, content, confirmLabel, true, std::move(answer));
  // The box starts unticked, so the button must be disabled before the dialog is presented; the
  // handler below runs only on a change.
  dialog->actions()->setConfirmEnabled(false);
  QObject::connect(box, &AppCheckbox::changed, dialog, [box, dialog](bool ticked) {
    // The value is written back to the box and then given to the button, so the two agree;
    // unticking disables the button again.
    box->setValue(ticked);
    dialog->actions()->setConfirmEnabled(ticked);
  });
  dialog->present();
  return dialog;
}

}  // namespace

QDialog* showRecoveryCode(QWidget* context, const QString& code, std::function<void()> closed) {
  auto [content, rows] = column();
  rows->addWidget(paragraph(QStringLiteral(
      "Cette clé permet de restaurer vos données si vous oubliez votre code PIN, et d’ajouter un appareil. "
      "Conservez-la hors ligne, en lieu sûr. Toute personne qui la possède peut lire vos données."), content));
  rows->addWidget(new SecretCodePanel(code, kCopy, kCopied, content));
  return informing(context, QStringLiteral("Votre clé de récupération"), content, QStringLiteral("Fermer"), 420, true,
                   std::move(closed));
}

QDialog* showPairing(QWidget* context, const QString& code, const QString& pairingLink, std::function<void()> closed) {
  auto [content, rows] = column();
  rows->addWidget(paragraph(QStringLiteral("Sur le nouvel appareil, choisissez «\u00A0J’ai déjà une clé de "
                                           "récupération\u00A0», puis scannez ce QR code ou saisissez la clé."),
                            content));
  // The QR code holds the pairing link while the panel below shows the code, two different texts.
  // If the link does not fit in a QR code, the square stays empty and the code can still be typed.
  auto* qr = new PairingQrCode(pairingLink, 216, content);
  qr->setObjectName(QStringLiteral("settings.pairing.qr"));
  rows->addWidget(qr, 0, Qt::AlignHCenter);
  rows->addWidget(new SecretCodePanel(code, kCopy, kCopied, content));
  rows->addWidget(new InlineNotice(
      QStringLiteral("Ne partagez jamais ce code. Il donne accès à toutes vos données."), NoticeTone::warning, content));
  return informing(context, QStringLiteral("Ajouter un appareil"), content, QStringLiteral("Fermer"), 440, true,
                   std::move(closed));
}

// Only asks: a true answer leaves the renewal to the caller, who can then show the new key with
// showRenewedKey. Closing the dialog in another way answers false.
QDialog* confirmRenewKey(QWidget* context, std::function<void(bool)> answer) {
  auto [content, rows] = column();
  rows->addWidget(paragraph(QStringLiteral(
      "Une nouvelle clé remplace l’actuelle, qui ne fonctionnera plus. Vous devrez la saisir sur vos autres "
      "appareils pour qu’ils se synchronisent de nouveau."), content));
  AppDialog* dialog = confirming(context, QStringLiteral("Renouveler la clé de récupération\u202F?"), content,
                                 QStringLiteral("Renouveler"), false, std::move(answer));
  dialog->present();
  return dialog;
}

QDialog* showRenewedKey(QWidget* context, const QString& code, std::function<void()> noted) {
  auto [content, rows] = column();
  rows->addWidget(paragraph(QStringLiteral("Notez cette clé et détruisez l’ancienne. Elle vous sera demandée sur vos "
                                           "autres appareils. L’app se verrouille ensuite."),
                            content));
  rows->addWidget(new SecretCodePanel(code, kCopy, kCopied, content));
  // Unlike the other dialogs that show a key, this one is not dismissible, because the user has to
  // note the new key before going on. `noted` runs when it finishes, and the text announces that
  // the app locks after that.
  return informing(context, QStringLiteral("Votre nouvelle clé de récupération"), content,
                   QStringLiteral("J’ai noté la clé"), 420, false, std::move(noted));
}

namespace {

// Enter (without Shift) in the key's field submits, as in the gate's restore step.
class SubmitOnEnter : public QObject {
 public:
  // The parent owns the filter; given the field, it lives as long as the field whose editor it
  // watches.
  SubmitOnEnter(QObject* parent, std::function<void()> submit)
      : QObject(parent), submit_(std::move(submit)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Key_Return is the main key and Key_Enter the keypad's, so both are tested. With Shift
      // held, the event goes on to the editor as usual.
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          !(key->modifiers() & Qt::ShiftModifier)) {
        submit_();
        // Returning true consumes the key press, so the editor does not also insert a line break
        // into the key.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> submit_;
};

}  // namespace

// Asks for a key renewed elsewhere, typed or scanned. The button, Enter and a scan all end in the
// same `submit`, which lets `check` refuse the text before the dialog closes. `answer` gets the
// accepted text, or nothing when the dialog closes in another way.
QDialog* askRenewedKey(QWidget* context, RenewedKeyCheck check, RenewedKeyScan scan,
                       std::function<void(std::optional<QString>)> answer) {
  auto [content, rows] = column();
  rows->addWidget(paragraph(
      QStringLiteral(
          "Si la clé de récupération a été renouvelée sur un autre appareil, saisissez ici la nouvelle clé "
          "pour que cet appareil se synchronise de nouveau. Sur l’autre appareil, «\u00A0Ajouter un "
          "appareil\u00A0» l’affiche avec son QR code."),
      content));
  auto* field = new BoundTextField({}, 3, 2, content);
  field->setObjectName(QStringLiteral("settings.adoptKey.input"));
  field->setHintText(QStringLiteral("Clé de récupération"));
  field->setCapitalization(Capitalization::characters);
  QFont font = fontOf(TextToken::code);
  font.setPixelSize(dp(15));
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  field->setTextFont(font);
  field->setAutofocus(true);
  rows->addWidget(field);
  auto* scanButton = new AppButton(QStringLiteral("Scanner le QR code"), content);
  scanButton->setObjectName(QStringLiteral("settings.adoptKey.scan"));
  scanButton->setVariant(AppButtonVariant::ghost);
  scanButton->setIcon(AppIcon::qrCode);
  rows->addWidget(scanButton, 0, Qt::AlignLeft);
  rows->addWidget(paragraph(
      QStringLiteral("Les données de cet appareil sont conservées. L’app se verrouille ensuite."), content));

  auto* actions = new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Continuer"));
  auto* dialog = new AppDialog(context, QStringLiteral("Saisir la clé renouvelée"), content, actions, 440);
  dialog->setObjectName(QStringLiteral("settings.adoptKey.dialog"));
  actions->setConfirmEnabled(false);
  // Shared by `submit`, which fills it, and the `finished` handler, which reads it. It stays empty
  // unless a text has passed the check, and that is how a cancel is told from an answer.
  auto accepted = std::make_shared<std::optional<QString>>();
  // A scan may answer after the dialog has gone. The field and the actions belong to the dialog,
  // so their plain pointers may be used only after `alive` has been tested.
  const QPointer<AppDialog> alive(dialog);
  const auto submit = [alive, field, check, accepted] {
    if (!alive) return;
    const QString input = field->text();
    // `check` returns the message to show, or nothing for a good key. A refusal keeps the dialog
    // open with the text in place for correction; without a `check`, the text is taken as it is.
    if (const std::optional<QString> error = check ? check(input) : std::nullopt) {
      field->setErrorText(*error);
      return;
    }
    *accepted = input;
    // The text must be stored before this call: accept() emits `finished`, whose handler reads it
    // at once.
    alive->accept();
  };
  QObject::connect(field, &BoundTextField::textEdited, dialog, [field, actions](const QString& text) {
    // An error speaks of the text that was submitted, so the first edit removes it. A text of
    // spaces alone keeps the button disabled.
    field->setErrorText({});
    actions->setConfirmEnabled(!text.trimmed().isEmpty());
  });
  field->editor()->installEventFilter(new SubmitOnEnter(field, submit));
  QObject::connect(actions, &DialogActions::confirmed, dialog, submit);
  QObject::connect(scanButton, &QAbstractButton::clicked, dialog, [alive, field, actions, scan, submit] {
    if (!scan || !alive) return;
    scan(alive, [alive, field, actions, submit](std::optional<QString> text) {
      // No text means that the scan brought nothing, and the field keeps what the user had typed.
      if (!alive || !text) return;
      // What was read stands in the field, then goes as if typed and confirmed.
      field->replaceText(*text);
      // The button is set here rather than left to the `textEdited` handler. If the check then
      // refuses the scanned key, the user can edit it and confirm again.
      actions->setConfirmEnabled(!text->trimmed().isEmpty());
      submit();
    });
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [accepted, answer = std::move(answer)](int) {
    // The text is moved out and the shared value emptied, so no copy of the key stays behind in it
    // after the answer.
    if (answer) answer(std::exchange(*accepted, std::nullopt));
  });
  dialog->present();
  return dialog;
}

// For a key without renewal proofs: true means that the user takes the risk, which is what
// adoptRecoveryKey in the controller expects as `unprovenAccepted`. The confirm button has the
// destructive style, and closing in another way answers false.
QDialog* confirmUnprovenKey(QWidget* context, std::function<void(bool)> answer) {
  const AppLocalizations& m = AppLocalizations::fr();
  auto [content, rows] = column();
  rows->addWidget(paragraph(m.settingsUnprovenKeyBody(), content));
  rows->addWidget(new InlineNotice(m.settingsUnprovenKeyRisk(), NoticeTone::warning, content));
  AppDialog* dialog = confirming(context, m.settingsUnprovenKeyTitle(), content, m.settingsUnprovenKeyConfirm(),
                                 true, std::move(answer));
  dialog->setObjectName(QStringLiteral("settings.unprovenKey.dialog"));
  dialog->present();
  return dialog;
}

// Turns the confirmation and the tile into one answer: nothing when not confirmed, even with the
// tile ticked; `remove` when confirmed with it unticked; `removeAndRenewKey` when confirmed with
// it ticked.
QDialog* confirmRemoveDevice(QWidget* context, const QString& deviceName,
                             std::function<void(std::optional<DeviceRemoval>)> answer) {
  auto [content, rows] = column();
  rows->addWidget(paragraph(QStringLiteral("«\u00A0") + deviceName +
                                QStringLiteral("\u00A0» ne sera plus synchronisé. Les données qu’il contient ne sont "
                                               "pas effacées."),
                            content));
  auto* renew = new AppCheckboxTile(
      QStringLiteral("Renouveler aussi la clé de récupération"), false,
      QStringLiteral("Recommandé si l’appareil est perdu ou volé. Vous devrez saisir la nouvelle clé sur vos autres "
                     "appareils."),
      content);
  renew->setObjectName(QStringLiteral("settings.dialog.renew"));
  rows->addWidget(renew);
  // Writes the new value back into the tile, because the answer reads renew->value() when the
  // dialog closes.
  QObject::connect(renew, &AppCheckbox::changed, renew, &AppCheckbox::setValue);
  AppDialog* dialog = confirming(context, QStringLiteral("Retirer cet appareil\u202F?"), content,
                                 QStringLiteral("Retirer"), false,
                                 [renew = QPointer<AppCheckbox>(renew), answer = std::move(answer)](bool confirmed) {
                                   if (!answer) return;
                                   if (!confirmed) return answer(std::nullopt);
                                   // The tile is held through a QPointer since it is read only at
                                   // closing; if it no longer exists, the answer falls back to a
                                   // plain removal.
                                   answer(renew && renew->value() ? DeviceRemoval::removeAndRenewKey
                                                                  : DeviceRemoval::remove);
                                 });
  dialog->present();
  return dialog;
}

// `pending` only changes the note under the box: true warns of changes that have not reached the
// other devices, false of having no other device or backup. In both cases the box must be ticked
// before confirming.
QDialog* confirmResetDevice(QWidget* context, bool pending, std::function<void(bool)> answer) {
  return acknowledged(
      context, QStringLiteral("Réinitialiser cet appareil\u202F?"),
      QStringLiteral("Les données, le code PIN et les réglages de cet appareil sont effacés. Vos autres appareils ne "
                     "changent pas."),
      pending ? QStringLiteral("Des modifications de cet appareil n’ont pas encore atteint vos autres appareils. "
                               "Elles seront perdues.")
              : QStringLiteral("Sans autre appareil ni sauvegarde, vos données seront perdues."),
      QStringLiteral("Réinitialiser…"), std::move(answer));
}

QDialog* confirmEraseEverywhere(QWidget* context, std::function<void(bool)> answer) {
  return acknowledged(
      context, QStringLiteral("Effacer les données de tous les appareils\u202F?"),
      QStringLiteral("Toutes les données sont effacées de cet appareil et de vos autres appareils, qui doivent rester "
                     "ouverts et connectés jusqu’à la fin. Cet appareil est ensuite réinitialisé."),
      QStringLiteral("Seuls vos sauvegardes et vos exports déjà créés conserveront ces données."),
      QStringLiteral("Tout effacer…"), std::move(answer));
}

// No submit function is passed, so nothing here verifies the PIN: `answer` gets it as entered, and
// the caller must have it checked. An empty answer means that the dialog gave no PIN.
QDialog* askPin(QWidget* context, int pinLength, const QString& title, const QString& body,
                std::function<void(std::optional<QString>)> answer) {
  PinDialogLabels labels;
  labels.title = title;
  labels.body = body;
  return showPinDialog(context, labels, pinLength, nullptr, [answer = std::move(answer)](PinDialogResult result) {
    if (answer) answer(std::move(result.pin));
  });
}

// Runs `action` with the entered PIN while the dialog is open and turns its reply into a verdict.
// `done` is called when the dialog has given its result, not when the action replies.
QDialog* resetWithPin(QWidget* context, const QString& body, int pinLength, PinAction action, const QString& title,
                      std::function<void(PinActionOutcome)> done) {
  PinDialogLabels labels;
  labels.title = title;
  labels.body = body;
  PinSubmit submit = [action = std::move(action)](const QString& pin, std::function<void(PinVerdict)> verdict) {
    action(pin, [verdict = std::move(verdict)](std::optional<PinActionFailure> failure) {
      // No failure accepts the PIN. A failure that blames the PIN refuses it, and any other one
      // fails the attempt; both carry the action's message. The early returns matter, since each
      // reply must give a single verdict.
      if (!failure) return verdict(PinVerdict::accept());
      if (failure->refusesPin) return verdict(PinVerdict::refuse(failure->message));
      verdict(PinVerdict::fail(failure->message));
    });
  };
  return showPinDialog(context, labels, pinLength, std::move(submit), [done = std::move(done)](PinDialogResult result) {
    if (!done) return;
    PinActionOutcome outcome;
    // A PIN in the result stands for success. With neither a PIN nor a failure, as after a cancel,
    // `succeeded` is false and no message is set, so the caller can tell that from a failed
    // action.
    outcome.succeeded = result.pin.has_value();
    if (result.failure) {
      // The pointer form of any_cast gives null for another type instead of throwing, so a failure
      // that is not a QString leaves the message unset.
      if (const auto* message = std::any_cast<QString>(&*result.failure)) outcome.failure = *message;
    }
    done(std::move(outcome));
  });
}

}  // namespace client::settings
