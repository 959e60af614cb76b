#include "client_foundation/files/file_exporter.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtWidgets/qfiledialog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "client_foundation/files/background.h"
#include "client_foundation/files/standard_file_dialog.h"

namespace client {

result::Result<void, FileError> writeFileReplacing(const QString& path, const FileBytes& bytes) {
  // A link chosen in the dialog stands for the file it points to, which is the one replaced.
  const QFileInfo chosen(path);
  const QString target = chosen.isSymLink() ? chosen.symLinkTarget() : chosen.absoluteFilePath();
  const QFileInfo destination(target);
  QByteArray temporary = QFile::encodeName(destination.absoluteDir().filePath(
      QStringLiteral(".") + destination.fileName() + QStringLiteral(".XXXXXX")));
  const auto failed = [&](int error) {
    return result::unexpected(
        FileError(FileAccessError{path, QString::fromStdString(std::system_category().message(error))}));
  };
  // Made for this user alone from the start: what it holds (patients' names and notes) is
  // never readable by others, not even while it is written, whatever the umask.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failed(errno);
  const auto discard = [&](int error) {
    ::unlink(temporary.constData());
    return failed(error);
  };
  const auto abandon = [&](int error) {
    ::close(fd);
    return discard(error);
  };
  // A file system without Unix permissions (a USB stick's FAT) refuses the change: there
  // its mount options decide who reads every file, and the save goes on.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 && errno != EPERM && errno != EOPNOTSUPP) return abandon(errno);
  const auto* next = reinterpret_cast<const char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t wrote = ::write(fd, next, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return abandon(wrote < 0 ? errno : EIO);
    next += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  // On disk before it replaces anything: a crash leaves the old file or the new one.
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) return discard(errno);
  if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) return discard(errno);
  return {};
}

void PlatformFileExporter::exportFile(ExportFile file, QWidget* parent, std::function<void(Saved)> done) {
  auto* dialog = new QFileDialog(parent);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(file.extension.toUpper() + QStringLiteral(" (*.") + file.extension + QLatin1Char(')'));
  // A name typed without extension gets this one.
  dialog->setDefaultSuffix(file.extension);
  prepareFileDialog(*dialog);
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
