/*
 * Measures how long animations may last and plays the fade from one theme to the next. The theme
 * announces a change in two steps: at aboutToTurn a ThemeFade grabs its window and that window's
 * dialogs, still in the old colours, and at changed it lays each grab over its widget as a child
 * that fades out and removes itself. The grabs wait in pictures_ between the two signals, so
 * aboutToTurn has to come first.
 */
#include "design_system/motion.h"

#include <QtCore/qcoreevent.h>
#include <QtCore/qvariantanimation.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qwidget.h>

#include "design_system/theme.h"

namespace client {

bool AppMotion::reduced() { return Theme::instance().reducedMotion(); }

int AppMotion::of(int milliseconds) { return reduced() ? 0 : milliseconds; }

namespace {

// The old theme's picture over a window, fading out; it goes when the fade ends or the
// window changes size (the picture would no longer match what lies under it).
class FadingPicture : public QWidget {
 public:
  FadingPicture(QPixmap picture, QWidget& window, int duration) : QWidget(&window), picture_(std::move(picture)) {
    setObjectName(QStringLiteral("theme.fade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window.rect());
    window.installEventFilter(this);
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(duration);  // linear: the default easing
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      opacity_ = value.toDouble();
      update();
    });
    connect(animation, &QVariantAnimation::finished, this, &FadingPicture::end);
    show();
    raise();
    animation->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.drawPixmap(QPoint(0, 0), picture_);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) end();
    return false;
  }

 private:
  // Runs inside the animation's own signal or the window's event filter, so the widget is hidden
  // now and deleted only once the event loop is back in charge.
  void end() {
    hide();
    deleteLater();
  }

  QPixmap picture_;
  double opacity_ = 1.0;
};

// The walk starts at the parent, so a window does not hold itself, and it passes through other
// windows: a dialog opened from a dialog of the window counts too.
bool holds(const QWidget& window, const QWidget* top) {
  for (const QWidget* parent = top->parentWidget(); parent; parent = parent->parentWidget())
    if (parent == &window) return true;
  return false;
}

}  // namespace

ThemeFade::ThemeFade(QWidget& window) : QObject(&window), window_(window) {
  connect(&Theme::instance(), &Theme::aboutToTurn, this, &ThemeFade::takePictures);
  connect(&Theme::instance(), &Theme::changed, this, &ThemeFade::fade);
}

void ThemeFade::takePictures() {
  // Cleared before the early return, so that fade() finds no pictures left from an earlier turn.
  pictures_.clear();
  if (AppMotion::reduced() || !window_.isVisible()) return;
  // A fade still running is part of the picture, so a quick second change goes on smoothly.
  pictures_.emplace_back(&window_, window_.grab());
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != &window_ && top->isVisible() && qobject_cast<QDialog*>(top) && holds(window_, top))
      pictures_.emplace_back(top, top->grab());
}

void ThemeFade::fade() {
  const auto pictures = std::exchange(pictures_, {});
  for (const auto& [top, picture] : pictures) {
    if (!top || !top->isVisible()) continue;
    // The new picture already contains the running fade. Only direct children are searched, since
    // a dialog is itself a child of its window and has a fade of its own.
    for (auto* running : top->findChildren<QWidget*>(QStringLiteral("theme.fade"), Qt::FindDirectChildrenOnly))
      delete running;
    new FadingPicture(picture, *top, AppMotion::of(kMilliseconds));
  }
}

}  // namespace client
