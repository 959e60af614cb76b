/*
 * Lets the user pick one file and loads it under a byte limit. The dialog opens without blocking;
 * its finished handler passes the chosen path to a bounded read on the thread pool, and the
 * outcome comes back to the caller's callback on the GUI thread. Failures travel as FileError
 * values, turned into a sentence only when shown, and a dismissed dialog is an empty optional, not
 * an error.
 */
#include "client_foundation/files/file_importer.h"

#include <QtCore/qfile.h>
#include <QtWidgets/qfiledialog.h>

#include <algorithm>
#include <limits>

#include "client_foundation/files/background.h"
#include "client_foundation/files/standard_file_dialog.h"

namespace client {

namespace {

// The most that the buffer grows for one read, so a large limit does not by itself allocate a
// large buffer.
constexpr std::uint64_t kReadChunk = 1 << 20;

}  // namespace

const FileType& FileType::backup() {
  // Built once on first use and kept until the program ends, so callers may hold the reference.
  static const FileType type{
      QStringLiteral("Veldrin"),
      {QStringLiteral("veldrin"), QStringLiteral("tallis"), QStringLiteral("xlsx")},
      {QStringLiteral("application/octet-stream"),
       QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
      {QStringLiteral("veldrin.backup"), QStringLiteral("org.openxmlformats.spreadsheetml.sheet")},
  };
  return type;
}

QString FileType::nameFilter() const {
  QStringList patterns;
  for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
  return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString errorMessage(const FileError& error, const AppLocalizations& messages) {
  if (const auto* tooLarge = std::get_if<FileTooLargeException>(&error)) return errorMessage(*tooLarge, messages);
  // A FileAccessError's path and system detail are not shown to the user.
  return genericErrorMessage(messages);
}

result::Result<FileBytes, FileError> readFileAtMost(const QString& path, std::uint64_t limit,
                                                    const std::function<void()>& afterSizeCheck) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return result::unexpected(FileError(FileAccessError{path, file.errorString()}));
  // A negative size cast to unsigned would become huge and read as too large, so it is raised to 0
  // first.
  const auto size = static_cast<std::uint64_t>(std::max<qint64>(file.size(), 0));
  if (size > limit) return result::unexpected(FileError(FileTooLargeException{limit}));
  if (afterSizeCheck) afterSizeCheck();
  // One byte past the limit tells a file that grew since; nothing beyond it is read.
  const std::uint64_t cap = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  FileBytes bytes;
  bytes.reserve(static_cast<std::size_t>(std::min(size + 1, cap)));
  // With a limit of 100 and a file grown to 150 bytes, cap is 101: the loop stops at 101 bytes,
  // and the check after it refuses the file.
  while (bytes.size() < cap) {
    const std::size_t start = bytes.size();
    const auto want = static_cast<std::size_t>(std::min(kReadChunk, cap - start));
    bytes.resize(start + want);
    const qint64 got = file.read(reinterpret_cast<char*>(bytes.data() + start), static_cast<qint64>(want));
    if (got < 0) return result::unexpected(FileError(FileAccessError{path, file.errorString()}));
    // A read may return less than asked; the unused tail is cut so that no padding zeros stay in
    // the result.
    bytes.resize(start + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  if (bytes.size() > limit) return result::unexpected(FileError(FileTooLargeException{limit}));
  return bytes;
}

void PlatformFileImporter::pickOne(const FileType& type, std::uint64_t limit, QWidget* parent,
                                   std::function<void(Picked)> done) {
  auto* dialog = new QFileDialog(parent);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(type.nameFilter());
  prepareFileDialog(*dialog);
  // With `this` as context, the handler is dropped if the importer is destroyed first.
  connect(dialog, &QFileDialog::finished, this, [this, dialog, limit, done = std::move(done)](int outcome) {
    const QStringList chosen = dialog->selectedFiles();
    // The handler runs inside the dialog's own signal, so deletion waits for the event loop.
    dialog->deleteLater();
    if (outcome != QDialog::Accepted || chosen.isEmpty()) return done(Picked(std::nullopt));
    const QString path = chosen.first();
    files_detail::runInBackground<Picked>(
        this,
        [path, limit]() -> Picked {
          auto read = readFileAtMost(path, limit);
          if (!read) return result::unexpected(std::move(read).error());
          return Picked(std::optional<FileBytes>(std::move(*read)));
        },
        done);
  });
  dialog->open();
}

}  // namespace client
