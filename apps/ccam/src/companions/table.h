// The companion-act table: for each act, the acts most often coded with it during
// the same stays, strongest first, with their frequencies; and its text format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/codes.h"
#include "result/result.h"

namespace ccam::companions {

struct Listed {
  domain::ActCode act;
  std::uint16_t frequency = 0;  // hundredths of a percent, 1 to 10,000
  bool operator==(const Listed&) const = default;
};

struct CompanionsError {
  // In the order of their declaration in the format's documentation.
  enum class Kind : std::uint8_t {
    Malformed,
    InvalidCode,
    InvalidFrequency,
    Unordered,
    NoCompanion,
    TooMany,
    SelfReference,
    Repeated,
    Unranked,
  };
  Kind kind = Kind::Malformed;
  std::size_t line = 0;  // 1-based, counting every line
  std::string value;     // the text at fault (InvalidCode, InvalidFrequency) or the code (Repeated, Unranked)

  std::string message() const;
  bool operator==(const CompanionsError&) const = default;
};
std::ostream& operator<<(std::ostream& out, const CompanionsError& e);  // the message

inline constexpr std::size_t kMaxCompanions = 20;

class Companions {
 public:
  Companions() = default;

  // Lines of "ACT<TAB>CODE:FREQ CODE:FREQ ...", acts ascending; empty lines and
  // lines starting with "#" are skipped. The first fault ends the parse.
  static result::Result<Companions, CompanionsError> parse(std::string_view text);

  // Where the companions of the act at `index` begin in the flat list.
  std::size_t start(std::size_t index) const { return index == 0 ? 0 : acts_[index - 1].second; }
  // Strongest first; empty when the table has no line for the act.
  std::span<const Listed> of(const domain::ActCode& act) const;

  std::size_t size() const { return acts_.size(); }
  const std::vector<std::pair<domain::ActCode, std::size_t>>& acts() const { return acts_; }

 private:
  std::vector<std::pair<domain::ActCode, std::size_t>> acts_;  // ascending, each with its exclusive end
  std::vector<Listed> listed_;
};

namespace table {

// The built-in table, parsed anew at each call.
result::Result<Companions, CompanionsError> bundled();
// The built-in table's text.
std::string_view bundled_text();
// Exactly 7 bytes, 4 capitals then 3 digits: no trimming, no case folding.
result::Result<domain::ActCode, CompanionsError> code(std::string_view text, std::size_t line);

}  // namespace table
}  // namespace ccam::companions
