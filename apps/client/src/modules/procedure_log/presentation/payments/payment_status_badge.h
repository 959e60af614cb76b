// The badge of a payment state, shown by the journal, the editor's payments card, the
// to-do list and the collection page: "Non payé" (neutral), "Partiel" (warning),
// "Payé" (success, with a check).
#pragma once

#include <QtCore/qstring.h>

#include "api/records.h"
#include "design_system/feedback.h"
#include "design_system/icons.h"

namespace client::procedure_log {

class PaymentStatusBadge : public AppBadge {
  Q_OBJECT

 public:
  explicit PaymentStatusBadge(api::PaymentStatus status, QWidget* parent = nullptr);
  void setStatus(api::PaymentStatus status);
  api::PaymentStatus status() const { return status_; }

  // What the badge shows for a state, for the views that paint it themselves.
  static QString labelOf(api::PaymentStatus status);
  static BadgeTone toneOf(api::PaymentStatus status);
  static AppIcon iconOf(api::PaymentStatus status);

 private:
  api::PaymentStatus status_;
};

}  // namespace client::procedure_log
