// Keyboard helpers of the kit: the shortcut texts shown in tooltips (bound to Ctrl
// here) and the digit a key press stands for.
#pragma once

#include <QtCore/qstring.h>

#include <optional>

class QKeyEvent;

namespace client {

// "Ctrl+D" for "D".
QString commandShortcut(const QString& key);
// "Ctrl+Entrée".
QString commandEnterShortcut();
// The digit 0 to 9 of a key of the main row or the keypad, or of a typed character;
// none for anything else, a text of several characters included.
std::optional<int> digitOf(const QKeyEvent& event);

}  // namespace client
