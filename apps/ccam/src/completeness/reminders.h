// Completeness reminders: rules, read from a small TOML document, naming which
// complementary acts are worth proposing after which billed acts.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/nomenclature.h"
#include "result/result.h"

namespace ccam::completeness::reminders {

struct ReminderError {
  enum class Kind : std::uint8_t { Syntax, InvalidCode, InvalidChapter, DuplicateId, EmptySelector };
  Kind kind = Kind::Syntax;
  // Syntax: the reader's description; InvalidChapter: the chapter as written;
  // DuplicateId, EmptySelector: the reminder's id.
  std::string text;
  std::optional<domain::InvalidCode> code;  // InvalidCode only

  std::string message() const;
  bool operator==(const ReminderError&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ReminderError& e);  // the message

// A set of acts given by codes and by chapter numbers (a chapter includes its
// sub-chapters); never both empty.
struct Selector {
  std::vector<domain::ActCode> codes;
  std::vector<std::string> chapters;  // exactly as written: 19, 19.02, 19.02.03

  // Whether the act, seen through its version in force, belongs to the selector.
  bool matches(const domain::Nomenclature& reference, const domain::ActCode& code,
               const domain::ActVersion& version) const;
  bool operator==(const Selector&) const = default;
};

// A selector as the document gives it, before validation.
struct SelectorDto {
  std::vector<std::string> codes;
  std::vector<std::string> chapters;

  // The id only serves the errors. Chapters are checked before codes.
  result::Result<Selector, ReminderError> parse(std::string_view id) const;
};

struct Reminder {
  std::string id;
  std::optional<Selector> when;  // absent: every billed act triggers the rule
  Selector suggest;
  std::vector<domain::ActCode> except;
  bool operator==(const Reminder&) const = default;
};

// An act with its version in force at the date of interest.
struct ActAt {
  const domain::ActCode& code;
  const domain::ActVersion& version;
};

class Reminders {
 public:
  Reminders() = default;

  // The whole document is read before any reminder is validated; the first fault
  // is reported alone.
  static result::Result<Reminders, ReminderError> parse(std::string_view text);

  // Whether some reminder proposes the candidate after the billed act (each with
  // its version in force at the claim's date).
  bool remind(const domain::Nomenclature& reference, ActAt billed, ActAt candidate) const;

  const std::vector<Reminder>& list() const { return list_; }
  bool empty() const { return list_.empty(); }

 private:
  std::vector<Reminder> list_;
};

// The built-in document, parsed anew at each call.
result::Result<Reminders, ReminderError> bundled();
// The built-in document's text.
std::string_view bundled_text();
// Each text through ActCode::from_str; the first failure ends the call.
result::Result<std::vector<domain::ActCode>, ReminderError> codes(const std::vector<std::string>& texts);

}  // namespace ccam::completeness::reminders
