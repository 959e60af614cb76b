// Unicode-aware transformations of user text: the accent- and case-insensitive key under
// which labels are compared, matched, grouped and sorted, canonical composition and
// upper case.
#pragma once

#include <string>
#include <string_view>

namespace foundation::text {

// NFD, every Mark (Mn, Mc, Me) dropped, each character replaced by its full lower-case
// mapping, white space collapsed as clean_label does. Never shown: not recomposed, and
// ligatures stay ("Œdème" folds to "œdeme").
std::string fold(std::string_view text);
// Canonical composition (NFC).
std::string nfc(std::string_view text);
// Full Unicode upper case, independent of any locale ("ß" becomes "SS").
std::string to_upper(std::string_view text);

}  // namespace foundation::text
