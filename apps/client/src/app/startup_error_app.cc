/*
 * Fills a window with a single warning message made of fixed text, asking neither the core nor a
 * session for anything, since start-up has failed by then.
 */
#include "app/startup_error_app.h"

#include <QtWidgets/qboxlayout.h>

#include "app/app_root.h"
#include "design_system/feedback.h"
#include "design_system/icons.h"

namespace client {

StartupErrorApp::StartupErrorApp(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("startup.error"));
  prepareWindow(*this);
  // Constructed with this widget as parent, which installs the layout and ties its lifetime to the
  // window.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new EmptyState(
      AppIcon::warning, QStringLiteral("Impossible de démarrer Veldrin"),
      QStringLiteral("Les données de l’app sont inaccessibles. Vérifiez qu’aucune autre fenêtre de Veldrin n’est "
                     "ouverte, puis relancez l’app."),
      nullptr, this));
}

QSize StartupErrorApp::sizeHint() const { return windowSize(*this, 720, 480); }

}  // namespace client
