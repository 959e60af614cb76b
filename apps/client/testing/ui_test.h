// Helpers of the client's UI tests.
#pragma once

#include <QtCore/qstring.h>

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

}  // namespace client::testing
