// Driving the file dialogs that the importer and exporter open over a test window.
#pragma once

#include <QtCore/qcoreapplication.h>
#include <QtCore/qfile.h>
#include <QtCore/qthread.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qfiledialog.h>
#include <QtWidgets/qwidget.h>

#include <optional>

#include "client_foundation/files/file_exporter.h"
#include "client_foundation/files/file_importer.h"

namespace client::files_test {

inline QFileDialog* openDialog(QWidget& window) {
  QFileDialog* dialog = nullptr;
  const bool shown = QTest::qWaitFor([&] { return (dialog = window.findChild<QFileDialog*>()) != nullptr; }, 2000);
  return shown ? dialog : nullptr;
}

// Types `name` into the dialog and confirms it; no name cancels it.
inline void answer(QFileDialog& dialog, const std::optional<QString>& name) {
  if (!name) return dialog.reject();
  dialog.selectFile(*name);
  // As the dialog's own button does, without its question about replacing a file.
  static_cast<QDialog&>(dialog).done(QDialog::Accepted);
}

// The result handed to `done`, which must arrive on the GUI thread.
template <class R>
struct Outcome {
  std::optional<R> value;
  bool onGuiThread = false;
  std::function<void(R)> done() {
    return [this](R r) {
      onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
      value.emplace(std::move(r));
    };
  }
  bool wait() {
    return QTest::qWaitFor([&] { return value.has_value(); }, 5000);
  }
};

inline QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeContents(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace client::files_test
