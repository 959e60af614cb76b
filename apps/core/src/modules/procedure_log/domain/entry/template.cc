/*
 * Converts between template and entry contents, and borrows the entry's rules by making the round
 * trip: build an entry content on a placeholder date, apply the rule, copy the template's fields
 * back. A field added to the template must appear in both conversions, or the round trip loses it.
 */
#include "modules/procedure_log/domain/entry/template.h"

namespace procedure_log::domain::templates {
namespace {

// The date of the entry a template passes through; it plays no part in the result.
constexpr auto kAnyDate = calendar::CalendarDate();

}  // namespace

TemplateContent TemplateContent::from_procedure(const entry::ProcedureContent& content) {
  return TemplateContent{
      .tag_ids = content.tag_ids,
      .pathology_ids = content.clinical.pathology_ids,
      .laterality = content.clinical.laterality,
      .surgeries = content.clinical.surgeries,
      .laboratory_id = content.clinical.laboratory_id,
      .acts = content.billing.acts,
      .over_fee = content.billing.over_fee,
  };
}

entry::ProcedureContent TemplateContent::to_procedure(const calendar::CalendarDate& date) const {
  entry::ProcedureContent content;
  // Fields not set below keep the defaults of an empty content.
  content.surgery_date = date;
  content.tag_ids = tag_ids;
  content.clinical.pathology_ids = pathology_ids;
  content.clinical.laterality = laterality;
  content.clinical.surgeries = surgeries;
  content.clinical.laboratory_id = laboratory_id;
  content.billing.acts = acts;
  content.billing.over_fee = over_fee;
  return content;
}

TemplateContent TemplateContent::normalized() const {
  return from_procedure(to_procedure(kAnyDate).normalized());
}

std::vector<uuid::Uuid> TemplateContent::references() const { return to_procedure(kAnyDate).references(); }

bool TemplateContent::replace_reference(const uuid::Uuid& from, const uuid::Uuid& to) {
  auto content = to_procedure(kAnyDate);
  // The flag is valid for the template too: the adverse-event type, which a template lacks, is
  // empty here and cannot change.
  const bool changed = content.replace_reference(from, to);
  *this = from_procedure(content);
  return changed;
}

}  // namespace procedure_log::domain::templates
