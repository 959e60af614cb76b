// The brand: the painted mark (a line crossed by three strokes, the last one in the
// accent colour), the lockup of the mark and the two-part wordmark, and the
// application icon's tile.
#pragma once

#include <QtGui/qcolor.h>
#include <QtWidgets/qwidget.h>

class QPainter;
class QRectF;

namespace client {

// Paints the mark on a 48-unit grid centred in `area` and scaled to its shorter
// side; `stroke` is in grid units.
void paintBrandMark(QPainter& painter, const QRectF& area, const QColor& mark, const QColor& accent, double stroke);

// The mark in "color.text" and "color.brand.accent", stroke 4.
class BrandMark : public QWidget {
  Q_OBJECT

 public:
  explicit BrandMark(double size = 24, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double size_;
};

// The mark, then "Vel" and "drin" (the latter italic, in "color.primary").
class BrandLockup : public QWidget {
  Q_OBJECT

 public:
  explicit BrandLockup(const QString& lead = QStringLiteral("Vel"), const QString& emphasis = QStringLiteral("drin"),
                       QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont leadFont() const;
  QString lead_;
  QString emphasis_;
};

// The application icon's tile, coloured by the palette's brightness, not its tokens.
class BrandAppIcon : public QWidget {
  Q_OBJECT

 public:
  explicit BrandAppIcon(double size = 48, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  struct Colors {
    QColor tile, border, mark, accent;
  };
  static Colors colors(bool dark);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double size_;
};

}  // namespace client
