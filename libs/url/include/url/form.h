// The form encoding of a URL's query (application/x-www-form-urlencoded as the WHATWG
// URL Standard writes and reads it): name-value pairs joined by "&".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Keeps ASCII letters, digits and "*-._", writes a space as "+" and every other byte
// as "%" and two upper-case hexadecimal digits.
std::string form_encode(std::string_view text);
// The same, appended to `out` (so that a caller holding secrets controls every copy).
void form_encode_to(std::string& out, std::string_view text);
// "name=value" pairs, each side encoded, joined by "&".
std::string form_serialize(const FormPairs& pairs);

// Splits on "&" (empty pieces skipped) and the first "=", turns "+" into a space and
// decodes "%XX" escapes (a malformed escape stays as written); bytes that are not
// UTF-8 become U+FFFD. Never fails, and allocates no more than the input's size allows.
FormPairs form_parse(std::string_view query);

}  // namespace url
