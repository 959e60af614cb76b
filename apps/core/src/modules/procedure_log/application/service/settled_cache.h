// The payment states of the journal's entries, kept between calls: quoting an entry
// costs tens of microseconds, so a listing of thousands of entries reuses each entry's
// state until its content, the list items, the billing profile or the coding reference
// in force change. Safe to share between threads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "modules/procedure_log/application/settlement/settlement.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::service {

// Builds the fee side's settlements over one index, reference and profile.
using PricingFactory = std::function<std::unique_ptr<settlement::Settlements>(
    const domain::catalog::CatalogIndex& index, const domain::reference::ActReference& reference,
    const std::optional<domain::profile::BillingProfile>& profile)>;

// The index of one list of items and the settlements over it, one profile and the
// reference in force, with the states already computed.
class PricedLists final : public settlement::Settlements {
 public:
  PricedLists(domain::repository::ItemList items, std::optional<domain::profile::BillingProfile> profile,
              domain::reference::ReferenceInfo reference,
              const domain::reference::ActReference& act_reference, const PricingFactory& factory);
  PricedLists(const PricedLists&) = delete;
  PricedLists& operator=(const PricedLists&) = delete;
  // Zeroes the texts of the contents it kept (they go at lock with the session).
  ~PricedLists() override;

  const domain::catalog::CatalogIndex& index() const { return index_; }
  const std::optional<domain::profile::BillingProfile>& profile() const { return profile_; }
  // Settlements for the entries of `entries`, which they answer without comparing
  // contents once the list has been seen; held by the caller for one call.
  std::unique_ptr<settlement::Settlements> over(domain::repository::EntryList entries) const;
  bool same(const domain::repository::ItemList& items,
            const std::optional<domain::profile::BillingProfile>& profile,
            const domain::reference::ReferenceInfo& reference) const {
    return items == items_ && profile == profile_ && reference == reference_;
  }
  // The kept state while the entry's content is the one it was computed for.
  domain::payment::Settled of(const domain::entry::ProcedureEntry& entry) const override;

 private:
  class OverList;
  // The states by position in the last list seen, which is held so that its entries'
  // addresses name them.
  struct Positions {
    domain::repository::EntryList entries;
    std::vector<std::optional<domain::payment::Settled>> states;
  };

  domain::repository::ItemList items_;  // held, so that its address names it
  std::optional<domain::profile::BillingProfile> profile_;
  domain::reference::ReferenceInfo reference_;
  domain::catalog::CatalogIndex index_;
  std::unique_ptr<settlement::Settlements> pricing_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<uuid::Uuid, std::pair<domain::entry::ProcedureContent, domain::payment::Settled>,
                             domain::catalog::CatalogIndex::IdHash>
      kept_;
  mutable std::shared_ptr<Positions> positions_;
};

class SettledCache {
 public:
  SettledCache(std::shared_ptr<const domain::reference::ActReference> reference, PricingFactory factory)
      : reference_(std::move(reference)), factory_(std::move(factory)) {}

  // The priced lists of the last call when the items, the profile and the reference in
  // force are still the same; otherwise new ones, kept for the next calls.
  std::shared_ptr<const PricedLists> settle(
      domain::repository::ItemList items,
      const std::optional<domain::profile::BillingProfile>& profile) const;

 private:
  std::shared_ptr<const domain::reference::ActReference> reference_;
  PricingFactory factory_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const PricedLists> last_;
};

}  // namespace procedure_log::application::service
