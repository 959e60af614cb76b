// The payment states of the journal's entries, kept between calls: quoting an entry
// costs tens of microseconds, so a listing of thousands of entries reuses each entry's
// state until its content, the list items, the billing profile or the coding reference
// in force change. Safe to share between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/application/settlement/settlement.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::service {

// Bytes that a reader derives from each entry of one list on one day (the listings'
// encoded rows), kept by the entry's position in the list for the next calls. Append
// only: kept bytes never move or change, so a view of them stays valid while the
// holder lives. The list that follows a save shares the blocks of the one before rather
// than copying them; each block is zeroed when the last list holding it lets it go (a newer
// list or day, or lock).
class KeptBytes {
 public:
  KeptBytes(std::size_t count, const calendar::CalendarDate& day) : day_(day), kept_(count) {}
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;

  // The bytes of a list that follows `from` after a save: the entry at `pairs[k].first` in
  // `from` is the one at `pairs[k].second` here, unchanged. They are shared, not copied,
  // while what `from`'s blocks hold besides (rows of changed or removed entries, room not
  // filled yet) stays small beside what is shared; otherwise they are copied anew, compactly.
  static std::shared_ptr<KeptBytes> following(const KeptBytes& from, std::size_t count,
                                              std::span<const std::pair<std::size_t, std::size_t>> pairs);

  const calendar::CalendarDate& day() const { return day_; }
  // Empty when nothing is kept for `at` (or `at` is out of the list).
  std::span<const std::uint8_t> get(std::size_t at) const;
  // Keeps a copy of `bytes` for `at`, unless some are kept already.
  void keep(std::size_t at, std::span<const std::uint8_t> bytes) const;
  // The bytes of the blocks it holds, its own and those it shares; and those its rows use.
  std::size_t held_bytes() const;
  std::size_t used_bytes() const;

 private:
  struct Block {
    explicit Block(std::size_t n);
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size;
  };
  // Under the lock.
  void append(std::size_t at, std::span<const std::uint8_t> bytes) const;

  const calendar::CalendarDate day_;
  mutable std::mutex mutex_;
  mutable std::vector<std::span<const std::uint8_t>> kept_;
  mutable std::vector<std::shared_ptr<const Block>> blocks_;
  mutable Block* open_ = nullptr;  // the block it appends to, its own
  mutable std::size_t used_ = 0;   // in the open block
  mutable std::size_t held_ = 0;   // the blocks' sizes
  mutable std::size_t kept_size_ = 0;  // the rows' sizes
  mutable std::size_t own_ = 0;    // the sizes of its own blocks
};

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
  // The bytes kept for the entries of `entries` under these lists on `day`, beside their
  // states: new ones on another day; null when `entries` is not the list last seen.
  std::shared_ptr<const KeptBytes> kept_bytes(const domain::repository::EntryList& entries,
                                              const calendar::CalendarDate& day) const;

 private:
  class OverList;
  // The states by position in the last list seen, which is held so that its entries'
  // addresses name them.
  struct Positions {
    domain::repository::EntryList entries;
    std::vector<std::optional<domain::payment::Settled>> states;
    std::shared_ptr<const KeptBytes> bytes;
  };
  // Gives `to` the states and bytes of `from` for the entries both hold alike; under the lock.
  static void carry(const Positions& from, Positions& to);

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
