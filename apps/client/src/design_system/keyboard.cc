#include "design_system/keyboard.h"

#include <QtGui/qevent.h>

namespace client {

QString commandShortcut(const QString& key) { return QStringLiteral("Ctrl+") + key; }

QString commandEnterShortcut() { return QStringLiteral("Ctrl+Entrée"); }

std::optional<int> digitOf(const QKeyEvent& event) {
  // The keypad's digits carry the same key codes, with KeypadModifier.
  if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9) return event.key() - Qt::Key_0;
  // A layout whose digits need a modifier still types the digit. A text of several
  // characters (compressed repeats, synthetic events) is not one key's digit.
  const QString text = event.text();
  if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) {
    return text[0].unicode() - '0';
  }
  return std::nullopt;
}

}  // namespace client
