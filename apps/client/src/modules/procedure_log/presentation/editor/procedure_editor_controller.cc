/*
 * Holds one open entry as a working record and a last-written record, and treats their difference
 * as what is still to be saved. Edits build a modified copy and pass through `update`, which drops
 * no-op changes, notifies, restarts the autosave timer and sets off the lookups that depend on the
 * changed field. Answers from the repositories and the catalog come back through callbacks, which
 * check that they still fit the current state before they replace the quote or the ranked acts.
 * Saves run one at a time: a flush asked for meanwhile waits for the running save and its possible
 * rerun. The functions at the end hand the controller over from its host to the application, so
 * that a last flush can finish.
 */
#include "modules/procedure_log/presentation/editor/procedure_editor_controller.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qpointer.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "modules/procedure_log/domain/surgery_sides.h"
#include "modules/procedure_log/presentation/billing/act_pricing.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"

namespace client::procedure_log {

namespace {

bool isBilateral(const api::ProcedureInput& input) { return input.laterality == api::Laterality::bilateral; }

std::vector<std::string> texts(const std::vector<api::IdText>& ids) {
  return std::vector<std::string>(ids.begin(), ids.end());
}

}  // namespace

// `saved_` is copied from `input_`, which is declared before it and so already holds the moved-in
// record. A new controller therefore has nothing pending, even when `isPersisted` is false: an
// entry that nobody edits is not written by a flush.
ProcedureEditorController::ProcedureEditorController(std::string procedureId, api::ProcedureInput input,
                                                     bool isPersisted, OnSaved onSaved,
                                                     ProcedureLogRepository& entries, BillingRepository& billing,
                                                     CatalogStore& catalogs, BillingProfileStore& profile,
                                                     QObject* parent)
    : ChangeNotifier(parent),
      procedureId_(std::move(procedureId)),
      input_(std::move(input)),
      saved_(input_),
      isPersisted_(isPersisted),
      onSaved_(std::move(onSaved)),
      entries_(entries),
      billing_(billing),
      catalogs_(catalogs),
      profile_(profile) {
  // Starting a running single-shot timer restarts it, so a burst of edits ends in one flush: edits
  // at 0, 200 and 400 ms save at 900 ms.
  autosave_.setSingleShot(true);
  autosave_.setInterval(kAutosaveDelay);
  connect(&autosave_, &QTimer::timeout, this, [this] { flush(); });
  catalogsChanged_ = connect(&catalogs_, &Listenable::changed, this, &ProcedureEditorController::onCatalogsChanged);
  profileChanged_ = connect(&profile_, &Listenable::changed, this, &ProcedureEditorController::onProfileChanged);
  loadRankedActs();
  requote();
}

ProcedureEditorController::~ProcedureEditorController() = default;

void ProcedureEditorController::update(ProcedureField field, const ProcedureValue& value) {
  api::ProcedureInput candidate = ProcedureInputFields::withValue(input_, field, value);
  // The surgeries are adapted in the same candidate, so listeners and the save never see the new
  // laterality with surgeries that do not match it.
  if (field == ProcedureField::laterality) {
    candidate.surgeries = normalizedSurgeries(candidate.surgeries, isBilateral(candidate));
  }
  // Writing back an equal value ends here, without a notification, a save or a quote. Callers can
  // thus pass an unchanged copy, as `updatePayment` does for an unknown id.
  if (ProcedureInputFields::sameAs(candidate, input_)) return;
  const api::ProcedureInput previous = std::exchange(input_, std::move(candidate));
  notifyListeners();
  // A listener may have disposed the controller during the notification; the timer that `dispose`
  // stopped must not start again.
  if (!disposed()) autosave_.start();
  if (previous.surgeries != input_.surgeries) {
    // The ranked acts depend only on which surgery types are present, so changing a side or adding
    // a second copy of a type does not load them again.
    if (SurgeryInputs::distinctIds(previous.surgeries) != SurgeryInputs::distinctIds(input_.surgeries)) {
      loadRankedActs();
    }
    // This calls `update` again for the acts field, which leaves the surgeries alone and so cannot
    // come back here. It runs before the quote below, which is then asked for with the linked acts
    // already in the record.
    addLinkedActs(previous.surgeries, input_.surgeries);
  }
  if (requotes(field)) requote();
}

void ProcedureEditorController::setSurgeryTypeIds(const std::vector<api::IdText>& ids) {
  update(ProcedureField::surgeryTypes, surgeriesFor(input_.surgeries, ids, isBilateral(input_)));
}

void ProcedureEditorController::removeSurgeryTypeAt(std::size_t position) {
  if (position >= input_.surgeries.size()) return;
  std::vector<api::SurgeryInput> surgeries = input_.surgeries;
  surgeries.erase(surgeries.begin() + static_cast<std::ptrdiff_t>(position));
  update(ProcedureField::surgeryTypes, std::move(surgeries));
}

void ProcedureEditorController::setSurgerySide(std::size_t position, std::optional<api::LimbSide> side) {
  update(ProcedureField::surgeryTypes, withSurgerySide(input_.surgeries, position, side));
}

// An act already billed `kMaxCopiesOfAct` times is left as it is, and the caller is not told: with
// two copies present, a third call changes nothing.
void ProcedureEditorController::addAct(const api::IdText& codificationId) {
  const auto copies = std::count_if(input_.acts.begin(), input_.acts.end(),
                                    [&](const api::BilledActInput& act) { return act.codification_id == codificationId; });
  if (copies >= kMaxCopiesOfAct) return;
  std::vector<api::BilledActInput> acts = input_.acts;
  api::BilledActInput act;
  act.codification_id = codificationId;
  acts.push_back(std::move(act));
  update(ProcedureField::acts, std::move(acts));
}

void ProcedureEditorController::addReferenceAct(const std::string& code, QObject* context,
                                                Reply<api::CatalogItem> done) {
  // Two lifetimes are checked apart: the act is billed only while the controller is not disposed,
  // and `done` runs only while `context` exists, so a null `context` gets no answer. Billing comes
  // first because `item` is moved into `done`.
  catalogs_.addReferenceAct(
      QString::fromStdString(code), this,
      [this, caller = QPointer<QObject>(context), done = std::move(done)](api::CallResult<api::CatalogItem> item) {
        if (item && !disposed()) addAct(item->id);
        if (caller && done) done(std::move(item));
      });
}

void ProcedureEditorController::addSuggestion(const api::ActSuggestion& suggestion, QObject* context,
                                              Reply<api::CatalogItem> done) {
  addReferenceAct(suggestion.code, context, std::move(done));
}

void ProcedureEditorController::removeActAt(std::size_t position) {
  if (position >= input_.acts.size()) return;
  std::vector<api::BilledActInput> acts = input_.acts;
  acts.erase(acts.begin() + static_cast<std::ptrdiff_t>(position));
  update(ProcedureField::acts, std::move(acts));
}

// The edit is applied to a copy, because `update` compares the new list with the current one to
// tell whether anything changed. A position past the end is ignored, so a control left over from a
// removed act does no harm.
void ProcedureEditorController::editAct(std::size_t position,
                                        const std::function<void(api::BilledActInput&)>& edit) {
  if (position >= input_.acts.size()) return;
  std::vector<api::BilledActInput> acts = input_.acts;
  edit(acts[position]);
  update(ProcedureField::acts, std::move(acts));
}

void ProcedureEditorController::setActivity(std::size_t position, std::optional<std::uint8_t> activity) {
  editAct(position, [&](api::BilledActInput& act) { act.activity = activity; });
}

void ProcedureEditorController::setPhase(std::size_t position, std::optional<std::uint8_t> phase) {
  editAct(position, [&](api::BilledActInput& act) { act.phase = phase; });
}

void ProcedureEditorController::setAssociation(std::size_t position,
                                               std::optional<api::AssociationCode> association) {
  editAct(position, [&](api::BilledActInput& act) { act.association = association; });
}

void ProcedureEditorController::setSide(std::size_t position, std::optional<api::LimbSide> side) {
  editAct(position, [&](api::BilledActInput& act) { act.side = side; });
}

void ProcedureEditorController::toggleModifier(std::size_t position, const std::string& code) {
  editAct(position, [&](api::BilledActInput& act) { act.modifiers = toggledModifiers(act.modifiers, code); });
}

// `field` must be one of the two dismissed lists: any other value would take the attention keys
// and write them under that field. The set drops duplicates and gives the stored list a sorted
// order.
void ProcedureEditorController::editKeys(ProcedureField field, const std::string& key, bool present) {
  if (disposed()) return;
  const auto& current = field == ProcedureField::dismissedSuggestions ? input_.dismissed_suggestions
                                                                      : input_.dismissed_attention;
  std::set<std::string> keys(current.begin(), current.end());
  if (present) {
    keys.insert(key);
  } else {
    keys.erase(key);
  }
  update(field, std::vector<std::string>(keys.begin(), keys.end()));
}

void ProcedureEditorController::dismissSuggestion(const std::string& code) {
  editKeys(ProcedureField::dismissedSuggestions, code, true);
}

void ProcedureEditorController::restoreSuggestion(const std::string& code) {
  editKeys(ProcedureField::dismissedSuggestions, code, false);
}

void ProcedureEditorController::ignoreAttention(const std::string& key) {
  editKeys(ProcedureField::dismissedAttention, key, true);
}

void ProcedureEditorController::restoreAttention(const std::string& key) {
  editKeys(ProcedureField::dismissedAttention, key, false);
}

// Sorts a copy, so positions in the result are not those of `input().payments`; payments are
// edited by id for that reason. The id breaks ties, which keeps payments of the same day in a
// fixed order.
std::vector<api::PaymentInput> ProcedureEditorController::paymentsByDate() const {
  std::vector<api::PaymentInput> payments = input_.payments;
  std::sort(payments.begin(), payments.end(), [](const api::PaymentInput& a, const api::PaymentInput& b) {
    return std::tie(a.date.year, a.date.month, a.date.day, a.id) < std::tie(b.date.year, b.date.month, b.date.day, b.id);
  });
  return payments;
}

void ProcedureEditorController::addPayment(const api::PaymentInput& payment) {
  if (!canAddPayment()) return;
  std::vector<api::PaymentInput> payments = input_.payments;
  payments.push_back(payment);
  update(ProcedureField::payments, std::move(payments));
}

void ProcedureEditorController::updatePayment(const api::PaymentInput& payment) {
  std::vector<api::PaymentInput> payments = input_.payments;
  for (api::PaymentInput& p : payments) {
    if (p.id == payment.id) p = payment;
  }
  update(ProcedureField::payments, std::move(payments));
}

void ProcedureEditorController::removePayment(const std::string& paymentId) {
  std::vector<api::PaymentInput> payments = input_.payments;
  std::erase_if(payments, [&](const api::PaymentInput& p) { return p.id == paymentId; });
  update(ProcedureField::payments, std::move(payments));
}

// The id check keeps a repeated restore from adding the payment twice. The payment returns at the
// end of the list, not at its old place, and is still subject to the limit of `addPayment`.
void ProcedureEditorController::restorePayment(const api::PaymentInput& payment) {
  if (disposed()) return;
  const bool present = std::any_of(input_.payments.begin(), input_.payments.end(),
                                   [&](const api::PaymentInput& p) { return p.id == payment.id; });
  if (!present) addPayment(payment);
}

void ProcedureEditorController::setSaveState(SaveState state) {
  saveState_ = state;
  notifyListeners();
}

// With nothing to write, `done` runs before this method returns, so callers must be ready for a
// synchronous answer. During a save, `done` is queued and hears the outcome of the rerun if one is
// needed. The timer is stopped first because this call covers what it was waiting to save.
void ProcedureEditorController::flush(std::function<void(FlushOutcome)> done) {
  autosave_.stop();
  if (saving_) {
    rerun_ = true;
    if (done) waiting_.push_back(std::move(done));
    return;
  }
  if (!hasPendingChanges()) {
    if (done) done(FlushOutcome::nothingPending);
    return;
  }
  if (done) waiting_.push_back(std::move(done));
  save();
}

void ProcedureEditorController::save() {
  // Set before the notification below, so that a listener calling `flush` is queued instead of
  // starting a second save.
  saving_ = true;
  setSaveState(SaveState::saving);
  api::ProcedureInput taken = input_;
  entries_.save(procedureId_, taken, this,
                [this, taken](api::CallResult<api::ProcedureRecord> record) {
                  FlushOutcome outcome = FlushOutcome::saved;
                  if (record) {
                    isPersisted_ = true;
                    // The baseline becomes the record that was sent, not `input_`, which may have
                    // changed since. Edits made during the save thus still count as pending.
                    saved_ = taken;
                    saveError_.reset();
                    setSaveState(SaveState::saved);
                    if (onSaved_) onSaved_(*record);
                  } else {
                    outcome = FlushOutcome::failed;
                    saveError_ = record.error();
                    setSaveState(SaveState::failed);
                  }
                  // Cleared only after the listeners and `onSaved_` have run, so a flush they ask
                  // for sets `rerun_` and is picked up just below. After a failure without such a
                  // request, nothing retries until the next edit or flush.
                  saving_ = false;
                  // Edits made while this save ran are written by one more save.
                  if (std::exchange(rerun_, false) && !disposed() && hasPendingChanges()) {
                    save();
                    return;
                  }
                  finishFlush(outcome);
                });
}

// The list is emptied before the callbacks run, so one that calls `flush` again adds to a fresh
// list and not to the one being walked.
void ProcedureEditorController::finishFlush(FlushOutcome outcome) {
  for (auto& done : std::exchange(waiting_, {})) done(outcome);
}

void ProcedureEditorController::applyRemote(const api::ProcedureRecord& record) {
  if (disposed() || record.id != procedureId_) return;
  // The merge needs the old `saved_` to tell local edits from remote ones, so the baseline is
  // replaced only afterwards. Local edits that survive the merge differ from the new baseline and
  // stay pending.
  input_ = ProcedureInputFields::mergeRemote(input_, saved_, record.input);
  saved_ = record.input;
  isPersisted_ = true;
  notifyListeners();
  requote();
}

// Stops the autosave without saving, so pending edits must be flushed beforehand, as
// `flushThenRetire` does.
void ProcedureEditorController::dispose() {
  autosave_.stop();
  disconnect(catalogsChanged_);
  disconnect(profileChanged_);
  ChangeNotifier::dispose();
}

// Each request takes a new number and an answer applies only if its number is still the latest:
// when request 2 leaves before answer 1 arrives, answer 1 is dropped. A failed quote keeps the
// previous one, which `lineAt` checks line by line.
void ProcedureEditorController::requote() {
  const std::uint64_t generation = ++quoteGeneration_;
  billing_.quote(input_, this, [this, generation](api::CallResult<api::ProcedureQuote> quote) {
    if (disposed() || generation != quoteGeneration_ || !quote) return;
    quote_ = std::move(*quote);
    notifyListeners();
  });
}

void ProcedureEditorController::loadRankedActs() {
  std::vector<api::IdText> ids = SurgeryInputs::distinctIds(input_.surgeries);
  catalogs_.actsFor(texts(ids), this,
                    [this, ids](api::CallResult<std::vector<api::CatalogItem>> acts) {
                      // The answer is matched by the ids it was asked for, not by a counter: it is
                      // dropped if the surgery types have changed since, and still applies if they
                      // are the same again.
                      if (disposed() || !acts || SurgeryInputs::distinctIds(input_.surgeries) != ids) return;
                      rankedActs_ = std::move(*acts);
                      notifyListeners();
                    });
}

// Bills the acts linked to surgery types whose count has grown. Acts already billed count towards
// what is needed, and removing a surgery type removes no act.
void ProcedureEditorController::addLinkedActs(const std::vector<api::SurgeryInput>& before,
                                              const std::vector<api::SurgeryInput>& after) {
  std::map<api::IdText, int> oldCounts;
  std::map<api::IdText, int> newCounts;
  for (const api::SurgeryInput& s : before) ++oldCounts[s.surgery_type_id];
  for (const api::SurgeryInput& s : after) ++newCounts[s.surgery_type_id];
  std::map<api::IdText, int> billed;
  for (const api::BilledActInput& act : input_.acts) ++billed[act.codification_id];

  std::vector<api::IdText> queued;
  for (const api::IdText& type : SurgeryInputs::distinctIds(after)) {
    const int n = newCounts[type];
    const int m = oldCounts[type];
    const api::CatalogItem* item = catalogs_.byId(type.str());
    if (item == nullptr || n <= m) continue;
    const std::vector<std::string>& linked = item->act_ids;
    std::map<std::string, int> perList;  // f(x)
    for (const std::string& x : linked) ++perList[x];
    for (int c = m + 1; c <= n; ++c) {
      std::map<std::string, int> met;  // k
      for (const std::string& x : linked) {
        const int k = ++met[x];
        const api::CatalogItem* act = catalogs_.byId(x);
        if (act == nullptr || act->archived) continue;
        // The number of copies of `x` that should be billed once this occurrence is covered. With
        // the list A, B, A, the first surgery gives A targets 1 and 2 and B target 1; a second
        // surgery gives B target 2, while A's 3 and 4 exceed the limit. If one A was billed
        // before, target 1 is already met and only target 2 adds a copy.
        const int target = (c - 1) * perList[x] + k;
        // A reference, so that each queued act raises the count seen by later occurrences and by
        // other surgery types linked to the same act.
        int& count = billed[api::IdText(x)];
        if (target > kMaxCopiesOfAct || count >= target) continue;
        ++count;
        queued.emplace_back(x);
      }
    }
  }
  if (queued.empty()) return;
  std::vector<api::BilledActInput> acts = input_.acts;
  for (api::IdText& id : queued) {
    api::BilledActInput act;
    act.codification_id = std::move(id);
    acts.push_back(std::move(act));
  }
  update(ProcedureField::acts, std::move(acts));
}

void ProcedureEditorController::onCatalogsChanged() {
  if (disposed()) return;
  notifyListeners();
  loadRankedActs();
  requote();
}

// No notification here: the profile shows only through the quote, and listeners are told when that
// arrives.
void ProcedureEditorController::onProfileChanged() {
  if (disposed()) return;
  requote();
}

// Each act keeps its position in `input().acts`, since the edit methods expect that one and not
// the sorted place. The rank comes from the quote's association, not the one typed in; acts
// without one share a rank, and the stable sort keeps their entry order.
std::vector<std::pair<std::size_t, api::BilledActInput>> ProcedureEditorController::actsInBillingOrder() const {
  std::vector<std::pair<std::size_t, api::BilledActInput>> pairs;
  pairs.reserve(input_.acts.size());
  for (std::size_t i = 0; i < input_.acts.size(); ++i) pairs.emplace_back(i, input_.acts[i]);
  const auto rank = [this](std::size_t position) {
    const api::QuoteLine* line = lineAt(position);
    return line != nullptr && line->association ? static_cast<int>(*line->association) : api::kAssociationCodeCount;
  };
  std::stable_sort(pairs.begin(), pairs.end(),
                   [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
  return pairs;
}

// The quote may be older than the acts, so the line must name the same act. After removing A from
// A, B, position 0 holds B while the old quote still has A there: the result is null until the new
// quote comes. The pointer is into `quote_` and must not be kept across a notification.
const api::QuoteLine* ProcedureEditorController::lineAt(std::size_t position) const {
  if (!quote_ || position >= quote_->lines.size() || position >= input_.acts.size()) return nullptr;
  const api::QuoteLine& line = quote_->lines[position];
  return line.codification_id == input_.acts[position].codification_id ? &line : nullptr;
}

std::vector<api::ActSuggestion> ProcedureEditorController::suggestionsAt(std::size_t position) const {
  const api::QuoteLine* line = lineAt(position);
  if (line == nullptr) return {};
  // Suggestions are hidden when dismissed or when an act with that code is already billed, at
  // whatever position.
  std::set<std::string> hidden(input_.dismissed_suggestions.begin(), input_.dismissed_suggestions.end());
  for (const api::BilledActInput& act : input_.acts) {
    const api::CatalogItem* item = catalogs_.byId(act.codification_id.str());
    if (item != nullptr && item->code) hidden.insert(*item->code);
  }
  std::vector<api::ActSuggestion> shown;
  for (const api::ActSuggestion& s : line->suggestions) {
    if (!hidden.contains(s.code)) shown.push_back(s);
  }
  return shown;
}

// Missing amounts count as zero: an over-fee of 5000 cents gives 5000 before the first quote, and
// 25000 once a quote brings a total of 20000.
std::int64_t ProcedureEditorController::totalCents() const {
  const std::int64_t ccam = quote_ && quote_->ccam_total ? *quote_->ccam_total : 0;
  return ccam + input_.over_fee_cents.value_or(0);
}

// Reparenting takes the editor out of its host's children, so that deleting the host does not
// delete it in the middle of a save.
void keepUntilFlushed(ProcedureEditorController* editor) { editor->setParent(QCoreApplication::instance()); }

// Deletion is left to the event loop because this can run inside a callback of the editor's own
// `flush`, whose code is still on the stack. Disposing first makes quotes and catalog answers that
// arrive in between fall away.
void retireEditor(ProcedureEditorController* editor) {
  editor->dispose();
  keepUntilFlushed(editor);
  editor->deleteLater();
}

// The editor changes parent before the flush, which may have to wait for a save. If nothing is
// pending, it is already retired when this returns, so the caller must not use it afterwards.
void flushThenRetire(ProcedureEditorController* editor) {
  keepUntilFlushed(editor);
  editor->flush([editor](FlushOutcome) { retireEditor(editor); });
}

}  // namespace client::procedure_log
