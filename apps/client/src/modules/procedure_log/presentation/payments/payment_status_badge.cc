/*
 * Turns a payment status into the label, tone and icon of a badge, through static lookups that
 * setStatus shares with views painting their own.
 */
#include "modules/procedure_log/presentation/payments/payment_status_badge.h"

#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

PaymentStatusBadge::PaymentStatusBadge(api::PaymentStatus status, QWidget* parent)
    : AppBadge({}, BadgeTone::neutral, parent), status_(status) {
  // The base starts with an empty label and a neutral tone, so the state is applied here.
  setStatus(status);
}

void PaymentStatusBadge::setStatus(api::PaymentStatus status) {
  status_ = status;
  setLabel(labelOf(status));
  setTone(toneOf(status));
  setIcon(iconOf(status));
}

QString PaymentStatusBadge::labelOf(api::PaymentStatus status) { return ProcedureLogLabels::of().paymentStatus(status); }

BadgeTone PaymentStatusBadge::toneOf(api::PaymentStatus status) {
  switch (status) {
    case api::PaymentStatus::unpaid: return BadgeTone::neutral;
    case api::PaymentStatus::partial: return BadgeTone::warning;
    case api::PaymentStatus::paid: return BadgeTone::success;
  }
  // Reached only by a value outside the three named states.
  return BadgeTone::neutral;
}

AppIcon PaymentStatusBadge::iconOf(api::PaymentStatus status) {
  return status == api::PaymentStatus::paid ? AppIcon::check : AppIcon::none;
}

}  // namespace client::procedure_log
