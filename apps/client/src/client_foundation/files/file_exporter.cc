#include "client_foundation/files/file_exporter.h"

#include <QtCore/qsavefile.h>
#include <QtWidgets/qfiledialog.h>

#include <memory>

#include "client_foundation/files/background.h"

namespace client {

result::Result<void, FileError> writeFileReplacing(const QString& path, const FileBytes& bytes) {
  QSaveFile file(path);
  const auto failed = [&] { return result::unexpected(FileError(FileAccessError{path, file.errorString()})); };
  if (!file.open(QIODevice::WriteOnly)) return failed();
  const auto size = static_cast<qint64>(bytes.size());
  if (size > 0 && file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
    file.cancelWriting();
    return failed();
  }
  // Flushed and synced, then renamed over the old file; on failure the temporary goes.
  if (!file.commit()) return failed();
  return {};
}

void PlatformFileExporter::exportFile(ExportFile file, QWidget* parent, std::function<void(Saved)> done) {
  auto* dialog = new QFileDialog(parent);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(file.extension.toUpper() + QStringLiteral(" (*.") + file.extension + QLatin1Char(')'));
  // A name typed without extension gets this one.
  dialog->setDefaultSuffix(file.extension);
  dialog->selectFile(file.fileName);
  auto bytes = std::make_shared<FileBytes>(std::move(file.bytes));
  connect(dialog, &QFileDialog::finished, this, [this, dialog, bytes, done = std::move(done)](int outcome) {
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (outcome != QDialog::Accepted || chosen.isEmpty()) return done(Saved(false));
    const QString path = chosen.first();
    files_detail::runInBackground<Saved>(
        this,
        [path, bytes]() -> Saved {
          auto written = writeFileReplacing(path, *bytes);
          if (!written) return result::unexpected(std::move(written).error());
          return Saved(true);
        },
        done);
  });
  dialog->open();
}

}  // namespace client
