// Why an entry needs attention, as stored with the entry when the user dismisses an
// item: "acts_missing", "over_fee_missing", "coding", "payment", "follow_up", or "rule:"
// followed by the code of a fee rule.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/procedure_log/domain/compliance/findings.h"

namespace procedure_log::domain::attention {

class AttentionKey {
 public:
  enum class Kind : std::uint8_t { acts_missing, over_fee_missing, coding, rule, payment, follow_up };

  static constexpr AttentionKey acts_missing() { return AttentionKey(Kind::acts_missing, std::nullopt); }
  static constexpr AttentionKey over_fee_missing() {
    return AttentionKey(Kind::over_fee_missing, std::nullopt);
  }
  static constexpr AttentionKey coding() { return AttentionKey(Kind::coding, std::nullopt); }
  static constexpr AttentionKey rule(compliance::RuleId id) { return AttentionKey(Kind::rule, id); }
  static constexpr AttentionKey payment() { return AttentionKey(Kind::payment, std::nullopt); }
  static constexpr AttentionKey follow_up() { return AttentionKey(Kind::follow_up, std::nullopt); }

  // Exactly one of the codes, case-sensitive, no trimming; "rule:" alone is none.
  static std::optional<AttentionKey> from_code(std::string_view text);

  Kind kind() const { return kind_; }
  // Present on rule keys only.
  std::optional<compliance::RuleId> rule_id() const { return rule_; }
  // Whether the user may dismiss items of this key: coding, rules and follow-up.
  bool is_ignorable() const;
  std::string code() const;

  friend bool operator==(const AttentionKey&, const AttentionKey&) = default;

 private:
  constexpr AttentionKey(Kind kind, std::optional<compliance::RuleId> rule) : kind_(kind), rule_(rule) {}
  Kind kind_;
  std::optional<compliance::RuleId> rule_;
};

std::ostream& operator<<(std::ostream& out, const AttentionKey& key);

// The keys of stored texts, in order with repeats; texts that are not codes are dropped.
std::vector<AttentionKey> keys_from_codes(std::span<const std::string> codes);

// The keys a user may dismiss, sorted by code in byte order, each once.
std::vector<AttentionKey> ignorable_keys(std::vector<AttentionKey> keys);

}  // namespace procedure_log::domain::attention
