// ProcedureLogService: the logbook's application service. Entries, templates, payments,
// drafts, the journal listing and its facets: it validates, stamps the times from the
// clock and reads and writes through the repositories only. It keeps no state between
// calls and takes no lock of its own, so a call that reads several repositories sees each
// at its own moment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "foundation/clock/clock.h"
#include "modules/procedure_log/application/analytics/period.h"
#include "modules/procedure_log/application/analytics/report.h"
#include "modules/procedure_log/application/attention/attention.h"
#include "modules/procedure_log/application/collection/collection.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"
#include "modules/procedure_log/application/priced_acts/priced_acts.h"
#include "modules/procedure_log/application/query/query.h"
#include "modules/procedure_log/application/service/settled_cache.h"
#include "modules/procedure_log/application/settlement/settlement.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/entry/template.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::service {

using domain::entry::ProcedureContent;
using domain::entry::ProcedureEntry;
using domain::templates::ProcedureTemplate;
using domain::templates::TemplateContent;
using query::EntryListing;
using query::EntryQuery;
using query::EntryView;
using query::Facet;
using query::JournalColumn;

// The journal's rows without copies of the entries, with what they point at held: the
// stored entries, the priced lists (whose index named the rows' labels) and the states;
// and the day the rows were dated on.
struct ScopedEntries {
  domain::repository::EntryList entries;
  calendar::CalendarDate today;
  std::shared_ptr<const PricedLists> lists;
  std::unique_ptr<settlement::Settlements> settlements;
  query::ScopedListing listing;
};

// The to-do list's rows beside the stored entries they point at, which it holds, and the
// priced lists they were assessed under, on `today`.
struct ScopedAttentionEntries {
  domain::repository::EntryList entries;
  calendar::CalendarDate today;
  std::shared_ptr<const PricedLists> lists;
  attention::ScopedAttention attention;
};

class ProcedureLogService {
 public:
  ProcedureLogService(std::shared_ptr<domain::repository::ProcedureRepository> procedures,
                      std::shared_ptr<domain::repository::TemplateRepository> templates,
                      std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                      std::shared_ptr<domain::repository::ProfileRepository> profile,
                      std::shared_ptr<const domain::reference::ActReference> reference,
                      std::shared_ptr<const foundation::clock::Clock> clock, Edition edition,
                      PricingFactory pricing = {});

  // Absent for a missing or deleted entry.
  [[nodiscard]] ProcedureLogResult<std::optional<EntryView>> get(const uuid::Uuid& id) const;
  [[nodiscard]] ProcedureLogResult<EntryListing> list(const EntryQuery& query) const;
  // The same rows, over the stored entries instead of copies.
  [[nodiscard]] ProcedureLogResult<ScopedEntries> list_scoped(const EntryQuery& query) const;
  [[nodiscard]] ProcedureLogResult<EntryView> view(const ProcedureEntry& entry) const;
  [[nodiscard]] ProcedureLogResult<std::vector<Facet>> facets(const EntryQuery& query,
                                                              JournalColumn column) const;

  // Normalises and validates before reading anything; an unchanged content writes
  // nothing, a deleted entry stays deleted, an id not stored is created under that id.
  [[nodiscard]] ProcedureLogResult<EntryView> save(const std::optional<uuid::Uuid>& id,
                                                   ProcedureContent content);
  // Soft: the entry stays stored with its deletion time. Deleting twice writes once.
  [[nodiscard]] ProcedureLogResult<void> remove(const uuid::Uuid& id);
  [[nodiscard]] ProcedureLogResult<EntryView> restore(const uuid::Uuid& id);

  // Sorted by folded name; equal names keep the stored order.
  [[nodiscard]] ProcedureLogResult<std::vector<ProcedureTemplate>> templates() const;
  [[nodiscard]] ProcedureLogResult<ProcedureTemplate> save_template(const std::optional<uuid::Uuid>& id,
                                                                    std::string_view name,
                                                                    const TemplateContent& content);
  // An id that is not stored is no error.
  [[nodiscard]] ProcedureLogResult<void> delete_template(const uuid::Uuid& id);

  ProcedureContent blank_draft() const;
  // From the live entry created last; none without a live entry.
  [[nodiscard]] ProcedureLogResult<std::optional<ProcedureContent>> draft_from_last() const;
  // A deleted entry is duplicated like a live one.
  [[nodiscard]] ProcedureLogResult<ProcedureContent> draft_from_entry(const uuid::Uuid& id) const;
  [[nodiscard]] ProcedureLogResult<ProcedureContent> draft_from_template(const uuid::Uuid& id) const;

  // Appended to the live entry's payments and saved: a payment id already held fails
  // validation and writes nothing.
  [[nodiscard]] ProcedureLogResult<EntryView> record_payment(const uuid::Uuid& id,
                                                             domain::payment::Payment payment);
  // Every payment with that id; none held writes nothing.
  [[nodiscard]] ProcedureLogResult<EntryView> remove_payment(const uuid::Uuid& id,
                                                             const uuid::Uuid& payment_id);

  // The billed acts of a live entry with their prices, in association order.
  [[nodiscard]] ProcedureLogResult<std::vector<priced_acts::PricedAct>> priced_acts(const uuid::Uuid& id) const;
  // Absent for a missing or deleted entry.
  [[nodiscard]] ProcedureLogResult<std::optional<attention::AttentionRow>> attention_of(const uuid::Uuid& id) const;
  [[nodiscard]] ProcedureLogResult<attention::AttentionListing> attention(attention::AttentionFilter filter) const;
  // The same rows, beside the stored entries instead of copies.
  [[nodiscard]] ProcedureLogResult<ScopedAttentionEntries> attention_scoped(attention::AttentionFilter filter) const;
  // The entries awaiting payment, searched by words and by the amount typed.
  [[nodiscard]] ProcedureLogResult<collection::CollectionListing> collection(std::string_view search) const;

  [[nodiscard]] ProcedureLogResult<domain::catalog::CatalogIndex> catalog_index() const;
  [[nodiscard]] ProcedureLogResult<domain::values::PaymentDelay> payment_delay() const;
  // Writes what it is given (the caller checks the range) and answers what reads back.
  [[nodiscard]] ProcedureLogResult<domain::values::PaymentDelay> save_payment_delay(
      domain::values::PaymentDelay days);

  analytics::DateRange resolve_timeframe(analytics::TimeframePreset preset) const;
  // The dashboard's report of a period, priced with the stored profile and clinic fee;
  // refused on the mobile edition and for a range that ends before it starts.
  [[nodiscard]] ProcedureLogResult<analytics::AnalyticsReport> analytics(
      const analytics::AnalyticsRequest& request) const;
  calendar::CalendarDate today() const;

  Edition edition() const { return edition_; }

 private:
  // The index of the current items and the settlements under them and the profile.
  ProcedureLogResult<std::shared_ptr<const PricedLists>> priced() const;
  // The stored entry, unless missing or deleted (`ProcedureNotFound`).
  ProcedureLogResult<ProcedureEntry> live(const uuid::Uuid& id) const;

  std::shared_ptr<domain::repository::ProcedureRepository> procedures_;
  std::shared_ptr<domain::repository::TemplateRepository> templates_;
  std::shared_ptr<domain::repository::CatalogRepository> catalogs_;
  std::shared_ptr<domain::repository::ProfileRepository> profile_;
  std::shared_ptr<const domain::reference::ActReference> reference_;
  std::shared_ptr<const foundation::clock::Clock> clock_;
  Edition edition_;
  std::shared_ptr<const SettledCache> settled_;
};

}  // namespace procedure_log::application::service
