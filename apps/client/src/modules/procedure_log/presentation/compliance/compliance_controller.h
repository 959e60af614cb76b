// The state of "Suivi tarifaire": the obligations of the billing profile, the OPTAM
// engagement, the tracking of the estimated rates and the payment delay, loaded together;
// the window of the tracking shown; the saves of the engagement and of the delay. The four
// answers of one load apply together or not at all, and only for the latest load: a
// dropped load changes nothing, the spinner included. A failed load keeps what was loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "client_foundation/platform/core_reply.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class BillingProfileStore;

class ComplianceController : public ChangeNotifier {
  Q_OBJECT

 public:
  // Loads at once and after each notification of the profile store.
  ComplianceController(ComplianceRepository& compliance, AttentionRepository& attention, BillingProfileStore& profile,
                       QObject* parent = nullptr);

  void reload();
  // The tracking window of the selected kind, none when the report has none.
  const api::TrackingWindow* currentWindow() const;
  void selectWindow(std::optional<api::TrackingWindowKind> kind);
  // Stores the steps; the engagement the core kept shows, then everything reloads.
  // `done` gets the outcome (failures included).
  void saveEngagement(const std::vector<api::EngagementStep>& steps, Reply<api::EngagementState> done);
  // Stores the delay; the delay the core kept shows, nothing else reloads.
  void savePaymentDelay(std::uint16_t days, Reply<api::PaymentDelayState> done);
  void dispose() override;

  const std::optional<api::ObligationsState>& obligations() const { return obligations_; }
  const std::optional<api::EngagementState>& engagement() const { return engagement_; }
  const std::optional<api::TrackingReport>& tracking() const { return tracking_; }
  const std::optional<api::PaymentDelayState>& paymentDelay() const { return delay_; }
  api::TrackingWindowKind windowKind() const { return window_; }
  const std::optional<api::CallError>& error() const { return error_; }
  bool loading() const { return loading_; }
  BillingProfileStore& profileStore() const { return profile_; }

 private:
  ComplianceRepository& compliance_;
  AttentionRepository& attention_;
  BillingProfileStore& profile_;
  std::optional<api::ObligationsState> obligations_;
  std::optional<api::EngagementState> engagement_;
  std::optional<api::TrackingReport> tracking_;
  std::optional<api::PaymentDelayState> delay_;
  api::TrackingWindowKind window_ = api::TrackingWindowKind::rolling12Months;
  std::optional<api::CallError> error_;
  bool loading_ = true;
  std::uint64_t loads_ = 0;
  QMetaObject::Connection profileChanged_;
};

}  // namespace client::procedure_log
