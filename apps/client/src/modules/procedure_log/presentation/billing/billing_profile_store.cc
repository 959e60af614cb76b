/*
 * Holds the last loaded billing profile state and clinic fee, and tells listeners when either
 * changes. A refresh asks the repository for both and applies the two answers together, so
 * listeners get one notification for the pair. A save writes its own answer straight into the
 * matching member and then goes through saved(), which deals with a load still under way.
 */
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"

#include <utility>

#include "modules/procedure_log/presentation/common/caller_reply.h"

namespace client::procedure_log {

BillingProfileStore::BillingProfileStore(BillingRepository& repository, QObject* parent)
    : ChangeNotifier(parent), repository_(repository), remote_(repository.remoteChanges()) {
  if (remote_) connect(remote_.get(), &RemoteChangeSubscription::changed, this, [this] { refresh(); });
  refresh();
}

void BillingProfileStore::refresh(std::function<void()> done) {
  // A disposed store asks for nothing, yet done still runs so that its caller is not left waiting.
  if (disposed()) {
    if (done) done();
    return;
  }
  struct Answers {
    std::optional<api::BillingProfileState> state;
    std::optional<api::RedevanceState> redevance;
  };
  auto answers = std::make_shared<Answers>();
  auto round = loads_.begin(
      2,
      [this, answers] {
        // The store can be disposed between the requests and their answers, so this is tested
        // again here.
        if (disposed()) return;
        state_ = std::move(answers->state);
        redevance_ = std::move(answers->redevance);
        notifyListeners();
      },
      std::move(done));
  repository_.profile(this, [answers, round](api::CallResult<api::BillingProfileState> r) {
    if (r) answers->state = std::move(*r);
    round->answered(r.has_value());
  });
  repository_.redevance(this, [answers, round](api::CallResult<api::RedevanceState> r) {
    if (r) answers->redevance = std::move(*r);
    round->answered(r.has_value());
  });
}

void BillingProfileStore::saved() {
  // The new round supersedes the pending one; the notification below shows the saved value without
  // waiting for it.
  if (loads_.pending()) refresh();
  notifyListeners();
}

void BillingProfileStore::save(const api::BillingProfile& profile, QObject* context,
                               Reply<api::BillingProfileState> done) {
  repository_.updateProfile(
      profile, this,
      [this, done = callerOf(context, std::move(done))](api::CallResult<api::BillingProfileState> r) {
        if (r && !disposed()) {
          // Copied, not moved: r still goes to done below.
          state_ = *r;
          saved();
        }
        if (done) done(std::move(r));
      });
}

void BillingProfileStore::saveRedevance(const api::RedevanceSchedule& schedule, QObject* context,
                                        Reply<api::RedevanceState> done) {
  repository_.saveRedevance(
      schedule, this, [this, done = callerOf(context, std::move(done))](api::CallResult<api::RedevanceState> r) {
        if (r && !disposed()) {
          redevance_ = *r;
          saved();
        }
        if (done) done(std::move(r));
      });
}

void BillingProfileStore::dispose() {
  // Dropped first, so no remote change can start a refresh on a disposed store.
  remote_.reset();
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
