/*
 * Turns text into a Url with a byte-wise state machine and writes a Url back as normalised text.
 * parse cleans its input, then moves one index p through the states; each state fills a part of
 * the Url directly or through a shared buffer, and steps p back when the next state must read the
 * same byte again. Host text goes to parse_host, which picks IPv6, opaque, IPv4 or domain form.
 * Parts are stored already percent-encoded, so href only joins them with their separators. A
 * failure at any depth comes back as an empty optional, so no half-filled Url leaves parse.
 */
#include "url/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace url {

namespace {

constexpr char kEnd = '\0';  // stands for the end of the input (a NUL never stays in it: it is encoded or refused)

// These are plain range tests, so the result does not depend on the locale, and a negative char (a
// byte from 0x80 up) falls outside the ranges.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The argument must already have passed is_hex: 'F' folds to 'f' and gives 5 + 10 = 15, but any
// other letter would give a meaningless number.
int hex_value(char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

// The comparison is exact, so the scheme must be in lower case; parse and set_scheme both fold it
// before they ask.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

// The percent-encode sets, over bytes: every byte of a non-ASCII code point is encoded.
enum class Set { c0, fragment, query, special_query, path, userinfo };

// The larger sets build on the smaller ones: userinfo contains path, which contains query. The
// fragment set stands apart, because it has the backquote, which query lacks. '%' is in none of
// them, so escapes already present in the input are kept and not encoded twice.
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case Set::c0: return false;
    case Set::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::special_query: return in_set(c, Set::query) || c == '\'';
    case Set::path: return in_set(c, Set::query) || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::userinfo:
      return in_set(c, Set::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
             c == '\\' || c == ']' || c == '^' || c == '|';
  }
  return false;
}

void encode_into(std::string& out, std::string_view text, Set set) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char ch : text) {
    // The unsigned value keeps the shift and the table index from going negative where char is
    // signed: byte 0xC3 gives digits 12 and 3, written "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += ch;
    }
  }
}

// Decodes one level only: "%2541" becomes "%41" and stays so, because the output is not read
// again. A '%' without two hexadecimal digits after it is copied as it stands.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Checks structure and value of each sequence: the lead byte gives the number of continuation
// bytes, which each add six bits to cp.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      extra = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so a sequence cut off by the end of the text
    // is refused before the loop reads past it.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3f);
    }
    // Indexed by extra, this is the smallest code point that needs that many continuation bytes.
    // It refuses overlong forms: C0 AF decodes to 0x2F, below 0x80. The surrogate test refuses ED
    // A0 80, which decodes to 0xD800.
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

bool forbidden_host(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default: return false;
  }
}

// Stricter than forbidden_host, as it runs on a name that was already percent-decoded: a '%' still
// present there came from "%25" or from a malformed escape.
bool forbidden_domain(char c) {
  const auto u = static_cast<unsigned char>(c);
  return forbidden_host(c) || u <= 0x1f || c == '%' || u == 0x7f;
}

// An IPv4 number: decimal, octal with a leading 0, hexadecimal with 0x. Values
// beyond 32 bits saturate, which every caller refuses anyway.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  // With the prefix removed nothing may be left: "0x" counts as the number 0. A lone "0" is too
  // short for either prefix and is read as decimal.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = 0;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // The cap of 2^40 lies above every 32-bit limit in parse_ipv4, yet leaves room for another
    // multiplication by 16 in 64 bits, so long digit strings cannot wrap round to a small value.
    value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                                    std::uint64_t{1} << 40);
  }
  return value;
}

// The result has at least one part, even for empty text, so callers may use back() unchecked. A
// final dot yields an empty last part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Decides whether a name must be an IPv4 address. One trailing dot is ignored, so "10.0.0.1."
// counts.
bool ends_in_number(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

// Accepts one to four numbers; the last one fills all the bytes that the earlier ones leave over.
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With n numbers the last may use 5 - n bytes: below 2^8 for four, below 2^24 for two, below
  // 2^32 for one. The check on the count above keeps 5 - n positive.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  // Each earlier number takes one byte from the top: "127.1" gives 1 + (127 << 24), which is
  // 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Takes the text between the brackets. piece is the next slot to fill, and compress, once set, is
// the slot right after the "::" gap.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  // The zeros matter: slots skipped by "::" are never written, and the dotted form builds on the
  // old value of its slot.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEnd; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEnd) {
    // Checked before each piece, so the writes to address below stay within the eight slots.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave it open how many zeros each gap stands for.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal turned out to be the first decimal number of a dotted
      // tail, so they are read again from their start.
      p -= length;
      // The dotted tail fills two slots, so it can start at slot 6 at the latest.
      if (piece > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (at(p) != kEnd) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const std::uint32_t number = static_cast<std::uint32_t>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something. In "1::" the second colon is still there, so
      // that form gets past this test.
      if (at(p) == kEnd) return std::nullopt;
    } else if (at(p) != kEnd) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after the gap to the end, last one first, and zeros take their place. For
    // "::1", compress is 1 and piece is 2, so one swap puts the 1 from slot 1 into slot 7.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// UTS #46 processing as the URL Standard asks: non-transitional, bidi and joiner
// checks, no hyphen checks, no DNS length checks.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened once, on the first call, and shared by all later ones. If opening fails the null
  // pointer is kept, and each later call fails too.
  static const std::unique_ptr<UIDNA, void (*)(UIDNA*)> idna(
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                      &status),
      &uidna_close);
  if (!idna) return std::nullopt;
  std::string out(std::max<std::size_t>(domain.size() * 4 + 64, 256), '\0');
  // Two passes suffice: when the first buffer is too small, ICU reports the length it needs, and
  // the second pass has that much room.
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    // ICU reports faults of the name in info.errors, apart from status. These are masked out
    // because the length and hyphen checks are not wanted; an empty label, as in "a..b", passes
    // for the same reason.
    const std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~ignored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    // A name can map to nothing, for instance one made only of soft hyphens, and a domain must not
    // be empty.
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// Brackets select IPv6 for any scheme. Otherwise not_special decides: an opaque host is kept
// nearly as written, so "127.1" stays text there, while a special scheme has it read as a number.
std::optional<Host> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    // This also catches a lone "[", whose last character is '[' too, so the size minus 2 below
    // cannot underflow.
    if (input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    Host host;
    host.kind = Host::Kind::ipv6;
    host.ipv6 = *address;
    return host;
  }
  if (not_special) {
    for (const char c : input) {
      if (forbidden_host(c)) return std::nullopt;
    }
    Host host;
    host.kind = input.empty() ? Host::Kind::empty : Host::Kind::opaque;
    encode_into(host.domain, input, Set::c0);
    return host;
  }
  // The order matters: escapes are decoded before the mapping, and forbidden characters are looked
  // for only afterwards. "ex%41mple.com" becomes "example.com", while "a%25b" becomes "a%b" and is
  // refused.
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  for (const char c : *ascii) {
    if (forbidden_domain(c)) return std::nullopt;
  }
  Host host;
  if (ends_in_number(*ascii)) {
    // Once the last label looks numeric, a failed address fails the whole host; it does not fall
    // back to a domain.
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    host.kind = Host::Kind::ipv4;
    host.ipv4 = *address;
    return host;
  }
  host.kind = Host::Kind::domain;
  host.domain = std::move(*ascii);
  return host;
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// The escaped forms count as dots too, because the path buffer keeps the escapes of the input.
bool double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string folded(s);
  std::transform(folded.begin(), folded.end(), folded.begin(), lower);
  return folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// The states of the loop in parse. A state that is left by a byte belonging to its successor steps
// p back before it hands over.
enum class State {
  scheme_start, scheme, special_authority_slashes, special_authority_ignore_slashes, path_or_authority,
  authority, host, port, file, file_slash, file_host, path_start, path, opaque_path, query, fragment
};

}  // namespace

// "file" and schemes that are not special have no default, so any port given with them is kept.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// IPv4 and IPv6 are written from their numbers, so every spelling of an address ends up as one
// text; the other kinds return the stored domain.
std::string Host::serialize() const {
  switch (kind) {
    case Kind::ipv4:
      return std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 255) + "." +
             std::to_string((ipv4 >> 8) & 255) + "." + std::to_string(ipv4 & 255);
    case Kind::ipv6: {
      // The first longest run of two or more zero pieces is compressed.
      std::size_t best_start = 8, best_length = 1;
      for (std::size_t i = 0; i < 8;) {
        if (ipv6[i] != 0) {
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < 8 && ipv6[j] == 0) ++j;
        if (j - i > best_length) {
          best_start = i;
          best_length = j - i;
        }
        i = j;
      }
      static constexpr char kDigits[] = "0123456789abcdef";
      std::string out = "[";
      bool ignore0 = false;
      for (std::size_t i = 0; i < 8; ++i) {
        // Skips the rest of the compressed run only; the next nonzero piece clears the flag, so
        // later zeros are written out.
        if (ignore0 && ipv6[i] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
          // A piece before the run has already written its own colon, so one more completes "::";
          // at the very start both are needed.
          out += i == 0 ? "::" : ":";
          ignore0 = true;
          continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
          const int digit = (ipv6[i] >> shift) & 15;
          // Drops leading zeros but keeps the last digit, so a zero piece is written as "0".
          if (leading && digit == 0 && shift != 0) continue;
          leading = false;
          out += kDigits[digit];
        }
        if (i != 7) out += ':';
      }
      return out + "]";
    }
    default: return domain;
  }
}

bool Url::special() const { return is_special_scheme(scheme); }

// An opaque path is returned as it is. Otherwise each segment gets a slash in front, so one empty
// segment gives "/" and no segments give an empty string.
std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const auto& segment : path) out += "/" + segment;
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host->serialize();
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path.front().empty()) {
    // Without a host, a path that begins with an empty segment would be written as "//p" and read
    // back as a host. The added "/." prevents this: the segments "" and "p" give "foo:/.//p",
    // which parses to the same path.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Takes the scheme without its colon. Every check comes before the first change, so a refusal
// leaves the Url as it was.
bool Url::set_scheme(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) return false;
  std::string next;
  for (const char c : text) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    next += lower(c);
  }
  // Special and other schemes store hosts and paths under different rules, so a change between the
  // two groups would leave parts that do not fit the new scheme.
  if (is_special_scheme(scheme) != is_special_scheme(next)) return false;
  if ((!username.empty() || !password.empty() || port) && next == "file") return false;
  if (scheme == "file" && host && host->kind == Host::Kind::empty) return false;
  scheme = std::move(next);
  // The port must be compared with the new scheme's default: port 80 was kept under "https" but is
  // dropped when the scheme becomes "http".
  if (port && port == default_port(scheme)) port.reset();
  return true;
}

// Needs an absolute URL. UTF-8 is checked on the whole text first, so the states can work byte by
// byte and simply encode the bytes of non-ASCII characters.
std::optional<Url> parse(std::string_view raw) {
  if (!valid_utf8(raw)) return std::nullopt;
  // Leading and trailing C0 controls and spaces go, and every tab and newline.
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!raw.empty() && c0_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && c0_or_space(raw.back())) raw.remove_suffix(1);
  // Tabs and newlines are removed before parsing starts, so p counts in this cleaned copy, and the
  // rewinding by buffer size in the authority state lands on the right byte.
  std::string input;
  for (const char c : raw) {
    if (c == '\0') return std::nullopt;  // kept out so that it can mark the end; a URL never needs one
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  Url url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::size_t size = input.size();
  // There is no upper bound here, because the states must also be run once p has reached the end.
  for (std::size_t p = 0;; ++p) {
    const char c = p < size ? input[p] : kEnd;
    const bool end = p >= size;
    // compare throws when p + 1 lies beyond the size, so the caller first makes sure that p is on
    // a real byte.
    auto remaining_starts = [&](std::string_view prefix) { return input.compare(p + 1, prefix.size(), prefix) == 0; };
    switch (state) {
      case State::scheme_start:
        if (!is_alpha(c)) return std::nullopt;  // no scheme, and no base to resolve against
        buffer += lower(c);
        state = State::scheme;
        break;
      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(c);
        } else if (c == ':' && !end) {
          url.scheme = std::move(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::file;
          } else if (url.special()) {
            state = State::special_authority_slashes;
          } else if (p + 1 < size && input[p + 1] == '/') {
            state = State::path_or_authority;
            // Steps over the slash just seen, so the next state looks at the byte after it: a
            // second slash begins an authority, anything else a path.
            ++p;
          } else {
            url.opaque_path.emplace();
            state = State::opaque_path;
          }
        } else {
          return std::nullopt;
        }
        break;
      case State::special_authority_slashes:
        if (c == '/' && remaining_starts("/")) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::special_authority_ignore_slashes;
          --p;
        }
        break;
      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;
      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::authority:
        if (c == '@' && !end) {
          // An earlier '@' turns out to belong to the user information, so it is put back encoded:
          // "a@b@h" gives the user name "a%40b" and the host "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (std::size_t i = 0; i < buffer.size(); ++i) {
            // Only the first colon separates name from password. Later ones are encoded into the
            // password, so "u:p:q@" gives "p%3Aq".
            if (buffer[i] == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_into(password_token_seen ? url.password : url.username, std::string_view(&buffer[i], 1),
                        Set::userinfo);
          }
          buffer.clear();
        } else if (end || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer += c;
        }
        break;
      case State::host:
        // Colons inside brackets belong to an IPv6 address; only one outside them begins the port.
        if (c == ':' && !end && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (end || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;
      case State::port:
        if (is_digit(c) && !end) {
          buffer += c;
        } else if (end || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          // No digits after the colon, as in "h:", is allowed and leaves the port unset.
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              // Tested after each digit, so the number stays far below the 32-bit limit however
              // many digits follow.
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::file:
        url.host = Host{};
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::file_host:
        // A colon does not end the host here, since file URLs have no port; it stays in the buffer
        // and parse_host refuses it outside an IPv6 address.
        if (end || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (buffer.empty()) {
            url.host = Host{};
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            // "localhost" is tested after parse_host, so other spellings such as "LOCALHOST" also
            // become the empty host.
            if (host->kind == Host::Kind::domain && host->domain == "localhost") host = Host{};
            url.host = std::move(*host);
          }
          buffer.clear();
          state = State::path_start;
        } else {
          buffer += c;
        }
        break;
      case State::path_start:
        if (url.special()) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?' && !end) {
          url.query.emplace();
          state = State::query;
        } else if (c == '#' && !end) {
          url.fragment.emplace();
          state = State::fragment;
        } else if (!end) {
          state = State::path;
          if (c != '/') --p;
        }
        break;
      case State::path:
        if (end || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
          // Tells whether another segment follows, which decides how a dot segment at the end is
          // treated.
          const bool slash = !end && (c == '/' || (url.special() && c == '\\'));
          if (double_dot(buffer)) {
            // At the root there is nothing to remove, so surplus ".." segments have no effect.
            if (!url.path.empty()) url.path.pop_back();
            // A final dot segment leaves an empty one, which keeps the closing slash: "/a/.."
            // becomes "/" and "/a/." becomes "/a/".
            if (!slash) url.path.emplace_back();
          } else if (single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (!end && c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (!end && c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          encode_into(buffer, std::string_view(&input[p], 1), Set::path);
        }
        break;
      case State::opaque_path:
        if (!end && c == '?') {
          url.query.emplace();
          state = State::query;
        } else if (!end && c == '#') {
          url.fragment.emplace();
          state = State::fragment;
        } else if (!end) {
          encode_into(*url.opaque_path, std::string_view(&input[p], 1), Set::c0);
        }
        break;
      case State::query:
        if (end || c == '#') {
          // The query is encoded as a whole once its end is known. A single quote becomes "%27"
          // for special schemes only.
          encode_into(*url.query, buffer, url.special() ? Set::special_query : Set::query);
          buffer.clear();
          if (!end) {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          buffer += c;
        }
        break;
      case State::fragment:
        if (!end) encode_into(*url.fragment, std::string_view(&input[p], 1), Set::fragment);
        break;
    }
    if (end && p >= size) break;
  }
  return url;
}

}  // namespace url
