/*
 * Keeps the inputs of a simulation and re-prices them through the billing repository. A change of
 * input replaces the state, notifies, then sends a quote request carrying a generation number, and
 * an answer is applied only if that number is still the latest. Between the two, the quote
 * describes older acts, so the readers go through lineAt, which matches a line with the act at its
 * position. Creating a surgery type or preparing an entry first copies the acts in billing order,
 * then runs chained asynchronous calls. After dispose, neither profile changes nor late quotes
 * touch the state.
 */
#include "modules/procedure_log/presentation/ccam/simulator/simulation_controller.h"

#include <QtCore/qdatetime.h>
#include <QtCore/qpointer.h>

#include <algorithm>
#include <memory>

#include "modules/procedure_log/presentation/billing/act_pricing.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/common/caller_reply.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/editor/procedure_fields.h"
#include "modules/procedure_log/presentation/journal/procedure_draft_inbox.h"

namespace client::procedure_log {

namespace {

api::CalendarDate localToday() {
  const QDate today = QDate::currentDate();
  return {today.year(), static_cast<std::uint32_t>(today.month()), static_cast<std::uint32_t>(today.day())};
}

// Sort key for actsInBillingOrder: the association's enum value, or 5 when the act has no matching
// line or its line has no association, which puts it behind the lower values.
int rankOf(const api::SimulationLine* line) {
  if (line == nullptr || !line->association) return 5;
  return static_cast<int>(*line->association);
}

bool isIncompatibleActs(const api::BillingIssue& issue) { return issue.kind == api::BillingIssueKind::incompatibleActs; }
bool isProfileMissing(const api::BillingIssue& issue) { return issue.kind == api::BillingIssueKind::profileMissing; }

}  // namespace

SimulationController::SimulationController(BillingRepository& billing, CatalogStore& catalogs,
                                           BillingProfileStore& profiles, ProcedureLogRepository& entries,
                                           ProcedureDraftInbox& inbox, std::optional<api::CalendarDate> today,
                                           QObject* parent)
    : ChangeNotifier(parent),
      billing_(billing),
      catalogs_(catalogs),
      profiles_(profiles),
      entries_(entries),
      inbox_(inbox),
      date_(today.value_or(localToday())) {
  // The connection is kept so that dispose can cut it.
  profile_changed_ = connect(&profiles_, &BillingProfileStore::changed, this, &SimulationController::onProfileChanged);
}

int SimulationController::countOf(const QString& code) const {
  const std::string text = code.toStdString();
  return static_cast<int>(std::count_if(acts_.begin(), acts_.end(),
                                        [&](const api::SimulatedActInput& act) { return act.code == text; }));
}

// The code is normalized before it is counted, so " ab12 " is stored as "AB12" and counts against
// an "AB12" already there. The label is stored only once the act is accepted; a label from a later
// quote replaces it.
bool SimulationController::add(const QString& code, const std::optional<QString>& label) {
  const QString normalized = code.trimmed().toUpper();
  if (normalized.isEmpty() || countOf(normalized) >= kMaxCopies || isFull()) return false;
  const std::string text = normalized.toStdString();
  if (label) labels_[text] = *label;
  std::vector<api::SimulatedActInput> acts = acts_;
  api::SimulatedActInput act;
  act.code = text;
  acts.push_back(std::move(act));
  acts_ = std::move(acts);
  notifyAndRequote();
  return true;
}

void SimulationController::remove(const QString& code) {
  const std::string text = code.toStdString();
  std::vector<api::SimulatedActInput> acts;
  for (const api::SimulatedActInput& act : acts_)
    if (act.code != text) acts.push_back(act);
  acts_ = std::move(acts);
  notifyAndRequote();
}

// Positions are those of acts_, the entry order, not the billing order. Removing one shifts the
// later acts down, so a position held by a caller is stale afterwards.
void SimulationController::removeAt(std::size_t position) {
  if (position >= acts_.size()) return;
  std::vector<api::SimulatedActInput> acts = acts_;
  acts.erase(acts.begin() + static_cast<std::ptrdiff_t>(position));
  acts_ = std::move(acts);
  notifyAndRequote();
}

std::vector<api::SimulatedActInput> SimulationController::clear() {
  std::vector<api::SimulatedActInput> removed = std::exchange(acts_, {});
  dismissed_.clear();
  notifyAndRequote();
  return removed;
}

// Only the length is checked: codes and copies are taken as they are, unlike in add, which suits a
// list that clear handed back.
void SimulationController::restore(std::vector<api::SimulatedActInput> acts) {
  if (acts.size() > kMaxActs) acts.resize(kMaxActs);
  acts_ = std::move(acts);
  notifyAndRequote();
}

// An equal value returns early, here and in the next three setters, which saves a notification and
// a quote request.
void SimulationController::setDate(const api::CalendarDate& date) {
  if (date == date_) return;
  date_ = date;
  notifyAndRequote();
}

void SimulationController::setSex(std::optional<api::Sex> sex) {
  if (sex == sex_) return;
  sex_ = sex;
  notifyAndRequote();
}

void SimulationController::setBirthDate(std::optional<api::CalendarDate> date) {
  if (date == birth_date_) return;
  birth_date_ = date;
  notifyAndRequote();
}

void SimulationController::setLaterality(std::optional<api::Laterality> laterality) {
  if (laterality == laterality_) return;
  laterality_ = laterality;
  notifyAndRequote();
}

// The common path of the per-act setters: the bounds check is done once here, and the change gets
// the current act and returns the one that replaces it. It notifies and quotes again even when the
// new value equals the old one.
void SimulationController::changeAct(std::size_t position, const ActChange& change) {
  if (position >= acts_.size()) return;
  std::vector<api::SimulatedActInput> acts = acts_;
  acts[position] = change(acts[position]);
  acts_ = std::move(acts);
  notifyAndRequote();
}

void SimulationController::setActivity(std::size_t position, std::optional<std::uint8_t> activity) {
  changeAct(position, [&](api::SimulatedActInput act) {
    act.activity = activity;
    return act;
  });
}

void SimulationController::setPhase(std::size_t position, std::optional<std::uint8_t> phase) {
  changeAct(position, [&](api::SimulatedActInput act) {
    act.phase = phase;
    return act;
  });
}

void SimulationController::setAssociation(std::size_t position, std::optional<api::AssociationCode> association) {
  changeAct(position, [&](api::SimulatedActInput act) {
    act.association = association;
    return act;
  });
}

void SimulationController::setSide(std::size_t position, std::optional<api::LimbSide> side) {
  changeAct(position, [&](api::SimulatedActInput act) {
    act.side = side;
    return act;
  });
}

void SimulationController::toggleModifier(std::size_t position, const std::string& modifier) {
  changeAct(position, [&](api::SimulatedActInput act) {
    act.modifiers = toggledModifiers(act.modifiers, modifier);
    return act;
  });
}

// Dismissals only filter what suggestionsAt returns, so listeners are told but no quote is asked
// for. Dismissing a code twice is silent.
void SimulationController::dismissSuggestion(const QString& code) {
  if (!dismissed_.insert(code.toStdString()).second) return;
  notifyListeners();
}

void SimulationController::restoreSuggestion(const QString& code) {
  if (dismissed_.erase(code.toStdString()) == 0) return;
  notifyListeners();
}

// Storing no override when the profile equals the stored one lets the simulation follow later
// changes of the store. Passing none drops the override too.
void SimulationController::overrideProfile(std::optional<api::BillingProfile> profile) {
  profile_override_ = profile == profiles_.profile() ? std::nullopt : std::move(profile);
  notifyAndRequote();
}

// Without an override this reports success at once. Saving does not clear the override here:
// onProfileChanged drops it when the store signals a profile equal to it.
void SimulationController::saveProfileOverride(QObject* context, Done done) {
  if (!profile_override_) {
    if (done) done(std::nullopt);
    return;
  }
  profiles_.save(*profile_override_, context, [done = std::move(done)](api::CallResult<api::BillingProfileState> r) {
    if (!done) return;
    if (r) return done(std::nullopt);
    done(r.error());
  });
}

std::optional<api::BillingProfile> SimulationController::profile() const {
  if (profile_override_) return profile_override_;
  return profiles_.profile();
}

// The override is dropped once the store holds the same profile, as after a save. An override that
// differs is kept, and a new quote is asked for either way.
void SimulationController::onProfileChanged() {
  if (disposed()) return;
  if (profile_override_ == profiles_.profile()) profile_override_.reset();
  notifyAndRequote();
}

// Listeners are told first, so they show the new input at once, beside the previous quote, and are
// told again when the quote is settled.
void SimulationController::notifyAndRequote() {
  if (disposed()) return;
  notifyListeners();
  requote();
}

void SimulationController::requote() {
  // Raised before the check for an empty list, so that removing the last act also outdates a
  // request on its way; otherwise its answer would bring back a quote for no acts.
  const std::uint64_t generation = ++generation_;
  if (acts_.empty()) {
    quote_.reset();
    error_.reset();
    notifyListeners();
    return;
  }
  api::SimulationInput input;
  input.date = date_;
  // Empty unless this simulation has its own profile; the stored profile is not sent.
  input.profile = profile_override_;
  input.birth_date = birth_date_;
  input.sex = sex_;
  input.acts = acts_;
  // An unset laterality is sent as not bilateral, like any single side.
  input.bilateral = laterality_ == api::Laterality::bilateral;
  billing_.simulate(input, this, [this, generation](api::CallResult<api::SimulationQuote> answer) {
    if (disposed() || generation != generation_) return;
    if (!answer) {
      // The last good quote stays in place beside the error; the next successful answer clears the
      // error.
      error_ = answer.error();
    } else {
      quote_ = std::move(*answer);
      error_.reset();
      for (const api::SimulationLine& line : quote_->lines)
        if (line.label) labels_[line.code] = QString::fromStdString(*line.label);
    }
    notifyListeners();
  });
}

const api::SimulationLine* SimulationController::lineAt(std::size_t position) const {
  if (!quote_ || position >= quote_->lines.size() || position >= acts_.size()) return nullptr;
  const api::SimulationLine& line = quote_->lines[position];
  return line.code == acts_[position].code ? &line : nullptr;
}

std::vector<std::pair<std::size_t, api::SimulatedActInput>> SimulationController::actsInBillingOrder() const {
  std::vector<std::pair<std::size_t, api::SimulatedActInput>> ordered;
  ordered.reserve(acts_.size());
  for (std::size_t p = 0; p < acts_.size(); ++p) ordered.emplace_back(p, acts_[p]);
  // The sort is stable, so equal ranks keep the entry order: ranks 5, 1, 1 at positions 0, 1, 2
  // give positions 1, 2, 0. The original position travels with each act because lineAt needs it.
  // While no line matches, the entry order stands.
  std::stable_sort(ordered.begin(), ordered.end(), [this](const auto& a, const auto& b) {
    return rankOf(lineAt(a.first)) < rankOf(lineAt(b.first));
  });
  return ordered;
}

std::vector<api::ActSuggestion> SimulationController::suggestionsAt(std::size_t position) const {
  std::vector<api::ActSuggestion> out;
  const api::SimulationLine* line = lineAt(position);
  if (line == nullptr) return out;
  for (const api::ActSuggestion& s : line->suggestions) {
    // Filtered at each call rather than removed from the quote, so a suggestion comes back when
    // its act is removed or its dismissal undone.
    if (dismissed_.count(s.code) || contains(QString::fromStdString(s.code))) continue;
    out.push_back(s);
  }
  return out;
}

std::vector<api::BillingIssue> SimulationController::issuesInvolving(const QString& code) const {
  std::vector<api::BillingIssue> out;
  if (!quote_) return out;
  const std::string text = code.toStdString();
  for (const api::BillingIssue& issue : quote_->issues)
    if (isIncompatibleActs(issue) && (issue.first == text || issue.second == text)) out.push_back(issue);
  return out;
}

std::vector<api::BillingIssue> SimulationController::allIssues() const {
  std::vector<api::BillingIssue> out;
  if (!quote_) return out;
  for (const api::BillingIssue& issue : quote_->issues)
    if (!isProfileMissing(issue)) out.push_back(issue);
  // Line issues are appended unfiltered and without removing duplicates.
  for (const api::SimulationLine& line : quote_->lines) out.insert(out.end(), line.issues.begin(), line.issues.end());
  return out;
}

std::vector<api::BillingIssue> SimulationController::generalIssues() const {
  std::vector<api::BillingIssue> out;
  if (!quote_) return out;
  for (const api::BillingIssue& issue : quote_->issues)
    if (!isProfileMissing(issue) && !isIncompatibleActs(issue)) out.push_back(issue);
  return out;
}

std::optional<QString> SimulationController::labelOf(const QString& code) const {
  const auto found = labels_.find(code.toStdString());
  if (found == labels_.end()) return std::nullopt;
  return found->second;
}

// Runs the calls strictly one at a time, and the number of items received doubles as the index of
// the next code. So item i belongs to code i, and a code present twice gives two items. An empty
// list answers at once with no items; the first failure ends the walk with its error and no
// partial list.
void SimulationController::itemsOf(std::vector<std::string> codes, Reply<std::vector<api::CatalogItem>> done) {
  struct Walk {
    std::vector<std::string> codes;
    std::vector<api::CatalogItem> items;
    Reply<std::vector<api::CatalogItem>> done;
  };
  auto walk = std::make_shared<Walk>(Walk{std::move(codes), {}, std::move(done)});
  // The function holds only a weak pointer to itself, since a strong one would form a cycle that
  // is never freed.
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, walk, weak = std::weak_ptr<std::function<void()>>(next)] {
    if (walk->items.size() == walk->codes.size()) return walk->done(std::move(walk->items));
    const QString code = QString::fromStdString(walk->codes[walk->items.size()]);
    // The pending callback takes the strong pointer, which keeps the function alive after itemsOf
    // has returned.
    catalogs_.addReferenceAct(code, this, [walk, next = weak.lock()](api::CallResult<api::CatalogItem> item) {
      if (!item) return walk->done(result::unexpected(item.error()));
      walk->items.push_back(std::move(*item));
      (*next)();
    });
  };
  (*next)();
}

void SimulationController::createSurgeryType(const QString& label, QObject* context, Reply<api::CatalogItem> done) {
  std::vector<std::string> codes;
  for (const auto& [position, act] : actsInBillingOrder()) codes.push_back(act.code);
  // Wrapped once here, then copied into each later step, so every way out of the chain answers
  // through the same reply.
  done = callerOf(context, std::move(done));
  itemsOf(std::move(codes), [this, label, done](api::CallResult<std::vector<api::CatalogItem>> acts) {
    if (!acts) return done(result::unexpected(acts.error()));
    catalogs_.ensure(api::CatalogKind::surgeryType, label, std::nullopt, this,
                     [this, acts = std::move(*acts), done](api::CallResult<api::CatalogItem> type) {
                       if (!type) return done(std::move(type));
                       // An act linked twice already counts twice.
                       std::map<std::string, int> linked;
                       // Counts the existing links per act so that copies are matched one to one.
                       // With A linked once and acts A, A, B, the first A uses up the link, while
                       // the second A and B are added, giving A, A, B.
                       for (const std::string& id : type->act_ids) ++linked[id];
                       std::vector<std::string> added;
                       for (const api::CatalogItem& act : acts) {
                         int& count = linked[act.id];
                         if (count > 0) {
                           --count;
                         } else {
                           added.push_back(act.id);
                         }
                       }
                       // Nothing is missing, so the type is answered without a write.
                       if (added.empty()) return done(std::move(type));
                       // Existing links go first and in their order, including those to acts
                       // outside the simulation, because the list sent is the complete one.
                       std::vector<std::string> ids = type->act_ids;
                       ids.insert(ids.end(), added.begin(), added.end());
                       catalogs_.setActs(type->id, ids, this, done);
                     });
  });
}

// GCC 12 takes the error moved out of a failed call for bytes never set; clang sees none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Chains three stages: a blank draft, the codification items, then the filled entry. Each failure
// answers through finish and stops there.
void SimulationController::prepareProcedure(QObject* context, Done done) {
  // The simulation as it stands now: it may change while the calls are on their way.
  std::vector<std::string> codes;
  std::vector<api::BilledActInput> billed;
  for (const auto& [position, act] : actsInBillingOrder()) {
    codes.push_back(act.code);
    api::BilledActInput input;
    input.activity = act.activity;
    input.phase = act.phase;
    input.modifiers = act.modifiers;
    input.association = act.association;
    input.side = act.side;
    // A side chosen by the user wins; otherwise the side on the matching quote line is used, and
    // the field stays empty when there is none.
    if (!input.side) {
      if (const api::SimulationLine* line = lineAt(position)) input.side = line->side;
    }
    billed.push_back(std::move(input));
  }
  const api::CalendarDate date = date_;
  const std::optional<api::CalendarDate> birthDate = birth_date_;
  const std::optional<api::Sex> sex = sex_;
  const std::optional<api::Laterality> laterality = laterality_;
  // Adapts the optional-error form of Done to a reply, so the steps below can pass their errors on
  // unchanged. A missing done is accepted.
  Reply<void> finish = callerOf<void>(context, [done = std::move(done)](api::CallResult<void> r) {
    if (!done) return;
    if (r) return done(std::nullopt);
    done(r.error());
  });
  entries_.blankDraft(this, [=, this, codes = std::move(codes), billed = std::move(billed)](
                                api::CallResult<api::ProcedureInput> blank) mutable {
    if (!blank) return finish(result::unexpected(blank.error()));
    itemsOf(std::move(codes), [=, this, blank = std::move(*blank), billed = std::move(billed)](
                                  api::CallResult<std::vector<api::CatalogItem>> items) mutable {
      if (!items) return finish(result::unexpected(items.error()));
      // The indexes line up because codes and billed were filled in the same loop and itemsOf
      // gives one item per code in order, or fails.
      for (std::size_t i = 0; i < billed.size(); ++i) billed[i].codification_id = (*items)[i].id;
      using F = ProcedureField;
      api::ProcedureInput input = ProcedureInputFields::withValue(blank, F::surgeryDate, date);
      input = ProcedureInputFields::withValue(input, F::birthDate, birthDate);
      input = ProcedureInputFields::withValue(input, F::sex, sex);
      input = ProcedureInputFields::withValue(input, F::laterality, laterality);
      input = ProcedureInputFields::withValue(input, F::acts, std::move(billed));
      // Reached only after all the calls have succeeded, so an entry waiting in the inbox is not
      // replaced by a half-built one.
      inbox_.put(std::move(input));
      finish(api::CallResult<void>());
    });
  });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void SimulationController::dispose() {
  // Cut before the base class is disposed, so a profile change can no longer start a quote. Quotes
  // already on their way are stopped by the disposed() check in their callback.
  disconnect(profile_changed_);
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
