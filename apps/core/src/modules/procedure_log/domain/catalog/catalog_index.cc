/*
 * Builds and queries a hash table from item ids to items and their display texts. The constructor
 * stores entries contiguously and records their positions in a separate slot table; find probes
 * that table, and the other lookups go through it. Entries are wiped before they are replaced or
 * destroyed, so code that drops or moves them has to keep that order. Pointers returned by lookups
 * point into the entries and last only until the index is assigned to or destroyed.
 */
#include "modules/procedure_log/domain/catalog/catalog_index.h"

#include <cstdint>
#include <cstring>
#include <random>

#include "modules/procedure_log/domain/repository/wipe.h"

namespace procedure_log::domain::catalog {

namespace {

// Each step can be undone (xor with a shifted copy, multiplication by an odd number), so distinct
// inputs never merge here.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}

struct Seeds {
  std::uint64_t high;
  std::uint64_t low;
};

// Ids come from backups and from peers' catalogs, chosen by whoever wrote them: a fixed
// hash would let them all land in one run of the table. The seeds are drawn once per
// process and never leave it.
const Seeds& seeds() {
  // A function-local static is initialised once, even when several threads make the first call.
  static const Seeds drawn = [] {
    std::random_device device;
    // Two draws fill the upper and lower 32 bits of a seed.
    const auto draw = [&device] { return (std::uint64_t{device()} << 32) | device(); };
    return Seeds{draw(), draw()};
  }();
  return drawn;
}

}  // namespace

std::size_t CatalogIndex::IdHash::operator()(const uuid::Uuid& id) const noexcept {
  // Version 7 ids share their leading timestamp bytes: both halves are mixed.
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::memcpy(&high, id.bytes().data(), 8);
  std::memcpy(&low, id.bytes().data() + 8, 8);
  // Two separate seeds matter: with a single one, any id whose halves are equal would hash to 0.
  // As they change with each process, a hash must not be stored or compared across runs.
  const Seeds& seed = seeds();
  return static_cast<std::size_t>(mix(high ^ seed.high) ^ mix(low ^ seed.low));
}

CatalogIndex::CatalogIndex(std::span<const CatalogItem> items) {
  // Doubling from 16 keeps the size a power of two, so that the mask can replace a modulo: 10
  // items need 20 slots and get 32. No items still give 16 empty slots.
  std::size_t table = 16;
  while (table < items.size() * 2) table *= 2;
  slots_.assign(table, 0);
  // Reserving the full count prevents a reallocation, which would release the old buffer without
  // wiping it.
  entries_.reserve(items.size());
  const std::size_t mask = table - 1;
  for (const auto& item : items) {
    std::size_t at = IdHash{}(item.id) & mask;
    while (slots_[at] != 0 && entries_[slots_[at] - 1].item.id != item.id) at = (at + 1) & mask;
    // The probe stopped either at an empty slot or at the same id; an occupied slot here therefore
    // means a duplicate.
    if (slots_[at] != 0) {
      // Wiped first, because the assignment may release the old texts' memory.
      wipe(entries_[slots_[at] - 1]);
      entries_[slots_[at] - 1] = Entry{item, item.display()};
    } else {
      entries_.push_back(Entry{item, item.display()});
      // Taken after the push, the size is the position plus one: the first entry stores 1, leaving
      // 0 for empty.
      slots_[at] = static_cast<std::uint32_t>(entries_.size());
    }
  }
}

CatalogIndex::~CatalogIndex() {
  for (auto& entry : entries_) wipe(entry);
}

CatalogIndex& CatalogIndex::operator=(const CatalogIndex& other) {
  // The copy is complete before anything is replaced, so a failed allocation leaves this index as
  // it was; the move assignment then does the wiping.
  if (this != &other) *this = CatalogIndex(other);
  return *this;
}

CatalogIndex& CatalogIndex::operator=(CatalogIndex&& other) noexcept {
  if (this == &other) return *this;
  // Has to come before the move, which gives up the old buffer.
  for (auto& entry : entries_) wipe(entry);
  entries_ = std::move(other.entries_);
  slots_ = std::move(other.slots_);
  // Clearing both vectors leaves the source a valid empty index, on which find returns null.
  other.entries_.clear();
  other.slots_.clear();
  return *this;
}

void CatalogIndex::wipe(Entry& entry) noexcept {
  wipe_texts(entry.item);
  wipe_text(entry.display);
}

const CatalogIndex::Entry* CatalogIndex::find(const uuid::Uuid& id) const {
  // A default-constructed index has no slots, and the mask below would wrap around.
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  // The loop needs no bound: at most half the slots are used, so a probe meets the id or an empty
  // slot.
  for (std::size_t at = IdHash{}(id) & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots_[at];
    if (slot == 0) return nullptr;
    const Entry& entry = entries_[slot - 1];
    if (entry.item.id == id) return &entry;
  }
}

const CatalogItem* CatalogIndex::get(const uuid::Uuid& id) const {
  const auto* entry = find(id);
  return entry ? &entry->item : nullptr;
}

const std::string* CatalogIndex::code_text(const uuid::Uuid& id) const {
  const auto* entry = find(id);
  if (entry == nullptr) return nullptr;
  return entry->item.code ? &*entry->item.code : &entry->item.label;
}

const std::string* CatalogIndex::display_text(const uuid::Uuid& id) const {
  const auto* entry = find(id);
  return entry ? &entry->display : nullptr;
}

std::optional<std::string> CatalogIndex::code(const uuid::Uuid& id) const {
  const auto* text = code_text(id);
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::optional<std::string> CatalogIndex::display(const uuid::Uuid& id) const {
  const auto* text = display_text(id);
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::optional<std::string> CatalogIndex::display_opt(const std::optional<uuid::Uuid>& id) const {
  if (!id) return std::nullopt;
  return display(*id);
}

std::vector<std::string> CatalogIndex::display_all(std::span<const uuid::Uuid> ids) const {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const auto& id : ids) {
    if (const auto* text = display_text(id)) texts.push_back(*text);
  }
  return texts;
}

}  // namespace procedure_log::domain::catalog
