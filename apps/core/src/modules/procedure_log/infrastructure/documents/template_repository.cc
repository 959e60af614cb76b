/*
 * Turns procedure templates into CRDT root maps and back, and offers this as a repository over one
 * document handle. Reading gathers a map's keys in one pass and decodes the fields from that;
 * writing finds or makes the map and sets its keys one by one. The two free functions mirror each
 * other, so a key or layout changed in one must change in the other, or stored values stop being
 * read. Single saves and removals go through the batch forms, which handle their whole list inside
 * one write_change call.
 */
#include "modules/procedure_log/infrastructure/documents/template_repository.h"

#include "foundation/crdt/values.h"
#include "modules/procedure_log/infrastructure/documents/heads_cache.h"
#include "modules/procedure_log/infrastructure/documents/schema.h"

namespace procedure_log::infrastructure {

namespace {

namespace fc = foundation::crdt;
using ::crdt::ObjId;
using domain::repository::RepositoryResult;
using domain::templates::ProcedureTemplate;
using domain::values::Laterality;
using schema::CrdtResult;

}  // namespace

CrdtResult<std::vector<ProcedureTemplate>> read_templates(const ::crdt::Document& doc) {
  RESULT_TRY(const auto maps, schema::root_maps(doc));
  std::vector<ProcedureTemplate> items;
  items.reserve(maps.size());
  schema::MapFields fields;
  for (const auto& [id, map] : maps) {
    // The refill replaces the previous template's fields, so values must be copied out before the
    // next pass. A library error here fails the whole listing, while an unreadable value only
    // leaves its own field empty.
    RESULT_TRY_VOID(fields.refill(doc, map));
    ProcedureTemplate item;
    item.id = id;
    if (const std::string* name = fields.str("name")) item.name = *name;
    domain::templates::TemplateContent& content = item.content;
    content.tag_ids = fields.ids("tag_ids");
    // The key is singular but holds a list; the writer uses the same spelling.
    content.pathology_ids = fields.ids("pathology_id");
    if (const std::string* laterality = fields.str("laterality")) {
      content.laterality = domain::from_code<Laterality>(*laterality);
    }
    content.surgeries = schema::surgeries_of(fields);
    content.laboratory_id = fields.id("laboratory_id");
    content.acts = schema::billed_acts_of(fields);
    if (const auto cents = fields.i64("over_fee_cents")) {
      if (auto money = domain::values::Money::from_cents(*cents)) content.over_fee = *money;
    }
    const auto created = fields.timestamp("created_at");
    // A missing time, or one outside the calendar's range, becomes the default date-time, so the
    // template is still listed.
    item.created_at = (created ? schema::from_millis(*created) : std::nullopt).value_or(calendar::UtcDateTime());
    items.push_back(std::move(item));
  }
  return items;
}

CrdtResult<void> write_template(::crdt::Document& doc, const ProcedureTemplate& item) {
  // An existing map is reused, so saving a known id updates that template in place.
  RESULT_TRY(const ObjId map, schema::ensure_root_map(doc, item.id));
  const domain::templates::TemplateContent& content = item.content;
  RESULT_TRY_VOID(fc::set_str(doc, map, "name", item.name));
  RESULT_TRY_VOID(schema::set_ids(doc, map, "tag_ids", content.tag_ids));
  RESULT_TRY_VOID(schema::set_ids(doc, map, "pathology_id", content.pathology_ids));
  RESULT_TRY_VOID(fc::set_str(doc, map, "laterality",
                              content.laterality ? std::optional(domain::code(*content.laterality)) : std::nullopt));
  RESULT_TRY_VOID(schema::set_surgeries(doc, map, content.surgeries));
  RESULT_TRY_VOID(schema::set_id(doc, map, "laboratory_id", content.laboratory_id));
  RESULT_TRY_VOID(schema::set_billed_acts(doc, map, content.acts));
  RESULT_TRY_VOID(fc::set_i64(doc, map, "over_fee_cents",
                              content.over_fee ? std::optional(content.over_fee->cents()) : std::nullopt));
  // Parts below a millisecond are lost: 1.2345 s after the epoch is stored as 1234 and reads back
  // as 1.234 s.
  return fc::set_timestamp(doc, map, "created_at", schema::to_millis(item.created_at));
}

RepositoryResult<std::vector<ProcedureTemplate>> DocumentTemplateRepository::all() const {
  return read_document(handle_, [](const ::crdt::Document& doc) { return read_templates(doc); });
}

RepositoryResult<void> DocumentTemplateRepository::save(const ProcedureTemplate& item) {
  return save_all(std::span(&item, 1));
}

RepositoryResult<void> DocumentTemplateRepository::save_all(std::span<const ProcedureTemplate> items) {
  return write_change(handle_, [&](::crdt::Document& doc) -> CrdtResult<void> {
    for (std::size_t i = 0; i < items.size(); ++i) {
      RESULT_TRY_VOID(write_template(doc, items[i]));
      // Asked after the item is written: a fault at i = 1 ends the loop with items 0 and 1 already
      // set in doc and item 2 untouched.
      if (fault_) {
        if (auto fault = fault_(i)) return result::unexpected(std::move(*fault));
      }
    }
    return {};
  });
}

RepositoryResult<void> DocumentTemplateRepository::remove(const uuid::Uuid& id) { return delete_all(std::span(&id, 1)); }

RepositoryResult<void> DocumentTemplateRepository::delete_all(std::span<const uuid::Uuid> ids) {
  // Ids without a map are skipped, so removing an absent template is not an error.
  return write_change(handle_, [&](::crdt::Document& doc) { return schema::delete_objects(doc, ids); });
}

}  // namespace procedure_log::infrastructure
