/*
 * Turns list items into CRDT maps and back, one root map per item, and gives the repository its
 * whole-list reads and batched writes. Reads go through the cache, with read_items as its decoder.
 * The two writing paths each open a single write_change, and the one-item calls pass a span of one
 * to them.
 */
#include "modules/procedure_log/infrastructure/documents/catalog_repository.h"

#include "foundation/crdt/values.h"
#include "modules/procedure_log/infrastructure/documents/schema.h"

namespace procedure_log::infrastructure {

namespace {

namespace fc = foundation::crdt;
using ::crdt::ObjId;
using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;
using domain::catalog::TagColor;
using domain::repository::ItemList;
using domain::repository::RepositoryResult;
using schema::CrdtResult;

}  // namespace

CrdtResult<std::vector<CatalogItem>> read_items(const ::crdt::Document& doc) {
  RESULT_TRY(const auto maps, schema::root_maps(doc));
  std::vector<CatalogItem> items;
  items.reserve(maps.size());
  schema::MapFields fields;
  for (const auto& [id, map] : maps) {
    // A field that cannot be loaded ends the whole read with its error, while an unrecognised kind
    // below costs only that one item.
    RESULT_TRY_VOID(fields.refill(doc, map));
    const std::string* kind = fields.str("kind");
    const auto known = kind == nullptr ? std::nullopt : domain::from_code<CatalogKind>(*kind);
    if (!known) continue;
    CatalogItem item;
    item.id = id;
    item.kind = *known;
    if (const std::string* label = fields.str("label")) item.label = *label;
    if (const std::string* code = fields.str("code")) item.code = *code;
    item.act_ids = fields.ids("act_ids");
    // A missing or unknown colour code leaves the item without a colour; unlike the kind, it does
    // not drop the item.
    if (const std::string* color = fields.str("color")) item.color = domain::from_code<TagColor>(*color);
    item.archived = fields.flag("archived");
    const auto created = fields.timestamp("created_at");
    // A time that is absent or that from_millis cannot convert becomes the default UtcDateTime, so
    // the item is still listed.
    item.created_at = (created ? schema::from_millis(*created) : std::nullopt).value_or(calendar::UtcDateTime());
    items.push_back(std::move(item));
  }
  return items;
}

CrdtResult<void> write_item(::crdt::Document& doc, const CatalogItem& item) {
  RESULT_TRY(const ObjId map, schema::ensure_root_map(doc, item.id));
  RESULT_TRY_VOID(fc::set_str(doc, map, "kind", domain::code(item.kind)));
  RESULT_TRY_VOID(fc::set_str(doc, map, "label", item.label));
  // No code goes in as nullopt, not as an empty string: read_items takes any stored string, so an
  // empty one would come back as a code that is present.
  RESULT_TRY_VOID(fc::set_str(doc, map, "code",
                              item.code ? std::optional<std::string_view>(*item.code) : std::nullopt));
  RESULT_TRY_VOID(schema::set_ids(doc, map, "act_ids", item.act_ids));
  RESULT_TRY_VOID(
      fc::set_str(doc, map, "color", item.color ? std::optional(domain::code(*item.color)) : std::nullopt));
  RESULT_TRY_VOID(fc::set_i64(doc, map, "archived", item.archived ? 1 : 0));
  RESULT_TRY(const auto created, fc::get_timestamp(doc, map, "created_at"));
  if (!created) RESULT_TRY_VOID(fc::set_timestamp(doc, map, "created_at", schema::to_millis(item.created_at)));
  return {};
}

RepositoryResult<ItemList> DocumentCatalogRepository::all() const {
  return cache_.get(handle_, [](const ::crdt::Document& doc) { return read_items(doc); });
}

RepositoryResult<void> DocumentCatalogRepository::save(const CatalogItem& item) { return save_all(std::span(&item, 1)); }

RepositoryResult<void> DocumentCatalogRepository::save_all(std::span<const CatalogItem> items) {
  return write_change(handle_, [&](::crdt::Document& doc) -> CrdtResult<void> {
    // The fault hook gets the index after that item is written: with three items and a fault at 1,
    // the callback returns the error with items 0 and 1 written and item 2 not reached.
    for (std::size_t i = 0; i < items.size(); ++i) {
      RESULT_TRY_VOID(write_item(doc, items[i]));
      if (fault_) {
        if (auto fault = fault_(i)) return result::unexpected(std::move(*fault));
      }
    }
    return {};
  });
}

RepositoryResult<void> DocumentCatalogRepository::remove(const uuid::Uuid& id) { return delete_all(std::span(&id, 1)); }

RepositoryResult<void> DocumentCatalogRepository::delete_all(std::span<const uuid::Uuid> ids) {
  return write_change(handle_, [&](::crdt::Document& doc) { return schema::delete_objects(doc, ids); });
}

}  // namespace procedure_log::infrastructure
