/*
 * Checks a whole claim for conflicts between its acts, modifiers and complementary lines. The
 * functions are independent: each reads the input and only appends issues to the output, either
 * for the quote as a whole or for a line index. Lines and resolutions are parallel, so index i
 * must mean the same line in both, and an empty resolution marks a line that the act checks skip.
 */
#include "billing/checks.h"

#include <map>
#include <set>

namespace ccam::billing::checks {

void incompatible_acts(const Input& in, Output& out) {
  // The set drops repeated acts, so a pair is reported once however many lines carry it, and an
  // act is never compared with itself.
  std::set<domain::ActCode> codes;
  for (std::size_t i = 0; i < in.lines.size(); ++i)
    if (in.resolutions[i]) codes.insert(in.lines[i].act);
  for (auto a = codes.begin(); a != codes.end(); ++a)
    for (auto b = std::next(a); b != codes.end(); ++b)
      if (in.reference.incompatible(*a, *b)) out.quote_issues.push_back(Issue::IncompatibleActs{*a, *b});
}

// Counts every occurrence, including repeats within one line and modifiers on unresolved lines.
void single_use_modifiers(const Input& in, Output& out) {
  std::map<domain::ModifierCode, std::size_t> counts;
  for (const auto& line : in.lines)
    for (const auto& m : line.modifiers) ++counts[m.code];
  for (const auto& [code, count] : counts)
    if (count >= 2 && in.reference.rules().modifier_single_use(code, in.claim.date))
      out.quote_issues.push_back(Issue::ModifierOncePerClaim{code});
}

void exclusive_modifiers_across_lines(const Input& in, Output& out) {
  const auto& rules = in.reference.rules();
  std::vector<std::pair<std::size_t, domain::ModifierCode>> single_use;
  for (std::size_t i = 0; i < in.lines.size(); ++i)
    for (const auto& m : in.lines[i].modifiers)
      if (rules.modifier_single_use(m.code, in.claim.date)) single_use.emplace_back(i, m.code);

  std::set<std::pair<domain::ModifierCode, domain::ModifierCode>> reported;
  for (std::size_t x = 0; x < single_use.size(); ++x) {
    for (std::size_t y = x + 1; y < single_use.size(); ++y) {
      const auto [line_a, a] = single_use[x];
      const auto [line_b, b] = single_use[y];
      // Only pairs of different codes on different lines are examined here.
      if (a == b || line_a == line_b) continue;
      if (rules.modifiers_compatible(a, b, in.claim.date)) continue;
      const auto pair = std::minmax(a, b);
      if (reported.emplace(pair.first, pair.second).second)
        out.quote_issues.push_back(Issue::IncompatibleModifiers{pair.first, pair.second});
    }
  }
}

void complements_have_a_main_act(const Input& in, Output& out) {
  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    const auto& r = in.resolutions[i];
    if (!r || r->version->kind != domain::ActKind::complementary) continue;
    // Acceptance depends on both the act and its resolved activity, not on the act code alone.
    const domain::ActivityRef wanted{in.lines[i].act, r->activity->code};
    bool has_main = false;
    for (std::size_t j = 0; j < in.lines.size() && !has_main; ++j) {
      const auto& m = in.resolutions[j];
      // The main act must be another resolved line that is not itself complementary; its position
      // before or after does not matter.
      has_main = j != i && m && m->version->kind != domain::ActKind::complementary &&
                 m->activity->accepts_complement(wanted);
    }
    if (!has_main) out.line_issues.emplace_back(i, Issue::ComplementaryWithoutMain{});
  }
}

}  // namespace ccam::billing::checks
