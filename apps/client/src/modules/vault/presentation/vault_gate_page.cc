/*
 * Presents the vault's entry flow, from creating or restoring a vault to unlocking it, as one card
 * whose content follows the controller's current step. The controller holds the state: screens
 * pass button presses and typing to it, and read the result back in refresh. Each changed signal
 * makes the page render, offer the biometric prompt, then open the consent dialog if a replacement
 * is requested. Rendering builds a new screen when the step or the biometric key differs, and
 * otherwise refreshes the one in place. The page checks that the controller still exists before
 * using it, because the controller can go first.
 */
#include "modules/vault/presentation/vault_gate_page.h"

#include <QtCore/qtimer.h>
#include <QtCore/qvariantanimation.h>
#include <QtGui/qevent.h>
#include <QtGui/qguiapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qgraphicseffect.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qplaintextedit.h>
#include <QtWidgets/qscrollarea.h>

#include "app/legal/legal_document.h"
#include "design_system/actions.h"
#include "design_system/brand.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/motion.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"

namespace client::vault {

namespace {

const AppLocalizations& messages() { return AppLocalizations::fr(); }

// Plain text format keeps characters such as < in a message from being read as markup. With no
// colour given, the choice is left to styleLabel.
QLabel* textLabel(const QString& text, TextToken token, std::optional<Argb> color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  styleLabel(label, token, color);
  return label;
}

// The icon (or the application's), the title marked as a heading, and the subtitle.
void addHeader(QVBoxLayout* column, QWidget* parent, AppIcon icon, const QString& title, const QString& subtitle = {}) {
  // AppIcon::none does not mean an empty space here: it selects the application's own icon, as the
  // welcome screen does.
  if (icon == AppIcon::none) {
    column->addWidget(new BrandAppIcon(48, parent), 0, Qt::AlignHCenter);
  } else {
    column->addWidget(new IconTile(icon, IconTileSize::medium, parent), 0, Qt::AlignHCenter);
  }
  column->addSpacing(dp(4));
  QLabel* heading = textLabel(title, TextToken::title, std::nullopt, parent);
  heading->setObjectName(QStringLiteral("vault.title"));
  heading->setAccessibleDescription(QStringLiteral("heading"));
  column->addWidget(heading);
  if (!subtitle.isEmpty()) {
    QLabel* note = textLabel(subtitle, TextToken::note, pal().textSecondary, parent);
    // Starts from the font the token has just given the label, so that only its size changes.
    QFont font = note->font();
    font.setPixelSize(dp(14));
    note->setFont(font);
    note->setObjectName(QStringLiteral("vault.subtitle"));
    column->addWidget(note);
  }
  column->addSpacing(dp(8));
}

// The layout is installed on the screen itself, so widgets added to it become the screen's
// children. Margins are zero because the space around the content comes from outside the screen.
QVBoxLayout* columnOf(QWidget* screen) {
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(12));
  return column;
}

AppButton* button(const QString& label, AppButtonVariant variant, const QString& name, QWidget* parent) {
  auto* b = new AppButton(label, parent);
  b->setVariant(variant);
  b->setObjectName(name);
  return b;
}

// Starts empty and hidden, so a screen without a message leaves no gap; showMessage brings it up
// from refresh.
InlineNotice* notice(NoticeTone tone, const QString& name, QWidget* parent) {
  auto* n = new InlineNotice({}, tone, parent);
  n->setObjectName(name);
  n->setLiveRegion(true);
  n->hide();
  return n;
}

// An empty message hides the notice. A refresh can therefore pass whatever applies now, and an
// error that has gone clears itself without a separate call.
void showMessage(InlineNotice* notice, const QString& message) {
  notice->setMessage(message);
  notice->setVisible(!message.isEmpty());
}

// Shows nothing that depends on the controller's state, hence the empty refresh. Both buttons lead
// straight to the controller, which changes the step.
class WelcomeScreen : public StepScreen {
 public:
  WelcomeScreen(VaultFlowController& c, LinkOpener& opener, QWidget* parent) : StepScreen(parent) {
    QVBoxLayout* column = columnOf(this);
    addHeader(column, this, AppIcon::none, QStringLiteral("Bienvenue dans Veldrin"),
              QStringLiteral("Vos données sont chiffrées sur vos appareils. Personne d’autre ne peut les lire."));
    AppButton* create = button(QStringLiteral("Créer mon coffre"), AppButtonVariant::primary,
                               QStringLiteral("vault.create"), this);
    create->setExpand(true);
    create->setAutofocus(true);
    // The controller is the receiver, so Qt drops the connection if it is destroyed before the
    // screen.
    connect(create, &QAbstractButton::clicked, &c, &VaultFlowController::startCreate);
    column->addWidget(create);
    AppButton* restore = button(QStringLiteral("J’ai déjà une clé de récupération"), AppButtonVariant::secondary,
                                QStringLiteral("vault.restore"), this);
    restore->setExpand(true);
    connect(restore, &QAbstractButton::clicked, &c, &VaultFlowController::startRestore);
    column->addWidget(restore);
    column->addSpacing(dp(4));
    column->addWidget(new LegalNotice(
        {LegalDocument::termsOfUse, LegalDocument::privacy},
        [this, &opener](LegalDocument document) { openLegalDocument(this, opener, document); },
        QStringLiteral("En continuant, vous acceptez les conditions d’utilisation."), true, this));
  }
  void refresh(const VaultFlowController&) override {}
};

// The PIN entry of every PIN step, bound to the controller.
PinEntry* pinEntry(VaultFlowController& c, QWidget* parent) {
  auto* entry = new PinEntry(VaultFlowController::pinLength, parent);
  entry->setObjectName(QStringLiteral("vault.pin"));
  entry->setLabels(QStringLiteral("Code PIN à 6 chiffres"), QStringLiteral("Effacer le dernier chiffre"));
  entry->setAutofocus(true);
  // The value is set before the signals are connected, so filling the entry with the controller's
  // digits is not reported back as typing. Afterwards changed stores the digits in the controller
  // and completed submits them; submitPin can then work from the stored ones.
  entry->setValue(c.pin());
  QObject::connect(entry, &PinEntry::changed, &c, &VaultFlowController::updatePin);
  QObject::connect(entry, &PinEntry::completed, &c, &VaultFlowController::submitPin);
  return entry;
}

// Serves choosing and confirming, both for a new vault and for a restored one. Just the heading
// differs; the controller knows from its step what a completed PIN means.
class PinScreen : public StepScreen {
 public:
  PinScreen(VaultFlowController& c, bool choosing, QWidget* parent) : StepScreen(parent) {
    QVBoxLayout* column = columnOf(this);
    if (choosing) {
      addHeader(column, this, AppIcon::lock, QStringLiteral("Choisissez un code PIN"),
                QStringLiteral("Ce code à 6 chiffres déverrouille l’app sur cet appareil."));
    } else {
      addHeader(column, this, AppIcon::lock, QStringLiteral("Confirmez le code PIN"));
    }
    entry_ = pinEntry(c, this);
    column->addWidget(entry_, 0, Qt::AlignHCenter);
    message_ = notice(NoticeTone::danger, QStringLiteral("vault.message"), this);
    column->addWidget(message_);
    AppButton* back = button(QStringLiteral("Retour"), AppButtonVariant::ghost, QStringLiteral("vault.back"), this);
    connect(back, &QAbstractButton::clicked, &c, &VaultFlowController::back);
    column->addWidget(back, 0, Qt::AlignHCenter);
  }
  // The digits shown are the controller's, so when it empties the PIN after a failed attempt the
  // entry empties too. A mismatch takes precedence over a general error, and any message also puts
  // the entry in its error state.
  void refresh(const VaultFlowController& c) override {
    entry_->setValue(c.pin());
    const QString message = c.pinMismatch() ? QStringLiteral("Les codes PIN ne correspondent pas. Recommencez.")
                            : c.error()     ? failureMessage(*c.error())
                                            : QString();
    showMessage(message_, message);
    entry_->setError(!message.isEmpty());
  }

 private:
  PinEntry* entry_;
  InlineNotice* message_;
};

// Stands while the controller works. It offers no control, so the page leaves it when the
// controller moves to another step. The text is fixed at construction and there is nothing to
// refresh.
class ProgressScreen : public StepScreen {
 public:
  ProgressScreen(const QString& text, QWidget* parent) : StepScreen(parent) {
    QVBoxLayout* column = columnOf(this);
    column->addSpacing(dp(24));
    column->addWidget(new ProgressSpinner(32, this), 0, Qt::AlignHCenter);
    QLabel* label = textLabel(text, TextToken::body, pal().textSecondary, this);
    label->setObjectName(QStringLiteral("vault.progress"));
    column->addWidget(label);
    column->addSpacing(dp(24));
  }
  void refresh(const VaultFlowController&) override {}
};

// The user must tick the box before going on. The tick goes to the controller, and the box and the
// button both take their state from there in refresh, so the two cannot disagree.
class RecoveryScreen : public StepScreen {
 public:
  RecoveryScreen(VaultFlowController& c, QWidget* parent) : StepScreen(parent) {
    QVBoxLayout* column = columnOf(this);
    addHeader(column, this, AppIcon::key, QStringLiteral("Votre clé de récupération"),
              QStringLiteral("Cette clé permet de restaurer vos données si vous oubliez votre code PIN, et d’ajouter "
                             "un appareil. Conservez-la hors ligne, en lieu sûr. Toute personne qui la possède peut "
                             "lire vos données."));
    // The code is read once, when the screen is built; refresh does not update it, so the
    // controller must have it ready before entering this step.
    auto* code = new SecretCodePanel(c.recoveryCode(), QStringLiteral("Copier"),
                                     QStringLiteral("Copié dans le presse-papiers"), this);
    code->setObjectName(QStringLiteral("vault.recovery.code"));
    column->addWidget(code);
    message_ = notice(NoticeTone::danger, QStringLiteral("vault.message"), this);
    column->addWidget(message_);
    box_ = new AppCheckbox(QStringLiteral("J’ai conservé ma clé de récupération en lieu sûr"), false,
                           AppCheckbox::Kind::checkbox, {}, this);
    box_->setObjectName(QStringLiteral("vault.recovery.acknowledged"));
    connect(box_, &AppCheckbox::changed, &c, &VaultFlowController::acknowledgeRecovery);
    column->addWidget(box_);
    continue_ = button(QStringLiteral("Continuer"), AppButtonVariant::primary, QStringLiteral("vault.continue"), this);
    continue_->setExpand(true);
    connect(continue_, &QAbstractButton::clicked, &c, &VaultFlowController::finish);
    column->addWidget(continue_);
  }
  void refresh(const VaultFlowController& c) override {
    box_->setValue(c.recoveryAcknowledged());
    // Follows the controller's value rather than the box's, so a rebuilt screen, after a change of
    // theme for instance, comes back with the button as it was.
    continue_->setEnabled(c.recoveryAcknowledged());
    showMessage(message_, c.error() ? failureMessage(*c.error()) : QString());
  }

 private:
  InlineNotice* message_;
  AppCheckbox* box_;
  AppButton* continue_;
};

// Takes the recovery key by typing or from a scanned QR code. Both ways end in updateRestoreInput
// followed by submitRestoreCode, so a scanned key goes through the same checks as a typed one.
class RestoreScreen : public StepScreen {
 public:
  // The chooser comes as a function that returns it, called at each press of the scan button
  // rather than when the screen is built.
  RestoreScreen(VaultFlowController& c, QWidget* parent, std::function<QrImageChooser()> chooser)
      : StepScreen(parent), controller_(c) {
    QVBoxLayout* column = columnOf(this);
    addHeader(column, this, AppIcon::key, QStringLiteral("Saisissez votre clé de récupération"),
              QStringLiteral("Elle a été affichée à la création du coffre. Vous la retrouvez aussi dans Réglages, "
                             "sur un appareil déjà associé."));
    field_ = new BoundTextField(c.restoreInput(), 3, 2, this);
    field_->setObjectName(QStringLiteral("vault.restore.input"));
    field_->setHintText(QStringLiteral("Clé de récupération"));
    field_->setCapitalization(Capitalization::characters);
    QFont font = fontOf(TextToken::code);
    font.setPixelSize(dp(15));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    field_->setTextFont(font);
    field_->setAutofocus(true);
    connect(field_, &BoundTextField::textEdited, &c, &VaultFlowController::updateRestoreInput);
    // The key presses reach the editor inside the field, not this screen, so a filter on the
    // editor is what lets eventFilter see Enter first.
    field_->editor()->installEventFilter(this);
    column->addWidget(field_);
    AppButton* scan = button(QStringLiteral("Scanner le QR code"), AppButtonVariant::ghost,
                             QStringLiteral("vault.restore.scan"), this);
    scan->setIcon(AppIcon::qrCode);
    connect(scan, &QAbstractButton::clicked, this, [this, &c, chooser] {
      // The scanner answers later, when the controller may be gone, so the answer goes through a
      // guarded pointer. An empty answer means that no code was read, and leaves the typed text
      // alone.
      QPointer<VaultFlowController> alive(&c);
      showQrScanner(this, [alive](std::optional<QString> text) {
        if (!alive || !text) return;
        // The text is stored first because submitRestoreCode takes no argument: it works on what
        // the controller holds.
        alive->updateRestoreInput(*text);
        alive->submitRestoreCode();
      }, chooser());
    });
    column->addWidget(scan, 0, Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    row->setSpacing(dp(8));
    AppButton* back = button(QStringLiteral("Retour"), AppButtonVariant::secondary, QStringLiteral("vault.back"), this);
    connect(back, &QAbstractButton::clicked, &c, &VaultFlowController::back);
    row->addWidget(back);
    row->addStretch();
    continue_ = button(QStringLiteral("Continuer"), AppButtonVariant::primary, QStringLiteral("vault.continue"), this);
    connect(continue_, &QAbstractButton::clicked, &c, &VaultFlowController::submitRestoreCode);
    row->addWidget(continue_);
    column->addLayout(row);
  }
  void refresh(const VaultFlowController& c) override {
    // The user's own typing already is the controller's text; anything else (a scanned
    // code, the canonical form of a link) replaces it.
    if (field_->text() != c.restoreInput()) field_->replaceText(c.restoreInput());
    field_->setErrorText(c.error() ? failureMessage(*c.error()) : QString());
    // Spaces and line breaks alone count as nothing: an input of three spaces trims to an empty
    // string and leaves the button disabled.
    continue_->setEnabled(!c.restoreInput().trimmed().isEmpty());
  }

 protected:
  // Enter on the main keys or the keypad submits, and returning true keeps the editor from also
  // adding a line break. Shift+Enter is passed on, so a line break can still be typed.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
        controller_.submitRestoreCode();
        return true;
      }
    }
    return StepScreen::eventFilter(watched, event);
  }

 private:
  VaultFlowController& controller_;
  BoundTextField* field_;
  AppButton* continue_;
};

// Takes the PIN, with a biometric key on the keypad when the controller allows it. That key is
// settled at construction; refresh cannot add or remove it, so the page builds a new screen when
// the answer changes.
class UnlockScreen : public StepScreen {
 public:
  UnlockScreen(VaultFlowController& c, QWidget* parent) : StepScreen(parent), biometricKey_(c.canUnlockWithBiometrics()) {
    QVBoxLayout* column = columnOf(this);
    addHeader(column, this, AppIcon::lock, QStringLiteral("Saisissez votre code PIN"));
    entry_ = pinEntry(c, this);
    if (biometricKey_) {
      const BiometricKind kind = c.biometricUnlock().support.kind;
      // Face ID gets the face icon; every other kind gets the fingerprint.
      entry_->setAction({kind == BiometricKind::faceId ? AppIcon::face : AppIcon::fingerprint,
                         messages().vaultBiometricUnlock(nameOf(kind))});
      // This connection belongs to the screen, not to the controller, so Qt would not drop it with
      // the controller; the guarded pointer covers that case.
      QPointer<VaultFlowController> alive(&c);
      connect(entry_, &PinEntry::actionPressed, this, [alive] {
        if (alive) alive->unlockWithBiometrics(biometricUnlockPrompt());
      });
    }
    column->addWidget(entry_, 0, Qt::AlignHCenter);
    message_ = notice(NoticeTone::danger, QStringLiteral("vault.message"), this);
    column->addWidget(message_);
    biometric_ = notice(NoticeTone::warning, QStringLiteral("vault.biometric"), this);
    column->addWidget(biometric_);
    AppButton* forgot = button(QStringLiteral("Code PIN oublié\u202f?"), AppButtonVariant::ghost,
                               QStringLiteral("vault.forgot"), this);
    connect(forgot, &QAbstractButton::clicked, &c, &VaultFlowController::startRestore);
    column->addWidget(forgot, 0, Qt::AlignHCenter);
  }
  // Tells which layout this screen was built with, for render to compare with what the controller
  // allows now.
  bool biometricKey() const { return biometricKey_; }
  void refresh(const VaultFlowController& c) override {
    entry_->setValue(c.pin());
    // A lock-out hides any other error. With 30 seconds left, the lock-out message shows and the
    // keypad is off; at 0 the error shows, if there is one, and digits are accepted again.
    const QString message = c.lockoutSeconds() >= 1 ? messages().vaultLockedOut(static_cast<std::uint64_t>(c.lockoutSeconds()))
                            : c.error()              ? failureMessage(*c.error())
                                                     : QString();
    showMessage(message_, message);
    std::optional<QString> biometric;
    // A biometric failure is shown only when there is no PIN message, so the two notices never
    // appear together.
    if (message.isEmpty() && c.biometricFailure())
      biometric = biometricFailureMessage(*c.biometricFailure(), c.biometricUnlock().support.kind, messages());
    showMessage(biometric_, biometric.value_or(QString()));
    // Uses the same threshold of one second as the message above, so the keypad is off exactly
    // while the lock-out is announced.
    entry_->setInputEnabled(c.lockoutSeconds() < 1);
    entry_->setError(!message.isEmpty());
  }

 private:
  bool biometricKey_;
  PinEntry* entry_;
  InlineNotice* message_;
  InlineNotice* biometric_;
};

}  // namespace

// Lays out the fixed frame, a scrolling canvas with a centred card, then connects the signals and
// renders the first step. Later renders replace only what is inside body_. The biometric prompt is
// not offered here but once the page has been shown.
VaultGatePage::VaultGatePage(VaultFlowController& controller, LinkOpener& opener, std::function<void(VaultGatePage&)> leave,
                             QWidget* parent, QrImageChooser chooser)
    : QWidget(parent), controller_(&controller), opener_(opener), leave_(std::move(leave)), chooser_(std::move(chooser)) {
  setObjectName(QStringLiteral("vault.gate"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll_);
  auto* canvas = new QWidget(scroll_);
  canvas->setAutoFillBackground(false);
  auto* centring = new QHBoxLayout(canvas);
  centring->setContentsMargins(dp(24), dp(24), dp(24), dp(24));
  auto* card_body = new QWidget;
  body_ = new QVBoxLayout(card_body);
  body_->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppCard(card_body, {}, CardDensity::vault, CardTone::neutral);
  card->setObjectName(QStringLiteral("vault.card"));
  setMaximumLogicalWidth(card, 440);
  // The card may widen up to its limit of 440 but does not grow taller than its content; the
  // stretches above and below share the remaining height and centre it.
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(card);
  middle->addStretch();
  centring->addStretch();
  // With a factor of 100 against 0 for the sides, the card gets the width first, and the sides
  // take what is left beyond its maximum.
  centring->addLayout(middle, 100);
  centring->addStretch();
  scroll_->setWidget(canvas);
  scroll_->viewport()->setAutoFillBackground(false);

  // The page does not close itself on unlocking: it hands itself to the callback, which decides
  // what follows. An empty callback is allowed.
  connect(&controller, &VaultFlowController::unlocked, this, [this] {
    if (leave_) leave_(*this);
  });
  connect(&controller, &Listenable::changed, this, &VaultGatePage::controllerChanged);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, &VaultGatePage::applicationStateChanged);
  // The screens' colours follow the theme: they are built again in it.
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    if (!controller_) return;
    // Retiring first sets screen_ to null, which render takes as a new step although the step is
    // the same. With no old screen left, it also skips the fade, so nothing painted in the old
    // colours lingers.
    retire();
    render();
  });
  render();
}

VaultGatePage::~VaultGatePage() {
  // A consent still open goes with the page, without the page hearing of it.
  if (controller_) disconnect(controller_, nullptr, this, nullptr);
  if (consent_) {
    // Closing emits finished, and its handler would pass a refusal to the controller while the
    // page is being destroyed. Disconnecting must therefore come first.
    disconnect(consent_, nullptr, this, nullptr);
    consent_->close();
  }
}

void VaultGatePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Runs for the first showing alone; hiding and showing the page again does not report the
  // application as active a second time.
  if (firstFrame_) return;
  firstFrame_ = true;
  // After the first frame, with the state as it is then. A state other than active may
  // simply not have been reported yet (the window is still coming up): the page then
  // waits for the next change rather than counting it as a departure.
  QTimer::singleShot(0, this, [this] {
    // The timer is bound to the page and dies with it, but the controller may have gone between
    // the showing and this call.
    if (!controller_) return;
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) controller_->appMoved(true);
    promptIfDue();
  });
}

void VaultGatePage::applicationStateChanged(Qt::ApplicationState state) {
  if (!controller_) return;
  // Inactive, hidden and suspended all count as away. The controller is told before the prompt is
  // considered, so its decision rests on the new state.
  controller_->appMoved(state == Qt::ApplicationActive);
  promptIfDue();
}

// Called after the first showing, after a change of application state and after each controller
// change. The controller decides whether a prompt is due, so callers need not check.
void VaultGatePage::promptIfDue() {
  if (controller_) controller_->promptBiometricsIfDue(biometricUnlockPrompt());
}

// The screen is brought up to date first, so that a biometric prompt or the consent dialog appears
// over the step it belongs to.
void VaultGatePage::controllerChanged() {
  render();
  promptIfDue();
  askConsent();
}

// Needs a live controller. The screens are made without a parent; render adds them to the card's
// layout, which gives them one. Steps that differ only in what the controller does next share a
// screen class.
StepScreen* VaultGatePage::build(VaultStep step) {
  VaultFlowController& c = *controller_;
  switch (step) {
    case VaultStep::welcome: return new WelcomeScreen(c, opener_, nullptr);
    case VaultStep::choosePin:
    case VaultStep::restoreChoosePin: return new PinScreen(c, true, nullptr);
    case VaultStep::confirmPin:
    case VaultStep::restoreConfirmPin: return new PinScreen(c, false, nullptr);
    case VaultStep::creating: return new ProgressScreen(QStringLiteral("Création du coffre…"), nullptr);
    case VaultStep::restoring: return new ProgressScreen(QStringLiteral("Restauration…"), nullptr);
    case VaultStep::unlocking: return new ProgressScreen(QStringLiteral("Déverrouillage…"), nullptr);
    case VaultStep::recoveryCode: return new RecoveryScreen(c, nullptr);
    // The closure reads the page's chooser at the time of the press. It may capture the page
    // because the screen is a descendant of it.
    case VaultStep::restoreCode: return new RestoreScreen(c, nullptr, [this] { return chooser_; });
    case VaultStep::unlock: return new UnlockScreen(c, nullptr);
  }
  return nullptr;
}

// Brings the card in line with the controller. Going from choosePin to confirmPin builds a new
// screen even though both use the same class, since the steps differ; typing a digit within a step
// just refreshes, which keeps the widgets and their focus.
void VaultGatePage::render() {
  if (!controller_) return;
  VaultFlowController& c = *controller_;
  // The null test comes first: shown_ says something only while a screen exists.
  const bool newStep = screen_ == nullptr || c.step() != shown_;
  // The biometric key comes and goes with the capability and the lock-out: the keypad is laid out again.
  const auto* unlock = dynamic_cast<UnlockScreen*>(screen_);
  // Applies within the unlock step. If the screen was built with the key and biometrics are no
  // longer allowed, true differs from false and the screen is rebuilt, without a fade because the
  // step has not changed.
  const bool rekeyed = !newStep && unlock && unlock->biometricKey() != c.canUnlockWithBiometrics();
  if (newStep || rekeyed) {
    // The fade must come before retiring: it takes a picture of the old screen, which retire hides
    // and forgets.
    if (newStep && screen_) crossFade();
    retire();
    shown_ = c.step();
    screen_ = build(shown_);
    screen_->setObjectName(QStringLiteral("vault.step.") + QString::fromLatin1(toString(shown_)));
    body_->addWidget(screen_);
    screen_->show();
  }
  // Runs for a new screen too, because constructors leave messages and the enabled state of
  // controls to refresh.
  screen_->refresh(c);
}

// Hides the screen and takes it out of the layout at once, so old and new never share the card,
// while the deletion waits for the event loop. Clearing screen_ makes a second call harmless.
void VaultGatePage::retire() {
  if (!screen_) return;
  // The change may come from a control of this very screen, still inside its handler.
  screen_->hide();
  body_->removeWidget(screen_);
  screen_->deleteLater();
  screen_ = nullptr;
}

void VaultGatePage::crossFade() {
  const int duration = AppMotion::of(180);
  // A duration of zero means no animation, and a screen that is not visible has nothing to fade
  // from; the new one then simply takes its place.
  if (duration == 0 || !screen_->isVisible()) return;
  // The old screen's picture fades out over the new one.
  auto* ghost = new QLabel(screen_->parentWidget());
  ghost->setObjectName(QStringLiteral("vault.fade"));
  ghost->setPixmap(screen_->grab());
  ghost->setGeometry(screen_->geometry());
  // Clicks pass through the picture, so the new screen can be used before the fade ends.
  ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* opacity = new QGraphicsOpacityEffect(ghost);
  ghost->setGraphicsEffect(opacity);
  ghost->show();
  ghost->raise();
  // The animation is a child of the picture and is deleted with it, so a fade cut short leaves
  // nothing running.
  auto* fade = new QVariantAnimation(ghost);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  fade->setDuration(duration);
  connect(fade, &QVariantAnimation::valueChanged, opacity,
          [opacity](const QVariant& value) { opacity->setOpacity(value.toDouble()); });
  connect(fade, &QVariantAnimation::finished, ghost, &QObject::deleteLater);
  // Painted in the old theme: it goes with a change of theme.
  connect(&Theme::instance(), &Theme::changed, ghost, [ghost] {
    // Hidden right away, because deleteLater leaves it on screen until the event loop comes round.
    ghost->hide();
    ghost->deleteLater();
  });
  fade->start();
}

void VaultGatePage::askConsent() {
  // This runs at each controller change while a request may stay pending, so an open dialog stops
  // a second one from being opened over it.
  if (!controller_ || !controller_->replaceRequested() || consent_) return;
  auto* text = new QLabel(QStringLiteral("Cette clé appartient à un autre coffre. Les données enregistrées sur cet "
                                         "appareil seront supprimées, puis remplacées par celles du coffre."));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  styleLabel(text, TextToken::body);
  // The dialog stays open through a change of theme, unlike the screens, which are rebuilt, so its
  // text has to be restyled in place.
  connect(&Theme::instance(), &Theme::changed, text, [text] { styleLabel(text, TextToken::body); });
  auto* actions = new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Remplacer"));
  actions->setDestructive(true);
  auto* dialog = new AppDialog(this, QStringLiteral("Remplacer les données de cet appareil\u202f?"), text, actions, 440);
  dialog->setObjectName(QStringLiteral("vault.consent"));
  connect(actions, &DialogActions::confirmed, dialog, &QDialog::accept);
  QPointer<VaultFlowController> alive(controller_);
  connect(dialog, &QDialog::finished, this, [this, alive](int result) {
    // Cleared before the controller is told, so that if the answer leads to another request,
    // askConsent is free to open a new dialog.
    consent_ = nullptr;
    // A dismissed dialog is a refusal.
    if (alive) alive->confirmReplace(result == QDialog::Accepted);
  });
  // Recorded before the dialog is presented, so a controller change arriving meanwhile finds it
  // and does not open another.
  consent_ = dialog;
  dialog->present();
}

}  // namespace client::vault
