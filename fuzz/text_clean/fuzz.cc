// Cleans, folds and reads as hexadecimal arbitrary bytes: cleaning is idempotent and
// leaves no white space at the ends, a fold has none at the ends either, and hexadecimal
// text read back writes back to its lower-case form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/text/fold.h"
#include "hex/hex.h"
#include "foundation/text/label.h"

namespace text = foundation::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto cleaned = text::clean_label(input)) {
    if (cleaned->empty() || cleaned->front() == ' ' || cleaned->back() == ' ') std::abort();
    if (text::clean_label(*cleaned) != cleaned) std::abort();
    if (text::trim_end(*cleaned) != *cleaned) std::abort();
  }
  const std::string folded = text::fold(input);
  if (!folded.empty() && (folded.front() == ' ' || folded.back() == ' ')) std::abort();
  (void)text::nfc(input);
  (void)text::to_upper(input);

  if (const auto bytes = hex::decode(input)) {
    std::string lower(input);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    if (hex::encode(*bytes) != lower) std::abort();
  }
  return 0;
}
