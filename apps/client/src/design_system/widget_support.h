// Small helpers the kit's widgets share: the current palette, colour tokens as QColor,
// and a label styled by a text token.
#pragma once

#include <QtGui/qcolor.h>
#include <QtWidgets/qlabel.h>

#include <optional>

#include "design_system/palette.h"
#include "design_system/theme.h"
#include "design_system/typography.h"

namespace client {

inline QColor rgba(Argb color) { return QColor::fromRgba(color); }
inline const AppPalette& pal() { return Theme::instance().palette(); }

inline void styleLabel(QLabel* label, TextToken token, std::optional<Argb> color = std::nullopt) {
  const TextStyle style = AppTypography::style(token, pal());
  label->setFont(style.font);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, color ? rgba(*color) : style.color);
  label->setPalette(colours);
}

}  // namespace client
