// The filters the journal offers, in the order its toolbar, chips and filter sheet show
// them: the date (the query's period) and nine columns of the core's listing.
#pragma once

#include <QtCore/qstring.h>

#include <array>
#include <cstdint>
#include <optional>

#include "api/records.h"

namespace client::procedure_log {

enum class JournalFilter : std::uint8_t {
  date,
  tags,
  pathology,
  side,
  surgery,
  laboratory,
  codification,
  overFee,
  payment,
  followUp,
};

inline constexpr std::array<JournalFilter, 10> kJournalFilters{
    JournalFilter::date,    JournalFilter::tags,         JournalFilter::pathology, JournalFilter::side,
    JournalFilter::surgery, JournalFilter::laboratory,   JournalFilter::codification,
    JournalFilter::overFee, JournalFilter::payment,      JournalFilter::followUp,
};

// "Date", "Tags", "Pathologie", "Côté", "Intervention", "Laboratoire", "Cotation",
// "Dépassement", "Paiement", "Suivi".
QString journalFilterLabel(JournalFilter filter);
// The listing's column the filter narrows; none for the date.
std::optional<api::JournalColumn> journalFilterColumn(JournalFilter filter);

}  // namespace client::procedure_log
