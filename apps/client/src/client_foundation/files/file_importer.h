// Choosing a file to read (a backup) and reading it whole, off the GUI thread; never more
// than the caller's limit plus one byte is read, so a file over the limit, or one that
// grew after its size was checked, is refused without being loaded.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "client_foundation/errors/error_messages.h"
#include "result/result.h"

class QWidget;

namespace client {

struct FileType {
  QString label;
  QStringList extensions;
  QStringList mimeTypes;
  QStringList uniformTypeIdentifiers;

  // Backups: plain workbooks and sealed files.
  static const FileType& backup();
  // The open dialog's one filter: "Veldrin (*.veldrin *.tallis *.xlsx)".
  QString nameFilter() const;
};

// A file that could not be opened, read or written.
struct FileAccessError {
  QString path;
  QString detail;
};

using FileError = std::variant<FileTooLargeException, FileAccessError>;

QString errorMessage(const FileError& error, const AppLocalizations& messages);

using FileBytes = std::vector<std::uint8_t>;

// The bytes of the file at `path` when it holds at most `limit` bytes. Its size is checked
// first (a longer file is not read at all), then at most limit + 1 bytes are read.
// `afterSizeCheck` runs between the two (tests grow the file there).
result::Result<FileBytes, FileError> readFileAtMost(const QString& path, std::uint64_t limit,
                                                    const std::function<void()>& afterSizeCheck = {});

class FileImporter {
 public:
  // The file's bytes, none when the dialog was cancelled, or why it could not be had.
  using Picked = result::Result<std::optional<FileBytes>, FileError>;
  virtual ~FileImporter() = default;
  // Opens the open dialog over `parent`; `done` runs later on the GUI thread (never when
  // the dialog's parent goes first).
  virtual void pickOne(const FileType& type, std::uint64_t limit, QWidget* parent,
                       std::function<void(Picked)> done) = 0;
};

class PlatformFileImporter : public QObject, public FileImporter {
  Q_OBJECT

 public:
  explicit PlatformFileImporter(QObject* parent = nullptr) : QObject(parent) {}
  void pickOne(const FileType& type, std::uint64_t limit, QWidget* parent, std::function<void(Picked)> done) override;
};

}  // namespace client
