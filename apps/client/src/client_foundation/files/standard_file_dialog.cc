/*
 * Gives the application's file dialogs a common starting folder and French sizes and dates.
 * Preparing a dialog sets its folder, puts a proxy over its file model and listens for its end; an
 * accepted choice updates one folder shared by the whole process, which the next dialog reads.
 */
#include "client_foundation/files/standard_file_dialog.h"

#include <QtCore/qdir.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qidentityproxymodel.h>
#include <QtCore/qlocale.h>
#include <QtCore/qstandardpaths.h>
#include <QtGui/qfilesystemmodel.h>
#include <QtWidgets/qfiledialog.h>

namespace client {

namespace {

// Touched on the GUI thread only, where the dialogs live.
QString& lastFolder() {
  // Empty until a first file is chosen, and forgotten when the program ends.
  static QString folder;
  return folder;
}

// The dialog's list, its sizes and dates written as the default (French) locale writes
// them: Qt's file model writes them in the system's language.
class FrenchFileList : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // Only displayed text is rewritten. Other roles, and a source that is not a file system model,
    // pass through unchanged.
    if (role != Qt::DisplayRole || files == nullptr || !index.isValid())
      return QIdentityProxyModel::data(index, role);
    // The file model understands only its own indexes, not the proxy's.
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
      case kSizeColumn: {
        if (files->isDir(source)) return QIdentityProxyModel::data(index, role);
        return QLocale().formattedDataSize(files->size(source));
      }
      case kDateColumn: {
        const QDateTime modified = files->lastModified(source);
        if (!modified.isValid()) return QIdentityProxyModel::data(index, role);
        return QLocale().toString(modified, QLocale::ShortFormat);
      }
      default: return QIdentityProxyModel::data(index, role);
    }
  }

 private:
  // QFileSystemModel's columns: name, size, type, date modified.
  static constexpr int kSizeColumn = 1;
  static constexpr int kDateColumn = 3;
};

}  // namespace

QString fileDialogFolder() {
  const QString& last = lastFolder();
  // Checked again each time, since the folder may have been removed or unmounted since it was
  // remembered.
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

void prepareFileDialog(QFileDialog& dialog) {
  dialog.setDirectory(fileDialogFolder());
  // The dialog is the proxy's parent, so the two are deleted together.
  dialog.setProxyModel(new FrenchFileList(&dialog));
  // A cancelled dialog leaves the remembered folder alone. After /a/b/c.xlsx is accepted, /a/b is
  // kept.
  QObject::connect(&dialog, &QDialog::finished, &dialog, [&dialog](int outcome) {
    const QStringList chosen = dialog.selectedFiles();
    if (outcome == QDialog::Accepted && !chosen.isEmpty())
      lastFolder() = QFileInfo(chosen.first()).absolutePath();
  });
}

}  // namespace client
