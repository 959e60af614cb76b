/*
 * Answers the logbook's calls by joining stored entries, templates, catalogue items and the
 * billing profile. Reads that need prices go through priced(), which hands the current items and
 * profile to one shared cache and gets back an index with settled states; over() ties those states
 * to the entry list just read, and the query, attention, collection and analytics functions build
 * the rows. Changes to an entry's content, payments included, pass through save(), while remove()
 * and restore() touch only the times of a stored entry. The cache is what lasts from call to call,
 * and it can be rebuilt from the repositories.
 */
#include "modules/procedure_log/application/service/procedure_log_service.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/text/fold.h"
#include "foundation/text/label.h"
#include "modules/procedure_log/application/billing/pricing.h"

namespace procedure_log::application::service {

namespace {

using domain::catalog::CatalogIndex;
using domain::profile::BillingProfile;
using Kind = ProcedureLogError::Kind;

// Prices nothing until the fee calculator is given: no CCAM total, no finding; the
// over-fee and the payments still make the summary.
class Unpriced final : public settlement::Settlements {
 public:
  domain::payment::Settled of(const ProcedureEntry& entry) const override {
    domain::payment::Settled settled;
    settled.payment = entry.content.payment_summary(std::nullopt);
    return settled;
  }
};

ProcedureLogError not_found() { return ProcedureLogError::of(Kind::ProcedureNotFound); }

// A new entry or template id. The random source failing is reported as a storage
// failure: nothing has been written.
ProcedureLogResult<uuid::Uuid> new_id() {
  auto id = uuid::new_v7();
  if (!id) return result::unexpected(domain::repository::RepositoryError(uuid::to_string(id.error())));
  return *id;
}

}  // namespace

ProcedureLogService::ProcedureLogService(std::shared_ptr<domain::repository::ProcedureRepository> procedures,
                                         std::shared_ptr<domain::repository::TemplateRepository> templates,
                                         std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                                         std::shared_ptr<domain::repository::ProfileRepository> profile,
                                         std::shared_ptr<const domain::reference::ActReference> reference,
                                         std::shared_ptr<const foundation::clock::Clock> clock,
                                         Edition edition, PricingFactory pricing)
    : procedures_(std::move(procedures)),
      templates_(std::move(templates)),
      catalogs_(std::move(catalogs)),
      profile_(std::move(profile)),
      reference_(std::move(reference)),
      clock_(std::move(clock)),
      edition_(edition) {
  // The factory may be left out. Filling it in here, before the cache takes it, lets PricedLists
  // call its factory without testing for an empty one.
  if (!pricing) {
    pricing = [](const CatalogIndex&, const domain::reference::ActReference&,
                 const std::optional<BillingProfile>&) { return std::make_unique<Unpriced>(); };
  }
  // Built in the body because the factory may just have been replaced. It takes the member
  // `reference_`, since the parameter of that name has already been moved from.
  settled_ = std::make_shared<const SettledCache>(reference_, std::move(pricing));
}

// Items and profile are read again at every call, so a change to either shows at the next one.
// settle() returns the lists it already has while items, profile and reference info are the same,
// which keeps the states computed so far.
ProcedureLogResult<std::shared_ptr<const PricedLists>> ProcedureLogService::priced() const {
  RESULT_TRY(domain::repository::ItemList items, catalogs_->all());
  RESULT_TRY(const std::optional<BillingProfile> profile, profile_->get());
  return settled_->settle(std::move(items), profile);
}

// Missing and deleted entries give the same error, so a caller cannot tell one from the other.
ProcedureLogResult<ProcedureEntry> ProcedureLogService::live(const uuid::Uuid& id) const {
  RESULT_TRY(std::optional<ProcedureEntry> stored, procedures_->get(id));
  if (!stored || stored->deleted_at) return result::unexpected(not_found());
  return std::move(*stored);
}

ProcedureLogResult<EntryView> ProcedureLogService::view(const ProcedureEntry& entry) const {
  RESULT_TRY(const std::shared_ptr<const PricedLists> lists, priced());
  // The state is looked up by id and content together, so an entry that was just edited is priced
  // again and does not get the state of its former content.
  return EntryView::create(entry, clock_->today(), lists->of(entry));
}

ProcedureLogResult<std::optional<EntryView>> ProcedureLogService::get(const uuid::Uuid& id) const {
  RESULT_TRY(const std::optional<ProcedureEntry> stored, procedures_->get(id));
  // Absence is a success holding an empty optional, unlike live(), which makes it an error; a
  // failed result here means that a read failed.
  if (!stored || stored->deleted_at) return std::optional<EntryView>();
  RESULT_TRY(EntryView shown, view(*stored));
  return std::optional<EntryView>(std::move(shown));
}

ProcedureLogResult<EntryListing> ProcedureLogService::list(const EntryQuery& query) const {
  RESULT_TRY(const domain::repository::EntryList entries, procedures_->all());
  RESULT_TRY(const std::shared_ptr<const PricedLists> lists, priced());
  // over() finds a state by the entry's address inside this very list, so the query has to walk
  // `*entries` itself. A copied entry would still be priced, but through the lookup by id and
  // content.
  return query::run_query(*entries, lists->index(), *lists->over(entries), clock_->today(), query);
}

ProcedureLogResult<ScopedEntries> ProcedureLogService::list_scoped(const EntryQuery& query) const {
  ScopedEntries out;
  RESULT_TRY(out.entries, procedures_->all());
  RESULT_TRY(out.lists, priced());
  // The settlements refer to `*out.lists` without owning it, so the two must travel together.
  // ScopedEntries declares `lists` before `settlements`, and members are destroyed in reverse
  // order, so the lists go last.
  out.settlements = out.lists->over(out.entries);
  out.today = clock_->today();
  // The rows point into the list that `out.entries` shares; returning `out` moves the shared
  // pointer but not the entries, so the rows stay valid.
  out.listing = query::run_scoped_query(*out.entries, out.lists->index(), *out.settlements, out.today, query);
  return out;
}

ProcedureLogResult<std::vector<Facet>> ProcedureLogService::facets(const EntryQuery& query,
                                                                   JournalColumn column) const {
  RESULT_TRY(const domain::repository::EntryList entries, procedures_->all());
  RESULT_TRY(const std::shared_ptr<const PricedLists> lists, priced());
  return query::column_facets(*entries, lists->index(), *lists->over(entries), clock_->today(), query,
                              column);
}

ProcedureLogResult<EntryView> ProcedureLogService::save(const std::optional<uuid::Uuid>& id,
                                                        ProcedureContent content) {
  // Normalising comes first because both the validation and the comparison with the stored content
  // below work on the normalised form.
  content = std::move(content).normalized();
  RESULT_TRY_VOID(content.validate());
  // Read once, so a new entry gets exactly the same creation and update time.
  const calendar::UtcDateTime now = clock_->now();

  // Stays empty both when no id is given and when the given id is not stored; the two cases part
  // again below, where the id is chosen.
  std::optional<ProcedureEntry> stored;
  if (id) {
    RESULT_TRY(stored, procedures_->get(*id));
  }
  ProcedureEntry entry;
  if (stored) {
    // Returning here leaves `updated_at` as it was, so saving a form again without changes does
    // not make the entry look edited.
    if (stored->content == content) return view(*stored);
    // Taking over the whole stored entry keeps its id, creation time and deletion time; only the
    // content and the update time are replaced.
    entry = std::move(*stored);
    entry.content = std::move(content);
    entry.updated_at = now;
  } else {
    if (id) {
      entry.id = *id;
    } else {
      RESULT_TRY(entry.id, new_id());
    }
    entry.content = std::move(content);
    entry.created_at = now;
    entry.updated_at = now;
  }
  RESULT_TRY_VOID(procedures_->save(entry));
  // Pricing comes after the write, so an error from view() can reach the caller although the entry
  // is already stored.
  return view(entry);
}

ProcedureLogResult<void> ProcedureLogService::remove(const uuid::Uuid& id) {
  RESULT_TRY(std::optional<ProcedureEntry> stored, procedures_->get(id));
  if (!stored) return result::unexpected(not_found());
  // Leaving early keeps the first deletion time; a second removal would otherwise move it forward.
  if (stored->deleted_at) return {};
  stored->deleted_at = clock_->now();
  RESULT_TRY_VOID(procedures_->save(*stored));
  return {};
}

// Also accepts an entry that is not deleted: it is written again with a new update time. The
// content is neither normalised nor validated here.
ProcedureLogResult<EntryView> ProcedureLogService::restore(const uuid::Uuid& id) {
  RESULT_TRY(std::optional<ProcedureEntry> stored, procedures_->get(id));
  if (!stored) return result::unexpected(not_found());
  stored->deleted_at.reset();
  stored->updated_at = clock_->now();
  RESULT_TRY_VOID(procedures_->save(*stored));
  return view(*stored);
}

ProcedureLogResult<std::vector<ProcedureTemplate>> ProcedureLogService::templates() const {
  RESULT_TRY(std::vector<ProcedureTemplate> all, templates_->all());
  // Sorts small pairs of folded name and place instead of whole templates, and folds each name
  // once. Keys ("b", 0), ("a", 1), ("a", 2) sort to places 1, 2, 0.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) keys.emplace_back(foundation::text::fold(all[i].name), i);
  // The index breaks ties, so equal names keep the stored order.
  std::sort(keys.begin(), keys.end());
  std::vector<ProcedureTemplate> sorted;
  sorted.reserve(all.size());
  // Each place occurs once among the keys, so every template is moved out exactly once.
  for (const auto& key : keys) sorted.push_back(std::move(all[key.second]));
  return sorted;
}

ProcedureLogResult<ProcedureTemplate> ProcedureLogService::save_template(const std::optional<uuid::Uuid>& id,
                                                                         std::string_view name,
                                                                         const TemplateContent& content) {
  // The name is checked before anything is read or written, so a refused name leaves the stored
  // template alone.
  std::optional<std::string> cleaned = foundation::text::clean_label(name);
  if (!cleaned) return result::unexpected(ProcedureLogError(domain::DomainError::TemplateNameRequired));
  ProcedureTemplate made;
  made.name = std::move(*cleaned);
  made.created_at = clock_->now();
  if (id) {
    made.id = *id;
    // The listing only keeps the creation time: when it fails, the template counts as new.
    if (auto all = templates_->all()) {
      // A known template keeps its creation time when saved again; an id not found keeps the
      // current time set above and is saved under that id.
      const auto found = std::find_if(all->begin(), all->end(), [&](const auto& t) { return t.id == *id; });
      if (found != all->end()) made.created_at = found->created_at;
    }
  } else {
    RESULT_TRY(made.id, new_id());
  }
  made.content = content.normalized();
  RESULT_TRY_VOID(templates_->save(made));
  return made;
}

ProcedureLogResult<void> ProcedureLogService::delete_template(const uuid::Uuid& id) {
  RESULT_TRY_VOID(templates_->remove(id));
  return {};
}

// Drafts are bare content with no id, and nothing is stored until the caller passes one to save().
ProcedureContent ProcedureLogService::blank_draft() const {
  ProcedureContent draft;
  draft.surgery_date = clock_->today();
  return draft;
}

ProcedureLogResult<std::optional<ProcedureContent>> ProcedureLogService::draft_from_last() const {
  RESULT_TRY(const domain::repository::EntryList entries, procedures_->all());
  // Points into the list held by `entries`, so it is valid only within this method; the duplicate
  // is made before the list is let go.
  const ProcedureEntry* last = nullptr;
  for (const ProcedureEntry& entry : *entries) {
    // `>=`: among equal creation times the last one stored wins.
    if (!entry.deleted_at && (!last || entry.created_at >= last->created_at)) last = &entry;
  }
  if (!last) return std::optional<ProcedureContent>();
  return std::optional<ProcedureContent>(last->content.duplicate_of(clock_->today()));
}

ProcedureLogResult<ProcedureContent> ProcedureLogService::draft_from_entry(const uuid::Uuid& id) const {
  RESULT_TRY(const std::optional<ProcedureEntry> stored, procedures_->get(id));
  if (!stored) return result::unexpected(not_found());
  return stored->content.duplicate_of(clock_->today());
}

ProcedureLogResult<ProcedureContent> ProcedureLogService::draft_from_template(const uuid::Uuid& id) const {
  RESULT_TRY(const std::vector<ProcedureTemplate> all, templates_->all());
  // The whole list is read and searched by id; a template that has since been deleted ends in
  // TemplateNotFound.
  const auto found = std::find_if(all.begin(), all.end(), [&](const auto& t) { return t.id == id; });
  if (found == all.end()) return result::unexpected(ProcedureLogError::of(Kind::TemplateNotFound));
  return found->content.to_procedure(clock_->today());
}

ProcedureLogResult<EntryView> ProcedureLogService::record_payment(const uuid::Uuid& id,
                                                                  domain::payment::Payment payment) {
  // live() has to come first: save() alone would create an entry under a missing id and would edit
  // a deleted one.
  RESULT_TRY(ProcedureEntry entry, live(id));
  entry.content.payment.payments.push_back(std::move(payment));
  return save(id, std::move(entry.content));
}

ProcedureLogResult<EntryView> ProcedureLogService::remove_payment(const uuid::Uuid& id,
                                                                  const uuid::Uuid& payment_id) {
  RESULT_TRY(ProcedureEntry entry, live(id));
  // When no payment matches, the content reaches save() unchanged and its comparison with the
  // stored entry ends the call.
  std::erase_if(entry.content.payment.payments, [&](const auto& p) { return p.id == payment_id; });
  return save(id, std::move(entry.content));
}

ProcedureLogResult<std::vector<priced_acts::PricedAct>> ProcedureLogService::priced_acts(const uuid::Uuid& id) const {
  RESULT_TRY(const ProcedureEntry entry, live(id));
  RESULT_TRY(const std::shared_ptr<const PricedLists> lists, priced());
  // The cached lists keep settled states, not the quote act by act, so the quote is made here,
  // whatever factory the service was given. Index and profile come from the same lists, so they
  // belong to one reading.
  const billing::Pricing pricing(lists->index(), *reference_, lists->profile());
  // Before `::` the language looks up only namespaces and types, so `priced_acts` here means the
  // namespace and not this method.
  return priced_acts::PricedAct::list(pricing.quote(entry.content), lists->index());
}

ProcedureLogResult<std::optional<attention::AttentionRow>> ProcedureLogService::attention_of(
    const uuid::Uuid& id) const {
  RESULT_TRY(const std::optional<ProcedureEntry> stored, procedures_->get(id));
  if (!stored || stored->deleted_at) return std::optional<attention::AttentionRow>();
  RESULT_TRY(const std::shared_ptr<const PricedLists> lists, priced());
  RESULT_TRY(const domain::values::PaymentDelay delay, profile_->payment_delay());
  // An entry read on its own has no place in a shared list, so the lists are passed directly
  // instead of through over().
  return std::optional(attention::attention_row(*stored, *lists, delay.days(), clock_->today()));
}

ProcedureLogResult<attention::AttentionListing> ProcedureLogService::attention(
    attention::AttentionFilter filter) const {
  RESULT_TRY(ScopedAttentionEntries scoped, attention_scoped(filter));
  // Only the rows are moved out; `scoped` still holds the entries they point at while the copies
  // are made.
  return attention::with_entries(std::move(scoped.attention));
}

ProcedureLogResult<ScopedAttentionEntries> ProcedureLogService::attention_scoped(
    attention::AttentionFilter filter) const {
  ScopedAttentionEntries out;
  RESULT_TRY(out.lists, priced());
  RESULT_TRY(out.entries, procedures_->all());
  RESULT_TRY(const domain::values::PaymentDelay delay, profile_->payment_delay());
  out.today = clock_->today();
  // The settlements are needed only during this call and go at the end of the statement, while
  // `out` keeps the entries and the lists.
  out.attention =
      attention::run_scoped_attention(*out.entries, *out.lists->over(out.entries), filter, delay.days(), out.today);
  // Taken from the lists rather than read again, so the flag speaks of the profile the rows were
  // assessed under.
  out.attention.listing.profile_set = out.lists->profile().has_value();
  return out;
}

ProcedureLogResult<collection::CollectionListing> ProcedureLogService::collection(std::string_view search) const {
  RESULT_TRY(const domain::repository::EntryList entries, procedures_->all());
  RESULT_TRY(const std::shared_ptr<const PricedLists> lists, priced());
  return collection::run_collection(*entries, lists->index(), *lists->over(entries), search, clock_->today());
}

// Built from the items alone, without priced(), so a failing profile read does not stop it.
ProcedureLogResult<CatalogIndex> ProcedureLogService::catalog_index() const {
  RESULT_TRY(const domain::repository::ItemList items, catalogs_->all());
  return CatalogIndex(*items);
}

ProcedureLogResult<domain::values::PaymentDelay> ProcedureLogService::payment_delay() const {
  RESULT_TRY(const domain::values::PaymentDelay delay, profile_->payment_delay());
  return delay;
}

ProcedureLogResult<domain::values::PaymentDelay> ProcedureLogService::save_payment_delay(
    domain::values::PaymentDelay days) {
  RESULT_TRY_VOID(profile_->save_payment_delay(days));
  return payment_delay();
}

analytics::DateRange ProcedureLogService::resolve_timeframe(analytics::TimeframePreset preset) const {
  return analytics::period::resolve_preset(preset, clock_->today());
}

ProcedureLogResult<analytics::AnalyticsReport> ProcedureLogService::analytics(
    const analytics::AnalyticsRequest& request) const {
  if (edition_ == Edition::mobile) return result::unexpected(ProcedureLogError::of(ProcedureLogError::Kind::DesktopOnly));
  // Only an end before the start is refused; a range whose start and end are the same day passes.
  // Both refusals come before any read.
  if (request.range.end < request.range.start) {
    return result::unexpected(ProcedureLogError::of(ProcedureLogError::Kind::InvalidPeriod));
  }
  RESULT_TRY(const std::shared_ptr<const PricedLists> lists, priced());
  RESULT_TRY(const domain::repository::EntryList entries, procedures_->all());
  const auto today = clock_->today();
  RESULT_TRY(const domain::redevance::RedevanceSchedule schedule, profile_->redevance());
  RESULT_TRY(const std::optional<BillingProfile> profile, profile_->get());
  // Kept in a local because the context below refers to it until the report is built.
  const auto settlements = lists->over(entries);
  // The profile's rates are already in the settlements; the context is told only whether a profile
  // exists.
  const analytics::PricingContext context{*settlements, schedule, profile.has_value()};
  return analytics::report::build_report(*entries, lists->index(), request, today, context);
}

calendar::CalendarDate ProcedureLogService::today() const { return clock_->today(); }

}  // namespace procedure_log::application::service
