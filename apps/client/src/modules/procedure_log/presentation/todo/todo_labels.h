// The French texts of the to-do list's items: the short label of a row's badge or an
// ignored notice, and the sentence of the editor's notice.
#pragma once

#include <QtCore/qstring.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "api/records.h"

namespace client {
class AppFormats;
}

namespace client::procedure_log {

// The editor cards that an entry of the to-do list shows, in this order.
enum class TodoSection : std::uint8_t { billing, payment, followUp };
inline constexpr TodoSection kTodoSections[] = {TodoSection::billing, TodoSection::payment, TodoSection::followUp};
TodoSection sectionOf(api::AttentionKind kind);

struct TodoLabels {
  static QString todoItem(const api::AttentionItem& item);
  // The payment sentence reads the summary's outstanding amount.
  static QString todoMessage(const api::AttentionItem& item, const api::PaymentSummary& summary,
                             const AppFormats& formats);
};

}  // namespace client::procedure_log
