// Small parts the data page's tabs share.
#pragma once

#include <QtCore/qstring.h>

#include "design_system/typography.h"

class QLabel;
class QWidget;

namespace client {
class AppLocalizations;
}

namespace client::procedure_log::data_page {

const AppLocalizations& fr();
// A widget laying its children out in a column, `spacing` logical pixels apart.
QWidget* column(int spacing, QWidget* parent = nullptr);
// A wrapped text in a style that follows the theme.
QLabel* paragraph(const QString& text, TextToken token, bool muted, QWidget* parent);

}  // namespace client::procedure_log::data_page
