/*
 * Loads four answers side by side and publishes them as one state to its listeners. Each `reload`
 * takes a number and gathers its answers in a shared object; the last answer to arrive applies
 * them if that number is still the latest. A change of the billing profile starts a new load, and
 * so does a saved engagement. After `dispose`, late answers no longer touch the state.
 */
#include "modules/procedure_log/presentation/compliance/compliance_controller.h"

#include <memory>
#include <utility>

#include "modules/procedure_log/presentation/billing/billing_profile_store.h"

namespace client::procedure_log {

namespace {

// The four answers of one load as they arrive.
struct Gathered {
  // The outer optional says whether the call has answered, the result inside whether it succeeded.
  std::optional<api::CallResult<api::ObligationsState>> obligations;
  std::optional<api::CallResult<api::EngagementState>> engagement;
  std::optional<api::CallResult<api::TrackingReport>> tracking;
  std::optional<api::CallResult<api::PaymentDelayState>> delay;
  bool complete() const { return obligations && engagement && tracking && delay; }
  // Called only once `complete` holds, as it dereferences all four; when several failed, the first
  // in this order is reported.
  std::optional<api::CallError> failure() const {
    if (!*obligations) return obligations->error();
    if (!*engagement) return engagement->error();
    if (!*tracking) return tracking->error();
    if (!*delay) return delay->error();
    return std::nullopt;
  }
};

}  // namespace

ComplianceController::ComplianceController(ComplianceRepository& compliance, AttentionRepository& attention,
                                           BillingProfileStore& profile, QObject* parent)
    : ChangeNotifier(parent), compliance_(compliance), attention_(attention), profile_(profile) {
  profileChanged_ = connect(&profile_, &Listenable::changed, this, [this] { reload(); });
  reload();
}

void ComplianceController::reload() {
  if (disposed()) return;
  // If load 2 begins while load 1 is on its way, the answers of load 1 find `loads_` at 2 and are
  // dropped.
  const std::uint64_t load = ++loads_;
  auto gathered = std::make_shared<Gathered>();
  // Once all four answered: applied together, or dropped together when stale.
  const auto settle = [this, load, gathered] {
    if (!gathered->complete() || disposed() || load != loads_) return;
    if (const auto failure = gathered->failure()) {
      error_ = *failure;
    } else {
      obligations_ = std::move(**gathered->obligations);
      engagement_ = std::move(**gathered->engagement);
      tracking_ = std::move(**gathered->tracking);
      delay_ = std::move(**gathered->delay);
      error_.reset();
    }
    // `reload` does not set this back to true, so later loads run behind the content already
    // shown.
    loading_ = false;
    notifyListeners();
  };
  compliance_.obligations(this, [gathered, settle](api::CallResult<api::ObligationsState> r) {
    gathered->obligations = std::move(r);
    settle();
  });
  compliance_.engagement(this, [gathered, settle](api::CallResult<api::EngagementState> r) {
    gathered->engagement = std::move(r);
    settle();
  });
  compliance_.tracking(this, [gathered, settle](api::CallResult<api::TrackingReport> r) {
    gathered->tracking = std::move(r);
    settle();
  });
  attention_.paymentDelay(this, [gathered, settle](api::CallResult<api::PaymentDelayState> r) {
    gathered->delay = std::move(r);
    settle();
  });
}

const api::TrackingWindow* ComplianceController::currentWindow() const {
  if (!tracking_) return nullptr;
  // The pointer leads into `tracking_`, so it must not be kept past the next load that applies.
  for (const api::TrackingWindow& window : tracking_->windows)
    if (window.kind == window_) return &window;
  return nullptr;
}

void ComplianceController::selectWindow(std::optional<api::TrackingWindowKind> kind) {
  if (!kind || *kind == window_) return;
  window_ = *kind;
  notifyListeners();
}

void ComplianceController::saveEngagement(const std::vector<api::EngagementStep>& steps,
                                          Reply<api::EngagementState> done) {
  compliance_.saveEngagement(steps, this, [this, done = std::move(done)](api::CallResult<api::EngagementState> r) {
    if (r && !disposed()) {
      // Copied and not moved, because `done` still receives the whole result below, even after a
      // dispose.
      engagement_ = *r;
      notifyListeners();
      reload();
    }
    if (done) done(std::move(r));
  });
}

void ComplianceController::savePaymentDelay(std::uint16_t days, Reply<api::PaymentDelayState> done) {
  attention_.savePaymentDelay(days, this, [this, done = std::move(done)](api::CallResult<api::PaymentDelayState> r) {
    if (r && !disposed()) {
      delay_ = *r;
      notifyListeners();
    }
    if (done) done(std::move(r));
  });
}

void ComplianceController::dispose() {
  disconnect(profileChanged_);
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
