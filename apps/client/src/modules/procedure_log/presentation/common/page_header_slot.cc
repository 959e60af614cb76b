/*
 * Keeps one page header at the top of a column and swaps it for a new one when its subtitle or
 * compact form differs.
 */
#include "modules/procedure_log/presentation/common/page_header_slot.h"

#include <QtWidgets/qboxlayout.h>

#include "design_system/display_zoom.h"
#include "design_system/layout.h"

namespace client::procedure_log {

QMargins pageColumnMargins(bool compact) {
  return compact ? QMargins(dp(16), dp(16), dp(16), dp(16)) : QMargins(dp(24), dp(20), dp(24), dp(24));
}

void PageHeaderSlot::show(QVBoxLayout* column, const QString& subtitle, bool compact) {
  if (header_ != nullptr && subtitle == subtitle_ && compact == compact_) return;
  subtitle_ = subtitle;
  compact_ = compact;
  if (header_ != nullptr) {
    column->removeWidget(header_);
    // Hidden at once, because the deletion waits for the event loop and the old header would
    // otherwise stay visible beside the new one.
    header_->hide();
    header_->deleteLater();
  }
  header_ = new PageHeader(title_, subtitle, {}, nullptr, compact);
  header_->setObjectName(objectName_);
  column->insertWidget(0, header_);
}

}  // namespace client::procedure_log
