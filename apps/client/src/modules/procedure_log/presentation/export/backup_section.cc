/*
 * Shows the backup card and the import card, and the dialogs that stand between a click and the
 * controller. The section keeps no state of its own about a running step: the controller's changed
 * signal leads to refresh(), which redraws everything from the controller. Creating first asks for
 * a new password, or for a confirmation when the format is Excel, and then calls create().
 * Importing picks a file, tries it directly or through the unlock dialog, and ends in one shared
 * finish lambda. Dialogs open without blocking and answer through callbacks, so the callbacks that
 * use the section hold it by QPointer.
 */
#include "modules/procedure_log/presentation/export/backup_section.h"

#include <QtCore/qpointer.h>
#include <QtCore/qtextboundaryfinder.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>

#include <memory>
#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/security/vault_service.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/export/page_parts.h"

namespace client::procedure_log {

namespace {

using data_page::column;
using data_page::fr;

QLabel* paragraph(const QString& text, QWidget* parent, bool muted = false) {
  return data_page::paragraph(text, muted ? TextToken::caption : TextToken::body, muted, parent);
}

PasswordField* backupPasswordField(const QString& label, QWidget* parent) {
  auto* field = new PasswordField(label, parent);
  field->setLabels(QStringLiteral("Afficher le mot de passe"), QStringLiteral("Masquer le mot de passe"));
  return field;
}

// The field's text as a secret, then its own copy overwritten.
api::SecretText takeField(PasswordField* field) {
  // Built from the characters and the length, which forces a separate buffer. A plain QString copy
  // would share the line edit's text, and the field itself is left unchanged here.
  QString copy(field->lineEdit()->text().constData(), field->lineEdit()->text().size());
  return takeSecretText(copy);
}

// The field lets its text go: once the edit holds no other reference, the text is overwritten.
void wipeField(PasswordField* field) {
  QString held = field->lineEdit()->text();
  field->lineEdit()->setText(QString());
  // Filling a string that is still shared would make Qt detach it first and write over a fresh
  // copy, leaving the original characters in place. Hence the test.
  if (held.isDetached()) held.fill(QChar());
}

// The message of a failed backup step: the core's or the file's sentence, else `otherwise`.
QString failureMessage(const BackupFailure& failure, const QString& otherwise) {
  // Only an error reported by the core has a sentence of its own; other kinds of call failure get
  // the caller's general text.
  if (const auto* call = std::get_if<api::CallError>(&failure))
    return call->kind == api::CallError::Kind::core ? errorMessage(call->core, fr()) : otherwise;
  const auto& file = std::get<FileError>(failure);
  // Among file errors only the size limit is explained to the user; the rest fall through to the
  // general text.
  if (const auto* tooLarge = std::get_if<FileTooLargeException>(&file)) return errorMessage(*tooLarge, fr());
  return otherwise;
}

}  // namespace

bool passwordTooShort(const QString& password, std::uint32_t minimum) {
  // Counts characters as the user sees them, not UTF-16 units: an e followed by a combining accent
  // is one, and so is an emoji made of two units. The size of the string would let shorter
  // passwords through.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, password);
  std::uint32_t count = 0;
  while (graphemes.toNextBoundary() != -1) {
    // Stops at the minimum, so a long text is not walked to its end. With a minimum of 8, the
    // eighth boundary answers false; seven characters run out of boundaries and answer true below.
    if (++count >= minimum) return false;
  }
  return count < minimum;
}

// ---------------------------------------------------------------- new password

NewPasswordDialog::NewPasswordDialog(QWidget* parent, std::uint32_t minimum)
    : AppDialog(parent, QStringLiteral("Protéger la sauvegarde"), column(16),
                new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Créer la sauvegarde")), 400),
      minimum_(minimum) {
  setObjectName(QStringLiteral("backup.newPassword"));
  // The cast is unchecked: the content widget must carry a vertical box layout.
  auto* rows = static_cast<QVBoxLayout*>(content()->layout());
  rows->addWidget(
      paragraph(QStringLiteral("Choisissez un mot de passe. Il vous sera demandé pour importer la sauvegarde."), content()));
  first_ = backupPasswordField(QStringLiteral("Mot de passe"), content());
  first_->setObjectName(QStringLiteral("backup.password"));
  // The rule is shown from the start, and the same sentence becomes the error text once an attempt
  // has failed.
  first_->setHelperText(fr().backupPasswordRule(minimum_));
  second_ = backupPasswordField(QStringLiteral("Confirmer le mot de passe"), content());
  second_->setObjectName(QStringLiteral("backup.passwordConfirm"));
  rows->addWidget(first_);
  rows->addWidget(second_);
  rows->addWidget(new InlineNotice(
      QStringLiteral("Si vous oubliez ce mot de passe, vous ne pourrez pas importer la sauvegarde."),
      NoticeTone::warning, content()));
  for (PasswordField* field : {first_, second_}) {
    // One reveal switch for both fields.
    connect(field, &PasswordField::visibilityToggleRequested, this, [this] {
      // The dialog holds the one visibility state and applies it to both fields, whichever button
      // was pressed.
      revealed_ = !revealed_;
      first_->setPasswordVisible(revealed_);
      second_->setPasswordVisible(revealed_);
    });
    // Has no visible effect until a first submit has been refused; from then on the errors follow
    // the typing.
    connect(field, &PasswordField::textEdited, this, &NewPasswordDialog::refreshErrors);
  }
  // Tab goes from one field to the next; the show/hide buttons come after both, so that
  // "password, Tab, confirmation" never types into a button (or through it).
  setTabOrder(first_->lineEdit(), second_->lineEdit());
  setTabOrder(second_->lineEdit(), first_->toggleButton());
  setTabOrder(first_->toggleButton(), second_->toggleButton());
  // Enter in the first field only moves on to the confirmation; Enter in the second one submits.
  connect(first_, &PasswordField::submitted, this, [this] { second_->lineEdit()->setFocus(); });
  connect(second_, &PasswordField::submitted, this, &NewPasswordDialog::submit);
  connect(actions(), &DialogActions::confirmed, this, &NewPasswordDialog::submit);
  first_->lineEdit()->setFocus();
}

// Covers the ways of closing that do not pass through submit(), such as cancelling with text
// typed. The fields are child widgets, which Qt deletes after this body has run, so they can still
// be used here.
NewPasswordDialog::~NewPasswordDialog() {
  wipeField(first_);
  wipeField(second_);
}

void NewPasswordDialog::refreshErrors() {
  // Nobody is told that a password is too short while still typing it for the first time.
  if (!attempted_) return;
  const QString& first = first_->lineEdit()->text();
  const bool shortPassword = passwordTooShort(first, minimum_);
  first_->setErrorText(shortPassword ? fr().backupPasswordRule(minimum_) : QString());
  // One error at a time: with a minimum of 8, "abc" and "abd" show only the length rule. The
  // mismatch appears once the first field is long enough.
  second_->setErrorText(!shortPassword && first != second_->lineEdit()->text()
                            ? QStringLiteral("Les mots de passe ne correspondent pas.")
                            : QString());
}

void NewPasswordDialog::submit() {
  const QString& first = first_->lineEdit()->text();
  // Tests the texts themselves rather than the displayed errors, which are still empty at the
  // first attempt.
  if (passwordTooShort(first, minimum_) || first != second_->lineEdit()->text()) {
    // Must be set before the call below, which does nothing while it is false.
    attempted_ = true;
    refreshErrors();
    return;
  }
  // The order matters: the secret is read before the field is emptied, and stored before accept(),
  // because closing emits finished and its listener collects the password there. The two texts are
  // equal at this point, so reading one is enough.
  password_ = takeField(first_);
  wipeField(first_);
  wipeField(second_);
  accept();
}

void askNewBackupPassword(QWidget* context, std::uint32_t minimum,
                          std::function<void(std::optional<api::SecretText>)> done) {
  auto* dialog = new NewPasswordDialog(context, minimum);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The password has to be collected in this handler, since the dialog deletes itself after
  // closing. It is set only by a successful submit, so a cancelled dialog has none to give.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int) {
    done(dialog->takePassword());
  });
  dialog->present();
}

// ---------------------------------------------------------------- unlock

UnlockDialog::UnlockDialog(QWidget* parent, ImportAction action)
    : AppDialog(parent, QStringLiteral("Sauvegarde protégée"), column(16),
                new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Importer")), 400),
      action_(std::move(action)) {
  setObjectName(QStringLiteral("backup.unlock"));
  // Only its buttons close it.
  setDismissible(false);
  auto* rows = static_cast<QVBoxLayout*>(content()->layout());
  rows->addWidget(paragraph(
      QStringLiteral("Saisissez le mot de passe choisi lors de la création de cette sauvegarde."), content()));
  field_ = backupPasswordField(QStringLiteral("Mot de passe"), content());
  field_->setObjectName(QStringLiteral("backup.unlockPassword"));
  rows->addWidget(field_);
  connect(field_, &PasswordField::visibilityToggleRequested, this, [this] {
    revealed_ = !revealed_;
    field_->setPasswordVisible(revealed_);
  });
  // Listens to textChanged rather than textEdited, so that changes made by code count as well as
  // typing.
  connect(field_->lineEdit(), &QLineEdit::textChanged, this,
          [this](const QString& text) { actions()->setConfirmEnabled(!text.isEmpty()); });
  connect(field_, &PasswordField::submitted, this, &UnlockDialog::submit);
  connect(actions(), &DialogActions::confirmed, this, &UnlockDialog::submit);
  // An empty field sends no change signal at the start, so the first state is set by hand.
  actions()->setConfirmEnabled(false);
  field_->lineEdit()->setFocus();
}

UnlockDialog::~UnlockDialog() { wipeField(field_); }

// Hands the password to the action and waits with the dialog open. The answer is one of three:
// imported closes it as accepted, a failure closes it as rejected, and a text is shown under the
// field for another try.
void UnlockDialog::submit() {
  // Enter reaches this method without passing through the confirm button, so its disabled state is
  // not enough: the empty field and the attempt already running are tested again.
  if (busy_ || field_->lineEdit()->text().isEmpty()) return;
  busy_ = true;
  actions()->setBusy(true);
  // The text stays in the field during the attempt, so that it can be corrected afterwards;
  // read-only keeps it equal to what is being tried.
  field_->lineEdit()->setReadOnly(true);
  field_->setErrorText({});
  // The import can outlast the dialog, in which case the answer is dropped.
  QPointer<UnlockDialog> self(this);
  action_(takeField(field_), [self](ImportAttempt attempt) {
    if (!self) return;
    if (std::holds_alternative<ImportImported>(attempt)) return self->accept();
    if (auto* failure = std::get_if<BackupFailure>(&attempt)) {
      // Stored before reject(), whose finished signal makes askBackupPassword() read it.
      self->failure_ = std::move(*failure);
      return self->reject();
    }
    // Only a text answer gets this far. The busy state is undone completely, or the next submit
    // would return at its first line.
    self->busy_ = false;
    self->actions()->setBusy(false);
    self->field_->lineEdit()->setReadOnly(false);
    self->field_->setErrorText(std::get<QString>(attempt));
    // The next keystroke replaces the whole password.
    self->field_->lineEdit()->selectAll();
    self->field_->lineEdit()->setFocus();
  });
}

void askBackupPassword(QWidget* context, ImportAction action,
                       std::function<void(result::Result<bool, BackupFailure>)> done) {
  auto* dialog = new UnlockDialog(context, std::move(action));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
    // A failure and a cancel both close the dialog as rejected, so the stored failure is looked at
    // first. What remains is true for an import and false for a cancel.
    if (dialog->failure()) return done(result::unexpected(*dialog->failure()));
    done(code == QDialog::Accepted);
  });
  dialog->present();
}

// ---------------------------------------------------------------- other dialogs

void confirmPlaintextBackup(QWidget* context, std::function<void(bool)> done) {
  QWidget* body = column(0);
  body->layout()->addWidget(paragraph(QStringLiteral("Toute personne qui accède à ce fichier pourra lire les données "
                                                     "de vos patients. Conservez-le en lieu sûr, ou créez plutôt une "
                                                     "sauvegarde chiffrée."),
                                      body));
  auto* dialog = new AppDialog(context, QStringLiteral("Créer une sauvegarde non chiffrée\u202F?"), body,
                               new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Créer quand même")), 400);
  dialog->setObjectName(QStringLiteral("backup.confirmPlain"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog->actions(), &DialogActions::confirmed, dialog, &QDialog::accept);
  // Whichever way the dialog ends, the caller gets an answer, and only the confirm button makes it
  // true.
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [done = std::move(done)](int code) { done(code == QDialog::Accepted); });
  dialog->present();
}

void showImportReport(QWidget* context, const api::BackupImportReport& report) {
  QWidget* body = column(8);
  // One paragraph per line of the summary, so the number of rows follows what was imported.
  for (const QString& line : importSummary(fr(), report)) body->layout()->addWidget(paragraph(line, body));
  auto* actions = new DialogActions(QString(), QStringLiteral("Fermer"));
  auto* dialog = new AppDialog(context, QStringLiteral("Importation terminée"), body, actions, 400);
  dialog->setObjectName(QStringLiteral("backup.report"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(actions, &DialogActions::confirmed, dialog, &QDialog::accept);
  dialog->present();
}

// ---------------------------------------------------------------- the section

BackupSection::BackupSection(BackupController& controller, bool compact, std::function<void()> afterImport,
                             QWidget* parent)
    : QWidget(parent), controller_(controller), after_import_(std::move(afterImport)) {
  setObjectName(QStringLiteral("backup.section"));
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(16));
  auto* heading = new QVBoxLayout;
  heading->setSpacing(dp(4));
  heading->addWidget(themedLabel(QStringLiteral("Sauvegarde"), TextToken::heading, false, this));
  heading->addWidget(paragraph(
      QStringLiteral("Transférez toutes vos données vers un autre appareil, ou conservez-en une copie."), this, true));
  rows->addLayout(heading);

  // Créer une sauvegarde.
  QWidget* create = column(12);
  format_ = new SegmentedChoice(QStringLiteral("Format de la sauvegarde"), create);
  format_->setObjectName(QStringLiteral("backup.format"));
  format_->setExpand(true);
  std::vector<SegmentOption> formats;
  // The choice carries the enumerator as an integer, which the handler below casts back and
  // refresh() uses to select the segment. All three must use the same conversion.
  for (BackupFormat f : kBackupFormats) formats.push_back({static_cast<int>(f), BackupFormats::label(f)});
  format_->setOptions(formats);
  connect(format_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    // A value that is not valid leaves the controller's format alone, and the refresh below then
    // selects that format again.
    if (value.isValid()) controller_.setFormat(static_cast<BackupFormat>(value.toInt()));
    refresh();
  });
  create->layout()->addWidget(format_);
  auto* described = new QHBoxLayout;
  described->setSpacing(dp(12));
  format_icon_ = new IconTile(AppIcon::lock, IconTileSize::small, create);
  described->addWidget(format_icon_, 0, Qt::AlignTop);
  // Created empty: refresh() fills in the description of the current format.
  format_text_ = paragraph({}, create, true);
  format_text_->setObjectName(QStringLiteral("backup.formatDescription"));
  described->addWidget(format_text_, 1, Qt::AlignVCenter);
  static_cast<QVBoxLayout*>(create->layout())->addLayout(described);
  plain_notice_ = new InlineNotice(
      QStringLiteral("Ce fichier n’est pas chiffré\u202F: toute personne qui y accède peut lire les données de vos patients."),
      NoticeTone::warning, create);
  plain_notice_->setObjectName(QStringLiteral("backup.plainNotice"));
  create->layout()->addWidget(plain_notice_);
  create_ = new AppButton(QStringLiteral("Créer la sauvegarde"), create);
  create_->setObjectName(QStringLiteral("backup.create"));
  connect(create_, &QAbstractButton::clicked, this, &BackupSection::createNow);
  create->layout()->addWidget(create_);
  create->layout()->setAlignment(create_, Qt::AlignRight);
  rows->addWidget(new AppCard(create, {QStringLiteral("Créer une sauvegarde"), {}, nullptr}));

  // Importer une sauvegarde.
  QWidget* import = column(12);
  import->layout()->addWidget(paragraph(
      QStringLiteral("Les données de la sauvegarde s’ajoutent à celles de cet appareil. Rien n’est modifié ni supprimé."),
      import, true));
  import_ = new AppButton(QStringLiteral("Importer une sauvegarde…"), import);
  import_->setObjectName(QStringLiteral("backup.import"));
  import_->setVariant(AppButtonVariant::secondary);
  connect(import_, &QAbstractButton::clicked, this, &BackupSection::importNow);
  import->layout()->addWidget(import_);
  import->layout()->setAlignment(import_, Qt::AlignRight);
  rows->addWidget(new AppCard(import, {QStringLiteral("Importer une sauvegarde"), {}, nullptr}));

  // Flags and format both arrive through this one signal.
  connect(&controller_, &BackupController::changed, this, &BackupSection::refresh);
  // Comes after both buttons have been placed, since it reaches each one's layout through its
  // parent. The refresh then gives the widgets their first content.
  setCompact(compact);
  refresh();
}

void BackupSection::setCompact(bool compact) {
  for (AppButton* button : {create_, import_}) {
    button->setExpand(compact);
    // An aligned item keeps its preferred width in a Qt layout. Clearing the alignment is what
    // lets the button fill the row in compact mode; otherwise it goes back to the right.
    button->parentWidget()->layout()->setAlignment(button, compact ? Qt::Alignment() : Qt::AlignRight);
  }
}

// Can be called at any time, since it derives everything from the controller. During a creation
// the create button is busy and the import button disabled; during an import it is the other way
// round.
void BackupSection::refresh() {
  const BackupFormat format = controller_.format();
  format_->setValue(static_cast<int>(format));
  format_icon_->setIcon(format == BackupFormat::encrypted ? AppIcon::lock : AppIcon::document);
  format_text_->setText(BackupFormats::description(format));
  plain_notice_->setVisible(format == BackupFormat::excel);
  create_->setBusy(controller_.creating());
  create_->setEnabled(!controller_.importing());
  import_->setBusy(controller_.importing());
  import_->setEnabled(!controller_.creating());
}

void BackupSection::say(const QString& message) { AppSnackBar::show(this, message); }

void BackupSection::createNow() {
  // The controller starts whatever it is asked to, so this test is what keeps a second step from
  // overlapping a running one.
  if (controller_.creating() || controller_.importing()) return;
  QPointer<BackupSection> self(this);
  // Common end of both paths, called only once the user has confirmed or given a password. The
  // time is therefore that of the confirmation, which decides the day in the file name.
  auto run = [self](std::optional<api::SecretText> password) {
    if (!self) return;
    self->controller_.create(QDateTime::currentDateTime(), std::move(password), self->window(),
                             [self](BackupCreated created) {
                               if (!self) return;
                               if (!created) return self->say(failureMessage(created.error(), u"La sauvegarde a échoué."_qs));
                               // False means that the save dialog was cancelled, which needs no
                               // message.
                               if (*created) self->say(QStringLiteral("Sauvegarde enregistrée"));
                             });
  };
  if (controller_.format() == BackupFormat::excel) {
    return confirmPlaintextBackup(this, [run](bool confirmed) {
      if (confirmed) run(std::nullopt);
    });
  }
  askNewBackupPassword(this, controller_.minPasswordLength(), [run](std::optional<api::SecretText> password) {
    // No password means that the dialog was cancelled: nothing starts and no flag is raised.
    if (password) run(std::move(password));
  });
}

void BackupSection::importNow() {
  if (controller_.creating() || controller_.importing()) return;
  QPointer<BackupSection> self(this);
  const QString failedText = QStringLiteral("L’importation a échoué.");
  // By the time this answer arrives the controller has lowered its importing flag; each restore()
  // below raises it again for its own duration.
  controller_.pick(window(), [self, failedText](BackupPicked picked) {
    if (!self) return;
    if (!picked) return self->say(failureMessage(picked.error(), failedText));
    // The open dialog was cancelled, so the import ends without a message.
    if (!*picked) return;
    // Shared because the unlock dialog may try the same file several times, once for each password
    // entered.
    auto file = std::make_shared<PickedBackup>(std::move(**picked));
    // The success answer given to the unlock dialog carries no data, so the report travels beside
    // it: an attempt fills this in and finish reads it.
    auto report = std::make_shared<std::optional<api::BackupImportReport>>();
    auto attempt = [self, file, report](std::optional<api::SecretText> password,
                                        std::function<void(ImportAttempt)> answer) {
      if (!self) return;
      self->controller_.restore(*file, std::move(password),
                                [report, answer](api::CallResult<api::BackupImportReport> imported) {
                                  if (imported) {
                                    *report = *imported;
                                    return answer(ImportImported{});
                                  }
                                  const api::CallError& error = imported.error();
                                  // The kind is tested before the code, which is read only for
                                  // core errors. A wrong password becomes a text, which keeps the
                                  // unlock dialog open; every other error becomes a failure and
                                  // ends the import.
                                  if (error.kind == api::CallError::Kind::core &&
                                      error.core.code == api::CoreErrorCode::wrongBackupPassword)
                                    return answer(errorMessage(error.core, fr()));
                                  answer(BackupFailure(error));
                                });
    };
    auto finish = [self, report, failedText](result::Result<bool, BackupFailure> outcome) {
      if (!self) return;
      if (!outcome) return self->say(failureMessage(outcome.error(), failedText));
      // The unlock dialog was cancelled, so there is neither a message nor a report.
      if (!*outcome) return;
      // The callback is optional. It runs before the report opens, and the stores have already
      // reloaded by then.
      if (self->after_import_) self->after_import_();
      if (*report) showImportReport(self, **report);
    };
    // Only a sealed file goes through the unlock dialog, which repeats the attempt as needed.
    // Another kind is tried once, without a password.
    if (file->kind == api::BackupFileKind::encrypted)
      return askBackupPassword(
          self,
          [attempt](api::SecretText password, std::function<void(ImportAttempt)> answer) {
            attempt(std::move(password), std::move(answer));
          },
          finish);
    attempt(std::nullopt, [finish](ImportAttempt tried) {
      if (auto* failure = std::get_if<BackupFailure>(&tried)) return finish(result::unexpected(*failure));
      finish(true);
    });
  });
}

}  // namespace client::procedure_log
