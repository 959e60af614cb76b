#include "modules/procedure_log/domain/catalog/catalog_index.h"

#include <cstdint>
#include <cstring>

#include "modules/procedure_log/domain/repository/wipe.h"

namespace procedure_log::domain::catalog {

std::size_t CatalogIndex::IdHash::operator()(const uuid::Uuid& id) const noexcept {
  // Version 7 ids share their leading timestamp bytes: mix both halves.
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::memcpy(&high, id.bytes().data(), 8);
  std::memcpy(&low, id.bytes().data() + 8, 8);
  std::uint64_t h = high ^ (low * 0x9E3779B97F4A7C15ULL);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

CatalogIndex::CatalogIndex(std::span<const CatalogItem> items) {
  std::size_t table = 16;
  while (table < items.size() * 2) table *= 2;
  slots_.assign(table, 0);
  entries_.reserve(items.size());
  const std::size_t mask = table - 1;
  for (const auto& item : items) {
    std::size_t at = IdHash{}(item.id) & mask;
    while (slots_[at] != 0 && entries_[slots_[at] - 1].item.id != item.id) at = (at + 1) & mask;
    if (slots_[at] != 0) {
      wipe(entries_[slots_[at] - 1]);
      entries_[slots_[at] - 1] = Entry{item, item.display()};
    } else {
      entries_.push_back(Entry{item, item.display()});
      slots_[at] = static_cast<std::uint32_t>(entries_.size());
    }
  }
}

CatalogIndex::~CatalogIndex() {
  for (auto& entry : entries_) wipe(entry);
}

void CatalogIndex::wipe(Entry& entry) noexcept {
  wipe_texts(entry.item);
  wipe_text(entry.display);
}

const CatalogIndex::Entry* CatalogIndex::find(const uuid::Uuid& id) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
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
