// Reads arbitrary text as an amount, a rate, a duration and a day, and runs it through
// the date mask: a value read back from its own shown form is the same value, and the
// mask writes at most ten characters, all digits or "/".
#include <cstdint>
#include <cstdlib>

#include "design_system/forms.h"
#include "client_foundation/formatting/formats.h"

using client::DateInput;
using client::DateMaskFormatter;
using client::DurationInput;
using client::MoneyInput;
using client::PercentInput;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  if (const auto cents = MoneyInput::parse(text)) {
    if (*cents < 0 || *cents > 999999999 || MoneyInput::parse(MoneyInput::format(cents)) != cents) std::abort();
  }
  if (const auto rate = PercentInput::parse(text)) {
    if (*rate < 0 || *rate > 10000 || PercentInput::parse(PercentInput::format(rate)) != rate) std::abort();
  }
  if (const auto minutes = DurationInput::parse(text)) {
    if (*minutes < 1 || *minutes > 1440) std::abort();
    if (DurationInput::parse(client::AppFormats::of().duration(*minutes)) != minutes) std::abort();
  }
  if (const auto day = DateInput::parse(text)) {
    if (DateInput::parse(DateInput::format(day)) != day) std::abort();
  }

  // The text before the edit is the input's first half, the proposed one the whole.
  static const DateMaskFormatter mask = DateMaskFormatter::ofPattern(DateInput::pattern());
  const QString masked = mask.formatEditUpdate(text.left(text.size() / 2), text);
  if (masked.size() > 10) std::abort();
  for (const QChar c : masked) {
    if (c != QLatin1Char('/') && (c < QLatin1Char('0') || c > QLatin1Char('9'))) std::abort();
  }
  if (mask.formatEditUpdate(masked, masked) != masked) std::abort();
  return 0;
}
