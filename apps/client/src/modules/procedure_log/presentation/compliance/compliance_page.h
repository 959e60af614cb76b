// "Suivi tarifaire": the billing profile, the estimated over-fee and opposable-activity
// rates of a window against the OPTAM engagement, the engagement's rates, the payment
// delay, and the rules that apply to the profile. Rebuilt on every change of the route's
// controller or of the profile store.
#pragma once

#include <QtWidgets/qwidget.h>

#include <optional>

#include "api/records.h"

class QScrollArea;
class QVBoxLayout;

namespace client {
class PageHeader;
}

namespace client::procedure_log {

class BillingProfileStore;
class ComplianceController;

// The rates of one window: the two gauges, the frequency and the notices.
QWidget* trackingRates(const api::TrackingWindow& window, api::PracticeOption option, std::int64_t reference,
                       QWidget* parent = nullptr);

class CompliancePage : public QWidget {
  Q_OBJECT

 public:
  CompliancePage(ComplianceController& controller, BillingProfileStore& profile, QWidget* parent = nullptr);
  ComplianceController& controller() const { return controller_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void rebuildHeader();
  QWidget* buildTracking();
  QWidget* buildEngagement();
  QWidget* buildDelay();

  ComplianceController& controller_;
  BillingProfileStore& profile_;
  QVBoxLayout* rows_;
  PageHeader* header_ = nullptr;
  std::optional<bool> headerCompact_;
  QWidget* content_ = nullptr;
};

}  // namespace client::procedure_log
