// The backup and erase tabs over the fake core, the dialogs driven as a user would. Backups:
// the password rules, files that are no backup or too large, a wrong then a right
// password, every cancel creating nothing, the import report. Erasure: nothing to erase,
// kept values in both dialogs, counts falling to 0, a wrong then a right PIN, an erasure
// refused while another device's is received, inventory answers out of order.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_foundation/errors/error_messages.h"
#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "fake_core.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/export/backup_section.h"
#include "modules/procedure_log/presentation/export/erase_section.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

const AppLocalizations& messages() { return AppLocalizations::fr(); }

// Goes through errorMessage, so that the tests compare with the localized text and hold no copy of
// it; `attempts` is for a wrong PIN's remaining tries.
QString coreMessage(api::CoreErrorCode code, std::optional<std::uint32_t> attempts = std::nullopt) {
  return errorMessage(api::CoreError{code, attempts, {}, {}}, messages());
}

// The dialogs offer files the test chooses.
struct DialogFiles : FileExporter, FileImporter {
  std::vector<ExportFile> offered;
  // The last save's reply, held until the test calls it: true for a saved file, false for a
  // cancelled dialog.
  std::function<void(Saved)> saving;
  // Empty until a file is asked for, then the byte limit given to the picker.
  std::optional<std::uint64_t> limit;
  std::function<void(Picked)> picking;
  void exportFile(ExportFile file, QWidget*, std::function<void(Saved)> done) override {
    offered.push_back(std::move(file));
    saving = std::move(done);
  }
  void pickOne(const FileType& type, std::uint64_t bytes, QWidget*, std::function<void(Picked)> done) override {
    // Checked at each pick, order included, since QStringList compares item by item.
    EXPECT_EQ(type.extensions, (QStringList{u"veldrin"_qs, u"tallis"_qs, u"xlsx"_qs}));
    limit = bytes;
    picking = std::move(done);
  }
};

// The PIN's pairing with this device's secret, without a keychain.
struct PinVault : VaultService {
  std::vector<std::string> pins;
  api::CallResult<std::uint32_t> pinLength() override { return 6u; }
  // Replies before it returns. The text must be recorded first, because `pin` is then moved into
  // the credential.
  void pinCredential(api::SecretText pin, VaultReply<PinCredential> done) override {
    pins.emplace_back(pin.view());
    done(PinCredential{std::move(pin), api::SecretBytes(std::vector<std::uint8_t>(32, 7))});
  }
};

// The visible top-level widget of type T, if one shows.
template <class T>
T* shown() {
  // The first pass is for a T that is itself a window: findChildren looks below a widget and does
  // not return the widget.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(top); t != nullptr && t->isVisible()) return t;
  for (QWidget* top : QApplication::topLevelWidgets())
    for (T* t : top->findChildren<T*>())
      if (t->isVisible()) return t;
  return nullptr;
}

AppDialog* dialogNamed(const QString& name) {
  // A dialog with a parent is found through its parent's window. Closed dialogs that still exist
  // are passed over, so null means that none is on screen.
  for (QWidget* top : QApplication::topLevelWidgets())
    for (auto* d : top->findChildren<AppDialog*>(name))
      if (d->isVisible()) return d;
  return nullptr;
}

QStringList textsOf(QWidget* widget) {
  QStringList out;
  // Hidden labels count too: a match shows that the text is set, not that it can be seen.
  for (QLabel* label : widget->findChildren<QLabel*>())
    if (!label->text().isEmpty()) out.append(label->text());
  return out;
}

struct DataRig : ::testing::Test {
  logbook_testing::LogbookServices services;
  // Refers into `services`, which must therefore stay declared before it.
  FakeCore& core = services.core;
  DialogFiles files;
  QWidget window;
  SnackBarHost* messenger = nullptr;
  // Kept after its first answer, so that a test can push changes made on another device.
  std::optional<FakeCore::Pending<Fn::watch_remote_changes>> remote;

  void SetUp() override {
    // 67108864 bytes are 64 × 1024 × 1024, hence the 64 in the message for a file that is too
    // large.
    core.answerAlways<Fn::max_backup_bytes>(std::uint32_t{67108864});
    core.answerAlways<Fn::min_backup_password_chars>(std::uint32_t{8});
    answerStores();
    services.monitor.start();
    remote = core.take<Fn::watch_remote_changes>();
    remote->answer();
    deliver();
    window.resize(800, 700);
    messenger = new SnackBarHost(&window);
    window.show();
  }
  void TearDown() override {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(top)) d->reject();
    // Dialogs parented to the window are rejected as well, then the deliver below runs what
    // follows from it while the rig's members still exist.
    for (auto* d : window.findChildren<QDialog*>()) d->reject();
    deliver();
  }
  // The list and billing-profile stores' reloads.
  void answerStores() {
    while (core.waiting(Fn::list_catalog)) core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    // The catalog lists can have several calls queued, hence the loop before this; the two billing
    // calls are answered at most once a round. With nothing waiting, the whole helper does no
    // harm.
    if (core.waiting(Fn::billing_profile)) core.take<Fn::billing_profile>()->answer(api::BillingProfileState{});
    if (core.waiting(Fn::billing_redevance)) core.take<Fn::billing_redevance>()->answer(api::RedevanceState{});
    deliver();
  }
};

// ---------------------------------------------------------------- backups

struct BackupRig : DataRig {
  BackupRepository repository{core.client(), services.changes};
  std::unique_ptr<BackupController> controller;
  BackupSection* section = nullptr;
  // Counts the section's callback: it rises for an import that succeeds, not for a cancelled or
  // failed one.
  int imports = 0;

  void SetUp() override {
    DataRig::SetUp();
    // `files` is passed twice, as the exporter and as the importer.
    controller = std::make_unique<BackupController>(repository, files, files, services.catalogs, services.profile);
    section = new BackupSection(*controller, false, [this] { ++imports; }, &window);
    section->resize(700, 600);
    section->show();
  }
  // "Importer une sauvegarde…" with a picked file the core recognises as `kind`.
  void pickFile(std::optional<api::BackupFileKind> kind) {
    // Walks the real path: the button's action opens the picker, the picked bytes go to the core,
    // and its answer decides what comes next. A failed ASSERT leaves only this helper, so the
    // calling test would go on.
    section->importNow();
    ASSERT_TRUE(files.picking);
    files.picking(FileImporter::Picked(std::optional<FileBytes>(FileBytes{1, 2, 3})));
    auto call = core.take<Fn::backup_file_kind>();
    ASSERT_TRUE(call);
    if (kind)
      call->answer(*kind);
    else
      call->fail(api::CoreErrorCode::invalidBackupFile);
    deliver();
  }
  UnlockDialog* unlock() { return qobject_cast<UnlockDialog*>(dialogNamed(u"backup.unlock"_qs)); }
};

TEST(BackupPasswords, TooShortCountsUserPerceivedCharacters) {
  // Two code points, the letter and a combining accent, seen as one character: 7 of them are still
  // too short although they hold 14 code points.
  const QString decomposed = u"e\u0301"_qs;
  // Three emoji held together by two joiners take 8 UTF-16 units, so a count of units would accept
  // the family alone. As one character, "abcdef" plus the family makes 7 and "abcdefg" plus the
  // family makes 8.
  const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs;
  struct Case {
    const char* name;
    QString password;
    bool tooShort;
  };
  for (const Case& c : {Case{"7 letters", u"abcdefg"_qs, true}, Case{"8 letters", u"abcdefgh"_qs, false},
                        Case{"é composed, 8", QString(8, QChar(0xE9)), false},
                        Case{"é decomposed, 7 (14 code points)", decomposed.repeated(7), true},
                        Case{"é decomposed, 8", decomposed.repeated(8), false},
                        Case{"an emoji family is one", u"abcdef"_qs + family, true},
                        Case{"and one more makes 8", u"abcdefg"_qs + family, false}}) {
    EXPECT_EQ(passwordTooShort(c.password, 8), c.tooShort) << c.name;
  }
}

// Follows both formats through creation. The plain one asks for a confirmation and the encrypted
// one for a password; the core is called only once the dialog has been accepted.
TEST_F(BackupRig, ANewPasswordNeedsTheRuleThenTheSameTwiceAndEachCancelCreatesNothing) {
  // A plain backup: the warning first; "Annuler" creates nothing.
  controller->setFormat(BackupFormat::excel);
  // isVisibleTo asks whether the notice would show with its section, whatever the state of the
  // windows above it.
  EXPECT_TRUE(section->plainNotice()->isVisibleTo(section));
  section->createNow();
  AppDialog* warning = dialogNamed(u"backup.confirmPlain"_qs);
  ASSERT_NE(warning, nullptr);
  warning->actions()->cancelButton()->click();
  // Delivered before counting, so that a call still queued would be seen. The later cancel does
  // the same.
  deliver();
  EXPECT_EQ(core.count(Fn::create_backup_workbook), 0u);

  controller->setFormat(BackupFormat::encrypted);
  EXPECT_FALSE(section->plainNotice()->isVisibleTo(section));
  section->createNow();
  auto* dialog = qobject_cast<NewPasswordDialog*>(dialogNamed(u"backup.newPassword"_qs));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(textsOf(dialog).contains(u"Au moins 8 caractères"_qs));
  const auto type = [](PasswordField* field, const QString& text) {
    // Cleared first, so that each call replaces what the field held and does not add to it.
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), text);
  };
  type(dialog->passwordField(), u"abcdefg"_qs);
  // Seven characters against an empty confirmation break both rules at once, which lets the checks
  // below show that the length is tested first.
  dialog->submit();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(textsOf(dialog).contains(u"Les mots de passe ne correspondent pas."_qs)) << "the rule first";
  type(dialog->passwordField(), u"abcdefgh"_qs);
  // As long as the password and different only in its last character, so the mismatch is the one
  // rule left to break.
  type(dialog->confirmField(), u"abcdefgX"_qs);
  dialog->submit();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(textsOf(dialog).contains(u"Les mots de passe ne correspondent pas."_qs));
  // Cancelled: no core call.
  dialog->actions()->cancelButton()->click();
  deliver();
  EXPECT_EQ(core.count(Fn::create_encrypted_backup), 0u);

  // Both right: the password once to the core, then the save dialog, cancelled: nothing said.
  section->createNow();
  dialog = qobject_cast<NewPasswordDialog*>(dialogNamed(u"backup.newPassword"_qs));
  ASSERT_NE(dialog, nullptr);
  type(dialog->passwordField(), u"correct horse"_qs);
  type(dialog->confirmField(), u"correct horse"_qs);
  dialog->submit();
  // Read before anything is delivered: the fields are emptied by submit itself, not later when the
  // core answers.
  EXPECT_TRUE(dialog->passwordField()->lineEdit()->text().isEmpty()) << "the fields let the password go";
  EXPECT_TRUE(dialog->confirmField()->lineEdit()->text().isEmpty());
  deliver();
  auto call = core.take<Fn::create_encrypted_backup>();
  ASSERT_TRUE(call);
  EXPECT_EQ(std::string(call->args().password.view()), "correct horse");
  // Creation counts as running from the accepted password to the end of the save dialog, and
  // importing is disabled meanwhile.
  EXPECT_TRUE(controller->creating());
  EXPECT_FALSE(section->importButton()->isEnabled());
  call->answer(std::vector<std::uint8_t>{9});
  deliver();
  ASSERT_EQ(files.offered.size(), 1u);
  EXPECT_TRUE(files.offered[0].fileName.startsWith(u"sauvegarde_veldrin_"_qs));
  EXPECT_TRUE(files.offered[0].fileName.endsWith(u".veldrin"_qs));
  // The core has already made the backup here; false stands for the user closing the save dialog,
  // which ends the creation without a message.
  files.saving(FileExporter::Saved(false));
  EXPECT_FALSE(controller->creating());
  EXPECT_TRUE(messenger->message().isEmpty());

  // A plain one saved.
  controller->setFormat(BackupFormat::excel);
  section->createNow();
  dialogNamed(u"backup.confirmPlain"_qs)->actions()->confirmButton()->click();
  deliver();
  core.take<Fn::create_backup_workbook>()->answer(std::vector<std::uint8_t>{1});
  deliver();
  // back() is needed because the encrypted backup offered earlier is still first in the list.
  EXPECT_EQ(files.offered.back().extension, u"xlsx"_qs);
  files.saving(FileExporter::Saved(true));
  EXPECT_EQ(messenger->message(), u"Sauvegarde enregistrée"_qs);
}

// Keys are sent to whichever widget has the focus, so a wrong tab order would put the text in the
// wrong place and fail the test.
TEST_F(BackupRig, PasswordTabConfirmationEnterGivesTwoEqualHiddenFields) {
  section->createNow();
  auto* dialog = qobject_cast<NewPasswordDialog*>(dialogNamed(u"backup.newPassword"_qs));
  ASSERT_NE(dialog, nullptr);
  // Every key goes where the focus is, as the keyboard's would.
  const auto focused = [&] { return dialog->focusWidget(); };
  ASSERT_EQ(focused(), dialog->passwordField()->lineEdit());
  QTest::keyClicks(focused(), u"correct horse"_qs);
  // One Tab must reach the confirmation. If it stopped on the show/hide button, the second text
  // would never get to its field.
  QTest::keyClick(focused(), Qt::Key_Tab);
  EXPECT_EQ(focused(), dialog->confirmField()->lineEdit());
  QTest::keyClicks(focused(), u"correct horse"_qs);
  EXPECT_EQ(dialog->passwordField()->lineEdit()->text(), u"correct horse"_qs);
  EXPECT_EQ(dialog->confirmField()->lineEdit()->text(), u"correct horse"_qs);
  // The typed password contains a space, and a space presses a focused button, so a stop on the
  // show/hide button would have revealed the text.
  EXPECT_FALSE(dialog->passwordField()->passwordVisible());
  EXPECT_FALSE(dialog->confirmField()->passwordVisible());
  // The show/hide buttons come after both fields, before the actions.
  QTest::keyClick(focused(), Qt::Key_Tab);
  EXPECT_EQ(focused(), dialog->passwordField()->toggleButton());
  // Goes back to the confirmation field, so that Return submits from a field and does not act on
  // the show/hide button.
  QTest::keyClick(focused(), Qt::Key_Backtab);
  QTest::keyClick(focused(), Qt::Key_Return);
  deliver();
  auto call = core.take<Fn::create_encrypted_backup>();
  ASSERT_TRUE(call);
  EXPECT_EQ(std::string(call->args().password.view()), "correct horse");
}

TEST(BackupNames, TheLocalDayOfTheTime) {
  // Both times sit at the edge of a day, where a conversion to UTC could change the date: an hour
  // ahead of UTC, 2 January 00:00 is still 1 January there. The second case also shows month and
  // day padded to two digits.
  EXPECT_EQ(backupFileName(QDateTime(QDate(2026, 12, 15), QTime(23, 59)), BackupFormat::encrypted),
            u"sauvegarde_veldrin_2026-12-15.veldrin"_qs);
  EXPECT_EQ(backupFileName(QDateTime(QDate(2026, 1, 2), QTime(0, 0)), BackupFormat::excel),
            u"sauvegarde_veldrin_2026-01-02.xlsx"_qs);
}

TEST_F(BackupRig, FilesThatAreNoBackupOrTooLargeSayWhyWithoutAPasswordDialog) {
  // No kind makes the core refuse the file as an invalid backup.
  pickFile(std::nullopt);
  EXPECT_EQ(unlock(), nullptr);
  EXPECT_EQ(messenger->message(), coreMessage(api::CoreErrorCode::invalidBackupFile));
  EXPECT_FALSE(controller->importing());

  // Refused by the importer at its limit: no core call at all.
  section->importNow();
  EXPECT_EQ(files.limit, 67108864u);
  // An unexpected result is a failure with a reason to show, whereas the empty result further down
  // is a cancelled picker and says nothing.
  files.picking(result::unexpected(FileError(FileTooLargeException{67108864})));
  deliver();
  // The message gives the limit in mebibytes: 67108864 / 1048576 = 64.
  EXPECT_EQ(messenger->message(), messages().errorFileTooLarge(64));
  // The one call comes from the first file; the refused one added none.
  EXPECT_EQ(core.count(Fn::backup_file_kind), 1u);
  // Cancelled: nothing.
  section->importNow();
  files.picking(FileImporter::Picked(std::nullopt));
  EXPECT_FALSE(controller->importing());
  EXPECT_EQ(imports, 0);
}

// Only a wrong password keeps the unlock dialog open for another try; success and other failures
// close it.
TEST_F(BackupRig, AWrongThenARightPasswordImportsAndReports) {
  pickFile(api::BackupFileKind::encrypted);
  UnlockDialog* dialog = unlock();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->actions()->confirmButton()->isEnabled()) << "nothing typed";
  QTest::keyClicks(dialog->passwordField()->lineEdit(), u"faux"_qs);
  dialog->submit();
  auto wrong = core.take<Fn::import_backup>();
  ASSERT_TRUE(wrong);
  EXPECT_EQ(std::string(wrong->args().password->view()), "faux");
  wrong->fail(api::CoreErrorCode::wrongBackupPassword);
  deliver();
  // The same object, not a new dialog opened in its place.
  ASSERT_EQ(unlock(), dialog);
  EXPECT_TRUE(textsOf(dialog).contains(u"Mot de passe incorrect."_qs));
  // Without the selection, the next typing would give "fauxjuste" and not "juste".
  EXPECT_EQ(dialog->passwordField()->lineEdit()->selectedText(), u"faux"_qs) << "the next key replaces it";
  QTest::keyClicks(dialog->passwordField()->lineEdit(), u"juste"_qs);
  dialog->submit();
  auto right = core.take<Fn::import_backup>();
  EXPECT_EQ(std::string(right->args().password->view()), "juste");
  // In order: 30 interventions added, 0 already present, 2 templates, 5 catalog values, and the
  // billing profile imported.
  right->answer(api::BackupImportReport{30, 0, 2, 5, true});
  deliver();
  EXPECT_TRUE(controller->importing()) << "until both stores have reloaded";
  // The core's success is not the end of the import: the lists and the billing profile are read
  // again first, and only then do the dialog close and the report open.
  answerStores();
  EXPECT_FALSE(controller->importing());
  EXPECT_EQ(unlock(), nullptr);
  EXPECT_EQ(imports, 1);
  AppDialog* report = dialogNamed(u"backup.report"_qs);
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(textsOf(report).contains(u"30 interventions ajoutées"_qs));
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    // The theme is shared by the whole process, so it is set back to light after the pictures.
    Theme::instance().setMode(mode);
    testing::savePicture(*report, QStringLiteral("backup_import_report_") +
                                      (mode == ThemeMode::light ? u"light"_qs : u"dark"_qs));
  }
  Theme::instance().setMode(ThemeMode::light);

  // Any other failure closes the dialog and says why.
  pickFile(api::BackupFileKind::encrypted);
  // Any text will do: it only enables the submission, and the failure comes from the core.
  QTest::keyClicks(unlock()->passwordField()->lineEdit(), u"x"_qs);
  unlock()->submit();
  core.take<Fn::import_backup>()->fail(api::CoreErrorCode::unsupportedBackupVersion);
  deliver();
  EXPECT_EQ(unlock(), nullptr);
  EXPECT_EQ(messenger->message(), coreMessage(api::CoreErrorCode::unsupportedBackupVersion));

  // A plain workbook imports at once, without a password.
  pickFile(api::BackupFileKind::workbook);
  EXPECT_EQ(unlock(), nullptr);
  auto plain = core.take<Fn::import_backup>();
  // The password is optional in the call, and empty here, which differs from an empty text.
  EXPECT_FALSE(plain->args().password);
  plain->answer(api::BackupImportReport{});
  deliver();
  answerStores();
  // One for the encrypted import and one for this workbook, whose report is empty; the unsupported
  // version in between added nothing.
  EXPECT_EQ(imports, 2);
}

TEST(ImportSummary, LinesByWhatWasAdded) {
  struct Case {
    api::BackupImportReport report;
    QStringList lines;
  };
  // With nothing added, one sentence replaces all the lines, even with 12 already present.
  // Otherwise the interventions line stays at 0 while other zero counts are left out. Ones take
  // the singular, and 1234 is grouped with a narrow no-break space.
  const Case cases[] = {
      {{0, 12, 0, 0, false}, {u"Toutes les données de cette sauvegarde sont déjà sur cet appareil."_qs}},
      {{0, 0, 1, 0, false}, {u"Aucune intervention ajoutée"_qs, u"1 modèle ajouté"_qs}},
      {{1, 1, 0, 1, true},
       {u"1 intervention ajoutée"_qs, u"1 intervention était déjà présente"_qs, u"1 valeur ajoutée aux référentiels"_qs,
        u"Profil de facturation importé"_qs}},
      {{1234, 2, 3, 40, false},
       {u"1\u202F234 interventions ajoutées"_qs, u"2 interventions étaient déjà présentes"_qs, u"3 modèles ajoutés"_qs,
        u"40 valeurs ajoutées aux référentiels"_qs}},
  };
  for (const Case& c : cases) EXPECT_EQ(importSummary(messages(), c.report), c.lines);
}

// ---------------------------------------------------------------- erasure

api::DataInventory inventory(std::uint32_t procedures, std::uint32_t tags, bool profile) {
  // Fixed here: 1 intervention already deleted and 2 templates.
  api::DataInventory i{procedures, 1, 2, {}, profile};
  // Each erasable kind gets an entry: the tags take the given count and the others have 3 values.
  for (api::CatalogKind kind : kEraseKinds)
    i.catalogs.push_back({kind, kind == api::CatalogKind::tag ? tags : std::uint32_t{3}});
  return i;
}

struct EraseRig : DataRig {
  EraseRepository repository{core.client(), services.changes};
  PinVault vault;
  std::unique_ptr<EraseController> controller;
  EraseSection* section = nullptr;
  // Counts the section's callback: 1 after a completed erasure, still 0 after one the core
  // refused.
  int previews = 0;

  void SetUp() override {
    DataRig::SetUp();
    controller = std::make_unique<EraseController>(repository, vault, services.entries, services.catalogs,
                                                   services.profile);
    section = new EraseSection(*controller, false, [this] { ++previews; }, &window);
    section->resize(700, 900);
    section->show();
  }
  void TearDown() override {
    // Disposed before the base closes the dialogs and delivers, while the vault and the repository
    // still exist.
    controller->dispose();
    DataRig::TearDown();
  }
  void answerInventory(const api::DataInventory& value) {
    auto call = core.take<Fn::data_inventory>();
    ASSERT_TRUE(call);
    call->answer(value);
    deliver();
  }
  void answerPreview(const api::EraseReport& report) {
    auto call = core.take<Fn::preview_erase>();
    ASSERT_TRUE(call);
    call->answer(report);
    deliver();
  }
  PinEntry* pinEntry() { return shown<PinEntry>(); }
  void typePin(const QString& pin) {
    PinEntry* entry = pinEntry();
    ASSERT_NE(entry, nullptr);
    // The vault gives a length of 6, and the sixth digit sends the PIN: the tests press no button
    // after typing.
    QTest::keyClicks(entry, pin);
    deliver();
  }
};

// Loads can overlap, since a remote change starts one while another is waiting; what counts is the
// order in which they were asked, not the order of the answers.
TEST_F(EraseRig, TheInventoryShowsItsCountsAndOnlyTheNewestLoadLands) {
  EXPECT_TRUE(section->spinner()->isVisibleTo(section));
  answerInventory(inventory(12, 4, false));
  EXPECT_FALSE(section->spinner()->isVisibleTo(section));
  EXPECT_EQ(section->proceduresTile()->accessibleDescription(), u"12 interventions, dont 1 déjà supprimée"_qs);
  EXPECT_EQ(section->templatesTile()->accessibleDescription(), u"2 modèles"_qs);
  EXPECT_EQ(section->catalogTile(api::CatalogKind::tag)->accessibleDescription(), u"4 valeurs"_qs);
  EXPECT_EQ(section->profileTile()->accessibleDescription(), u"Aucun profil défini"_qs);
  EXPECT_FALSE(section->profileTile()->isEnabled());
  // The counts are there but nothing is ticked yet, so there is nothing to erase.
  EXPECT_FALSE(section->eraseButton()->isEnabled());
  controller->setProcedures(true);
  controller->setCatalog(api::CatalogKind::tag, true);
  EXPECT_TRUE(section->eraseButton()->isEnabled());

  // Two remote changes; the older load answers last, from before the tags were erased
  // elsewhere: the newer counts stay, the emptied choice is unticked and disabled.
  remote->push(std::string("procedure_log.entries"));
  // Delivered after each push, which leaves two separate loads waiting at the same time.
  deliver();
  remote->push(std::string("procedure_log.catalogs"));
  deliver();
  // Calls are taken in the order they were made, so the first one taken is the older.
  auto older = core.take<Fn::data_inventory>();
  auto newer = core.take<Fn::data_inventory>();
  newer->answer(inventory(12, 0, true));
  deliver();
  // Were this answer to land, the tags would go back to 4 and the profile tile would be disabled
  // again.
  older->answer(inventory(12, 4, false));
  deliver();
  EXPECT_EQ(controller->catalogCount(api::CatalogKind::tag), 0u);
  // Ticked earlier and dropped because its count fell to 0; the interventions, still 12, keep
  // their tick.
  EXPECT_FALSE(controller->catalog(api::CatalogKind::tag));
  EXPECT_FALSE(section->catalogTile(api::CatalogKind::tag)->isEnabled());
  EXPECT_TRUE(controller->procedures());
  EXPECT_TRUE(section->profileTile()->isEnabled());

  // A failed load: its message in place of the choices.
  controller->load();
  core.take<Fn::data_inventory>()->fail(api::CoreErrorCode::locked);
  deliver();
  EXPECT_TRUE(section->loadError()->isVisibleTo(section));
  EXPECT_FALSE(section->choices()->isVisibleTo(section));
  EXPECT_EQ(section->loadError()->message(), coreMessage(api::CoreErrorCode::locked));
}

// The preview decides whether a confirmation opens at all: a scope whose values are all kept ends
// there with a message.
TEST_F(EraseRig, ValuesStillUsedAloneEraseNothingAndOpenNoDialog) {
  answerInventory(inventory(12, 4, true));
  controller->setCatalog(api::CatalogKind::tag, true);
  section->eraseNow();
  EXPECT_TRUE(controller->busy());
  auto call = core.take<Fn::preview_erase>();
  EXPECT_EQ(call->args().scope.catalogs, std::vector<api::CatalogKind>{api::CatalogKind::tag});
  // Of the 4 tags chosen, 0 would be erased and 4 are kept as still in use, so the report erases
  // nothing.
  call->answer(api::EraseReport{0, 0, 0, {{api::CatalogKind::tag, 0, 4}}, 0, false});
  deliver();
  EXPECT_FALSE(controller->busy());
  EXPECT_EQ(messenger->message(), u"Rien à effacer\u202F: les valeurs choisies sont encore utilisées par des interventions "
                                  u"ou des modèles conservés."_qs);
  EXPECT_EQ(dialogNamed(u"erase.confirm"_qs), nullptr);
}

TEST(EraseSummaries, LinesWithKeptValuesInBothDialogs) {
  // Each catalog entry holds its kind, the values erased, then the values kept. Pathologies (3, 2)
  // give a line with a note, tags (0, 1) keep their line for the note's sake, and laboratories (0,
  // 0) give no line. The 2 after the list is the number of intervention types that lose erased
  // acts.
  const api::EraseReport report{12, 1, 1, {{api::CatalogKind::pathology, 3, 2}, {api::CatalogKind::tag, 0, 1},
                                           {api::CatalogKind::laboratory, 0, 0}}, 2, true};
  const std::vector<SummaryLine> confirm{
      {u"12 interventions, dont 1 déjà supprimée"_qs, {}},
      {u"1 modèle"_qs, {}},
      {u"Pathologies\u202F: 3 valeurs"_qs, u"2 valeurs conservées car encore utilisées"_qs},
      {u"Tags\u202F: aucune valeur"_qs, u"1 valeur conservée car encore utilisée"_qs},
      {u"Profil de facturation"_qs, {}},
      {u"Les actes effacés seront retirés de 2 types d’intervention."_qs, {}}};
  EXPECT_EQ(eraseSummary(messages(), report), confirm);
  // The same report once carried out: the wording moves to the past, while the notes on kept
  // values stay the same.
  const std::vector<SummaryLine> done{
      {u"12 interventions effacées"_qs, {}},
      {u"1 modèle effacé"_qs, {}},
      {u"Pathologies\u202F: 3 valeurs effacées"_qs, u"2 valeurs conservées car encore utilisées"_qs},
      {u"Tags\u202F: aucune valeur effacée"_qs, u"1 valeur conservée car encore utilisée"_qs},
      {u"Profil de facturation effacé"_qs, {}},
      {u"Les actes effacés ont été retirés de 2 types d’intervention."_qs, {}}};
  EXPECT_EQ(erasedSummary(messages(), report), done);
  EXPECT_FALSE(erasesNothing(report));
  EXPECT_EQ(proceduresToErase(messages(), 0, 0), u"Aucune intervention"_qs);
}

// The whole flow: preview, confirmation, PIN, erasure, reloads, then the report. A wrong PIN goes
// back one step only, to the PIN entry.
TEST_F(EraseRig, AWrongPinKeepsTheDialogThenTheRightOneErasesAndReloads) {
  answerInventory(inventory(12, 4, true));
  controller->setProcedures(true);
  controller->setCatalog(api::CatalogKind::pathology, true);
  section->eraseNow();
  const api::EraseReport report{12, 1, 0, {{api::CatalogKind::pathology, 1, 2}}, 0, false};
  answerPreview(report);
  AppDialog* confirm = dialogNamed(u"erase.confirm"_qs);
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(textsOf(confirm).contains(u"2 valeurs conservées car encore utilisées"_qs));
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    testing::savePicture(*confirm, QStringLiteral("erase_confirm_") + (mode == ThemeMode::light ? u"light"_qs : u"dark"_qs));
  }
  Theme::instance().setMode(ThemeMode::light);
  confirm->actions()->confirmButton()->click();
  deliver();

  typePin(u"111111"_qs);
  auto wrong = core.take<Fn::erase_data>();
  ASSERT_TRUE(wrong);
  EXPECT_EQ(std::string(wrong->args().pin.view()), "111111");
  EXPECT_TRUE(wrong->args().scope.procedures);
  // The 2 is the number of tries left, which the notice must repeat.
  wrong->fail(api::CoreErrorCode::wrongPin, 2);
  deliver();
  ASSERT_NE(pinEntry(), nullptr) << "the dialog stays";
  QStringList notices;
  for (auto* notice : pinEntry()->window()->findChildren<InlineNotice*>())
    if (notice->isVisible()) notices << notice->message();
  // Compared as a whole list, so a second visible notice would fail the test too.
  EXPECT_EQ(notices, QStringList{coreMessage(api::CoreErrorCode::wrongPin, 2)});
  EXPECT_EQ(controller->procedures(), true) << "nothing erased, the choice kept";

  // Typed without clearing anything: the entry must have emptied itself after the refusal, or
  // these digits would not make a PIN of their own.
  typePin(u"135790"_qs);
  auto right = core.take<Fn::erase_data>();
  right->answer(report);
  deliver();
  // The choice goes as soon as the core has erased, before the new counts are known; the
  // controller stays busy until both the stores and the inventory have answered.
  EXPECT_FALSE(controller->hasSelection()) << "emptied once erased";
  EXPECT_TRUE(controller->busy()) << "until the stores and the inventory have reloaded";
  answerStores();
  answerInventory(inventory(0, 4, true));
  EXPECT_FALSE(controller->busy());
  EXPECT_EQ(pinEntry(), nullptr);
  EXPECT_EQ(previews, 1);
  AppDialog* result = dialogNamed(u"erase.report"_qs);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(textsOf(result).contains(u"12 interventions effacées"_qs));
  EXPECT_TRUE(textsOf(result).contains(u"2 valeurs conservées car encore utilisées"_qs));
  // One pairing per attempt, in the order typed: the credential is asked for again after the
  // refusal.
  EXPECT_EQ(vault.pins, (std::vector<std::string>{"111111", "135790"}));
}

TEST_F(EraseRig, AnErasureReceivedFromAnotherDeviceClosesThePinDialogAndSaysSo) {
  answerInventory(inventory(12, 4, true));
  controller->setTemplates(true);
  section->eraseNow();
  answerPreview(api::EraseReport{0, 0, 2, {}, 0, false});
  dialogNamed(u"erase.confirm"_qs)->actions()->confirmButton()->click();
  deliver();
  typePin(u"135790"_qs);
  // Unlike a wrong PIN, this failure cannot be cured by typing again, so the PIN dialog closes and
  // the reason goes to the snack bar.
  core.take<Fn::erase_data>()->fail(api::CoreErrorCode::erasedElsewhere);
  deliver();
  EXPECT_EQ(pinEntry(), nullptr);
  EXPECT_EQ(messenger->message(), coreMessage(api::CoreErrorCode::erasedElsewhere));
  EXPECT_TRUE(controller->templates()) << "nothing erased";
  EXPECT_FALSE(controller->busy());
  EXPECT_EQ(previews, 0);

  // Cancelling the confirmation ends the flow.
  section->eraseNow();
  // The flow could start again without ticking anything, because the refusal left the templates
  // chosen.
  answerPreview(api::EraseReport{0, 0, 2, {}, 0, false});
  dialogNamed(u"erase.confirm"_qs)->actions()->cancelButton()->click();
  deliver();
  EXPECT_EQ(pinEntry(), nullptr);
  // The single call is the refused one above; the cancelled confirmation reached neither the PIN
  // entry nor the core.
  EXPECT_EQ(core.count(Fn::erase_data), 1u);
}

}  // namespace
}  // namespace client::procedure_log
