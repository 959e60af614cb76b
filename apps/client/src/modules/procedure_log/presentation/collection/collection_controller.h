// "Encaissements": the entries awaiting payment for the typed search (an amount received
// or a name), the highlighted and the open one with its payment draft and priced acts,
// and the payments recorded during this visit. Listings and acts are numbered loads:
// an answer that arrives after a newer load, after the panel closed or after disposal
// changes nothing at all.
#pragma once

#include <QtCore/qstring.h>
#include <QtCore/qtimer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/payments/payment_components.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

// One payment recorded on this screen, kept so that it can be undone.
struct RecordedPayment {
  std::string procedureId;
  std::string paymentId;
  std::string lastName;
  std::string firstName;
  std::int64_t amountCents = 0;

  friend bool operator==(const RecordedPayment&, const RecordedPayment&) = default;
};

class CollectionController : public ChangeNotifier {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSearchDelay{200};
  // The most payments one entry holds.
  static constexpr std::uint32_t kMaxPayments = 50;
  using Done = std::function<void(std::optional<api::CallError>)>;
  // The payment recorded, none when nothing was; or the failure.
  using Submitted = std::function<void(api::CallResult<std::optional<RecordedPayment>>)>;

  CollectionController(CollectionRepository& collection, ProcedureLogRepository& entries,
                       QObject* parent = nullptr);

  // Searches 200 ms after the last change.
  void setText(const QString& text);
  // `done`, when given, once the answer was applied or dropped (never after disposal).
  void reload(std::function<void()> done = {});
  void open(const std::string& procedureId);
  void moveHighlight(int step);
  // Runs a pending search first, then opens the highlighted row.
  void openHighlighted(std::function<void()> done = {});
  void edit(const PaymentComposer::Update& update);
  void pick(const api::PaymentSuggestion& suggestion);
  void submit(Submitted done);
  void undo(const RecordedPayment& payment, Done done);
  void cancel();
  void dispose() override;

  const QString& text() const { return text_; }
  bool searchPending() const { return searchTimer_.isActive(); }
  // Shared with the list that shows it, which builds its tiles from it as they come into view.
  const std::shared_ptr<const api::CollectionListing>& listing() const { return listing_; }
  // Grows with every listing applied.
  std::uint64_t listingNumber() const { return listingNumber_; }
  const std::optional<api::CallError>& error() const { return error_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& highlightedId() const { return highlighted_; }
  const std::optional<std::string>& openId() const { return open_; }
  const std::optional<PaymentDraft>& draft() const { return draft_; }
  int amountRevision() const { return revision_; }
  const std::optional<std::vector<api::PricedAct>>& acts() const { return acts_; }
  const std::optional<api::CallError>& actsError() const { return actsError_; }
  bool submitting() const { return submitting_; }
  const api::CollectionRow* selectedRow() const { return rowOf(open_); }
  std::vector<RecordedPayment> recorded() const { return recorded_; }
  std::int64_t recordedCents() const;

 private:
  const api::CollectionRow* rowOf(const std::optional<std::string>& procedureId) const;
  void keepSelectionInSight(bool newSearch);
  void close();
  void loadActs(const std::string& procedureId);
  void refreshActs();

  CollectionRepository& collection_;
  ProcedureLogRepository& entries_;
  QString text_;
  QTimer searchTimer_;
  std::shared_ptr<const api::CollectionListing> listing_;
  std::string listedText_;  // the search the shown listing answers
  std::uint64_t listingNumber_ = 0;
  std::optional<api::CallError> error_;
  bool loading_ = true;
  std::uint64_t loads_ = 0;
  std::optional<std::string> highlighted_;
  std::optional<std::string> open_;
  std::optional<PaymentDraft> draft_;
  int revision_ = 0;
  std::optional<std::vector<api::PricedAct>> acts_;
  std::optional<api::CallError> actsError_;
  std::uint64_t actLoads_ = 0;
  bool submitting_ = false;
  std::vector<RecordedPayment> recorded_;
  std::unique_ptr<RemoteChangeSubscription> remote_;
};

}  // namespace client::procedure_log
