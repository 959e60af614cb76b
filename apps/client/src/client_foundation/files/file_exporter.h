// Saving a file the user names in the save dialog. The bytes go to a temporary file
// beside the chosen one, flushed to disk, then renamed over it: a write that fails leaves
// the file it would have replaced as it was. What is saved holds patients' data: the file
// is readable and writable by this user only (0600), whatever the umask.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qstring.h>

#include <functional>

#include "client_foundation/files/file_importer.h"

class QWidget;

namespace client {

struct ExportFile {
  FileBytes bytes;
  // The suggested name, extension included.
  QString fileName;
  QString mimeType;
  // Without the dot.
  QString extension;
};

// Writes `bytes` to `path` with mode 0600, replacing any file there only once all of them
// are on disk, and syncs its folder so that the saved file outlasts a power cut. A link at
// `path` (or a chain of them) stays as it is: the file it leads to is the one written.
result::Result<void, FileError> writeFileReplacing(const QString& path, const FileBytes& bytes);

class FileExporter {
 public:
  // True once written, false when the dialog was cancelled, or why the write failed.
  using Saved = result::Result<bool, FileError>;
  virtual ~FileExporter() = default;
  // Opens the save dialog over `parent`; `done` runs later on the GUI thread.
  virtual void exportFile(ExportFile file, QWidget* parent, std::function<void(Saved)> done) = 0;
};

class PlatformFileExporter : public QObject, public FileExporter {
  Q_OBJECT

 public:
  explicit PlatformFileExporter(QObject* parent = nullptr) : QObject(parent) {}
  void exportFile(ExportFile file, QWidget* parent, std::function<void(Saved)> done) override;
};

}  // namespace client
