/*
 * Wraps the French texts and the design system's zoom and label helpers into a bare column and a
 * wrapped label.
 */
#include "modules/procedure_log/presentation/export/page_parts.h"

#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include "design_system/display_zoom.h"
#include "design_system/plain_text.h"
#include "l10n/generated/app_localizations.h"

namespace client::procedure_log::data_page {

const AppLocalizations& fr() { return AppLocalizations::fr(); }

QWidget* column(int spacing, QWidget* parent) {
  auto* body = new QWidget(parent);
  auto* rows = new QVBoxLayout(body);
  // Without this the layout would take the style's default margins and set the column in from its
  // neighbours.
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(spacing));
  return body;
}

QLabel* paragraph(const QString& text, TextToken token, bool muted, QWidget* parent) {
  QLabel* label = themedLabel(text, token, muted, parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace client::procedure_log::data_page
