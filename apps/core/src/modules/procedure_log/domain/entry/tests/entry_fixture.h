// Small builders for entry contents in tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "modules/procedure_log/domain/entry/entry.h"

namespace procedure_log::domain::entry::testing_support {

// Ids differ only in their last byte, so equal numbers give equal ids across every kind of list
// item. The fixed first byte keeps even `id(0)` from being all zeros.
inline uuid::Uuid id(std::uint8_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[0] = 0x10;
  bytes[15] = n;
  return uuid::Uuid(bytes);
}

// The text must be a well-formed date, since the parse result is unwrapped unchecked.
inline calendar::CalendarDate date(std::string_view text) {
  return calendar::CalendarDate::parse(text).value();
}

inline surgery::PerformedSurgery surgery_of(std::uint8_t type,
                                            std::optional<values::LimbSide> side = std::nullopt) {
  return {id(type), side};
}

// Modifiers stay as parsed, not normalised, and the coding's side is left at its default.
inline billing::BilledAct act_of(std::uint8_t item, std::string_view modifiers = "") {
  billing::BilledAct act;
  act.catalog_id = id(item);
  act.coding.modifiers = billing::ModifierCode::parse_all(modifiers).value();
  return act;
}

inline ProcedureContent content_on(std::string_view surgery_date) {
  ProcedureContent content;
  content.surgery_date = date(surgery_date);
  return content;
}

// What an entry made from a template of `content` holds: the template's fields only.
inline ProcedureContent template_fields_of(const ProcedureContent& content, std::string_view surgery_date) {
  // Lists the fields by hand instead of calling TemplateContent, so a field lost in either
  // conversion shows up as a difference. Nothing is normalised.
  auto expected = content_on(surgery_date);
  expected.tag_ids = content.tag_ids;
  expected.clinical.pathology_ids = content.clinical.pathology_ids;
  expected.clinical.laterality = content.clinical.laterality;
  expected.clinical.surgeries = content.clinical.surgeries;
  expected.clinical.laboratory_id = content.clinical.laboratory_id;
  expected.billing.acts = content.billing.acts;
  expected.billing.over_fee = content.billing.over_fee;
  return expected;
}

}  // namespace procedure_log::domain::entry::testing_support
