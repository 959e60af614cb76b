/*
 * Reads the CSV in one pass in which the meaning of a row depends on the rows above it: a heading
 * sets the chapter for the acts that follow, an act row opens a draft, and later rows add
 * activities, phases, modifiers or complements to the newest draft. Row order therefore carries
 * meaning. The drafts become acts once the last row is read, and are joined with the rules and
 * labels of the bundled snapshot.
 */
#include "support/csv_reference.h"

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "release_table.h"
#include "storage/snapshot.h"

namespace ccam::testing {

namespace {

namespace d = ccam::domain;
using Record = std::vector<std::string>;

// Accepts digits and inner dots, as in "01.02"; "1." and an empty cell are refused.
bool is_chapter_number(const std::string& s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (char c : s)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Takes an amount with exactly two decimals and drops the dot: "19.06" gives 1906 cents. "19",
// "19.6", ".50" and an empty cell give no price.
std::optional<d::Cents> euros(const std::string& s) {
  const auto dot = s.find('.');
  if (dot == std::string::npos || dot == 0 || s.size() - dot != 3) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c == '.') continue;
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return d::Cents{v};
}

// Holds an act open while later rows still add to its version; Act::create wants the version
// complete.
struct Draft {
  d::ActCode code;
  d::ActVersion version;
};

}  // namespace

result::Result<d::Nomenclature, std::string> csv_reference(const std::filesystem::path& csv) {
  std::ifstream in(csv, std::ios::binary);
  if (!in) return result::unexpected("cannot read " + csv.string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto base = storage::bundled();
  if (!base) return result::unexpected(base.error().message());

  const d::Date start = *d::Date::from_ymd(2025, 1, 1);
  std::vector<d::Chapter> chapters;
  std::map<std::string, std::uint32_t> chapter_ids;
  std::optional<std::uint32_t> current_chapter;
  bool complementary_chapter = false;
  std::vector<Draft> drafts;

  // Files the row's phase under the activity with the same code, or under a new one when the draft
  // has none. A row whose activity or phase code does not parse is dropped, and a cell without a
  // price leaves its grid out instead of pricing it at zero.
  auto add_activity = [&](Draft& draft, const Record& r) {
    auto activity = d::ActivityCode::from_str(r[3]);
    auto phase = d::PhaseCode::from_str(r[4]);
    if (!activity || !phase) return;
    std::vector<std::pair<d::GridCode, d::Cents>> prices;
    if (auto p = euros(r[5])) prices.emplace_back(d::GridCode{1}, *p);
    if (auto p = euros(r[6])) prices.emplace_back(d::GridCode{2}, *p);
    d::Phase ph{*phase, d::GridPrices(std::move(prices)), std::nullopt, std::nullopt};
    for (auto& a : draft.version.activities) {
      if (a.code == *activity) {
        a.phases.push_back(std::move(ph));
        return;
      }
    }
    draft.version.activities.push_back({*activity, {}, {std::move(ph)}, {}});
  };

  auto records = tools::csv_records(text);
  if (!records) return result::unexpected(records.error());
  for (auto& record : *records) {
    Record& r = record.fields;
    // Pads short records, so that the fixed column indexes below stay in range.
    r.resize(11);
    const std::string& first = r[0];
    if (is_chapter_number(first) && r[3].empty() && r[5].empty()) {
      // A lone digit gets a leading zero: "1" becomes "01", the prefix under which "01.02" looks
      // for its parent.
      std::string number = first.find('.') == std::string::npos && first.size() == 1 ? "0" + first : first;
      // The nearest enclosing heading: the rendering lacks a few intermediate ones.
      std::optional<std::uint32_t> parent;
      // Drops one part at a time: "01.02.03" tries "01.02", then "01", and stops at the first
      // known number.
      for (auto dot = number.rfind('.'); dot != std::string::npos && !parent;
           dot = number.rfind('.', dot - 1)) {
        auto it = chapter_ids.find(number.substr(0, dot));
        if (it != chapter_ids.end()) parent = it->second;
        if (dot == 0) break;
      }
      const auto id = static_cast<std::uint32_t>(chapters.size() + 1);
      chapter_ids[number] = id;
      // Read before `number` is moved from; it holds for the acts below until the next heading.
      complementary_chapter = number.starts_with("18");
      chapters.push_back({id, parent, std::move(number), d::SharedText(r[2])});
      current_chapter = id;
      continue;
    }
    const auto code = first.size() == 7 ? d::ActCode::from_str(first) : d::ActCode::from_str("");
    if (code) {
      Draft draft{*code, {}};
      draft.version.period = {start, std::nullopt};
      draft.version.long_label = d::SharedText(r[2]);
      draft.version.short_label = draft.version.long_label;
      draft.version.chapter = current_chapter;
      draft.version.kind = complementary_chapter ? d::ActKind::complementary : d::ActKind::isolated;
      if (!r[7].empty()) draft.version.reimbursement = d::Reimbursement::under_conditions;
      draft.version.prior_agreement = !r[8].empty();
      add_activity(draft, r);
      drafts.push_back(std::move(draft));
      continue;
    }
    // Rows ahead of the first act have nothing to attach to.
    if (drafts.empty()) continue;
    Draft& draft = drafts.back();
    auto& activities = draft.version.activities;
    // A modifier list in the first column belongs to the activity already read.
    if (first.size() > 2 && first.front() == '[' && first.back() == ']' && !activities.empty()) {
      // "[F, U]" sets two bits; characters that are no modifier code are passed over. The same row
      // may also carry an activity, so control goes on to the next test.
      for (char c : first) {
        if (c == '[' || c == ']' || c == ',' || c == ' ') continue;
        if (auto m = d::ModifierCode::create(static_cast<unsigned char>(c)))
          activities.front().modifiers.bits |= std::uint64_t{1} << m->index();
      }
    }
    if (!r[3].empty()) {
      add_activity(draft, r);
    } else if (r[2].size() > 2 && r[2].front() == '(' && r[2].back() == ')' && !activities.empty()) {
      std::string list = r[2].substr(1, r[2].size() - 2);
      // The last piece ends at list.size(), which puts `at` one past it and ends the loop; pieces
      // that are no act code are skipped.
      for (std::size_t at = 0; at <= list.size();) {
        const auto comma = std::min(list.find(',', at), list.size());
        if (auto c = d::ActCode::from_str(list.substr(at, comma - at)))
          activities.front().complements.push_back({*c, *d::ActivityCode::create(1)});
        at = comma + 1;
      }
    }
  }
  if (drafts.empty()) return result::unexpected(csv.string() + " holds no act");

  std::vector<d::Act> acts;
  acts.reserve(drafts.size());
  for (auto& draft : drafts) acts.push_back(*d::Act::create(draft.code, {std::move(draft.version)}));
  // These values are constants, not read from the CSV, so they have to change together with the
  // file.
  const d::Release release{81, *d::Date::from_ymd(2026, 1, 1), start};
  return d::Nomenclature(release, std::move(acts), d::Chapters(std::move(chapters)), {}, base->rules(),
                         base->labels());
}

}  // namespace ccam::testing
