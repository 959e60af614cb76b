// Small builders for entry contents in tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "modules/procedure_log/domain/entry/entry.h"

namespace procedure_log::domain::entry::testing_support {

inline uuid::Uuid id(std::uint8_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[0] = 0x10;
  bytes[15] = n;
  return uuid::Uuid(bytes);
}

inline calendar::CalendarDate date(std::string_view text) {
  return calendar::CalendarDate::parse(text).value();
}

inline surgery::PerformedSurgery surgery_of(std::uint8_t type,
                                            std::optional<values::LimbSide> side = std::nullopt) {
  return {id(type), side};
}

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

}  // namespace procedure_log::domain::entry::testing_support
