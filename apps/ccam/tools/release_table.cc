/*
 * Turns the CSV text of the tariff table into a nomenclature, taking rules and labels from a base
 * reference and the meaning of modifiers and columns from the readings. csv_records splits the
 * text, then TableReader takes the records in table order, since a row's meaning depends on the
 * chapter, act or modifier above it. Its finish step checks the readings against what was
 * collected before it builds acts and tariffs. Failures travel as exceptions inside and become
 * error texts in read_tariff_table and parse_readings, the latter supplying the readings and so
 * running first.
 */
#include "release_table.h"

#include <algorithm>
#include <bit>
#include <map>
#include <optional>
#include <set>

#include "record/utf8.h"

namespace ccam::tools {

namespace {

namespace d = ccam::domain;

// Thrown anywhere while the table is read, with the line where the record at fault starts;
// read_tariff_table catches it and writes "line N: what".
struct TableFailure {
  std::size_t line;
  std::string what;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Blanks, and the no-break spaces the sheet leaves here and there.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kNoBreak = "\xc2\xa0";
  // One end loses one blank or one no-break space a turn, because the two kinds can alternate; the
  // loop ends when neither end has any left.
  while (true) {
    if (!s.empty() && blank(s.front())) {
      s.remove_prefix(1);
    } else if (!s.empty() && blank(s.back())) {
      s.remove_suffix(1);
    } else if (s.starts_with(kNoBreak)) {
      s.remove_prefix(kNoBreak.size());
    } else if (s.ends_with(kNoBreak)) {
      s.remove_suffix(kNoBreak.size());
    } else {
      return s;
    }
  }
}

// The sheet's cells wrap long texts over several lines: each line break, with the blanks
// around it, becomes one space, and the text loses its outer blanks.
std::string one_line(std::string_view s) {
  s = trim(s);
  std::string out;
  out.reserve(s.size());
  // "abc  \r\n  def" becomes "abc def": the blanks before the break are taken back from `out`,
  // those after it are skipped, and one space is written. Doubled blanks inside a line stay.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n' && s[i] != '\r') {
      out += s[i];
      continue;
    }
    while (!out.empty() && blank(out.back())) out.pop_back();
    while (i + 1 < s.size() && blank(s[i + 1])) ++i;
    out += ' ';
  }
  return out;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

bool is_act_code(std::string_view s) {
  if (s.size() != 7) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (s[i] < 'A' || s[i] > 'Z') return false;
  return digit(s[4]) && digit(s[5]) && digit(s[6]);
}

// Groups of one or two digits joined by dots (1, 01.01, 11.02.05.01).
bool is_chapter_number(std::string_view s) {
  // Counts the digits of the current group. A group left at zero refuses an empty text, a leading
  // or doubled dot and a trailing one ("1."); a third digit in a group is refused as well.
  std::size_t group = 0;
  for (char c : s) {
    if (c == '.') {
      if (group == 0) return false;
      group = 0;
    } else if (digit(c) && group < 2) {
      ++group;
    } else {
      return false;
    }
  }
  return group > 0;
}

// Every group on two digits: the table writes the top-level chapters 1 to 9 on one.
std::string chapter_number(std::string_view s) {
  std::string out;
  std::size_t start = 0;
  // For "1.02" the first turn writes "01" and moves to index 2, the second writes ".02" and moves
  // to 5, past the size of 4. Chapters are stored and compared in this form, so "1" and "01" are
  // the same chapter.
  while (start <= s.size()) {
    const auto dot = std::min(s.find('.', start), s.size());
    if (!out.empty()) out += '.';
    if (dot - start == 1) out += '0';
    out += s.substr(start, dot - start);
    start = dot + 1;
  }
  return out;
}

bool is_digit_cell(std::string_view s) { return s.size() == 1 && digit(s.front()); }

// A decimal number with at most two decimals, in hundredths; a comma may stand for the
// point and blanks are ignored ("248, 15").
std::optional<std::int64_t> hundredths(std::string_view s) {
  std::string kept;
  for (char c : s)
    if (!blank(c)) kept += c == ',' ? '.' : c;
  // Fifteen characters, with up to two zeros appended below, stay under 10^17 and so fit in 64
  // bits.
  if (kept.empty() || kept.size() > 15) return std::nullopt;
  const auto dot = kept.find('.');
  const std::string whole = kept.substr(0, dot);
  const std::string decimals = dot == std::string::npos ? std::string() : kept.substr(dot + 1);
  if (whole.empty() || decimals.size() > 2 || (dot != std::string::npos && decimals.empty())) return std::nullopt;
  std::int64_t v = 0;
  // The decimals are padded to two digits: "23.5" is read as the digits 2350 and "248, 15" as
  // 24815. A sign or a second point fails the digit test or the limit on decimals.
  for (char c : whole + decimals + std::string(2 - decimals.size(), '0')) {
    if (!digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

constexpr std::string_view kNotCovered = "Non pris en charge";
constexpr const char* kNoHeading =
    "the table does not start with its release heading (\"CNAM - CCAM version N applicable DD/MM/YYYY\")";

// What a modifier adds in one tariff column.
struct ModifierValue {
  // Coefficients are in thousandths, so the defaults of 1000 and 0 leave a price as it is.
  d::Rate coefficient{1000};
  d::Cents fixed{0};
};

bool is_percentage(std::string_view s) { return !trim(s).empty() && trim(s).back() == '%'; }

// "+25%", "21,5%", "+6,50%" raise the price by that share; "23.00" adds that many euros.
// Beside a percentage in the other column, a bare number below one is that share written
// as a fraction (the table gives "0.49" beside "+49%").
std::optional<ModifierValue> modifier_value(std::string_view cell, bool other_is_percentage) {
  cell = trim(cell);
  if (is_percentage(cell)) {
    cell.remove_suffix(1);
    if (!cell.empty() && cell.front() == '+') cell.remove_prefix(1);
    const auto percent = hundredths(cell);  // hundredths of a percent
    // The bound is 1,000,000 percent, which keeps the coefficient far below the limit of 32 bits.
    if (!percent || *percent > 100'000'000) return std::nullopt;
    // Hundredths of a percent are rounded to the nearest thousandth of the price: "+6,50%" gives
    // 650, then 65, so 1065; "6,25%" gives 625, then 63, so 1063.
    return ModifierValue{d::Rate{static_cast<std::uint32_t>(1000 + (*percent + 5) / 10)}, d::Cents{0}};
  }
  const auto amount = hundredths(cell);
  if (!amount) return std::nullopt;
  // "0.49" is read as 49 and gives 1490, the same as "+49%" (4900, then 490). From "1.00" on, the
  // number is an amount in euros even beside a percentage.
  if (other_is_percentage && *amount < 100)
    return ModifierValue{d::Rate{static_cast<std::uint32_t>(1000 + *amount * 10)}, d::Cents{0}};
  return ModifierValue{d::Rate{1000}, d::Cents{*amount}};
}

// One line of a modifier's text in the table, with its two columns when it gives an amount.
struct ModifierRow {
  std::size_t line;
  std::string text;
  // The cells as trimmed text; TableReader::modifier has checked that both convert before it keeps
  // a priced row.
  std::string first;
  std::string second;
  bool priced() const { return !first.empty() || !second.empty(); }
};

// Blank runs as one space, so that the words of a reading match the sheet's doubled blanks.
std::string spaced(std::string_view s) {
  // Used for comparing words, on both sides of the comparison; labels keep the blanks of the
  // sheet. Leading and trailing blanks disappear too.
  std::string out;
  for (char c : s) {
    if (blank(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Where the table gives a modifier several amounts, one for each kind of practitioner, the
// one for surgeons: the row that names them (not the dental surgeons), else the first.
const ModifierRow& surgeons_row(const std::vector<ModifierRow>& rows) {
  const ModifierRow* first = nullptr;
  for (const auto& row : rows) {
    if (!row.priced()) continue;
    if (first == nullptr) first = &row;
    // The search goes on after a hit, since one text can name the dental surgeons first and the
    // surgeons later. The 20 characters compared cover "chirurgiens-dentiste", and so its plural
    // as well.
    for (auto at = row.text.find("chirurgiens"); at != std::string::npos; at = row.text.find("chirurgiens", at + 1)) {
      if (row.text.compare(at, 20, "chirurgiens-dentiste") != 0) return row;
    }
  }
  return *first;  // a modifier's first line gives an amount
}

// An act still being read: rows below its code row add phases, modifiers, complements and
// conditions to it. Modifiers and complements are held once for the act and given out to its
// activities in finish, when all activities are known.
struct Draft {
  std::size_t line;
  d::ActCode code;
  d::ActVersion version;
  // One bit a modifier, at the position of its index(), to be intersected with the mask of each
  // activity.
  std::uint64_t modifiers = 0;
  std::vector<d::ActCode> complements;
  // Set when both tariff columns of the code row say so. It is applied in finish, because a later
  // row can still mark the act "RC", which takes precedence.
  bool not_covered = false;
};

// A failure of a reading, named by the readings' own line.
struct ReadingFailure {
  std::size_t line;
  std::string what;
};

// Takes the records through record(), in table order, and builds the result in finish(), to be
// called once at the end since it moves the acts and chapters out. The base reference and the
// readings are held by reference and must outlive the reader.
class TableReader {
 public:
  TableReader(const d::Nomenclature& base, const Readings& readings) : base_(base), readings_(readings) {}

  // Sends a row to the method for its kind. The tests run from the most to the least specific
  // state, so their order is part of the logic.
  void record(const CsvRecord& r) {
    line_ = r.line;
    std::vector<std::string_view> f(r.fields.begin(), r.fields.end());
    // Pads with empty cells, so that indexes up to 8 are valid for every record. The views point
    // into the record and last for this call; whatever is kept is copied.
    f.resize(11);
    const auto first = trim(f[0]);
    if (r.line == 1) return release_heading(first);
    // The empty tariff cells tell a chapter from a modifier named by a digit: "3" passes as a
    // chapter number too, but its row gives amounts. This test precedes the one for the modifier
    // chapters because a chapter row is also what ends them.
    if (is_chapter_number(first) && trim(f[3]).empty() && trim(f[5]).empty() && trim(f[6]).empty())
      return chapter(first, f[2]);
    if (in_modifier_chapters()) return modifier(first, f);
    if (is_act_code(first)) return act(first, f);
    // Rows between a chapter heading and the next act code belong to no act and are skipped, as
    // are those before the first act.
    if (drafts_.empty() || !in_act_) return;
    Draft& draft = drafts_.back();
    // Rows below the code row can add a condition or a prior agreement, but do not take one back.
    if (trim(f[7]) == "RC") draft.version.reimbursement = d::Reimbursement::under_conditions;
    if (trim(f[8]) == "AP") draft.version.prior_agreement = true;
    // A row can hold the modifier list in its first cell and a phase or the complements in the
    // others, so reading goes on after it.
    if (first.size() >= 2 && first.front() == '[' && first.back() == ']') modifier_list(draft, first);
    if (is_digit_cell(trim(f[3])) && is_digit_cell(trim(f[4]))) return phase(draft, f);
    complement_list(draft, trim(f[2]));
  }

  d::Nomenclature finish() {
    if (!heading_) throw TableFailure{1, kNoHeading};
    if (drafts_.empty()) throw TableFailure{line_, "the table holds no act"};
    // Has to come first: the code below looks up rows and columns with at() and uses converted
    // amounts without testing them, relying on these checks.
    check_readings();
    // The modifiers each activity may carry, as the readings place them.
    std::map<std::uint8_t, std::uint64_t> on_activity;
    std::uint64_t read = 0;
    for (const auto& [code, reading] : readings_.modifiers) {
      read |= std::uint64_t{1} << code.index();
      for (const auto activity : reading.activities)
        on_activity[activity] |= std::uint64_t{1} << code.index();
    }
    std::vector<d::Act> acts;
    acts.reserve(drafts_.size());
    for (auto& draft : drafts_) {
      auto& v = draft.version;
      if (draft.not_covered && v.reimbursement == d::Reimbursement::reimbursable)
        v.reimbursement = d::Reimbursement::not_reimbursable;
      // Modifiers that the act lists but no reading covers. The lowest set bit is the index of the
      // first of them, so bits 101000 name the modifier of index 3; one is reported even if there
      // are more.
      if (const std::uint64_t unread = draft.modifiers & ~read; unread != 0) {
        const auto m = d::ModifierCode::from_index(static_cast<std::uint32_t>(std::countr_zero(unread)));
        throw TableFailure{draft.line, "modifier " + std::string(1, m->character()) + " of act " +
                                           draft.code.str() + " has no reading in " + readings_.name};
      }
      // The table gives one modifier list and one list of complements an act: each activity
      // keeps the modifiers of the list that are for it.
      for (auto& activity : v.activities) {
        // An activity that no reading mentions has a mask of zero here, and so gets no modifiers.
        activity.modifiers.bits = draft.modifiers & on_activity[activity.code.value()];
        for (const auto& code : draft.complements)
          activity.complements.push_back({code, *d::ActivityCode::create(1)});
      }
      acts.push_back(*d::Act::create(draft.code, {std::move(v)}));
    }
    d::Rules rules = base_.rules();
    d::Labels labels = base_.labels();
    // The table describes one moment, so its tariffs run from the start of the base's history with
    // no end, like the versions of its acts.
    const d::Period always{base_.release().history_start, std::nullopt};
    // A modifier found in the table loses all its tariffs from the base before the table's are
    // entered, so no grid keeps an old amount. Modifiers absent from the table keep the base's
    // tariffs and labels.
    for (const auto& [code, rows] : modifiers_) {
      for (auto it = rules.tariffs.begin(); it != rules.tariffs.end();)
        it = it->first.first == code ? rules.tariffs.erase(it) : std::next(it);
      labels.modifiers.insert_or_assign(code, shared(surgeons_row(rows).text));
    }
    for (const auto& price : readings_.prices) {
      // The readings count a modifier's rows from 1, the vector from 0.
      const ModifierRow& row = modifiers_.at(price.code).at(price.row - 1);
      const auto label = shared(row.text);
      for (const auto grid : price.grids) {
        const bool first = readings_.columns.at(grid) == 1;
        const std::string& cell = first ? row.first : row.second;
        // The other column is passed along because it decides whether a bare number below one is a
        // share or an amount in euros.
        const auto value =
            modifier_value(cell, is_percentage(first ? row.second : row.first));  // checked when read
        std::vector<d::Timeline<d::ModifierTariff>::Row> timeline;
        timeline.emplace_back(always, d::ModifierTariff{label, value->coefficient, value->fixed});
        rules.tariffs[{price.code, d::GridCode{grid}}] = d::Timeline<d::ModifierTariff>(std::move(timeline));
      }
    }
    return d::Nomenclature(base_.release(), std::move(acts), d::Chapters(std::move(chapters_)), {},
                           std::move(rules), std::move(labels));
  }

 private:
  // Gives equal texts the same entry of texts_, since labels repeat across the table. When called
  // from finish, a failure carries the line of the last record.
  d::SharedText shared(const std::string& s) {
    if (!record::valid_utf8(s)) throw TableFailure{line_, "a text is not UTF-8"};
    auto [it, added] = texts_.try_emplace(s, d::SharedText(s));
    return it->second;
  }

  // Every reading names the table's words it rests on and what the table holds; every
  // modifier of the table and every grid of the rules is read.
  void check_readings() const {
    for (const auto& [code, rows] : modifiers_) {
      if (!readings_.modifiers.contains(code))
        throw TableFailure{rows.front().line, "modifier " + std::string(1, code.character()) +
                                                  " has no reading in " + readings_.name};
    }
    // The words must lie within one row of the modifier, blanks evened out on both sides; words
    // that run from one row into the next are not found. A reading thus fails when the table's
    // wording changes under it.
    const auto in_text = [&](d::ModifierCode code, const std::string& words, std::size_t line) {
      const auto it = modifiers_.find(code);
      if (it == modifiers_.end())
        throw ReadingFailure{line, "modifier " + std::string(1, code.character()) + " is not in the table"};
      const std::string wanted = spaced(words);
      for (const auto& row : it->second)
        if (spaced(row.text).find(wanted) != std::string::npos) return;
      throw ReadingFailure{
          line, "\"" + words + "\" is not in the text of modifier " + std::string(1, code.character())};
    };
    for (const auto& [code, reading] : readings_.modifiers) in_text(code, reading.words, reading.line);
    std::set<std::pair<d::ModifierCode, std::uint16_t>> priced;
    for (const auto& price : readings_.prices) {
      // Also proves that the modifier is in the table, so the at() below cannot throw an exception
      // that read_tariff_table does not catch.
      in_text(price.code, price.words, price.line);
      const auto& rows = modifiers_.at(price.code);
      // Zero is tested before the subtraction, which would otherwise give an index out of range. A
      // row that is only a note cannot be priced.
      if (price.row == 0 || price.row > rows.size() || !rows[price.row - 1].priced())
        throw ReadingFailure{price.line, "line " + std::to_string(price.row) + " of modifier " +
                                             std::string(1, price.code.character()) + " gives no amount"};
      for (const auto grid : price.grids) {
        if (!readings_.columns.contains(grid))
          throw ReadingFailure{price.line, "grid " + std::to_string(grid) + " has no column"};
        // Without this, finish would let the second price overwrite the first without a word.
        if (!priced.emplace(price.code, grid).second)
          throw ReadingFailure{price.line, "modifier " + std::string(1, price.code.character()) +
                                               " is priced twice in grid " + std::to_string(grid)};
      }
    }
    // Acts are priced in the grids that have a column, so a grid of the base's rules without one
    // would be left with no act prices at all.
    for (const auto& [key, timeline] : base_.rules().grids) {
      for (const auto& [period, grid] : timeline.rows()) {
        if (!readings_.columns.contains(grid.value))
          throw ReadingFailure{0, "grid " + std::to_string(grid.value) + " of the rules has no column"};
      }
    }
  }

  // "CNAM - CCAM version 81 applicable 01/01/2026": the release must be the one described.
  void release_heading(std::string_view heading) {
    const auto at = heading.find("CCAM version ");
    std::uint32_t number = 0;
    // 13 is the length of "CCAM version ", so i starts at the first digit; if it has not moved
    // after the loop, there is no number.
    std::size_t i = at == std::string_view::npos ? 0 : at + 13;
    // Stopping once the number reaches 100000 keeps it within six digits, far from overflow.
    for (; at != std::string_view::npos && i < heading.size() && digit(heading[i]) && number < 100000; ++i)
      number = number * 10 + (heading[i] - '0');
    if (at == std::string_view::npos || i == at + 13) throw TableFailure{line_, kNoHeading};
    heading_ = true;
    const auto expected = base_.release().number;
    // A base without a release number accepts a table of any release.
    if (expected && number != *expected)
      throw TableFailure{line_, "the table is release " + std::to_string(number) + ", not " + std::to_string(*expected)};
  }

  // number_ keeps its value until the next chapter row, so each row under 19.03 or one of its
  // subchapters is taken as part of the modifier table.
  bool in_modifier_chapters() const { return number_ == "19.03" || number_.starts_with("19.03."); }

  static bool under(const std::string& number, std::string_view top) {
    // The dot after the prefix is required, so that "18.01" is under "18" while a longer number
    // that merely starts with the same digits is not.
    return number == top || (number.starts_with(top) && number.size() > top.size() && number[top.size()] == '.');
  }

  // Ids run from 1 in the order of creation, so chapter `id` is at chapters_[id - 1]. chapter()
  // relies on this, so entries must not be removed or reordered.
  std::uint32_t add_chapter(std::string number, std::optional<std::uint32_t> parent, d::SharedText label) {
    const auto id = static_cast<std::uint32_t>(chapters_.size() + 1);
    ids_[number] = id;
    chapters_.push_back({id, parent, std::move(number), std::move(label)});
    return id;
  }

  void chapter(std::string_view raw, std::string_view label_cell) {
    const std::string number = chapter_number(raw);
    const std::string label = one_line(label_cell);
    if (label.empty()) throw TableFailure{line_, "chapter " + number + " has no heading"};
    // A heading the table leaves out gets a chapter of its own, so that the tree keeps its
    // shape, with a label that says so.
    std::optional<std::uint32_t> parent;
    // Walks the prefixes from the top: "19.02.03" looks up "19", then "19.02", creating those that
    // are missing, and leaves the nearest one as parent. A number without a dot has no parent.
    for (auto dot = number.find('.'); dot != std::string::npos; dot = number.find('.', dot + 1)) {
      const std::string prefix = number.substr(0, dot);
      const auto it = ids_.find(prefix);
      parent = it != ids_.end() ? it->second : add_chapter(prefix, parent, shared(kMissingHeading));
    }
    // The number is known either because a deeper chapter came first, and then its row fills in
    // the label and keeps the id its children point to, or because it was already listed, which is
    // an error.
    if (const auto it = ids_.find(number); it != ids_.end()) {
      auto& existing = chapters_[it->second - 1];
      if (existing.label.str() != kMissingHeading) throw TableFailure{line_, "chapter " + number + " is listed twice"};
      existing.label = shared(label);
    } else {
      add_chapter(number, parent, shared(label));
    }
    number_ = number;
    chapter_ = ids_[number];
    // A heading closes the act and the modifier above it, so that the rows up to the next code are
    // not added to them.
    in_act_ = false;
    current_modifier_.reset();
  }

  void act(std::string_view code_text, const std::vector<std::string_view>& f) {
    auto code = d::ActCode::from_str(code_text);
    if (!code) throw TableFailure{line_, code.error().message()};
    if (!codes_.insert(*code).second) throw TableFailure{line_, "act " + code->str() + " is listed twice"};
    Draft draft{line_, *code, {}, 0, {}, false};
    auto& v = draft.version;
    v.period = {base_.release().history_start, std::nullopt};
    const std::string label = one_line(f[2]);
    if (label.empty()) throw TableFailure{line_, "act " + code->str() + " has no label"};
    v.long_label = shared(label);
    v.short_label = v.long_label;  // the table gives one label
    v.chapter = chapter_;
    // Chapter 18 holds the complementary gestures; the supplements of 19.02 "ne peuvent pas
    // être codés isolément".
    v.kind = under(number_, "18") || under(number_, "19.02") ? d::ActKind::complementary : d::ActKind::isolated;
    if (trim(f[7]) == "RC") v.reimbursement = d::Reimbursement::under_conditions;
    v.prior_agreement = trim(f[8]) == "AP";
    // One column with a price is enough for the act to count as covered.
    draft.not_covered = trim(f[5]) == kNotCovered && trim(f[6]) == kNotCovered;
    drafts_.push_back(std::move(draft));
    in_act_ = true;
    // The code row can carry the first phase itself. The draft was moved into the list just above,
    // so the phase goes to the stored one.
    if (is_digit_cell(trim(f[3])) && is_digit_cell(trim(f[4]))) phase(drafts_.back(), f);
  }

  // An empty cell or "Non pris en charge" means no price, which differs from a price of zero;
  // other text that is not a number stops the reading.
  std::optional<d::Cents> price(std::string_view cell) const {
    cell = trim(cell);
    if (cell.empty() || cell == kNotCovered) return std::nullopt;
    const auto value = table_euros(cell);
    if (!value) throw TableFailure{line_, "\"" + std::string(cell) + "\" is not a price"};
    return value;
  }

  void phase(Draft& draft, const std::vector<std::string_view>& f) {
    const auto activity = d::ActivityCode::from_str(trim(f[3]));
    const auto phase = d::PhaseCode::from_str(trim(f[4]));
    if (!activity) throw TableFailure{line_, activity.error().message()};
    if (!phase) throw TableFailure{line_, phase.error().message()};
    const std::optional<d::Cents> columns[] = {price(f[5]), price(f[6])};
    std::vector<std::pair<d::GridCode, d::Cents>> prices;
    // One column can serve several grids, each getting its own entry. The column is 1 or 2, as
    // parse_readings ensures, and a column without a price leaves its grids out.
    for (const auto& [grid, column] : readings_.columns)
      if (const auto& p = columns[column - 1]) prices.emplace_back(d::GridCode{grid}, *p);
    auto& activities = draft.version.activities;
    auto it = std::find_if(activities.begin(), activities.end(), [&](const auto& a) { return a.code == *activity; });
    // Activities are created at their first phase. The iterator is replaced by the one insert
    // returns, since growing the vector can invalidate the old one.
    if (it == activities.end()) it = activities.insert(activities.end(), d::Activity{*activity, {}, {}, {}});
    // A phase given twice keeps its first row, as the model keeps the first of a repeat.
    if (it->phase(*phase) != nullptr) return;
    it->phases.push_back({*phase, d::GridPrices(std::move(prices)), std::nullopt, std::nullopt});
  }

  // "[A, F, J, K, T, P, S, U, O, 3]".
  void modifier_list(Draft& draft, std::string_view list) {
    // The caller has checked both brackets and a length of at least two.
    list = list.substr(1, list.size() - 2);
    while (!list.empty()) {
      const auto comma = std::min(list.find(','), list.size());
      const auto piece = trim(list.substr(0, comma));
      // Clamped to the length, so the last piece, which has no comma after it, empties the list
      // and ends the loop.
      list.remove_prefix(std::min(comma + 1, list.size()));
      if (piece.empty()) continue;
      auto m = piece.size() == 1 ? d::ModifierCode::from_str(piece) : d::ModifierCode::from_str("");
      if (!m) throw TableFailure{line_, "\"" + std::string(piece) + "\" is not a modifier"};
      // A modifier repeated in the list, or in a second list for the same act, counts once.
      draft.modifiers |= std::uint64_t{1} << m->index();
    }
  }

  // "(EAMA001, EAMA002, GELE001)": the complements billable with the act. A parenthesis
  // holding anything but codes is a note.
  void complement_list(Draft& draft, std::string_view cell) {
    if (cell.size() < 2 || cell.front() != '(' || cell.back() != ')') return;
    // Codes are gathered apart and added after the whole cell has been read, so a note that starts
    // with a code, such as "(EAMA001, see below)", adds nothing.
    std::vector<d::ActCode> codes;
    for (std::string_view list = cell.substr(1, cell.size() - 2); !list.empty();) {
      const auto comma = std::min(list.find(','), list.size());
      const auto piece = trim(list.substr(0, comma));
      list.remove_prefix(std::min(comma + 1, list.size()));
      if (!is_act_code(piece)) return;
      codes.push_back(*d::ActCode::from_str(piece));
    }
    for (const auto& code : codes)
      if (std::find(draft.complements.begin(), draft.complements.end(), code) == draft.complements.end())
        draft.complements.push_back(code);
  }

  // The modifier table: a row with the modifier's character, then rows with a blank first
  // column for other kinds of practitioners (with their amounts) or notes (without).
  void modifier(std::string_view first, const std::vector<std::string_view>& f) {
    ModifierRow row{line_, one_line(f[2]), std::string(trim(f[5])), std::string(trim(f[6]))};
    if (row.priced()) {
      // Once either cell is filled, both must convert: an amount in one column beside an empty
      // cell in the other is refused.
      for (const auto* cell : {&row.first, &row.second}) {
        const auto* other = cell == &row.first ? &row.second : &row.first;
        if (!modifier_value(*cell, is_percentage(*other)))
          throw TableFailure{line_, "\"" + *cell + "\" is not a modifier's percentage or amount"};
      }
    }
    if (first.empty()) {
      // Rows without text or amounts are dropped, so the row numbers used by the readings do not
      // count them. Notes are kept and do count.
      if (current_modifier_ && (row.priced() || !row.text.empty()))
        modifiers_[*current_modifier_].push_back(std::move(row));
      return;
    }
    // Text in the first column without an amount ends the current modifier; the rows below it are
    // then ignored until another modifier starts.
    if (!row.priced()) {
      current_modifier_.reset();
      return;
    }
    auto m = first.size() == 1 ? d::ModifierCode::from_str(first) : d::ModifierCode::from_str("");
    if (!m) throw TableFailure{line_, "\"" + std::string(first) + "\" is not a modifier"};
    if (modifiers_.contains(*m)) throw TableFailure{line_, "modifier " + std::string(first) + " is listed twice"};
    modifiers_[*m].push_back(std::move(row));
    current_modifier_ = *m;
  }

  static constexpr const char* kMissingHeading = "Intitulé absent de la table tarifaire";

  const d::Nomenclature& base_;
  const Readings& readings_;
  bool heading_ = false;
  std::size_t line_ = 0;
  std::vector<d::Chapter> chapters_;
  // Chapter ids by number in the two-digit form, including the chapters created for headings the
  // table leaves out.
  std::map<std::string, std::uint32_t> ids_;
  std::string number_;
  std::optional<std::uint32_t> chapter_;
  std::vector<Draft> drafts_;
  std::set<d::ActCode> codes_;
  // True from a code row to the next chapter row; drafts_ alone cannot tell, as it keeps the acts
  // of earlier chapters.
  bool in_act_ = false;
  std::map<d::ModifierCode, std::vector<ModifierRow>> modifiers_;
  std::optional<d::ModifierCode> current_modifier_;
  std::map<std::string, d::SharedText> texts_;
};

}  // namespace

// Splits the text character by character, with `quoted` deciding whether commas and line breaks
// separate or belong to the field. Each record keeps the line it starts on, which can be several
// lines before its end when a quoted cell wraps.
result::Result<std::vector<CsvRecord>, std::string> csv_records(std::string_view text) {
  std::vector<CsvRecord> out;
  CsvRecord record{1, {}};
  std::string field;
  bool quoted = false;
  bool pending = false;  // a record has started
  std::size_t line = 1;
  std::size_t quote_line = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Two quotes inside a quoted field stand for one and do not close it: "a ""b""" in quotes
      // gives a "b".
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        // Breaks inside a cell count too, so that the line numbers of later records match the
        // file.
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    pending = true;
    if (c == '"') {
      quoted = true;
      quote_line = line;
    } else if (c == ',') {
      record.fields.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      record.fields.push_back(std::move(field));
      field.clear();
      out.push_back(std::move(record));
      record = {++line, {}};
      // Cleared at each line end, so a final line break does not add an empty record; a last line
      // without a break is added after the loop. An empty line in between does give a record with
      // one empty field.
      pending = false;
    } else if (c != '\r') {
      // A carriage return outside quotes is dropped, which makes both styles of line end equal;
      // inside quotes it stays, for one_line to fold.
      field += c;
    }
  }
  // Names the line where the quote was opened, since the end of the text would say nothing of the
  // place.
  if (quoted) return result::unexpected("line " + std::to_string(quote_line) + ": a quoted field is not closed");
  if (pending) {
    record.fields.push_back(std::move(field));
    out.push_back(std::move(record));
  }
  return out;
}

// Hundredths of a euro are cents, so the value needs no further conversion.
std::optional<domain::Cents> table_euros(std::string_view cell) {
  const auto v = hundredths(cell);
  if (!v) return std::nullopt;
  return domain::Cents{*v};
}

result::Result<domain::Nomenclature, std::string> read_tariff_table(std::string_view csv,
                                                                    const domain::Nomenclature& base,
                                                                    const Readings& readings) {
  // Checked for the whole text first, as the cells are then cut and trimmed by bytes.
  if (!record::valid_utf8(csv)) return result::unexpected(std::string("the table is not UTF-8"));
  auto records = csv_records(csv);
  if (!records) return result::unexpected(records.error());
  TableReader reader(base, readings);
  try {
    for (const auto& r : *records) reader.record(r);
    return reader.finish();
  } catch (const TableFailure& f) {
    return result::unexpected("line " + std::to_string(f.line) + ": " + f.what);
  } catch (const ReadingFailure& f) {
    return result::unexpected(
        readings.name + (f.line == 0 ? std::string() : " line " + std::to_string(f.line)) + ": " + f.what);
  }
}

namespace {

std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    const auto at = std::min(s.find(' '), s.size());
    // Skips the empty pieces between doubled spaces. The words are views into the text given,
    // which must stay alive.
    if (at > 0) out.push_back(s.substr(0, at));
    s.remove_prefix(std::min(at + 1, s.size()));
  }
  return out;
}

// Four digits at most, so the value is at most 9999 and fits in 16 bits. An empty text is refused,
// which also catches a trailing comma or an open range in number_set.
std::uint16_t small_number(std::string_view s, std::size_t line) {
  if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), digit))
    throw ReadingFailure{line, "not a number: " + std::string(s)};
  std::uint16_t v = 0;
  for (char c : s) v = static_cast<std::uint16_t>(v * 10 + (c - '0'));
  return v;
}

// "3", "1-5", "1,3", "6-11,14".
std::set<std::uint16_t> number_set(std::string_view s, std::size_t line) {
  std::set<std::uint16_t> out;
  while (true) {
    const auto comma = std::min(s.find(','), s.size());
    const auto piece = s.substr(0, comma);
    const auto dash = piece.find('-');
    const auto first = small_number(piece.substr(0, dash), line);
    const auto last = dash == std::string_view::npos ? first : small_number(piece.substr(dash + 1), line);
    if (last < first) throw ReadingFailure{line, "empty range: " + std::string(piece)};
    // "6-11,14" adds 6 to 11, then 14, seven numbers in all; a number given twice is kept once.
    for (unsigned n = first; n <= last; ++n) out.insert(static_cast<std::uint16_t>(n));
    if (comma == s.size()) return out;
    s.remove_prefix(comma + 1);
  }
}

domain::ModifierCode reading_modifier(std::string_view s, std::size_t line) {
  auto m = s.size() == 1 ? domain::ModifierCode::from_str(s) : domain::ModifierCode::from_str("");
  if (!m) throw ReadingFailure{line, "not a modifier: " + std::string(s)};
  return *m;
}

}  // namespace

// Reads one item a line: "column GRIDS 1|2", "modifier M ACTIVITIES | words" or "price M ROW GRIDS
// | words", where the words after the bar are those the table must contain. Errors start with
// `name` and the line. Whether the items agree with the table is left to
// TableReader::check_readings.
result::Result<Readings, std::string> parse_readings(std::string_view text, std::string name) {
  Readings out;
  out.name = std::move(name);
  std::size_t line = 0;
  // The grids of each price ("*" or a list), read once every column is known.
  std::vector<std::pair<std::size_t, std::string_view>> grids;
  try {
    while (!text.empty()) {
      ++line;
      const auto end = std::min(text.find('\n'), text.size());
      std::string_view current = text.substr(0, end);
      text.remove_prefix(std::min(end + 1, text.size()));
      if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
      // A comment needs its # as the very first character of the line.
      if (trim(current).empty() || current.front() == '#') continue;
      const auto bar = current.find(" | ");
      const auto w = words_of(current.substr(0, bar));
      const std::string words =
          bar == std::string_view::npos ? std::string() : std::string(trim(current.substr(bar + 3)));
      if (w.empty()) throw ReadingFailure{line, "an item is expected"};
      // n counts the item's own name, so the message gives n - 1 fields. The words are required
      // here because check_readings searches for them in the table.
      const auto arity = [&](std::size_t n) {
        if (w.size() != n)
          throw ReadingFailure{line, std::string(w[0]) + ": " + std::to_string(n - 1) + " fields expected"};
        if (w[0] != "column" && words.empty()) throw ReadingFailure{line, "the table's words are missing"};
      };
      if (w[0] == "column") {
        arity(3);
        if (w[2] != "1" && w[2] != "2") throw ReadingFailure{line, "the column is 1 or 2"};
        for (const auto grid : number_set(w[1], line)) {
          // A grid belongs to one column; naming it again fails even if the column is the same.
          if (!out.columns.emplace(grid, w[2] == "1" ? 1 : 2).second)
            throw ReadingFailure{line, "grid " + std::to_string(grid) + " has two columns"};
        }
      } else if (w[0] == "modifier") {
        arity(3);
        const auto code = reading_modifier(w[1], line);
        ModifierReading reading{line, {}, words};
        for (const auto activity : number_set(w[2], line)) {
          // The range is checked before the number is narrowed to eight bits, where 257 would
          // otherwise turn into 1.
          if (activity < 1 || activity > 9) throw ReadingFailure{line, "an activity is 1 to 9"};
          reading.activities.insert(static_cast<std::uint8_t>(activity));
        }
        if (!out.modifiers.emplace(code, std::move(reading)).second)
          throw ReadingFailure{line, "modifier " + std::string(w[1]) + " is read twice"};
      } else if (w[0] == "price") {
        arity(4);
        out.prices.push_back({line, reading_modifier(w[1], line), small_number(w[2], line), {}, words});
        // Kept in step with out.prices, one entry for each price, so the loop after the reading
        // can pair them by index.
        grids.emplace_back(line, w[3]);
      } else {
        throw ReadingFailure{line, "unknown item: " + std::string(w[0])};
      }
    }
    for (std::size_t i = 0; i < grids.size(); ++i) {
      const auto& [at, list] = grids[i];
      // "*" stands for all grids that have a column, including those whose column line comes after
      // the price.
      if (list == "*") {
        for (const auto& [grid, column] : out.columns) out.prices[i].grids.insert(grid);
      } else {
        // A listed grid without a column is not refused here but in check_readings.
        out.prices[i].grids = number_set(list, at);
      }
    }
  } catch (const ReadingFailure& f) {
    return result::unexpected(out.name + " line " + std::to_string(f.line) + ": " + f.what);
  }
  return out;
}

}  // namespace ccam::tools
