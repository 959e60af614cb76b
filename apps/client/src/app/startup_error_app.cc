#include "app/startup_error_app.h"

#include <QtGui/qscreen.h>
#include <QtWidgets/qboxlayout.h>

#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/icons.h"
#include "l10n/generated/app_localizations.h"

namespace client {

StartupErrorApp::StartupErrorApp(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("startup.error"));
  setWindowTitle(AppLocalizations::fr().appTitle());
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new EmptyState(
      AppIcon::warning, QStringLiteral("Impossible de démarrer Veldrin"),
      QStringLiteral("Les données de l’app sont inaccessibles. Vérifiez qu’aucune autre fenêtre de Veldrin n’est "
                     "ouverte, puis relancez l’app."),
      nullptr, this));
}

QSize StartupErrorApp::sizeHint() const {
  QSize size(dp(720), dp(480));
  if (const QScreen* s = screen()) size = size.boundedTo(s->availableSize());
  return size;
}

}  // namespace client
