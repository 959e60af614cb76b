/*
 * Turns text, bytes and numbers into checked code values and prints them. The text parsers trim
 * white space first, but their own errors quote the input as received. Activity and phase codes
 * share one number parser and leave the range test to their create functions. Modifiers also have
 * an index from 0 to 35, which ModifierSet uses as a bit position.
 */
#include "domain/codes.h"

#include <ostream>

#include "domain/text.h"
#include "record/utf8.h"

namespace ccam::domain {

namespace {

InvalidCode invalid(std::string_view value, const char* kind) { return {lossy_utf8(value), kind}; }

// An optional "+", then one or more ASCII digits, at most 255.
std::optional<std::uint8_t> parse_u8(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Checked at each digit, so v never passes 2,559 and long input cannot overflow. Leading zeros
    // are accepted: 007 gives 7.
    if (v > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(v);
}

// Four capital letters, then three digits. Lower case fails here, so a caller that accepts it must
// convert first.
bool valid_act_bytes(const std::array<char, 7>& b) {
  for (int i = 0; i < 4; ++i)
    if (b[i] < 'A' || b[i] > 'Z') return false;
  for (int i = 4; i < 7; ++i)
    if (b[i] < '0' || b[i] > '9') return false;
  return true;
}

// The two failures report different values. For an activity code, " 300 " does not fit a byte and
// is quoted as written, while "+12" parses and is then refused by create, which reports 12.
template <class Code>
Parsed<Code> parse_small(std::string_view text, const char* kind) {
  auto n = parse_u8(trim_unicode(text));
  if (!n) return result::unexpected(invalid(text, kind));
  return Code::create(*n);
}

}  // namespace

std::string InvalidCode::message() const { return quoted(value) + " is not a valid " + kind; }

std::ostream& operator<<(std::ostream& out, const InvalidCode& e) {
  return out << "InvalidCode { value: " << quoted(e.value) << ", kind: " << quoted(e.kind) << " }";
}

Parsed<ActCode> ActCode::from_str(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  // The size counts bytes, so seven characters with an accent among them are already too long.
  if (t.size() != 7) return result::unexpected(invalid(text, "act code"));
  std::array<char, 7> b{};
  // Only ASCII letters are raised, by the fixed distance of 32 between cases; other bytes pass
  // unchanged to the check below.
  for (std::size_t i = 0; i < 7; ++i) b[i] = (t[i] >= 'a' && t[i] <= 'z') ? static_cast<char>(t[i] - 32) : t[i];
  if (!valid_act_bytes(b)) return result::unexpected(invalid(text, "act code"));
  return ActCode(b);
}

// Stricter than from_str: nothing is trimmed and lower case is refused.
Parsed<ActCode> ActCode::from_bytes(std::span<const std::uint8_t, 7> bytes) {
  std::array<char, 7> b{};
  for (std::size_t i = 0; i < 7; ++i) b[i] = static_cast<char>(bytes[i]);
  if (!valid_act_bytes(b)) return result::unexpected(invalid({b.data(), 7}, "act code"));
  return ActCode(b);
}

std::string ActCode::debug() const { return "ActCode(" + str() + ")"; }

std::ostream& operator<<(std::ostream& out, const ActCode& c) { return out << c.as_str(); }

Parsed<ActivityCode> ActivityCode::create(std::uint8_t n) {
  if (n < 1 || n > 9) return result::unexpected(InvalidCode{std::to_string(n), "activity code"});
  return ActivityCode(n);
}

Parsed<ActivityCode> ActivityCode::from_str(std::string_view text) {
  return parse_small<ActivityCode>(text, "activity code");
}

std::ostream& operator<<(std::ostream& out, ActivityCode c) { return out << static_cast<unsigned>(c.value()); }

Parsed<PhaseCode> PhaseCode::create(std::uint8_t n) {
  // Zero is a valid phase, unlike an activity, so only the upper bound needs a test.
  if (n > 9) return result::unexpected(InvalidCode{std::to_string(n), "phase code"});
  return PhaseCode(n);
}

Parsed<PhaseCode> PhaseCode::from_str(std::string_view text) { return parse_small<PhaseCode>(text, "phase code"); }

std::ostream& operator<<(std::ostream& out, PhaseCode c) { return out << static_cast<unsigned>(c.value()); }

Parsed<ModifierCode> ModifierCode::create(char32_t c) {
  char32_t u = (c >= 'a' && c <= 'z') ? c - 32 : c;
  if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z')) return ModifierCode(static_cast<char>(u));
  std::string value;
  // Surrogates and values above U+10FFFF have no UTF-8 form, so the error shows the replacement
  // character U+FFFD instead.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    value = "\xEF\xBF\xBD";
  } else {
    append_utf8(value, c);
  }
  return result::unexpected(InvalidCode{value, "modifier code"});
}

Parsed<ModifierCode> ModifierCode::from_str(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  const std::size_t len = record::utf8_first_length(t);
  // The first character must fill the whole trimmed text: AB has a first length of 1 against a
  // size of 2 and is refused.
  if (len == 0 || len != t.size()) return result::unexpected(invalid(text, "modifier code"));
  return create(decode_utf8(t, len));
}

std::optional<ModifierCode> ModifierCode::from_index(std::uint32_t index) {
  if (index <= 9) return ModifierCode(static_cast<char>('0' + index));
  // Letters follow the digits: 10 + 55 is 65, the letter A, and 35 + 55 is 90, the letter Z.
  if (index <= 35) return ModifierCode(static_cast<char>(index + 55));
  return std::nullopt;
}

std::string ModifierCode::debug() const { return std::string("ModifierCode(") + c_ + ")"; }

std::ostream& operator<<(std::ostream& out, ModifierCode c) { return out << c.character(); }

Parsed<AssociationCode> AssociationCode::from_value(std::uint8_t n) {
  if (n < 1 || n > 5) return result::unexpected(InvalidCode{std::to_string(n), "association code"});
  return AssociationCode(n);
}

std::ostream& operator<<(std::ostream& out, AssociationCode c) { return out << static_cast<unsigned>(c.value()); }
std::ostream& operator<<(std::ostream& out, GridCode c) { return out << c.value; }
std::ostream& operator<<(std::ostream& out, PsContext c) { return out << c.value; }

// Gives the modifiers in index order, digits before letters. The loop stops at 35, the last index
// that from_index accepts, so the dereference always has a value.
std::vector<ModifierCode> ModifierSet::iter() const {
  std::vector<ModifierCode> out;
  for (std::uint32_t i = 0; i < 36; ++i)
    if ((bits >> i) & 1u) out.push_back(*ModifierCode::from_index(i));
  return out;
}

}  // namespace ccam::domain
