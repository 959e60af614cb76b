// The motion rule: each component passes its own duration (120 ms for hover, press,
// focus and selection changes); under reduced motion every animation takes none.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>
#include <QtGui/qpixmap.h>

#include <utility>
#include <vector>

class QWidget;

namespace client {

struct AppMotion {
  // The desktop asks to reduce or disable animations.
  static bool reduced();
  // Zero under reduced motion, else the duration.
  static int of(int milliseconds);
};

// A change of theme (light to dark or back) animates in a window: its picture in the
// old theme fades out, linearly, over the window restyled in the new one, and so does
// the picture of each dialog it holds. No fade under reduced motion; a change of zoom
// does not fade.
class ThemeFade : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMilliseconds = 200;

  // Lives as long as `window`.
  explicit ThemeFade(QWidget& window);

 private:
  void takePictures();
  void fade();

  QWidget& window_;
  std::vector<std::pair<QPointer<QWidget>, QPixmap>> pictures_;
};

}  // namespace client
