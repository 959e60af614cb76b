/*
 * Works out what a backup adds to the register, without writing anything. The backup's list items
 * are resolved first, each to a register item or to a new one, and the resulting id mapping then
 * rewrites the references inside added surgery types, entries and templates. Profile pieces and
 * favourite chapters are compared directly with what the register has. The size estimates at the
 * end feed the batching of the later write.
 */
#include "modules/procedure_log/application/backup/import.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace procedure_log::application::backup {

namespace {

using domain::catalog::CatalogItem;
using IdHash = domain::catalog::CatalogIndex::IdHash;

// The key of the identity index: the kind as one byte, then the identity (the code, or
// the folded label).
std::string identity_key(const CatalogItem& item) {
  // The kind takes exactly one byte at the front, so the same code or label under two kinds gives
  // two different keys.
  std::string key(1, static_cast<char>(item.kind));
  key += item.value().identity();
  return key;
}

// The resolution of the backup's list items to items of the register.
class Resolver {
 public:
  // Keeps pointers into `local`, so that vector must outlive the resolver and stay unchanged.
  explicit Resolver(const std::vector<CatalogItem>& local) {
    std::vector<const CatalogItem*> order;
    order.reserve(local.size());
    for (const auto& item : local) {
      order.push_back(&item);
      local_.emplace(item.id, &item);
      taken_.insert(item.id);
    }
    // Live items before archived ones, then the older first: the first of a key wins.
    std::sort(order.begin(), order.end(), [](const CatalogItem* a, const CatalogItem* b) {
      // false sorts before true, which puts live items first; the id settles equal dates, so the
      // winner does not depend on the order of the input.
      return std::tie(a->archived, a->created_at, a->id) < std::tie(b->archived, b->created_at, b->id);
    });
    for (const CatalogItem* item : order) identities_.try_emplace(identity_key(*item), item->id);
  }

  // Tries three matches in turn: the same id and kind, then the same identity, then a new item.
  // Every path records a mapping, so each backup item has a target afterwards.
  void resolve(const CatalogItem& item, FreshId fresh) {
    const auto local = local_.find(item.id);
    // An id the register uses for another kind is no match: the item goes on to the identity
    // search and, if added, gets a different id because its own is taken.
    if (local != local_.end() && local->second->kind == item.kind) {
      mapping_.insert_or_assign(item.id, item.id);
      return;
    }
    std::string key = identity_key(item);
    if (const auto known = identities_.find(key); known != identities_.end()) {
      // The known item may itself come from this backup. Two backup items of one identity then
      // merge, and the result stays archived only if all of them are: archived plus live gives
      // live. A local item is not in added_, so its state is left alone.
      if (const auto added = added_.find(known->second); added != added_.end()) {
        CatalogItem& first = to_add_[added->second];
        first.archived = first.archived && item.archived;
      }
      mapping_.insert_or_assign(item.id, known->second);
      return;
    }
    uuid::Uuid chosen = item.id;
    // The id derived from the value is preferred to a fresh one because it comes out the same for
    // the same value. The loop ends only when `fresh` returns a free id, so it must not keep
    // repeating itself.
    if (taken_.contains(chosen)) chosen = item.value().deterministic_id();
    while (taken_.contains(chosen)) chosen = fresh();
    taken_.insert(chosen);
    identities_.emplace(std::move(key), chosen);
    // Must come before the push_back, since the current size is the index the new item is about to
    // get. An index stays valid when the vector reallocates.
    added_.emplace(chosen, to_add_.size());
    to_add_.push_back(item);
    to_add_.back().id = chosen;
    mapping_.insert_or_assign(item.id, chosen);
  }

  // Each added surgery type's acts through the mapping: an act keeps its repetition, and
  // acts that land on one item count as often as the most repeated of them.
  void remap_acts() {
    // Runs after every item is resolved, since an act may stand later in the backup than the
    // surgery type naming it. Example: acts A, B, A with A and B both mapped to X give counts 2
    // and 1, so X may appear max(2, 1) = 2 times; A and B use these up and the last A is dropped.
    for (auto& item : to_add_) {
      if (item.act_ids.empty()) continue;
      std::unordered_map<uuid::Uuid, std::size_t, IdHash> occurrences;
      for (const auto& act : item.act_ids) ++occurrences[act];
      std::unordered_map<uuid::Uuid, std::size_t, IdHash> remaining;
      for (const auto& [act, count] : occurrences) {
        const auto target = mapping_.find(act);
        // An act that the backup's own list does not contain has no target and is left out.
        if (target == mapping_.end()) continue;
        auto& left = remaining[target->second];
        left = std::max(left, count);
      }
      std::vector<uuid::Uuid> acts;
      acts.reserve(item.act_ids.size());
      for (const auto& act : item.act_ids) {
        const auto target = mapping_.find(act);
        if (target == mapping_.end()) continue;
        auto& left = remaining[target->second];
        if (left == 0) continue;
        --left;
        acts.push_back(target->second);
      }
      item.act_ids = std::move(acts);
    }
  }

  domain::entry::ReferenceMap reference_map() const {
    domain::entry::ReferenceMap out;
    for (const auto& [from, to] : mapping_) out.emplace(from, to);
    return out;
  }

  // Empties the resolver's list, so remap_acts has to run before it; the mapping stays usable.
  std::vector<CatalogItem> take_added() { return std::move(to_add_); }

 private:
  std::unordered_map<uuid::Uuid, const CatalogItem*, IdHash> local_;
  std::unordered_map<std::string, uuid::Uuid> identities_;
  IdSet taken_;
  std::unordered_map<uuid::Uuid, uuid::Uuid, IdHash> mapping_;
  std::vector<CatalogItem> to_add_;
  std::unordered_map<uuid::Uuid, std::size_t, IdHash> added_;  // id → index in to_add_
};

}  // namespace

uuid::Uuid fresh_v7() {
  if (auto drawn = uuid::new_v7()) return *drawn;
  // No randomness: identifiers that still increase within this process, which is all the
  // plan needs of them since it checks each against the identifiers taken.
  static std::mutex lock;
  static uuid::V7Generator generator;
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // One generator serves all callers, so their calls take turns.
  const std::scoped_lock held(lock);
  return generator.next(millis.count(), {});
}

ImportPlan plan(const BackupSnapshot& backup, const LocalData& local, FreshId fresh) {
  ImportPlan out;
  Resolver resolver(local.catalog);
  for (const auto& item : backup.catalog) resolver.resolve(item, fresh);
  resolver.remap_acts();
  out.catalog = resolver.take_added();
  const auto mapping = resolver.reference_map();

  out.entries.reserve(backup.entries.size());
  for (const auto& entry : backup.entries) {
    // Only the id decides: an entry already present keeps the register's content even where the
    // backup's differs.
    if (local.entry_ids.contains(entry.id)) {
      ++out.skipped;
      continue;
    }
    auto added = entry;
    added.content = std::move(added.content).map_references(mapping);
    out.entries.push_back(std::move(added));
  }

  for (const auto& item : backup.templates) {
    if (local.template_ids.contains(item.id)) continue;
    auto added = item;
    // Goes through procedure content and back so that templates use the same reference mapping as
    // entries.
    auto content = item.content.to_procedure(calendar::CalendarDate{}).map_references(mapping);
    added.content = domain::templates::TemplateContent::from_procedure(content);
    out.templates.push_back(std::move(added));
  }

  if (!local.has_billing_profile) out.billing_profile = backup.billing_profile;
  if (!local.has_redevance) out.redevance = backup.redevance;
  if (!local.has_optam_engagement) out.optam_engagement = backup.optam_engagement;
  if (!local.has_payment_delay) out.payment_delay_days = backup.payment_delay_days;
  // Needs both sides in ascending order. Backup chapters 2, 5, 9 against local 5 leave 2 and 9.
  std::set_difference(backup.favorite_chapters.begin(), backup.favorite_chapters.end(),
                      local.favorite_chapters.begin(), local.favorite_chapters.end(),
                      std::back_inserter(out.favorite_chapters));
  return out;
}

// An estimate: the free texts plus a flat 512. Texts of 1,000 bytes count as 1,512, so 200 such
// entries come to 302,400 and the item limit closes the batch; the byte limit takes over above an
// average of about 5,243.
std::size_t entry_size(const domain::entry::ProcedureEntry& entry) {
  const auto& c = entry.content;
  return c.patient_last_name.size() + c.patient_first_name.size() + c.clinical.notes.size() +
         c.follow_up.follow_up_notes.size() + c.adverse_event.description.size() + 512;
}

std::size_t item_size(const domain::catalog::CatalogItem& item) { return item.label.size() + 512; }

std::size_t template_size(const domain::templates::ProcedureTemplate& item) { return item.name.size() + 512; }

}  // namespace procedure_log::application::backup
