// Entry templates: the clinical and billing choices that repeat from one intervention to
// the next, without anything that belongs to one patient or one day. Every rule of a
// template's content is the rule of the same field of an entry: the content goes through
// an entry content and back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "calendar/date_time.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "uuid/uuid.h"

namespace procedure_log::domain::templates {

struct TemplateContent {
  std::vector<uuid::Uuid> tag_ids;
  std::vector<uuid::Uuid> pathology_ids;
  std::optional<values::Laterality> laterality;
  std::vector<surgery::PerformedSurgery> surgeries;
  std::optional<uuid::Uuid> laboratory_id;
  std::vector<billing::BilledAct> acts;
  std::optional<values::Money> over_fee;

  // The fields of an entry that a template keeps.
  static TemplateContent from_procedure(const entry::ProcedureContent& content);
  // A new entry content for `date` with the template's fields and nothing else; not
  // normalised.
  entry::ProcedureContent to_procedure(const calendar::CalendarDate& date) const;
  TemplateContent normalized() const;
  std::vector<uuid::Uuid> references() const;
  bool replace_reference(const uuid::Uuid& from, const uuid::Uuid& to);

  friend bool operator==(const TemplateContent&, const TemplateContent&) = default;
};

struct ProcedureTemplate {
  uuid::Uuid id;
  std::string name;  // cleaned, never empty
  TemplateContent content;
  calendar::UtcDateTime created_at;

  friend bool operator==(const ProcedureTemplate&, const ProcedureTemplate&) = default;
};

}  // namespace procedure_log::domain::templates
