// Helpers of the client's UI tests.
#pragma once

#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>
#include <QtGui/qcolor.h>

class QImage;
class QRect;
class QWidget;

namespace client::testing {

// The environment every UI test runs in, set before the QApplication exists: the
// offscreen platform (no display server needed) and a German system locale unless
// VELDRIN_TEST_SYSTEM_LOCALE names another, so that a text that follows the system
// language shows up as a failure.
void prepareTestEnvironment();

// Where a picture for review named <name> goes: <build>/ui-pictures/<name>.png (the folder
// made if need be; empty when it cannot be).
QString picturePath(const QString& name);

// Saves a picture of the widget as <build>/ui-pictures/<name>.png for review and
// answers its path (empty when it could not be written).
QString savePicture(QWidget& widget, const QString& name);

// Shows a review sheet on the theme's canvas at `size`, lets it lay out, and saves
// its picture as <name>_light or <name>_dark by the theme in use.
QString saveSheet(QWidget& sheet, int width, int height, const QString& name);

// WCAG's contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// How the focus ring of a control looks in a picture of its window: walking across each
// of its four edges (at a quarter, half and three quarters along), the first run of
// pixels near `focus` from 7 pixels outside to 3 inside is the ring; `weakest` is the
// lowest contrast between a run and the pixels that touch it on either side.
struct RingLook {
  int found = 0;    // samples (of 12) where a ring shows
  double weakest = 21;
  // Where the weakest contrast is, told for a failure's message.
  QString weakestAt;
  bool whole() const { return found == 12; }
};
RingLook ringAround(const QImage& picture, const QRect& box, const QColor& focus);

// Walks the Tab chain of `window` from its focused widget for one round (at most
// `limit` stops) and answers, for each stop whose ring is missing somewhere or weaker than
// 3:1 against what touches it, one line naming it (class, object name, accessible name)
// with what was found; `visited` gets every stop's name. A stop that rings one of its parts
// says which in its "focusBox" property (a rectangle in its own coordinates).
QStringList faintFocusStops(QWidget& window, QStringList* visited = nullptr, int limit = 200);

}  // namespace client::testing
