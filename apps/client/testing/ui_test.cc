#include "ui_test.h"

#include <QtCore/qdir.h>
#include <QtGui/qpixmap.h>
#include <QtWidgets/qwidget.h>

namespace client::testing {

QString savePicture(QWidget& widget, const QString& name) {
  const QDir dir(QStringLiteral(VELDRIN_TEST_OUTPUT_DIR));
  if (!dir.mkpath(QStringLiteral("."))) return {};
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  return widget.grab().save(path, "PNG") ? path : QString();
}

}  // namespace client::testing
