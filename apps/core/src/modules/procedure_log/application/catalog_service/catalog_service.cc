/*
 * Loads whole lists from the repositories, decides on them in memory and writes changed copies
 * back one at a time. A single-item edit loads the items, looks the id up, builds a changed copy,
 * saves it and returns it. Listing counts uses over live entries and joins the items with the
 * coding reference through entry(), which describe() shares. Merging and deleting also walk
 * entries and templates, since references to an item live in entries, templates and other items'
 * act lists. Repository errors go back to the caller, except a failed profile read, which counts
 * as having no profile.
 */
#include "modules/procedure_log/application/catalog_service/catalog_service.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "foundation/text/fold.h"
#include "modules/procedure_log/domain/fees/billing.h"

namespace procedure_log::application::catalog_service {

namespace {

using domain::catalog::CatalogIndex;
using domain::catalog::CatalogValue;
using domain::entry::ProcedureEntry;
using domain::profile::BillingProfile;
using domain::repository::EntryList;
using domain::repository::ItemList;
using Kind = ProcedureLogError::Kind;
using Counts = std::unordered_map<uuid::Uuid, std::uint64_t, CatalogIndex::IdHash>;

ProcedureLogError item_not_found() { return ProcedureLogError::of(Kind::CatalogItemNotFound); }

// The pointer leads into the given vector, so it is valid only while the caller holds that list;
// null means an unknown id.
const CatalogItem* find(const std::vector<CatalogItem>& items, const uuid::Uuid& id) {
  const auto found =
      std::find_if(items.begin(), items.end(), [&](const CatalogItem& i) { return i.id == id; });
  return found == items.end() ? nullptr : &*found;
}

// The items an entry refers to, each once.
std::vector<uuid::Uuid> distinct_references(const ProcedureEntry& entry) {
  std::vector<uuid::Uuid> ids = entry.content.references();
  // std::unique drops only neighbouring repeats, so the ids must be sorted first: A, B, A becomes
  // A, A, B and then A, B.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// An empty list of references answers false.
bool refers_to(std::span<const uuid::Uuid> references, const uuid::Uuid& id) {
  return std::find(references.begin(), references.end(), id) != references.end();
}

// `acts` with the source read as the target, each resulting id kept as often as the most
// frequent of the ids that became it.
std::vector<uuid::Uuid> remap_acts(const std::vector<uuid::Uuid>& acts, const uuid::Uuid& source,
                                   const uuid::Uuid& target) {
  const auto mapped = [&](const uuid::Uuid& id) { return id == source ? target : id; };
  // The highest count is kept, not the sum. With A read as B, the list A, A, B has counts 2 and 1,
  // so B stays twice, not three times. Mapping the result B, B again changes nothing, which lets a
  // repeated merge leave the list alone.
  domain::billing::CountMap left;
  for (const auto& [id, count] : domain::billing::occurrences(acts)) {
    std::uint32_t& kept = left[mapped(id)];
    kept = std::max(kept, count);
  }
  std::vector<uuid::Uuid> out;
  out.reserve(acts.size());
  for (const uuid::Uuid& id : acts) {
    // The second pass keeps the original order: each id uses up one of its kept places, and ids
    // beyond that number are dropped from the end of the list.
    std::uint32_t& count = left[mapped(id)];
    if (count == 0) continue;
    --count;
    out.push_back(mapped(id));
  }
  return out;
}

}  // namespace

CatalogService::CatalogService(std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                               std::shared_ptr<domain::repository::ProcedureRepository> procedures,
                               std::shared_ptr<domain::repository::TemplateRepository> templates,
                               std::shared_ptr<domain::repository::ProfileRepository> profile,
                               std::shared_ptr<reference::ActReference> reference,
                               std::shared_ptr<const foundation::clock::Clock> clock)
    : catalogs_(std::move(catalogs)),
      procedures_(std::move(procedures)),
      templates_(std::move(templates)),
      profile_(std::move(profile)),
      reference_(std::move(reference)),
      clock_(std::move(clock)) {}

std::optional<BillingProfile> CatalogService::profile_or_none() const {
  auto profile = profile_->get();
  if (!profile) return std::nullopt;
  return *std::move(profile);
}

ProcedureLogResult<std::vector<CatalogEntry>> CatalogService::list(
    CatalogKind kind, bool include_archived, std::span<const uuid::Uuid> surgery_type_ids) const {
  RESULT_TRY(const EntryList entries, procedures_->all());
  // Both maps count entries across every list at once; the kind is filtered later, when the rows
  // are built.
  Counts usage;
  Counts together;
  for (const ProcedureEntry& entry : *entries) {
    // Deleted entries do not count as usage, yet remove() does look at them, so an item shown with
    // usage 0 can still be refused deletion.
    if (entry.deleted_at) continue;
    // One matching surgery is enough. Without surgery types this is false for every entry, so the
    // order falls back to overall usage.
    const bool in_context =
        std::any_of(entry.content.clinical.surgeries.begin(), entry.content.clinical.surgeries.end(),
                    [&](const auto& s) { return refers_to(surgery_type_ids, s.surgery_type_id); });
    // Taking each id once makes the counts mean entries, not mentions: an entry that names an item
    // twice adds 1.
    for (const uuid::Uuid& id : distinct_references(entry)) {
      ++usage[id];
      if (in_context) ++together[id];
    }
  }
  // Read once here and handed to entry() for every row, instead of once per item.
  const std::optional<BillingProfile> profile = profile_or_none();
  RESULT_TRY(const ItemList items, catalogs_->all());

  // Holds the sort keys that are not part of the answer, so the display text is folded once per
  // item and not in every comparison.
  struct Row {
    std::uint64_t together;
    std::string folded;
    CatalogEntry entry;
  };
  std::vector<Row> rows;
  for (const CatalogItem& item : *items) {
    if (item.kind != kind || (item.archived && !include_archived)) continue;
    // An id that no counted entry mentions has no key in the map and reads as 0.
    const auto count = [&](const Counts& counts) {
      const auto found = counts.find(item.id);
      return found == counts.end() ? std::uint64_t{0} : found->second;
    };
    rows.push_back(
        {count(together), foundation::text::fold(item.display()), entry(item, count(usage), profile)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    // The counts of a and b are swapped between the two sides, which sorts them from high to low,
    // while the folded text stays in place and sorts upwards. An item used once with the given
    // surgery types comes before one used twice without them. Complete ties keep the repository's
    // order.
    return std::tie(b.together, b.entry.usage, a.folded) < std::tie(a.together, a.entry.usage, b.folded);
  });
  std::vector<CatalogEntry> out;
  out.reserve(rows.size());
  for (Row& row : rows) out.push_back(std::move(row.entry));
  return out;
}

CatalogEntry CatalogService::entry(const CatalogItem& item, std::uint64_t usage,
                                   const std::optional<BillingProfile>& profile) const {
  CatalogEntry row;
  row.item = item;
  row.usage = usage;
  // Without a code there is nothing to look up, so the three reference fields stay unset.
  if (!item.code) return row;
  const std::optional<reference::ReferenceAct> act = reference_->act(*item.code, clock_->today(), profile);
  row.in_reference = act.has_value();
  if (act) {
    // An act can be found without a price; in_reference is then true while the tariff stays unset.
    if (act->price) row.tariff_cents = act->price->value;
    // The comparison is exact, so a label that differs only in case or accents is reported too.
    if (act->label != item.label) row.reference_label = act->label;
  }
  return row;
}

ProcedureLogResult<CatalogEntry> CatalogService::describe(const CatalogItem& item) const {
  RESULT_TRY(const EntryList entries, procedures_->all());
  // count_if adds at most 1 per entry, so this agrees with list() without removing repeated
  // references first.
  const auto usage = std::count_if(entries->begin(), entries->end(), [&](const ProcedureEntry& e) {
    return !e.deleted_at && refers_to(e.content.references(), item.id);
  });
  return entry(item, static_cast<std::uint64_t>(usage), profile_or_none());
}

ProcedureLogResult<CatalogIndex> CatalogService::index() const {
  RESULT_TRY(const ItemList items, catalogs_->all());
  return CatalogIndex(*items);
}

ProcedureLogResult<TagColor> CatalogService::next_tag_color() const {
  RESULT_TRY(const ItemList items, catalogs_->all());
  return domain::catalog::next_tag_color(*items);
}

ProcedureLogResult<CatalogItem> CatalogService::ensure(CatalogKind kind, std::string_view label,
                                                       std::optional<std::string_view> code) {
  // Validation comes before the read, so a bad label or code is reported without touching the
  // repository.
  RESULT_TRY(const CatalogValue value, CatalogValue::create(kind, label, code));
  RESULT_TRY(const ItemList items, catalogs_->all());
  const std::string identity = value.identity();
  for (const CatalogItem& item : *items) {
    // Identities are compared within one kind only; the same label in another list is a different
    // item.
    if (item.kind != kind || item.value().identity() != identity) continue;
    // A live match is returned as stored, without a write, even when the given label is spelled
    // differently.
    if (!item.archived) return item;
    CatalogItem restored = item;
    restored.archived = false;
    RESULT_TRY_VOID(catalogs_->save(restored));
    return restored;
  }
  CatalogItem made;
  // The id follows from the value and is not random, so creating the same value again gives the
  // same id.
  made.id = value.deterministic_id();
  made.kind = kind;
  made.label = value.label();
  made.code = value.code();
  if (kind == CatalogKind::tag) made.color = domain::catalog::next_tag_color(*items);
  made.created_at = clock_->now();
  RESULT_TRY_VOID(catalogs_->save(made));
  return made;
}

ProcedureLogResult<CatalogItem> CatalogService::update(const uuid::Uuid& id, std::string_view label,
                                                       std::optional<std::string_view> code) {
  RESULT_TRY(const ItemList items, catalogs_->all());
  const CatalogItem* item = find(*items, id);
  if (!item) return result::unexpected(item_not_found());
  // The kind comes from the stored item, so an edit cannot move it to another list.
  RESULT_TRY(const CatalogValue value, CatalogValue::create(item->kind, label, code));
  const std::string identity = value.identity();
  for (const CatalogItem& other : *items) {
    // The item itself is left out, so it can be respelled within its own identity. Archived items
    // do count as clashes, because ensure() may bring them back.
    if (other.id != id && other.kind == item->kind && other.value().identity() == identity) {
      return result::unexpected(ProcedureLogError::of(Kind::DuplicateItem));
    }
  }
  // Starting from a copy keeps the id, colour, acts, archived flag and creation time.
  CatalogItem renamed = *item;
  renamed.label = value.label();
  renamed.code = value.code();
  RESULT_TRY_VOID(catalogs_->save(renamed));
  return renamed;
}

ProcedureLogResult<CatalogItem> CatalogService::set_archived(const uuid::Uuid& id, bool archived) {
  RESULT_TRY(const ItemList items, catalogs_->all());
  const CatalogItem* item = find(*items, id);
  if (!item) return result::unexpected(item_not_found());
  CatalogItem changed = *item;
  // No identity check is needed when restoring, since update() and ensure() also compare against
  // archived items.
  changed.archived = archived;
  RESULT_TRY_VOID(catalogs_->save(changed));
  return changed;
}

ProcedureLogResult<CatalogItem> CatalogService::set_color(const uuid::Uuid& id, TagColor color) {
  RESULT_TRY(const ItemList items, catalogs_->all());
  const CatalogItem* item = find(*items, id);
  if (!item) return result::unexpected(item_not_found());
  // with_color refuses kinds that carry no colour, and the early return then leaves the stored
  // item untouched.
  RESULT_TRY(CatalogItem coloured, CatalogItem(*item).with_color(color));
  RESULT_TRY_VOID(catalogs_->save(coloured));
  return coloured;
}

ProcedureLogResult<CatalogItem> CatalogService::set_acts(const uuid::Uuid& id,
                                                         std::vector<uuid::Uuid> act_ids) {
  RESULT_TRY(const ItemList items, catalogs_->all());
  const CatalogItem* item = find(*items, id);
  if (!item) return result::unexpected(item_not_found());
  for (const uuid::Uuid& act : act_ids) {
    const CatalogItem* found = find(*items, act);
    // An unknown id and an item of another kind give the same error. Archived codifications are
    // accepted, and an empty list passes.
    if (!found || found->kind != CatalogKind::codification) return result::unexpected(item_not_found());
  }
  // The stored list can be shorter than the given one, because with_acts limits repeats; callers
  // should use the returned item.
  RESULT_TRY(CatalogItem changed, CatalogItem(*item).with_acts(std::move(act_ids)));
  RESULT_TRY_VOID(catalogs_->save(changed));
  return changed;
}

ProcedureLogResult<std::uint64_t> CatalogService::merge(const uuid::Uuid& source_id,
                                                        const uuid::Uuid& target_id) {
  RESULT_TRY(const ItemList items, catalogs_->all());
  const CatalogItem* source = find(*items, source_id);
  const CatalogItem* target = find(*items, target_id);
  if (!source || !target) return result::unexpected(item_not_found());
  // Equal ids must be refused: the last step would otherwise delete the very item meant to be
  // kept.
  if (source->kind != target->kind || source_id == target_id) {
    return result::unexpected(ProcedureLogError::of(Kind::InvalidMerge));
  }
  // Taken once, so all entries rewritten by this run carry the same update time.
  const calendar::UtcDateTime now = clock_->now();

  // Each write stands alone: a failure leaves the earlier ones, and a second run finds
  // them done (no further change) while the source still exists until the last step.
  RESULT_TRY(const EntryList entries, procedures_->all());
  std::uint64_t rewritten = 0;
  for (const ProcedureEntry& stored : *entries) {
    ProcedureEntry entry = stored;
    // False means the entry does not mention the source. Skipping it keeps its update time, and a
    // second run counts only the entries it still had to change.
    if (!entry.content.replace_reference(source_id, target_id)) continue;
    entry.updated_at = now;
    RESULT_TRY_VOID(procedures_->save(entry));
    ++rewritten;
  }

  RESULT_TRY(std::vector<domain::templates::ProcedureTemplate> templates, templates_->all());
  for (auto& item : templates) {
    if (!item.content.replace_reference(source_id, target_id)) continue;
    RESULT_TRY_VOID(templates_->save(item));
  }

  for (const CatalogItem& item : *items) {
    // The source is deleted at the end, so rewriting its own list would be a wasted write.
    if (item.id == source_id) continue;
    std::vector<uuid::Uuid> acts = remap_acts(item.act_ids, source_id, target_id);
    // Only the target also takes over the source's acts. Its own order comes first: target 2, 3
    // with source 1, 2 gives 2, 3, 1.
    if (item.id == target_id) acts = domain::billing::union_acts(std::move(acts), source->act_ids);
    if (acts == item.act_ids) continue;
    RESULT_TRY(const CatalogItem changed, CatalogItem(item).with_acts(std::move(acts)));
    // with_acts may bring the list back to what is stored; that is no change and needs no write.
    if (changed.act_ids == item.act_ids) continue;
    RESULT_TRY_VOID(catalogs_->save(changed));
  }

  // This must stay last: once the source is gone, a repeated merge stops at the lookup and could
  // not finish any remaining rewrites.
  RESULT_TRY_VOID(catalogs_->remove(source_id));
  return rewritten;
}

ProcedureLogResult<void> CatalogService::remove(const uuid::Uuid& id) {
  // All three reads come first, so a failing read is reported even for an item in use.
  RESULT_TRY(const EntryList entries, procedures_->all());
  RESULT_TRY(const std::vector<domain::templates::ProcedureTemplate> templates, templates_->all());
  RESULT_TRY(const ItemList items, catalogs_->all());
  // Act lists are checked as well as entries and templates, so a codification still carried by a
  // surgery type cannot disappear from under it.
  const bool in_use =
      std::any_of(entries->begin(), entries->end(),
                  [&](const ProcedureEntry& e) { return refers_to(e.content.references(), id); }) ||
      std::any_of(templates.begin(), templates.end(),
                  [&](const auto& t) { return refers_to(t.content.references(), id); }) ||
      std::any_of(items->begin(), items->end(),
                  [&](const CatalogItem& i) { return refers_to(i.act_ids, id); });
  if (in_use) return result::unexpected(ProcedureLogError::of(Kind::ItemInUse));
  RESULT_TRY_VOID(catalogs_->remove(id));
  return {};
}

ProcedureLogResult<void> CatalogService::seed_defaults() {
  for (const std::string_view label : kDefaultAdverseEventTypes) {
    // ensure() reads the list again for each label and restores a default that was archived. A
    // failure stops the loop and keeps the labels already saved, and the next run passes over
    // those.
    RESULT_TRY_VOID(ensure(CatalogKind::adverse_event_type, label, std::nullopt));
  }
  return {};
}

reference::ReferenceInfo CatalogService::reference_info() const { return reference_->info(); }

ProcedureLogResult<reference::ReferenceInfo> CatalogService::reset_reference() {
  // Unwrapping and returning the value, instead of passing the result through, lets a reference
  // error turn into a ProcedureLogError.
  RESULT_TRY(reference::ReferenceInfo info, reference_->reset_to_bundled());
  return info;
}

ProcedureLogResult<reference::ReferenceUpdate> CatalogService::import_reference(
    std::span<const reference::Archive> archives) {
  // Today's date goes along with the archives; a refused import comes back as an error of kind
  // Reference.
  RESULT_TRY(reference::ReferenceUpdate update, reference_->import(archives, clock_->today()));
  return update;
}

std::vector<reference::ReferenceAct> CatalogService::search_reference(
    std::string_view query, std::size_t limit, const std::optional<reference::Date>& date) const {
  return reference_->search(query, limit, date.value_or(clock_->today()), profile_or_none());
}

std::optional<reference::ChapterListing> CatalogService::reference_chapter(
    std::optional<std::uint32_t> chapter, const std::optional<reference::Date>& date) const {
  return reference_->chapter(chapter, date.value_or(clock_->today()), profile_or_none());
}

std::optional<reference::ActDetails> CatalogService::reference_act_details(
    std::string_view code, const std::optional<reference::Date>& date) const {
  return reference_->details(code, date.value_or(clock_->today()), profile_or_none());
}

ProcedureLogResult<CatalogItem> CatalogService::add_reference_act(std::string_view code) {
  // No profile is passed because only the label and code are used, not the price.
  const std::optional<reference::ReferenceAct> act = reference_->act(code, clock_->today(), std::nullopt);
  if (!act) return result::unexpected(item_not_found());
  // Codifications are matched by code, so an item the user has renamed is found again and keeps
  // its label.
  return ensure(CatalogKind::codification, act->label, act->code);
}

}  // namespace procedure_log::application::catalog_service
