#include "modules/procedure_log/domain/catalog/catalog_index.h"

#include <cstdint>
#include <cstring>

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
  items_.reserve(items.size());
  for (const auto& item : items) items_.insert_or_assign(item.id, item);
}

const CatalogItem* CatalogIndex::get(const uuid::Uuid& id) const {
  const auto found = items_.find(id);
  return found == items_.end() ? nullptr : &found->second;
}

std::optional<std::string> CatalogIndex::code(const uuid::Uuid& id) const {
  const auto* item = get(id);
  if (item == nullptr) return std::nullopt;
  return item->code ? *item->code : item->label;
}

std::optional<std::string> CatalogIndex::display(const uuid::Uuid& id) const {
  const auto* item = get(id);
  if (item == nullptr) return std::nullopt;
  return item->display();
}

std::optional<std::string> CatalogIndex::display_opt(const std::optional<uuid::Uuid>& id) const {
  if (!id) return std::nullopt;
  return display(*id);
}

std::vector<std::string> CatalogIndex::display_all(std::span<const uuid::Uuid> ids) const {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const auto& id : ids) {
    if (const auto* item = get(id)) texts.push_back(item->display());
  }
  return texts;
}

}  // namespace procedure_log::domain::catalog
