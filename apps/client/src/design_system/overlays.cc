#include "design_system/overlays.h"

#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpainterpath.h>

#include <algorithm>

#include "design_system/display_zoom.h"
#include "design_system/theme.h"
#include "design_system/widget_support.h"

namespace client {
namespace {

// The panel: surface, a 1-pixel side in "color.rule", radius 4 (top corners only
// for a sheet).
class Panel : public QWidget {
 public:
  Panel(QWidget* parent, bool sheet) : QWidget(parent), sheet_(sheet) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = dpF(4);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, sheet_ ? r + 1 : -0.5);
    painter.setPen(QPen(rgba(pal().rule), 1));
    painter.setBrush(rgba(pal().surface));
    painter.drawRoundedRect(box, r, r);
  }

 private:
  bool sheet_;
};

}  // namespace

ScrimDialog::ScrimDialog(QWidget* parent, Placement placement)
    : QDialog(parent != nullptr ? parent->window() : nullptr, Qt::FramelessWindowHint | Qt::Dialog),
      placement_(placement) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  panel_ = new Panel(this, placement == Placement::bottom);
  panel_->installEventFilter(this);
}

void ScrimDialog::present() {
  if (QWidget* host = parentWidget()) {
    setGeometry(QRect(host->mapToGlobal(QPoint(0, 0)), host->size()));
  }
  placePanel();
  open();
}

void ScrimDialog::placePanel() {
  const QSize hint = panel_->sizeHint();
  int width = panel_width_ ? panel_width_(this->width()) : hint.width();
  width = std::clamp(width, 0, this->width());
  const int height = std::min(panel_->hasHeightForWidth() ? panel_->heightForWidth(width) : hint.height(),
                              this->height());
  if (placement_ == Placement::bottom) {
    panel_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
  } else {
    panel_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
  }
}

void ScrimDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  placePanel();
}

bool ScrimDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::LayoutRequest) placePanel();
  return QDialog::eventFilter(watched, event);
}

void ScrimDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), rgba(pal().scrim));
}

void ScrimDialog::mousePressEvent(QMouseEvent* event) {
  // Only a press on the scrim reaches here: the panel takes its own.
  event->accept();
  if (dismissible_ && !panel_->geometry().contains(event->position().toPoint())) reject();
}

void ScrimDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (dismissible_) reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace client
