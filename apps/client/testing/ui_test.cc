#include "ui_test.h"

#include <QtCore/qdir.h>
#include <QtGui/qpixmap.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qwidget.h>

#include "design_system/theme.h"

namespace client::testing {

QString savePicture(QWidget& widget, const QString& name) {
  const QDir dir(QStringLiteral(VELDRIN_TEST_OUTPUT_DIR));
  if (!dir.mkpath(QStringLiteral("."))) return {};
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  return widget.grab().save(path, "PNG") ? path : QString();
}

QString saveSheet(QWidget& sheet, int width, int height, const QString& name) {
  const Theme& theme = Theme::instance();
  sheet.setAutoFillBackground(true);
  QPalette background = sheet.palette();
  background.setColor(QPalette::Window, QColor::fromRgba(theme.palette().canvas));
  sheet.setPalette(background);
  sheet.resize(width, height);
  sheet.show();
  QCoreApplication::processEvents();
  return savePicture(sheet, name + (theme.isDark() ? QStringLiteral("_dark") : QStringLiteral("_light")));
}

}  // namespace client::testing
