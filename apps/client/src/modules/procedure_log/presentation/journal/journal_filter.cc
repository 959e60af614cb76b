/*
 * Maps each journal filter to its French label and to the listing column it narrows, the date
 * having no column.
 */
#include "modules/procedure_log/presentation/journal/journal_filter.h"

namespace client::procedure_log {

QString journalFilterLabel(JournalFilter filter) {
  switch (filter) {
    case JournalFilter::date: return QStringLiteral("Date");
    case JournalFilter::tags: return QStringLiteral("Tags");
    case JournalFilter::pathology: return QStringLiteral("Pathologie");
    case JournalFilter::side: return QStringLiteral("Côté");
    case JournalFilter::surgery: return QStringLiteral("Intervention");
    case JournalFilter::laboratory: return QStringLiteral("Laboratoire");
    case JournalFilter::codification: return QStringLiteral("Cotation");
    case JournalFilter::overFee: return QStringLiteral("Dépassement");
    case JournalFilter::payment: return QStringLiteral("Paiement");
    case JournalFilter::followUp: return QStringLiteral("Suivi");
  }
  // Reached only by a value outside the enumeration, which gets a null string.
  return {};
}

// A caller that dereferences the result must have set the date apart first. The two enumerations
// do not use the same names throughout: `side` goes to `laterality`, `surgery` to `surgeryType`
// and `overFee` to `feeBracket`, so a cast between them would not do.
std::optional<api::JournalColumn> journalFilterColumn(JournalFilter filter) {
  using C = api::JournalColumn;
  switch (filter) {
    case JournalFilter::date: return std::nullopt;
    case JournalFilter::tags: return C::tag;
    case JournalFilter::pathology: return C::pathology;
    case JournalFilter::side: return C::laterality;
    case JournalFilter::surgery: return C::surgeryType;
    case JournalFilter::laboratory: return C::laboratory;
    case JournalFilter::codification: return C::codification;
    case JournalFilter::overFee: return C::feeBracket;
    case JournalFilter::payment: return C::payment;
    case JournalFilter::followUp: return C::followUp;
  }
  return std::nullopt;
}

}  // namespace client::procedure_log
