#include "modules/procedure_log/application/service/settled_cache.h"

#include "modules/procedure_log/domain/repository/wipe.h"

namespace procedure_log::application::service {

PricedLists::PricedLists(domain::repository::ItemList items,
                         std::optional<domain::profile::BillingProfile> profile,
                         domain::reference::ReferenceInfo reference,
                         const domain::reference::ActReference& act_reference, const PricingFactory& factory)
    : items_(std::move(items)),
      profile_(std::move(profile)),
      reference_(std::move(reference)),
      index_(*items_),
      pricing_(factory(index_, act_reference, profile_)) {}

PricedLists::~PricedLists() {
  for (auto& [id, kept] : kept_) domain::wipe_texts(kept.first);
}

domain::payment::Settled PricedLists::of(const domain::entry::ProcedureEntry& entry) const {
  {
    std::lock_guard lock(mutex_);
    const auto found = kept_.find(entry.id);
    if (found != kept_.end() && found->second.first == entry.content) return found->second.second;
  }
  // Computed outside the lock: two callers may both compute one entry, to the same state.
  domain::payment::Settled settled = pricing_->of(entry);
  std::lock_guard lock(mutex_);
  kept_.insert_or_assign(entry.id, std::pair(entry.content, settled));
  return settled;
}

class PricedLists::OverList final : public settlement::Settlements {
 public:
  OverList(const PricedLists& lists, std::shared_ptr<Positions> positions)
      : lists_(lists), positions_(std::move(positions)) {}

  domain::payment::Settled of(const domain::entry::ProcedureEntry& entry) const override {
    if (const auto* state = kept(entry)) return *state;
    return lists_.of(entry);
  }

  // A position's state is written once and never again, so its address stays valid and
  // it may be read outside the lock for as long as the positions are held.
  const domain::payment::Settled* kept(const domain::entry::ProcedureEntry& entry) const override {
    const auto& entries = *positions_->entries;
    if (&entry < entries.data() || &entry >= entries.data() + entries.size()) return nullptr;
    auto& state = positions_->states[static_cast<std::size_t>(&entry - entries.data())];
    {
      std::lock_guard lock(lists_.mutex_);
      if (state) return &*state;
    }
    domain::payment::Settled settled = lists_.of(entry);
    std::lock_guard lock(lists_.mutex_);
    // Another caller may have computed it meanwhile: the first state stays.
    if (!state) state = std::move(settled);
    return &*state;
  }

 private:
  const PricedLists& lists_;
  std::shared_ptr<Positions> positions_;
};

std::unique_ptr<settlement::Settlements> PricedLists::over(domain::repository::EntryList entries) const {
  std::shared_ptr<Positions> positions;
  {
    std::lock_guard lock(mutex_);
    if (!positions_ || positions_->entries != entries) {
      const std::size_t count = entries->size();
      positions_ = std::make_shared<Positions>(Positions{std::move(entries), {}});
      positions_->states.resize(count);
    }
    positions = positions_;
  }
  return std::make_unique<OverList>(*this, std::move(positions));
}

std::shared_ptr<const PricedLists> SettledCache::settle(
    domain::repository::ItemList items, const std::optional<domain::profile::BillingProfile>& profile) const {
  domain::reference::ReferenceInfo reference = reference_->info();
  std::lock_guard lock(mutex_);
  if (!last_ || !last_->same(items, profile, reference)) {
    last_ = std::make_shared<const PricedLists>(std::move(items), profile, std::move(reference), *reference_,
                                                factory_);
  }
  return last_;
}

}  // namespace procedure_log::application::service
