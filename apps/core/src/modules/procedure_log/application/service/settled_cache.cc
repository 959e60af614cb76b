#include "modules/procedure_log/application/service/settled_cache.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "modules/procedure_log/domain/repository/wipe.h"

namespace procedure_log::application::service {

KeptBytes::Block::Block(std::size_t n) : data(std::make_unique_for_overwrite<std::uint8_t[]>(n)), size(n) {}

KeptBytes::Block::~Block() { explicit_bzero(data.get(), size); }

std::span<const std::uint8_t> KeptBytes::get(std::size_t at) const {
  std::lock_guard lock(mutex_);
  return at < kept_.size() ? kept_[at] : std::span<const std::uint8_t>();
}

void KeptBytes::keep(std::size_t at, std::span<const std::uint8_t> bytes) const {
  std::lock_guard lock(mutex_);
  append(at, bytes);
}

void KeptBytes::append(std::size_t at, std::span<const std::uint8_t> bytes) const {
  // Its own blocks grow from 4 KiB to 256 KiB as it keeps more, so that a list following a
  // save, which keeps a row or two of its own, takes little; a larger row has a block of its own.
  constexpr std::size_t kFirstBlock = 4 * 1024;
  constexpr std::size_t kBlock = 256 * 1024;
  if (at >= kept_.size() || !kept_[at].empty() || bytes.empty()) return;
  if (open_ == nullptr || open_->size - used_ < bytes.size()) {
    const std::size_t size = std::max(std::clamp(own_, kFirstBlock, kBlock), bytes.size());
    auto block = std::make_shared<Block>(size);
    open_ = block.get();
    blocks_.push_back(std::move(block));
    used_ = 0;
    held_ += size;
    own_ += size;
  }
  std::uint8_t* to = open_->data.get() + used_;
  std::memcpy(to, bytes.data(), bytes.size());
  used_ += bytes.size();
  kept_[at] = std::span<const std::uint8_t>(to, bytes.size());
  kept_size_ += bytes.size();
}

std::size_t KeptBytes::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t KeptBytes::used_bytes() const {
  std::lock_guard lock(mutex_);
  return kept_size_;
}

std::shared_ptr<KeptBytes> KeptBytes::following(const KeptBytes& from, std::size_t count,
                                                std::span<const std::pair<std::size_t, std::size_t>> pairs) {
  // Shared while what is held besides the rows stays within a quarter of them (and 1 MiB
  // more): a few saves' rows; past that, the rows are copied into blocks of their own, and
  // the older blocks go with the older lists.
  constexpr std::size_t kSlack = std::size_t{1} << 20;
  auto to = std::make_shared<KeptBytes>(count, from.day());
  std::lock_guard lock(from.mutex_);
  std::size_t carried = 0;
  for (const auto& [i, j] : pairs) {
    if (i < from.kept_.size() && j < count) carried += from.kept_[i].size();
  }
  if (from.held_ - carried <= carried / 4 + kSlack) {
    to->blocks_ = from.blocks_;
    to->held_ = from.held_;
    for (const auto& [i, j] : pairs) {
      if (i < from.kept_.size() && j < count) to->kept_[j] = from.kept_[i];
    }
    to->kept_size_ = carried;
  } else {
    for (const auto& [i, j] : pairs) {
      if (i < from.kept_.size()) to->append(j, from.kept_[i]);
    }
  }
  return to;
}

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

std::shared_ptr<const KeptBytes> PricedLists::kept_bytes(const domain::repository::EntryList& entries,
                                                         const calendar::CalendarDate& day) const {
  std::lock_guard lock(mutex_);
  if (!positions_ || positions_->entries != entries) return nullptr;
  if (!positions_->bytes || positions_->bytes->day() != day)
    positions_->bytes = std::make_shared<const KeptBytes>(entries->size(), day);
  return positions_->bytes;
}

void PricedLists::carry(const Positions& from, Positions& to) {
  // After a save the new list is the old one with an entry or two changed, added or
  // removed: every entry left as it was keeps its state, and its bytes for the same day.
  // Both lists are in key order (their ids' order); out of order, fewer are carried.
  const auto& before = *from.entries;
  const auto& after = *to.entries;
  std::vector<std::pair<std::size_t, std::size_t>> same;  // (place before, place after)
  if (from.bytes) same.reserve(after.size());
  std::size_t i = 0;
  for (std::size_t j = 0; j < after.size(); ++j) {
    while (i < before.size() && before[i].id < after[j].id) ++i;
    if (i == before.size()) break;
    if (before[i].id != after[j].id) continue;
    if (before[i] == after[j]) {
      to.states[j] = from.states[i];
      if (from.bytes) same.emplace_back(i, j);
    }
    ++i;
  }
  if (from.bytes) to.bytes = KeptBytes::following(*from.bytes, after.size(), same);
}

std::unique_ptr<settlement::Settlements> PricedLists::over(domain::repository::EntryList entries) const {
  std::shared_ptr<Positions> positions;
  std::shared_ptr<Positions> replaced;  // let go outside the lock
  {
    std::lock_guard lock(mutex_);
    if (!positions_ || positions_->entries != entries) {
      const std::size_t count = entries->size();
      auto fresh = std::make_shared<Positions>(Positions{std::move(entries), {}, nullptr});
      fresh->states.resize(count);
      if (positions_) carry(*positions_, *fresh);
      replaced = std::exchange(positions_, std::move(fresh));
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
