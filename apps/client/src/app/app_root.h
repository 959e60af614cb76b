// The application's main window: the themed canvas, titled "Veldrin", that the shell
// and its pages will fill.
#pragma once

#include <QtWidgets/qwidget.h>

namespace client {

class AppRoot : public QWidget {
 public:
  explicit AppRoot(QWidget* parent = nullptr);

  // A first size for a new window: 1280 × 800 logical pixels, at most the screen's
  // available area.
  QSize sizeHint() const override;
};

// Prepares a new QApplication: the French locale and Qt's French translations, and
// the theme (style, palette, fonts, style sheet).
void prepareApplication(QApplication& app);

}  // namespace client
