// An owner's text (a patient's name, a list label, a message) is shown as written: never
// read as rich text by a label or a tooltip, and its "&" never taken for a mnemonic by a
// menu entry.
#pragma once

#include <QtCore/qstring.h>

#include "design_system/typography.h"

class QLabel;
class QWidget;

namespace client {

// A label that shows its text as plain text.
QLabel* plainLabel(const QString& text, QWidget* parent);
QLabel* plainLabel(QWidget* parent);
// The same in a text style that follows the theme, in the muted text colour when asked.
QLabel* themedLabel(const QString& text, TextToken token, bool muted, QWidget* parent);

// A tooltip that shows `text` as written: a text Qt would take for rich text goes as its
// escaped form, with its line breaks kept.
QString plainToolTip(const QString& text);

// An action's or a button's text with each "&" doubled, so that it shows and is no mnemonic.
QString actionText(const QString& text);

}  // namespace client
