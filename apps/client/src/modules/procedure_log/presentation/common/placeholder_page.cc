/*
 * Stacks a page header over an empty state that repeats the title above the note; the stretch of 1
 * gives the empty state the height that the header leaves.
 */
#include "modules/procedure_log/presentation/common/placeholder_page.h"

#include <QtWidgets/qboxlayout.h>

#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/layout.h"

namespace client::procedure_log {

PlaceholderPage::PlaceholderPage(const QString& title, const QString& note, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(dp(24), dp(24), dp(24), dp(24));
  column->setSpacing(dp(16));
  column->addWidget(new PageHeader(title, {}, {}, nullptr, false, this));
  column->addWidget(new EmptyState(AppIcon::document, title, note, nullptr, this), 1);
}

}  // namespace client::procedure_log
