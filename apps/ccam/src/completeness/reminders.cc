/*
 * Turns a TOML document into validated reminder rules and tells whether one of them links a billed
 * act to a candidate act. The text first has its troublesome characters shifted, toml++ parses the
 * result, and the tree is copied into plain records whose strings are shifted back.
 * Reminders::parse then validates those records in order and stores them in list_, which remind
 * scans. Each stage hands its error to its caller, so parse yields rules only when the whole
 * document has passed.
 */
#include "completeness/reminders.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>

// The TOML reader stays inside this file: header-only, without exceptions.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include "domain/text.h"
#include "record/utf8.h"

namespace ccam::completeness::reminders {

namespace {

using Kind = ReminderError::Kind;

result::Unexpected<ReminderError> fail(Kind kind, std::string text) {
  return result::unexpected(ReminderError{kind, std::move(text), std::nullopt});
}

// ---------------------------------------------------------------- reading the document

// The TOML reader (3.3) reaches __builtin_unreachable when it asks whether some
// non-ASCII characters are white space: most of Latin-1 and Cyrillic, some CJK
// punctuation and Arabic presentation forms. Before reading, each such character is
// moved to plane-15 private use, where the reader treats it as any other letter,
// and every text taken out of the document is moved back.
constexpr char32_t kShift = 0xF0000;

// Both directions of the shift use this one test, so a changed range stays reversible. Each range
// ends below U+10000, which keeps shifted characters inside plane 15: é, U+00E9, travels as
// U+F00E9, and the highest, U+FEFE, becomes U+FFEFE.
bool unsafe_for_reader(char32_t c) {
  return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x2FFF) || (c >= 0x3001 && c <= 0x3057) ||
         (c >= 0xFB26 && c <= 0xFEFE);
}

// The whole text shifted, or the first character that would be ambiguous once shifted.
result::Result<std::string, char32_t> shift_for_reader(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t len = record::utf8_first_length(text);
    if (len == 0) {  // invalid bytes: the reader reports them
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = domain::decode_utf8(text, len);
    // A document that itself holds U+F00E9 is refused, because shift_back could not tell it from a
    // shifted é and would alter the text.
    if (c >= kShift && unsafe_for_reader(c - kShift)) return result::unexpected(c);
    if (unsafe_for_reader(c)) {
      domain::append_utf8(out, c + kShift);
    } else {
      out.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
  return out;
}

// Undoes shift_for_reader on names, values and error descriptions. It needs no failure case: the
// forward pass has refused documents that already held a character from the shifted range. Invalid
// bytes are copied one at a time, as they were on the way in.
std::string shift_back(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t len = record::utf8_first_length(text);
    if (len == 0) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = domain::decode_utf8(text, len);
    if (c >= kShift && unsafe_for_reader(c - kShift)) {
      domain::append_utf8(out, c - kShift);
    } else {
      out.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
  return out;
}

// The records as the document holds them, before validation.
struct ReminderDto {
  std::string id;
  // Absent and empty differ: without a when table the rule applies after every billed act, while a
  // when table with no codes and no chapters is refused as EmptySelector during validation.
  std::optional<SelectorDto> when;
  SelectorDto suggest;
  std::vector<std::string> except;
};

struct File {
  std::vector<ReminderDto> reminders;
};

std::string position(const toml::source_region& at) {
  if (at.begin.line == 0) return {};
  return " (line " + std::to_string(at.begin.line) + ", column " + std::to_string(at.begin.column) + ")";
}

std::string where(const std::string& path, const toml::source_region& at) {
  return (path.empty() ? std::string("the document") : path) + position(at);
}

std::string type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

result::Unexpected<ReminderError> shape(const std::string& path, const toml::node& node,
                                        std::string_view expected) {
  return fail(Kind::Syntax, "invalid type at " + where(path, node.source()) + ": found " + type_name(node) +
                                ", expected " + std::string(expected));
}

// The keys of a table in document order (the reader keeps them sorted by name).
std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(const toml::table& table) {
  // The pairs point into the table and must not outlive it. Restoring document order makes the
  // reported unknown key the one a reader meets first, not the first by name.
  std::vector<std::pair<const toml::key*, const toml::node*>> out;
  for (const auto& [k, v] : table) out.emplace_back(&k, &v);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    const auto& x = a.first->source().begin;
    const auto& y = b.first->source().begin;
    return std::pair(x.line, x.column) < std::pair(y.line, y.column);
  });
  return out;
}

// Refuses the first key, in document order, that the record does not list.
result::Result<std::monostate, ReminderError> known_keys(const std::string& path, const toml::table& table,
                                                         std::initializer_list<std::string_view> allowed,
                                                         std::string_view record) {
  for (const auto& [key, node] : in_document_order(table)) {
    // The key is compared in its shifted form. This works because the allowed names are ASCII,
    // which the shift leaves alone; only the message needs the original spelling.
    if (std::find(allowed.begin(), allowed.end(), key->str()) != allowed.end()) continue;
    std::string list;
    for (const auto a : allowed) list += (list.empty() ? "`" : ", `") + std::string(a) + "`";
    return fail(Kind::Syntax, "unknown key `" + shift_back(key->str()) + "` in " + std::string(record) +
                                  " at " + where(path, key->source()) + ", expected one of " + list);
  }
  return std::monostate{};
}

std::string child(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// One element of the wrong type fails the whole list, and its index, counted from 0, is added to
// the path, as in reminders[0].except[2]. An empty array is accepted and gives an empty vector.
result::Result<std::vector<std::string>, ReminderError> strings(const std::string& path,
                                                                const toml::node& node) {
  const auto* array = node.as_array();
  if (!array) return shape(path, node, "an array of strings");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& item = *array->get(i);
    const auto* text = item.as_string();
    if (!text) return shape(path + "[" + std::to_string(i) + "]", item, "a string");
    out.push_back(shift_back(text->get()));
  }
  return out;
}

result::Result<SelectorDto, ReminderError> read_selector(const std::string& path, const toml::node& node) {
  const auto* table = node.as_table();
  if (!table) return shape(path, node, "a table (SelectorDto)");
  // Checked before any value is read, so a misspelt key such as code is reported rather than
  // leaving codes silently empty.
  RESULT_TRY_VOID(known_keys(path, *table, {"codes", "chapters"}, "SelectorDto"));
  // Both keys are optional at this stage. A table with neither passes here and is refused later by
  // SelectorDto::parse, which can name the reminder's id.
  SelectorDto out;
  if (const auto* codes = table->get("codes")) {
    RESULT_TRY(out.codes, strings(child(path, "codes"), *codes));
  }
  if (const auto* chapters = table->get("chapters")) {
    RESULT_TRY(out.chapters, strings(child(path, "chapters"), *chapters));
  }
  return out;
}

// Only id and suggest are required. Checks run in a fixed order: unknown keys, id, when, suggest,
// except. With several faults in one table, the one reported is the first in that order, wherever
// the others stand in the document.
result::Result<ReminderDto, ReminderError> read_reminder(const std::string& path, const toml::node& node) {
  const auto* table = node.as_table();
  if (!table) return shape(path, node, "a table (ReminderDto)");
  RESULT_TRY_VOID(known_keys(path, *table, {"id", "when", "suggest", "except"}, "ReminderDto"));
  ReminderDto out;
  const auto* id = table->get("id");
  if (!id) return fail(Kind::Syntax, "missing key `id` in ReminderDto at " + where(path, table->source()));
  if (!id->as_string()) return shape(child(path, "id"), *id, "a string");
  out.id = shift_back(id->as_string()->get());
  if (const auto* when = table->get("when")) {
    RESULT_TRY(out.when, read_selector(child(path, "when"), *when));
  }
  const auto* suggest = table->get("suggest");
  if (!suggest)
    return fail(Kind::Syntax, "missing key `suggest` in ReminderDto at " + where(path, table->source()));
  RESULT_TRY(out.suggest, read_selector(child(path, "suggest"), *suggest));
  if (const auto* except = table->get("except")) {
    RESULT_TRY(out.except, strings(child(path, "except"), *except));
  }
  return out;
}

result::Result<File, ReminderError> read_file(std::string_view text) {
  const auto shifted = shift_for_reader(text);
  if (!shifted) {
    // Refused characters lie between U+F00A1 and U+FFEFE, so the text is "U+", five digits and the
    // terminator: 8 of the 16 bytes.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(shifted.error()));
    return fail(Kind::Syntax, std::string("unsupported character ") + code);
  }
  toml::parse_result parsed = toml::parse(*shifted);
  // With exceptions switched off, parse returns either a table or an error, and this test must
  // come before table() is used.
  if (!parsed) {
    const auto& e = parsed.error();
    // The description may quote characters of the shifted text, so it is moved back before anyone
    // reads it.
    return fail(Kind::Syntax, shift_back(e.description()) + position(e.source()));
  }
  // This refers into parsed, which lives until the function returns. The records copy their
  // strings, so the result does not depend on the tree.
  const toml::table& root = parsed.table();
  RESULT_TRY_VOID(known_keys("", root, {"reminders"}, "File"));
  File out;
  const auto* list = root.get("reminders");
  // A document without the reminders key, even an empty one, is valid and gives no rules.
  if (!list) return out;
  const auto* array = list->as_array();
  if (!array) return shape("reminders", *list, "an array of tables (ReminderDto)");
  for (std::size_t i = 0; i < array->size(); ++i) {
    RESULT_TRY(auto reminder, read_reminder("reminders[" + std::to_string(i) + "]", *array->get(i)));
    out.reminders.push_back(std::move(reminder));
  }
  return out;
}

// ---------------------------------------------------------------- validation

bool is_chapter_number(std::string_view text) {
  // One or more groups of exactly two ASCII digits joined by ".".
  if (text.size() % 3 != 2) return false;
  // The length test admits 2, 5, 8 and so on: n pairs of digits and n - 1 dots. In 19.02 index 2
  // is the dot and the other four are digits. 19.2 has length 4, and 4 % 3 is 1, so it is refused,
  // as is the empty text with remainder 0.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i % 3 == 2 ? c != '.' : (c < '0' || c > '9')) return false;
  }
  return true;
}

}  // namespace

std::string ReminderError::message() const {
  switch (kind) {
    case Kind::Syntax: return "the reminders are not valid: " + text;
    // Errors made by codes() leave text empty and carry the details in code; text is the fallback
    // when code is unset.
    case Kind::InvalidCode: return code ? code->message() : text;
    case Kind::InvalidChapter: return domain::quoted(text) + " is not a chapter number";
    case Kind::DuplicateId: return "the reminder " + domain::quoted(text) + " is defined twice";
    case Kind::EmptySelector: return "the reminder " + domain::quoted(text) + " has an empty selector";
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const ReminderError& e) { return out << e.message(); }

// Order and duplicates are kept. An empty list succeeds with an empty result, which suits except;
// a selector has to test for emptiness itself.
result::Result<std::vector<domain::ActCode>, ReminderError> codes(const std::vector<std::string>& texts) {
  std::vector<domain::ActCode> out;
  for (const auto& t : texts) {
    auto parsed = domain::ActCode::from_str(t);
    if (!parsed) return result::unexpected(ReminderError{Kind::InvalidCode, {}, std::move(parsed).error()});
    out.push_back(*parsed);
  }
  return out;
}

result::Result<Selector, ReminderError> SelectorDto::parse(std::string_view id) const {
  // Upholds the rule that a Selector is never empty on both sides; one filled list is enough.
  if (codes.empty() && chapters.empty()) return fail(Kind::EmptySelector, std::string(id));
  for (const auto& c : chapters)
    if (!is_chapter_number(c)) return fail(Kind::InvalidChapter, c);
  // The qualified name is required: inside this member, plain codes means the field and hides the
  // function.
  RESULT_TRY(auto parsed, reminders::codes(codes));
  return Selector{std::move(parsed), chapters};
}

bool Selector::matches(const domain::Nomenclature& reference, const domain::ActCode& code,
                       const domain::ActVersion& version) const {
  // An act listed by code matches even when its version has no chapter.
  if (std::find(codes.begin(), codes.end(), code) != codes.end()) return true;
  if (!version.chapter) return false;
  // The path holds the act's chapter and its ancestors, so a selector with 19.02 matches an act
  // filed under 19.02.03. Numbers are compared as exact text. A chapter id absent from the
  // reference gives an empty path and no match.
  for (const auto* chapter : reference.chapters().path(*version.chapter))
    if (std::find(chapters.begin(), chapters.end(), chapter->number) != chapters.end()) return true;
  return false;
}

result::Result<Reminders, ReminderError> Reminders::parse(std::string_view text) {
  RESULT_TRY(File file, read_file(text));
  Reminders out;
  std::set<std::string> ids;
  for (auto& dto : file.reminders) {
    // Ids are compared exactly as written, and a repeat is reported before the second reminder's
    // selectors are examined.
    if (!ids.insert(dto.id).second) return fail(Kind::DuplicateId, dto.id);
    std::optional<Selector> when;
    if (dto.when) {
      RESULT_TRY(when, dto.when->parse(dto.id));
    }
    RESULT_TRY(Selector suggest, dto.suggest.parse(dto.id));
    RESULT_TRY(auto except, codes(dto.except));
    // The id is moved only here, after the last parse call that may quote it in an error.
    out.list_.push_back({std::move(dto.id), std::move(when), std::move(suggest), std::move(except)});
  }
  return out;
}

// Rules are alternatives and one match is enough. An except list silences its own rule only, so a
// later rule may still propose the same candidate. Without rules the answer is false.
bool Reminders::remind(const domain::Nomenclature& reference, ActAt billed, ActAt candidate) const {
  for (const auto& r : list_) {
    if (r.when && !r.when->matches(reference, billed.code, billed.version)) continue;
    if (!r.suggest.matches(reference, candidate.code, candidate.version)) continue;
    if (std::find(r.except.begin(), r.except.end(), candidate.code) != r.except.end()) continue;
    return true;
  }
  return false;
}

}  // namespace ccam::completeness::reminders
