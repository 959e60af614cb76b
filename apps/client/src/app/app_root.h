// The application's main window: the themed canvas, titled "Veldrin", that the routed
// application fills, with the one messenger (snack bars) of its pages.
#pragma once

#include <QtWidgets/qwidget.h>

namespace client {

class SnackBarHost;

class AppRoot : public QWidget {
  Q_OBJECT

 public:
  explicit AppRoot(QWidget* parent = nullptr);

  // A first size for a new window: 1280 × 800 logical pixels, at most the screen's
  // available area.
  QSize sizeHint() const override;

  // Shows `content` filling the window (the routed application).
  void setContent(QWidget* content);
  SnackBarHost* messenger() const { return messenger_; }

 private:
  SnackBarHost* messenger_;
};

// A top-level window of the application: titled "Veldrin", on the canvas colour, no
// smaller than 360 × 480 logical pixels.
void prepareWindow(QWidget& window);
// A first size for a new window, in logical pixels, at most the screen's available area.
QSize windowSize(const QWidget& window, int width, int height);

// Prepares a new QApplication: the French locale and Qt's French translations, and
// the theme (style, palette, fonts, style sheet).
void prepareApplication(QApplication& app);

}  // namespace client
