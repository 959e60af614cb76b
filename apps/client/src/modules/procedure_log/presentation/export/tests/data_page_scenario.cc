// "Mes données" end to end: the real App over its core, the device secret in a keyring on
// a private bus, 30 entries seeded through the App's own client. Exported as a spreadsheet
// (openpyxl reads its sheets), as CSV and as the PDF report, each named in Qt's save
// dialog by typing; a sealed backup written (its password typed, Tab, its confirmation,
// Enter) and a plain one; every file saved is the user's alone (0600) under the usual umask;
// the interventions erased (a wrong PIN, then the right one); the sealed backup imported
// back (a wrong password, then the right one). A picture after each step.
#include <gtest/gtest.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qprocess.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qfiledialog.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>

#include <sys/stat.h>

#include <optional>
#include <string>

#include "api/calls.h"
#include "app/app_root.h"
#include "app_scenario.h"
#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/navigation.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "modules/procedure_log/presentation/export/backup_controller.h"
#include "modules/procedure_log/presentation/export/backup_section.h"
#include "modules/procedure_log/presentation/export/erase_section.h"
#include "modules/procedure_log/presentation/export/export_controller.h"
#include "modules/procedure_log/presentation/export/export_page.h"
#include "modules/vault/tests/gate_driver.h"
#include "router/scoped.h"

namespace client::procedure_log {
namespace {

using client::testing::await;
using vault::testing::GateDriver;

const QString kPin = QStringLiteral("135790");

// A program's output; one that does not end within 60 s is killed and fails.
QString runTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return {};
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished(5000);
    ADD_FAILURE() << program.toStdString() << " did not finish";
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// The permission bits of a file; -1 when it cannot be read.
int modeOf(const QString& path) {
  struct stat status {};
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? static_cast<int>(status.st_mode & 07777)
                                                                   : -1;
}

class DataPageScenario : public testing::AppScenario {
 protected:
  ExportView* view() { return find<ExportView>(QStringLiteral("export.view"), 10000); }
  bool snackIs(const QString& text) { return waitFor([&] { return snack() == text; }, 20000); }

  // The visible button so named, pressed once the page has settled.
  void click(const QString& name) {
    QAbstractButton* button = nullptr;
    waitFor([&] {
      button = nullptr;
      for (auto* b : window()->findChildren<QAbstractButton*>(name))
        if (b->isVisible() && b->isEnabled()) button = b;
      return button != nullptr;
    });
    ASSERT_NE(button, nullptr) << name.toStdString();
    QTest::qWait(200);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void tab(DataTab which) {
    ExportView* shown = view();
    ASSERT_NE(shown, nullptr);
    shown->selectTab(which);
    QTest::qWait(200);
  }
  // The shown dialog named so.
  template <class T = AppDialog>
  T* dialog(const QString& name) {
    T* found = nullptr;
    waitFor([&] {
      found = nullptr;
      for (auto* d : window()->findChildren<T*>(name))
        if (d->isVisible()) found = d;
      return found != nullptr;
    }, 20000);
    return found;
  }
  // Types the file's path into Qt's own dialog and presses Return.
  void saveAs(const QString& path) {
    QFileDialog* files = nullptr;
    ASSERT_TRUE(waitFor([&] { return (files = window()->findChild<QFileDialog*>()) && files->isVisible(); }, 20000));
    // Once the dialog has shown its folder, which would reset a name typed earlier.
    QTest::qWait(700);
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->clear();
    QTest::keyClicks(name, path);
    QTest::keyClick(name, Qt::Key_Return);
    // Return may go to the name's completion list first: then the dialog's own button.
    if (!waitFor([&] { return !files->isVisible(); }, 1000)) QMetaObject::invokeMethod(files, "accept");
  }
  void typePinIn(const QString& pin) {
    PinEntry* entry = nullptr;
    ASSERT_TRUE(waitFor([&] {
      entry = nullptr;
      for (auto* e : window()->findChildren<PinEntry*>())
        if (e->isVisible() && e->isEnabled()) entry = e;
      return entry != nullptr;
    }, 20000));
    QTest::keyClicks(entry, pin);
  }
  void exportAs(ExportKind kind, const QString& path) {
    ExportView* shown = view();
    ASSERT_NE(shown, nullptr);
    auto& controller = read<ExportController>(shown);
    controller.setKind(kind);
    ASSERT_TRUE(waitFor([&] { return controller.canExport(); }, 20000));
    click(QStringLiteral("export.run"));
    saveAs(path);
    ASSERT_TRUE(snackIs(QStringLiteral("Export enregistré"))) << snack().toStdString();
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(modeOf(path), 0600) << path.toStdString();
    static_cast<AppRoot*>(window())->messenger()->dismiss();
  }
};

TEST_F(DataPageScenario, ExportsBackupErasureAndImport) {
  APP_SCENARIO();
  // What most sessions have: files would be readable by all unless made otherwise.
  ::umask(022);
  useKeyring();
  QWidget* app = startApp();
  ASSERT_NE(app, nullptr);
  app->resize(1280, 900);
  ASSERT_TRUE(GateDriver(*app).createVault(kPin));

  // 30 entries of this year, through the App's own client.
  const QDate today = QDate::currentDate();
  for (int i = 0; i < 30; ++i) {
    auto id = api::calls::new_procedure_id(client());
    ASSERT_TRUE(id);
    api::ProcedureInput input;
    const QDate day = QDate(today.year(), 1, 1).addDays(i % std::max(1, today.dayOfYear()));
    input.surgery_date = {day.year(), static_cast<std::uint32_t>(day.month()), static_cast<std::uint32_t>(day.day())};
    input.patient_last_name = "Patient " + std::to_string(i);
    input.patient_first_name = "Claire";
    input.over_fee_cents = 5000 + 100 * i;
    auto saved = await<api::ProcedureRecord>(
        [&](auto done) { api::calls::save_procedure(client(), *id, input, std::move(done)); });
    ASSERT_TRUE(saved) << saved.error().message();
  }

  click(QStringLiteral("shell.nav:/procedures/export"));
  ExportView* page = view();
  ASSERT_NE(page, nullptr);
  auto& exports = read<ExportController>(page);
  ASSERT_TRUE(waitFor([&] { return exports.preview() && exports.preview()->procedures == 30; }, 20000));
  shot(QStringLiteral("01-export"), QStringLiteral("/procedures/export"));

  const QDir out(folder());
  exportAs(ExportKind::excel, out.filePath(QStringLiteral("journal.xlsx")));
  const QString sheets = runTool(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1]); "
                                                 "print('|'.join(wb.sheetnames)); print(wb.worksheets[0].max_row)"),
                                  out.filePath(QStringLiteral("journal.xlsx"))});
  EXPECT_TRUE(sheets.contains(QStringLiteral("\n31"))) << "a header and 30 rows: " << sheets.toStdString();
  exportAs(ExportKind::csv, out.filePath(QStringLiteral("journal.csv")));
  QFile csv(out.filePath(QStringLiteral("journal.csv")));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  EXPECT_EQ(csv.readAll().count('\n'), 31);
  exportAs(ExportKind::pdf, out.filePath(QStringLiteral("rapport.pdf")));
  const QString report = runTool(QStringLiteral("pdftotext"), {out.filePath(QStringLiteral("rapport.pdf")),
                                                               QStringLiteral("-")});
  EXPECT_TRUE(report.contains(QStringLiteral("Rapport d’activité"))) << report.left(300).toStdString();
  shot(QStringLiteral("02-exported-pdf"));

  // A sealed backup.
  tab(DataTab::backup);
  shot(QStringLiteral("03-backup"));
  click(QStringLiteral("backup.create"));
  auto* password = dialog<NewPasswordDialog>(QStringLiteral("backup.newPassword"));
  ASSERT_NE(password, nullptr);
  // As typed: the password, Tab, the confirmation, Enter, each key where the focus is.
  ASSERT_TRUE(waitFor([&] { return password->focusWidget() == password->passwordField()->lineEdit(); }));
  QTest::keyClicks(password->focusWidget(), QStringLiteral("cheval agrafe"));
  QTest::keyClick(password->focusWidget(), Qt::Key_Tab);
  QTest::keyClicks(password->focusWidget(), QStringLiteral("cheval agrafe"));
  EXPECT_EQ(password->confirmField()->lineEdit()->text(), QStringLiteral("cheval agrafe"));
  EXPECT_FALSE(password->confirmField()->passwordVisible());
  shot(QStringLiteral("04-backup-password"));
  QTest::keyClick(password->focusWidget(), Qt::Key_Return);
  const QString backup = out.filePath(QStringLiteral("sauvegarde.veldrin"));
  saveAs(backup);
  ASSERT_TRUE(snackIs(QStringLiteral("Sauvegarde enregistrée"))) << snack().toStdString();
  ASSERT_TRUE(QFile::exists(backup));
  EXPECT_EQ(modeOf(backup), 0600);
  static_cast<AppRoot*>(window())->messenger()->dismiss();

  // A plain one, after its warning.
  read<BackupController>(page).setFormat(BackupFormat::excel);
  click(QStringLiteral("backup.create"));
  AppDialog* plain = dialog(QStringLiteral("backup.confirmPlain"));
  ASSERT_NE(plain, nullptr);
  QTest::mouseClick(plain->actions()->confirmButton(), Qt::LeftButton);
  const QString workbook = out.filePath(QStringLiteral("sauvegarde.xlsx"));
  saveAs(workbook);
  ASSERT_TRUE(snackIs(QStringLiteral("Sauvegarde enregistrée"))) << snack().toStdString();
  EXPECT_EQ(modeOf(workbook), 0600);

  // The interventions erased: a wrong PIN first.
  tab(DataTab::erase);
  auto& erase = read<EraseController>(page);
  ASSERT_TRUE(waitFor([&] { return erase.inventory() && erase.inventory()->procedures == 30; }, 20000));
  click(QStringLiteral("erase.procedures"));
  shot(QStringLiteral("05-erase"));
  click(QStringLiteral("erase.run"));
  AppDialog* confirm = dialog(QStringLiteral("erase.confirm"));
  ASSERT_NE(confirm, nullptr);
  shot(QStringLiteral("06-erase-confirm"));
  QTest::mouseClick(confirm->actions()->confirmButton(), Qt::LeftButton);
  typePinIn(QStringLiteral("111111"));
  ASSERT_TRUE(waitFor([&] {
    for (auto* notice : window()->findChildren<InlineNotice*>())
      if (notice->isVisible() && notice->message().startsWith(QStringLiteral("Code PIN incorrect."))) return true;
    return false;
  }, 20000));
  shot(QStringLiteral("07-erase-wrong-pin"));
  typePinIn(kPin);
  AppDialog* erased = dialog(QStringLiteral("erase.report"));
  ASSERT_NE(erased, nullptr);
  shot(QStringLiteral("08-erased"));
  QTest::mouseClick(erased->actions()->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return erase.inventory() && erase.inventory()->procedures == 0; }, 20000));
  ASSERT_TRUE(waitFor([&] { return exports.preview() && exports.preview()->procedures == 0; }, 20000));

  // The backup back: a wrong password, then the right one.
  tab(DataTab::backup);
  click(QStringLiteral("backup.import"));
  QFileDialog* files = nullptr;
  ASSERT_TRUE(waitFor([&] { return (files = window()->findChild<QFileDialog*>()) && files->isVisible(); }, 20000));
  saveAs(backup);
  auto* unlock = dialog<UnlockDialog>(QStringLiteral("backup.unlock"));
  ASSERT_NE(unlock, nullptr) << snack().toStdString();
  QTest::keyClicks(unlock->passwordField()->lineEdit(), QStringLiteral("cheval"));
  unlock->submit();
  ASSERT_TRUE(waitFor([&] {
    for (auto* label : unlock->findChildren<QLabel*>())
      if (label->isVisible() && label->text() == QStringLiteral("Mot de passe incorrect.")) return true;
    return false;
  }, 30000));
  shot(QStringLiteral("09-import-wrong-password"));
  QTest::keyClicks(unlock->passwordField()->lineEdit(), QStringLiteral("cheval agrafe"));
  unlock->submit();
  AppDialog* imported = dialog(QStringLiteral("backup.report"));
  ASSERT_NE(imported, nullptr);
  QStringList lines;
  for (auto* label : imported->findChildren<QLabel*>()) lines << label->text();
  EXPECT_TRUE(lines.contains(QStringLiteral("30 interventions ajoutées"))) << lines.join(u'|').toStdString();
  shot(QStringLiteral("10-imported"));
  QTest::mouseClick(imported->actions()->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return exports.preview() && exports.preview()->procedures == 30; }, 20000));
}

}  // namespace
}  // namespace client::procedure_log
