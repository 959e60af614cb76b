// The file dialogs open in the documents folder, then where the last file was chosen,
// never in the program's working folder, and list sizes, dates and kinds in French
// whatever the system's language (the tests run under a German one).
#include <gtest/gtest.h>

#include <QtCore/qdir.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qlocale.h>
#include <QtCore/qtemporarydir.h>
#include <QtWidgets/qtreeview.h>

#include "client_foundation/files/standard_file_dialog.h"
#include "client_foundation/files/tests/file_dialogs.h"
#include "ui_test.h"

namespace client::files_test {
namespace {

// HOME and XDG_CONFIG_HOME moved into a folder of the test's, as long as it lives.
class OwnHome {
 public:
  OwnHome() : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", QFile::encodeName(dir_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral(".config"))));
  }
  ~OwnHome() {
    qputenv("HOME", home_);
    qputenv("XDG_CONFIG_HOME", config_);
  }
  QString path(const QString& name = {}) const { return name.isEmpty() ? dir_.path() : dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
  QByteArray home_;
  QByteArray config_;
};

// The folder a prepared dialog opens in.
QString openedIn() {
  QFileDialog dialog;
  prepareFileDialog(dialog);
  return QFileInfo(dialog.directory().absolutePath()).canonicalFilePath();
}

QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

TEST(StandardFileDialog, OpensInTheDocumentsThenWhereTheLastFileWasChosen) {
  OwnHome home;
  const QString working = QDir::currentPath();
  QDir::setCurrent(home.path());
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("sous-dossier")));
  // No documents folder: the home folder, not the working one.
  EXPECT_EQ(openedIn(), canonical(home.path()));
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
  EXPECT_EQ(openedIn(), canonical(home.path(QStringLiteral("Documents"))));

  // A file saved elsewhere: the next dialog opens there, whichever kind it is.
  QWidget window;
  PlatformFileExporter exporter;
  Outcome<FileExporter::Saved> saved;
  exporter.exportFile(ExportFile{FileBytes{1}, QStringLiteral("journal.csv"), QStringLiteral("text/csv"),
                                 QStringLiteral("csv")},
                      &window, saved.done());
  QFileDialog* dialog = openDialog(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(canonical(dialog->directory().absolutePath()), canonical(home.path(QStringLiteral("Documents"))));
  EXPECT_EQ(canonical(QFileInfo(dialog->selectedFiles().value(0)).absolutePath()),
            canonical(home.path(QStringLiteral("Documents"))))
      << "the suggested name stands in that folder";
  answer(*dialog, home.path(QStringLiteral("sous-dossier/journal.csv")));
  ASSERT_TRUE(saved.wait());
  EXPECT_EQ(openedIn(), canonical(home.path(QStringLiteral("sous-dossier"))));

  // That folder gone: the documents again.
  ASSERT_TRUE(QDir(home.path(QStringLiteral("sous-dossier"))).removeRecursively());
  EXPECT_EQ(openedIn(), canonical(home.path(QStringLiteral("Documents"))));
  QDir::setCurrent(working);
}

TEST(StandardFileDialog, ListsKindsSizesAndDatesInFrench) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Comptes")));
  ASSERT_TRUE(writeContents(dir.filePath(QStringLiteral("rapport.pdf")), QByteArray(2048, 'x')));
  QWidget window;
  window.resize(900, 600);
  window.show();
  auto* dialog = new QFileDialog(&window);
  prepareFileDialog(*dialog);
  dialog->setViewMode(QFileDialog::Detail);
  dialog->setDirectory(dir.path());
  dialog->resize(760, 460);
  dialog->show();
  auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(list, nullptr);
  QAbstractItemModel* model = list->model();
  const auto row = [&](const QString& name) -> QStringList {
    for (int r = 0; r < model->rowCount(list->rootIndex()); ++r) {
      if (model->index(r, 0, list->rootIndex()).data().toString() != name) continue;
      QStringList cells;
      for (int c = 0; c < 4; ++c) cells << model->index(r, c, list->rootIndex()).data().toString();
      return cells;
    }
    return {};
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row(QStringLiteral("rapport.pdf")).isEmpty(); }, 5000));
  const QLocale french(QLocale::French, QLocale::France);
  const QStringList file = row(QStringLiteral("rapport.pdf"));
  EXPECT_EQ(file[1], french.formattedDataSize(2048));
  EXPECT_EQ(file[3], french.toString(QFileInfo(dir.filePath(QStringLiteral("rapport.pdf"))).lastModified(),
                                     QLocale::ShortFormat));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row(QStringLiteral("Comptes")).isEmpty(); }, 5000));
  EXPECT_EQ(row(QStringLiteral("Comptes"))[2], QStringLiteral("Dossier"));
  // Qt's own texts, from its French translations.
  EXPECT_EQ(dialog->labelText(QFileDialog::Reject), QStringLiteral("Annuler"));
  QTest::qWait(50);
  EXPECT_FALSE(testing::savePicture(*dialog, QStringLiteral("file_dialog")).isEmpty());
  dialog->reject();
  delete dialog;
}

}  // namespace
}  // namespace client::files_test
