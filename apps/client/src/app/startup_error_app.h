// The window shown instead of the application when start-up fails: the empty state
// "Impossible de démarrer Veldrin" with its explanation, and nothing to do but quit.
#pragma once

#include <QtWidgets/qwidget.h>

namespace client {

class StartupErrorApp : public QWidget {
  Q_OBJECT

 public:
  explicit StartupErrorApp(QWidget* parent = nullptr);
  QSize sizeHint() const override;
};

}  // namespace client
