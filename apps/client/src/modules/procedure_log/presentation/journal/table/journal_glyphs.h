// The journal's own small glyphs (funnel, sort arrows, columns, grip), drawn as paths, and
// a square button that shows one.
#pragma once

#include <QtGui/qcolor.h>
#include <QtGui/qpainter.h>

#include <cstdint>

#include "design_system/actions.h"

namespace client::procedure_log {

enum class JournalGlyph : std::uint8_t { filter, arrowUp, arrowDown, columns, grip };

void paintJournalGlyph(QPainter& painter, JournalGlyph glyph, const QRectF& box, const QColor& color,
                       bool bold = false);

class GlyphButton : public Pressable {
  Q_OBJECT

 public:
  GlyphButton(JournalGlyph glyph, const QString& tooltip, double side, QWidget* parent = nullptr);
  void setEmphasis(bool emphasised);
  bool emphasised() const { return emphasis_; }
  QSize sizeHint() const override;

 protected:
  Qt::CursorShape idleCursor() const override { return Qt::ArrowCursor; }
  void paintEvent(QPaintEvent* event) override;

 private:
  JournalGlyph glyph_;
  double side_;
  bool emphasis_ = false;
};

}  // namespace client::procedure_log
