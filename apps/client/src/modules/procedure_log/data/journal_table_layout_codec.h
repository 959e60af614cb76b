// The journal layout's stored text: {"v":1,"columns":[keys],"widths":{key:integer}},
// "columns" only when they differ from the standard ones, "widths" only when set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "modules/procedure_log/domain/journal_table_layout.h"

namespace client::procedure_log {

struct JournalTableLayoutCodec {
  // Written by hand: the keys keep this order and the widths the fixed column order.
  static std::string encode(const JournalTableLayout& layout);
  // Never fails: a damaged, foreign or future text reads as the standard layout, or as
  // much of it as can be read.
  static JournalTableLayout decode(std::optional<std::string_view> text);
};

}  // namespace client::procedure_log
