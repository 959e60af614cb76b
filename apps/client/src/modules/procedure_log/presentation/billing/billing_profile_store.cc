#include "modules/procedure_log/presentation/billing/billing_profile_store.h"

#include <utility>

#include "modules/procedure_log/presentation/caller_reply.h"

namespace client::procedure_log {

BillingProfileStore::BillingProfileStore(BillingRepository& repository, QObject* parent)
    : ChangeNotifier(parent), repository_(repository), remote_(repository.remoteChanges()) {
  if (remote_) connect(remote_.get(), &RemoteChangeSubscription::changed, this, [this] { refresh(); });
  refresh();
}

void BillingProfileStore::refresh(std::function<void()> done) {
  if (disposed()) {
    if (done) done();
    return;
  }
  const std::uint64_t number = ++latest_;
  ++pending_;
  struct Gather {
    std::optional<api::BillingProfileState> state;
    std::optional<api::RedevanceState> redevance;
    int answered = 0;
    bool failed = false;
    std::function<void()> done;
  };
  auto gather = std::make_shared<Gather>();
  gather->done = std::move(done);
  auto finish = [this, gather, number] {
    if (++gather->answered < 2) return;
    --pending_;
    if (!gather->failed && number == latest_ && !disposed()) {
      state_ = std::move(gather->state);
      redevance_ = std::move(gather->redevance);
      notifyListeners();
    }
    if (gather->done) gather->done();
  };
  repository_.profile(this, [gather, finish](api::CallResult<api::BillingProfileState> r) {
    if (r)
      gather->state = std::move(*r);
    else
      gather->failed = true;
    finish();
  });
  repository_.redevance(this, [gather, finish](api::CallResult<api::RedevanceState> r) {
    if (r)
      gather->redevance = std::move(*r);
    else
      gather->failed = true;
    finish();
  });
}

void BillingProfileStore::saved() {
  if (pending_ > 0) refresh();
  notifyListeners();
}

void BillingProfileStore::save(const api::BillingProfile& profile, QObject* context,
                               Reply<api::BillingProfileState> done) {
  repository_.updateProfile(
      profile, this,
      [this, done = callerOf(context, std::move(done))](api::CallResult<api::BillingProfileState> r) {
        if (r && !disposed()) {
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
  remote_.reset();
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
