#include "ui_test.h"

#include <QtCore/qdir.h>
#include <QtGui/qpixmap.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qwidget.h>

#include <cstdlib>

#include "design_system/theme.h"

namespace client::testing {

void prepareTestEnvironment() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (const char* system = std::getenv("VELDRIN_TEST_SYSTEM_LOCALE")) {
    setenv("LANG", system, 1);
    setenv("LANGUAGE", system, 1);
  } else {
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LANGUAGE", "de", 1);
  }
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  // Qt needs a UTF-8 character type whatever the language.
  setenv("LC_CTYPE", "C.UTF-8", 1);
}

QString picturePath(const QString& name) {
  const QDir dir(QStringLiteral(VELDRIN_TEST_OUTPUT_DIR));
  if (!dir.mkpath(QStringLiteral("."))) return {};
  return dir.filePath(name + QStringLiteral(".png"));
}

QString savePicture(QWidget& widget, const QString& name) {
  const QString path = picturePath(name);
  return !path.isEmpty() && widget.grab().save(path, "PNG") ? path : QString();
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
