/*
 * Erases parts of the register in a fixed sequence: check that the documents in scope are settled,
 * read the register, plan, write the plan, then drop the history. Preview and inventory use the
 * same read and the same planning functions but stop before any write. All three work on a
 * snapshot that owns the lists while the planner borrows them.
 */
#include "modules/procedure_log/application/erase/erase_service.h"

#include <algorithm>
#include <span>
#include <vector>

namespace procedure_log::application::erase {

namespace {

using domain::repository::RegisterDocument;
using domain::repository::RepositoryResult;

// Calls `write` on consecutive pieces of at most kEraseChunk elements; stops at the first failure.
template <class T, class Write>
RepositoryResult<void> in_chunks(const std::vector<T>& all, Write write) {
  const std::span<const T> rest(all);
  // 2500 elements go out as 1000, 1000 and 500. An empty list makes no call at all.
  for (std::size_t at = 0; at < rest.size(); at += kEraseChunk)
    RESULT_TRY_VOID(write(rest.subspan(at, std::min(kEraseChunk, rest.size() - at))));
  return {};
}

}  // namespace

struct EraseService::Snapshot {
  domain::repository::EntryList entries;
  std::vector<domain::templates::ProcedureTemplate> templates;
  domain::repository::ItemList catalog;
  bool profile_set = false;

  // The view borrows from this snapshot and must not outlive it.
  LocalData view() const { return LocalData{*entries, templates, *catalog, profile_set}; }
};

ProcedureLogResult<EraseService::Snapshot> EraseService::read() const {
  Snapshot out;
  RESULT_TRY(out.entries, entries_->all());
  RESULT_TRY(out.templates, templates_->all());
  RESULT_TRY(out.catalog, catalogs_->all());
  // Each later read only when the earlier ones found the defaults.
  RESULT_TRY(const auto billing, profile_->get());
  out.profile_set = billing.has_value();
  // The profile counts as set as soon as one of its four parts differs from its default: billing,
  // redevance, engagement or payment delay.
  if (!out.profile_set) {
    RESULT_TRY(const auto schedule, profile_->redevance());
    out.profile_set = schedule.base().basis_points() != 0 || !schedule.changes().empty();
  }
  if (!out.profile_set) {
    RESULT_TRY(const auto engagement, profile_->engagement());
    out.profile_set = !engagement.steps().empty();
  }
  if (!out.profile_set) {
    RESULT_TRY(const auto delay, profile_->payment_delay());
    out.profile_set = delay.days() != domain::values::PaymentDelay::kDefaultDays;
  }
  return out;
}

ProcedureLogResult<ErasureReport> EraseService::erase(const EraseScope& scope) const {
  std::vector<RegisterDocument> documents;
  if (scope.entries) documents.push_back(RegisterDocument::entries);
  if (scope.templates) documents.push_back(RegisterDocument::templates);
  // Catalog items can change only when a list is in scope, so an empty set leaves that document
  // and its history alone.
  if (!scope.catalogs.empty()) documents.push_back(RegisterDocument::catalogs);
  if (scope.profile) documents.push_back(RegisterDocument::profile);

  RESULT_TRY(const bool settled, history_->is_settled(documents));
  if (!settled) return result::unexpected(ProcedureLogError::of(ProcedureLogError::Kind::ErasedElsewhere));

  RESULT_TRY(const Snapshot snapshot, read());
  ErasePlan planned = plan::plan(snapshot.view(), scope);

  // References go before what they point to: entries and templates first, then the shortened act
  // lists, and the catalog items last. If a step fails, what remains does not refer to items this
  // erasure has already deleted.
  RESULT_TRY_VOID(in_chunks(planned.entry_ids, [&](auto ids) { return entries_->delete_all(ids); }));
  RESULT_TRY_VOID(in_chunks(planned.template_ids, [&](auto ids) { return templates_->delete_all(ids); }));
  RESULT_TRY_VOID(in_chunks(planned.updated_items, [&](auto items) { return catalogs_->save_all(items); }));
  RESULT_TRY_VOID(in_chunks(planned.catalog_ids, [&](auto ids) { return catalogs_->delete_all(ids); }));
  if (planned.clear_profile) RESULT_TRY_VOID(profile_->clear());
  // Runs last, because history may be dropped only once the deletions have succeeded. It covers
  // every document in scope, even one where the plan had nothing to delete.
  RESULT_TRY_VOID(history_->forget(documents));
  return std::move(planned.report);
}

ProcedureLogResult<ErasureReport> EraseService::preview(const EraseScope& scope) const {
  RESULT_TRY(const Snapshot snapshot, read());
  // Uses the same plan as the erasure, so the counts match as long as the register does not change
  // in between.
  return plan::plan(snapshot.view(), scope).report;
}

ProcedureLogResult<RegisterInventory> EraseService::inventory() const {
  RESULT_TRY(const Snapshot snapshot, read());
  return plan::inventory(snapshot.view());
}

}  // namespace procedure_log::application::erase
