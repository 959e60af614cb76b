// The star that makes a CCAM chapter a favourite or no longer one: an outline in the
// muted colour, or filled in the primary colour for a favourite. The owner acts on `clicked`.
#pragma once

#include <QtCore/qstring.h>
#include <QtGui/qcolor.h>

#include "design_system/actions.h"

class QPainter;
class QRectF;

namespace client::procedure_log {

class FavoriteToggle : public AppIconButton {
  Q_OBJECT

 public:
  explicit FavoriteToggle(bool favorite, QWidget* parent = nullptr);
  void setFavorite(bool favorite);
  bool favorite() const { return favorite_; }

  // What a toggle of that state shows, for a list that paints its own.
  static QString tooltipOf(bool favorite);
  static QColor colorOf(bool favorite);
  // The star centred in `box`, `size` pixels across.
  static void paintStar(QPainter& painter, const QRectF& box, double size, bool favorite);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool favorite_ = false;
};

}  // namespace client::procedure_log
