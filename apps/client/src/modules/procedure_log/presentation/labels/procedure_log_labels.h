// The French text of every value the logbook and coding screens show, and the texts the
// procedure export writes into its sheets: one place, so that a label exists once. Pure
// mappings; none reads state or fails. An absent optional value gives the text stated
// for it, or the empty text.
#pragma once

#include <QtCore/qstring.h>

#include <functional>
#include <optional>
#include <vector>

#include "api/records.h"
#include "calendar/date.h"
#include "modules/procedure_log/domain/journal_table_layout.h"
#include "modules/procedure_log/presentation/export/export_kind.h"

namespace client {
class AppLocalizations;
class AppFormats;
}  // namespace client

namespace client::procedure_log {

// A core's day as "03/01/2025"; the empty text for a day that does not exist.
QString shownDate(const AppFormats& formats, const api::CalendarDate& date);
// The core's day as a calendar day; none when it does not exist.
std::optional<calendar::CalendarDate> calendarDay(const api::CalendarDate& date);
// The parts that are not empty, joined by `separator`.
QString joinedNonEmpty(const std::vector<QString>& parts, const QString& separator);

class ProcedureLogLabels {
 public:
  explicit ProcedureLogLabels(const AppLocalizations& messages) : messages_(&messages) {}
  // Bound to the French message table.
  static ProcedureLogLabels of();

  QString sex(api::Sex value) const;
  QString optionalSex(std::optional<api::Sex> value) const;
  QString laterality(api::Laterality value) const;
  QString limbSide(api::LimbSide value) const;
  QString limbInitial(api::LimbSide value) const;
  QString followUp(api::FollowUpStatus value) const;
  QString paymentStatus(api::PaymentStatus value) const;
  QString paymentKind(api::PaymentKind value) const;
  QString feeBracket(api::FeeBracket value) const;
  QString postOpOutcome(api::PostOpOutcome value) const;
  QString optionalOutcome(std::optional<api::PostOpOutcome> value) const;
  QString satisfaction(std::optional<api::Satisfaction> value) const;
  QString ageBand(std::optional<api::AgeBand> value) const;
  QString adverseEventSeverity(api::AdverseEventSeverity value) const;
  QString adverseEventSeverityDescription(api::AdverseEventSeverity value) const;
  QString beneficiary(api::Beneficiary value) const;
  QString overFeeReason(api::OverFeeReason value) const;
  QString billingStatus(api::BillingStatus value) const;
  // Absent: a custom period.
  QString timeframe(std::optional<api::TimeframePreset> value) const;
  QString comparison(api::Comparison value) const;
  QString catalogKind(api::CatalogKind value) const;
  QString tagColor(api::TagColor value) const;
  QString association(api::AssociationCode value) const;
  QString specialty(api::Specialty value) const;
  QString sector(api::ConventionSector value) const;
  QString practiceOption(api::PracticeOption value) const;
  QString actKind(api::ActKind value) const;
  QString actSex(std::optional<api::Sex> value) const;
  QString reimbursement(api::Reimbursement value) const;
  QString exportKindDescription(ExportKind value) const;
  QString journalColumn(JournalTableColumn column) const;
  QString dimension(api::FilterDimension value) const;

  QString billingIssue(const api::BillingIssue& issue, const AppFormats& formats) const;
  // The name, then " (G)" or " (D)" when the label has a side.
  QString surgeryLabel(const api::SurgeryLabel& label) const;
  QString paymentSuggestion(const api::PaymentSuggestion& suggestion, const AppFormats& formats) const;
  // Specialty · sector, then · option unless it is none.
  QString billingProfile(const api::BillingProfile& profile) const;
  QString columnValue(const api::ColumnFacet& facet) const;
  QString filterValue(const api::CrossFilter& filter) const;
  QString ageRange(std::optional<std::uint32_t> minimum, std::optional<std::uint32_t> maximum) const;
  // An act's activity: "4 · Anesthésie", "5 · Circulation extracorporelle", else its number.
  QString activity(std::uint8_t code) const;
  // What a modifier does to a tariff: its coefficient (thousandths) as "+20 %" or "−7,5 %"
  // and its fixed amount as "+20 €", joined by a space; empty when neither changes it.
  QString modifierEffect(std::optional<std::uint32_t> coefficient, std::optional<std::int64_t> amount,
                         const AppFormats& formats) const;

  // Everything the procedure export writes, with the list lengths the core requires.
  api::ExportLabels exportLabels() const;

  // A label function as a one-argument mapping, for lists and exports.
  template <class T>
  std::function<QString(T)> mapping(QString (ProcedureLogLabels::*label)(T) const) const {
    return [self = *this, label](T value) { return (self.*label)(value); };
  }

 private:
  const AppLocalizations* messages_;
};

}  // namespace client::procedure_log
