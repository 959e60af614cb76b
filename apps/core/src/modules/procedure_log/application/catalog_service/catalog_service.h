// CatalogService: the user's lists (pathologies, surgery types, laboratories,
// codifications, tags, adverse-event types). It lists the items of one list with their
// usage and coding-reference data, finds or creates items by label or code, renames,
// archives, colours, merges and deletes them, and forwards the coding-reference
// operations of the catalog area. It keeps no data of its own and takes no lock: every
// call reads the lists afresh, so a merge cut short by a failure completes when run again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/clock/clock.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"
#include "modules/procedure_log/domain/catalog/catalog.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::catalog_service {

using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;
using domain::catalog::TagColor;
namespace reference = domain::reference;

// The adverse-event types every new vault starts with, in this order.
inline constexpr std::string_view kDefaultAdverseEventTypes[] = {
    "Equipement", "Personnel", "Flux & Logistique", "Organisationnel", "Patient", "Autre"};

// One row of a list.
struct CatalogEntry {
  // The reference's tariff of the code today under the billing profile.
  std::optional<std::int64_t> tariff_cents;
  CatalogItem item;
  // The reference's label of the code, only when it differs from the item's own.
  std::optional<std::string> reference_label;
  // Live entries that refer to the item.
  std::uint64_t usage = 0;
  // Absent without code; whether the reference holds the code with a version in force today.
  std::optional<bool> in_reference;

  friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

class CatalogService {
 public:
  CatalogService(std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                 std::shared_ptr<domain::repository::ProcedureRepository> procedures,
                 std::shared_ptr<domain::repository::TemplateRepository> templates,
                 std::shared_ptr<domain::repository::ProfileRepository> profile,
                 std::shared_ptr<reference::ActReference> reference,
                 std::shared_ptr<const foundation::clock::Clock> clock);

  // The items of one list (archived ones only when asked), most used together with the
  // given surgery types first, then most used, then by folded display text.
  [[nodiscard]] ProcedureLogResult<std::vector<CatalogEntry>> list(
      CatalogKind kind, bool include_archived, std::span<const uuid::Uuid> surgery_type_ids) const;
  CatalogEntry entry(const CatalogItem& item, std::uint64_t usage,
                     const std::optional<domain::profile::BillingProfile>& profile) const;
  // The row of the item as passed in, with its usage counted afresh.
  [[nodiscard]] ProcedureLogResult<CatalogEntry> describe(const CatalogItem& item) const;
  [[nodiscard]] ProcedureLogResult<domain::catalog::CatalogIndex> index() const;
  [[nodiscard]] ProcedureLogResult<TagColor> next_tag_color() const;

  // The item of that identity (restored when archived; its label is not rewritten), or a
  // new one under the id derived from kind and identity.
  [[nodiscard]] ProcedureLogResult<CatalogItem> ensure(CatalogKind kind, std::string_view label,
                                                       std::optional<std::string_view> code);
  // Refused onto the identity of another item of the list; the id never changes.
  [[nodiscard]] ProcedureLogResult<CatalogItem> update(const uuid::Uuid& id, std::string_view label,
                                                       std::optional<std::string_view> code);
  [[nodiscard]] ProcedureLogResult<CatalogItem> set_archived(const uuid::Uuid& id, bool archived);
  [[nodiscard]] ProcedureLogResult<CatalogItem> set_color(const uuid::Uuid& id, TagColor color);
  // Every act id must name a codification item.
  [[nodiscard]] ProcedureLogResult<CatalogItem> set_acts(const uuid::Uuid& id,
                                                         std::vector<uuid::Uuid> act_ids);
  // Rewrites every entry (deleted ones too), template and act list from source to target,
  // then deletes the source; answers how many entries changed.
  [[nodiscard]] ProcedureLogResult<std::uint64_t> merge(const uuid::Uuid& source, const uuid::Uuid& target);
  // `delete`: refused while an entry (deleted ones too), a template or a surgery type's
  // acts refer to the item; an unknown id deletes nothing.
  [[nodiscard]] ProcedureLogResult<void> remove(const uuid::Uuid& id);
  // The default adverse-event types; running it again creates nothing.
  [[nodiscard]] ProcedureLogResult<void> seed_defaults();

  reference::ReferenceInfo reference_info() const;
  [[nodiscard]] ProcedureLogResult<reference::ReferenceInfo> reset_reference();
  // Each archive is the whole content of one release archive file.
  [[nodiscard]] ProcedureLogResult<reference::ReferenceUpdate> import_reference(
      std::span<const reference::Archive> archives);
  // An absent date stands for today; acts are priced under the billing profile.
  std::vector<reference::ReferenceAct> search_reference(std::string_view query, std::size_t limit,
                                                        const std::optional<reference::Date>& date) const;
  std::optional<reference::ChapterListing> reference_chapter(
      std::optional<std::uint32_t> chapter, const std::optional<reference::Date>& date) const;
  std::optional<reference::ActDetails> reference_act_details(
      std::string_view code, const std::optional<reference::Date>& date) const;
  // The codification of an act in force today, created with the reference's label or
  // found by its code.
  [[nodiscard]] ProcedureLogResult<CatalogItem> add_reference_act(std::string_view code);

 private:
  // The billing profile; a failing read counts as none.
  std::optional<domain::profile::BillingProfile> profile_or_none() const;

  std::shared_ptr<domain::repository::CatalogRepository> catalogs_;
  std::shared_ptr<domain::repository::ProcedureRepository> procedures_;
  std::shared_ptr<domain::repository::TemplateRepository> templates_;
  std::shared_ptr<domain::repository::ProfileRepository> profile_;
  std::shared_ptr<reference::ActReference> reference_;
  std::shared_ptr<const foundation::clock::Clock> clock_;
};

}  // namespace procedure_log::application::catalog_service
