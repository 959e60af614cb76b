#include "app/app_root.h"

#include <QtGui/qscreen.h>
#include <QtWidgets/qapplication.h>

#include "design_system/app_theme.h"
#include "design_system/display_zoom.h"
#include "l10n/french.h"
#include "l10n/generated/app_localizations.h"

namespace client {

AppRoot::AppRoot(QWidget* parent) : QWidget(parent) {
  setWindowTitle(AppLocalizations::fr().appTitle());
  // The page background is the palette's Window colour ("color.canvas").
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  setMinimumSize(dp(360), dp(480));
}

QSize AppRoot::sizeHint() const {
  QSize size(dp(1280), dp(800));
  if (const QScreen* s = screen()) size = size.boundedTo(s->availableSize());
  return size;
}

void prepareApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Veldrin"));
  QApplication::setApplicationDisplayName(AppLocalizations::fr().appTitle());
  QApplication::setDesktopFileName(QStringLiteral("veldrin"));
  installFrench(app);
  AppTheme::install(app);
}

}  // namespace client
