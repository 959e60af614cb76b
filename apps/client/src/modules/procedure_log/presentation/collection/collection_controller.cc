/*
 * Turns typed text into a delayed search, the answer into a listing, and the listing into a
 * highlight, an open entry and a payment draft. Remote changes, a recorded payment and an undone
 * one all go through the same reload, which then reconciles the highlight and the open entry with
 * the new rows. Listings and priced acts are numbered by separate counters, so a reload does not
 * by itself discard acts still awaited. Rows are looked up by id when needed, because each applied
 * listing replaces them.
 */
#include "modules/procedure_log/presentation/collection/collection_controller.h"

#include <algorithm>
#include <utility>

#include "client_foundation/formatting/formats.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

CollectionController::CollectionController(CollectionRepository& collection, ProcedureLogRepository& entries,
                                           QObject* parent)
    : ChangeNotifier(parent), collection_(collection), entries_(entries) {
  searchTimer_.setSingleShot(true);
  searchTimer_.setInterval(kSearchDelay);
  connect(&searchTimer_, &QTimer::timeout, this, [this] { reload(); });
  remote_ = entries_.remoteChanges();
  connect(remote_.get(), &RemoteChangeSubscription::changed, this, [this] {
    reload();
    refreshActs();
  });
  reload();
}

// ---------------------------------------------------------------- listing

void CollectionController::setText(const QString& text) {
  // An unchanged text leaves a running delay alone. A changed one restarts it, so keystrokes less
  // than 200 ms apart end in a single search.
  if (text == text_) return;
  text_ = text;
  searchTimer_.start();
}

void CollectionController::reload(std::function<void()> done) {
  // This load sends the current text, so a search still waiting on the timer is covered by it and
  // must not fire a second time.
  searchTimer_.stop();
  const std::uint64_t load = ++loads_;
  const std::string search = text_.toStdString();
  // True only until a first listing has arrived; later loads leave the shown rows in place while
  // they run.
  loading_ = listing_ == nullptr;
  notifyListeners();
  collection_.list(
      search, this,
      [this, load, search, done = std::move(done)](api::CallResult<api::CollectionListing> result) {
        if (disposed()) return;
        // A newer load is on its way: this answer changes nothing, not even `loading`.
        if (load == loads_) {
          if (result) {
            // Another search puts its best match first: the highlight goes there, so that
            // Enter opens the matching entry rather than the one highlighted before.
            const bool newSearch = !listing_ || search != listedText_;
            // A new object, not an edit in place: holders of the previous listing keep its rows.
            // Pointers taken from rowOf before this line must not be used after it.
            listing_ = std::make_shared<const api::CollectionListing>(std::move(*result));
            listedText_ = search;
            ++listingNumber_;
            error_.reset();
            keepSelectionInSight(newSearch);
          } else {
            // The old listing and listedText_ stay, so a later success is still compared with the
            // search that the shown rows answer.
            error_ = result.error();
          }
          loading_ = false;
          notifyListeners();
        }
        // Also runs for a failed or superseded load; submit relies on that to release submitting_.
        if (done) done();
      });
}

const api::CollectionRow* CollectionController::rowOf(const std::optional<std::string>& procedureId) const {
  if (!listing_ || !procedureId) return nullptr;
  for (const api::CollectionRow& row : listing_->rows)
    if (row.procedure_id == *procedureId) return &row;
  return nullptr;
}

void CollectionController::keepSelectionInSight(bool newSearch) {
  // An entry without a row cannot stay open, since submitting needs that row. Within the same
  // search the highlight stays while its row is listed; otherwise it falls to the first row, or to
  // none in an empty list.
  if (open_ && rowOf(open_) == nullptr) close();
  if (newSearch || rowOf(highlighted_) == nullptr)
    highlighted_ = listing_->rows.empty() ? std::nullopt : std::optional(listing_->rows.front().procedure_id);
}

void CollectionController::moveHighlight(int step) {
  if (!listing_ || listing_->rows.empty()) return;
  const auto& rows = listing_->rows;
  const auto at = std::find_if(rows.begin(), rows.end(), [this](const api::CollectionRow& row) {
    return highlighted_ && row.procedure_id == *highlighted_;
  });
  // With no listed highlight, either direction lands on the first row. Otherwise the clamp stops
  // at the ends: with 5 rows, index 4 and step 1 give 5, brought back to 4. The empty check above
  // keeps `last` from being -1, an invalid upper bound for a clamp from 0.
  const long position = at == rows.end() ? 0 : (at - rows.begin()) + step;
  const long last = static_cast<long>(rows.size()) - 1;
  highlighted_ = rows[static_cast<std::size_t>(std::clamp(position, 0L, last))].procedure_id;
  notifyListeners();
}

void CollectionController::openHighlighted(std::function<void()> done) {
  const auto openIt = [this, done = std::move(done)] {
    if (highlighted_) open(*highlighted_);
    if (done) done();
  };
  // A running timer means the typed text has not been sent yet. The reload sends it, and openIt
  // runs only after that answer has moved the highlight.
  if (!searchTimer_.isActive()) return openIt();
  reload(openIt);
}

// ---------------------------------------------------------------- the open entry

void CollectionController::open(const std::string& procedureId) {
  const api::CollectionRow* row = rowOf(procedureId);
  if (row == nullptr) return;
  // Reopening the same entry keeps its acts on view while they are fetched again; another entry
  // must not show them.
  if (open_ != procedureId) {
    acts_.reset();
    actsError_.reset();
  }
  highlighted_ = procedureId;
  open_ = procedureId;
  // open and pick bump this, edit does not, so amountRevision tells a replaced draft from one
  // being edited.
  ++revision_;
  // Without a draft, edit and pick return at once and submit reports that nothing was recorded.
  if (row->payment_count >= kMaxPayments) {
    draft_.reset();
  } else {
    PaymentDraft draft;
    if (const auto today = calendarDay(listing_->today)) draft.date = CalendarDateConversion::toDate(*today);
    const std::int64_t balance = row->payment_summary.balance_cents.value_or(0);
    // The searched amount wins over the balance: a search for 12000 cents on a balance of 30000
    // proposes 12000. Without one, a missing, zero or negative balance proposes nothing.
    if (listing_->searched_amount)
      draft.amountCents = listing_->searched_amount;
    else if (balance >= 1)
      draft.amountCents = balance;
    if (row->exact_match) draft.kind = row->exact_match->kind;
    draft_ = std::move(draft);
  }
  notifyListeners();
  loadActs(procedureId);
}

void CollectionController::loadActs(const std::string& procedureId) {
  const std::uint64_t load = ++actLoads_;
  collection_.pricedActs(procedureId, this,
                         [this, load](api::CallResult<std::vector<api::PricedAct>> result) {
                           // Closed, another entry opened, or a newer load: dropped.
                           if (disposed() || load != actLoads_) return;
                           if (result) {
                             acts_ = std::move(*result);
                             actsError_.reset();
                           } else {
                             // Acts loaded earlier for this entry stay next to the error.
                             actsError_ = result.error();
                           }
                           notifyListeners();
                         });
}

void CollectionController::refreshActs() {
  if (open_) loadActs(*open_);
}

void CollectionController::close() {
  open_.reset();
  draft_.reset();
  acts_.reset();
  actsError_.reset();
  // Outdates any acts answer still on its way. Nothing is notified here: callers do it once their
  // own changes are complete.
  ++actLoads_;
}

void CollectionController::cancel() {
  close();
  notifyListeners();
}

void CollectionController::edit(const PaymentComposer::Update& update) {
  if (!draft_) return;
  draft_ = update(*draft_);
  notifyListeners();
}

void CollectionController::pick(const api::PaymentSuggestion& suggestion) {
  if (!draft_) return;
  ++revision_;
  draft_ = draft_->withSuggestion(suggestion);
  notifyListeners();
}

// ---------------------------------------------------------------- payments

void CollectionController::submit(Submitted done) {
  const api::CollectionRow* row = selectedRow();
  if (submitting_ || row == nullptr || !draft_ || !draft_->ready())
    return done(std::optional<RecordedPayment>());
  api::CallResult<std::string> id = entries_.newPaymentId();
  if (!id) return done(result::unexpected(id.error()));
  const api::PaymentInput input = draft_->toInput(*id);
  // Copied now, because the listing that `row` points into may be replaced before the answer
  // arrives.
  RecordedPayment payment{row->procedure_id, input.id.str(), row->patient_last_name, row->patient_first_name,
                          input.amount_cents};
  submitting_ = true;
  notifyListeners();
  collection_.record(payment.procedureId, input, this,
                     [this, payment, done = std::move(done)](api::CallResult<api::PaymentSummary> answer) {
                       if (disposed()) return;
                       if (!answer) {
                         // The panel and its draft stay as they were.
                         submitting_ = false;
                         notifyListeners();
                         return done(result::unexpected(answer.error()));
                       }
                       recorded_.push_back(payment);
                       close();
                       // Cleared directly, since setText would start the delay, while the reload
                       // below searches at once. submitting_ stays true until that load is
                       // answered, so no second payment can start in between.
                       text_.clear();
                       reload([this, payment, done] {
                         submitting_ = false;
                         notifyListeners();
                         done(std::optional(payment));
                       });
                     });
}

void CollectionController::undo(const RecordedPayment& payment, Done done) {
  collection_.remove(payment.procedureId, payment.paymentId, this,
                     [this, payment, done = std::move(done)](api::CallResult<api::PaymentSummary> result) {
                       if (disposed()) return;
                       if (!result) return done(result.error());
                       // Forgotten only once the removal succeeded, so a failed undo can be tried
                       // again and still counts in recordedCents.
                       std::erase(recorded_, payment);
                       reload([done] { done(std::nullopt); });
                     });
}

std::int64_t CollectionController::recordedCents() const {
  std::int64_t sum = 0;
  for (const RecordedPayment& payment : recorded_) sum += payment.amountCents;
  return sum;
}

void CollectionController::dispose() {
  searchTimer_.stop();
  // Together with the stopped timer this ends both triggers wired in the constructor; answers to
  // calls already sent are dropped by the disposed() checks.
  remote_.reset();
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
