// Helpers of the client's UI tests.
#pragma once

#include <QtCore/qstring.h>

class QWidget;

namespace client::testing {

// Saves a picture of the widget as <build>/ui-pictures/<name>.png for review and
// answers its path (empty when it could not be written).
QString savePicture(QWidget& widget, const QString& name);

}  // namespace client::testing
