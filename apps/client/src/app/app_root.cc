/*
 * Gives the application its Qt-wide settings and builds its main window. prepareApplication works
 * on the QApplication alone, while AppRoot's constructor dresses the widget through prepareWindow,
 * then creates an empty layout and the messenger. The window has nothing to show until setContent
 * puts a widget into that layout.
 */
#include "app/app_root.h"

#include <QtGui/qscreen.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>

#include "design_system/app_theme.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "l10n/french.h"
#include "l10n/generated/app_localizations.h"

namespace client {

void prepareWindow(QWidget& window) {
  window.setWindowTitle(AppLocalizations::fr().appTitle());
  // The page background is the palette's Window colour ("color.canvas").
  window.setAutoFillBackground(true);
  window.setBackgroundRole(QPalette::Window);
  window.setMinimumSize(dp(360), dp(480));
}

QSize windowSize(const QWidget& window, int width, int height) {
  QSize size(dp(width), dp(height));
  // Each dimension is capped separately: 1280 × 800 on an available area of 1366 × 740 gives 1280
  // × 740. Without a screen the size stays as asked.
  if (const QScreen* s = window.screen()) size = size.boundedTo(s->availableSize());
  return size;
}

AppRoot::AppRoot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("app.root"));
  prepareWindow(*this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  messenger_ = new SnackBarHost(this);
}

void AppRoot::setContent(QWidget* content) {
  // A newly parented child is stacked above its siblings, the messenger included.
  content->setParent(this);
  layout()->addWidget(content);
  // The messenger floats above whatever the window shows.
  messenger_->raise();
}

QSize AppRoot::sizeHint() const { return windowSize(*this, 1280, 800); }

void prepareApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Veldrin"));
  QApplication::setApplicationDisplayName(AppLocalizations::fr().appTitle());
  QApplication::setDesktopFileName(QStringLiteral("veldrin"));
  installFrench(app);
  AppTheme::install(app);
}

}  // namespace client
