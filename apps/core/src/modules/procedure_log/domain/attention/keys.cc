/*
 * Converts attention keys to and from their stored texts, and reduces a list of keys to the ones a
 * user may dismiss. Reading and writing mirror each other: from_code accepts exactly the texts
 * that code() produces, so a new kind has to be added to both. The list functions build on these
 * two, and ignorable_keys uses the text as its sort key.
 */
#include "modules/procedure_log/domain/attention/keys.h"

#include <algorithm>
#include <ostream>

namespace procedure_log::domain::attention {
namespace {

constexpr std::string_view kRulePrefix = "rule:";

}  // namespace

std::optional<AttentionKey> AttentionKey::from_code(std::string_view text) {
  if (text == "acts_missing") return acts_missing();
  if (text == "over_fee_missing") return over_fee_missing();
  if (text == "coding") return coding();
  if (text == "payment") return payment();
  if (text == "follow_up") return follow_up();
  if (text.starts_with(kRulePrefix)) {
    // The rule's own code follows the prefix; an unknown one falls through to the empty result.
    if (auto id = domain::from_code<compliance::RuleId>(text.substr(kRulePrefix.size()))) return rule(*id);
  }
  return std::nullopt;
}

bool AttentionKey::is_ignorable() const {
  return kind_ == Kind::coding || kind_ == Kind::rule || kind_ == Kind::follow_up;
}

std::string AttentionKey::code() const {
  switch (kind_) {
    case Kind::acts_missing: return "acts_missing";
    case Kind::over_fee_missing: return "over_fee_missing";
    case Kind::coding: return "coding";
    // rule_ can be dereferenced because rule() is the one factory that makes this kind, and it
    // sets an id.
    case Kind::rule: return std::string(kRulePrefix) + std::string(domain::code(*rule_));
    case Kind::payment: return "payment";
    case Kind::follow_up: return "follow_up";
  }
  // Reached only if kind_ holds a value outside the enumeration.
  return "coding";
}

std::ostream& operator<<(std::ostream& out, const AttentionKey& key) { return out << key.code(); }

std::vector<AttentionKey> keys_from_codes(std::span<const std::string> codes) {
  std::vector<AttentionKey> keys;
  keys.reserve(codes.size());
  for (const auto& text : codes) {
    if (auto key = AttentionKey::from_code(text)) keys.push_back(*key);
  }
  return keys;
}

std::vector<AttentionKey> ignorable_keys(std::vector<AttentionKey> keys) {
  std::erase_if(keys, [](const AttentionKey& key) { return !key.is_ignorable(); });
  std::vector<std::pair<std::string, AttentionKey>> coded;
  coded.reserve(keys.size());
  for (const auto& key : keys) coded.emplace_back(key.code(), key);
  // Equal keys have equal codes, so sorting by code puts repeats side by side for the loop below.
  std::stable_sort(coded.begin(), coded.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  keys.clear();
  for (auto& [text, key] : coded) {
    // Comparing with the last key kept is enough after the sort: follow_up, coding, follow_up
    // becomes coding, follow_up.
    if (keys.empty() || !(keys.back() == key)) keys.push_back(key);
  }
  return keys;
}

}  // namespace procedure_log::domain::attention
