#include "release_table.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "record/utf8.h"

namespace ccam::tools {

namespace {

namespace d = ccam::domain;

struct TableFailure {
  std::size_t line;
  std::string what;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Blanks, and the no-break spaces the sheet leaves here and there.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kNoBreak = "\xc2\xa0";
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
  if (kept.empty() || kept.size() > 15) return std::nullopt;
  const auto dot = kept.find('.');
  const std::string whole = kept.substr(0, dot);
  const std::string decimals = dot == std::string::npos ? std::string() : kept.substr(dot + 1);
  if (whole.empty() || decimals.size() > 2 || (dot != std::string::npos && decimals.empty())) return std::nullopt;
  std::int64_t v = 0;
  for (char c : whole + decimals + std::string(2 - decimals.size(), '0')) {
    if (!digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

constexpr std::string_view kNotCovered = "Non pris en charge";

// What a modifier adds in one tariff column.
struct ModifierValue {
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
    if (!percent || *percent > 100'000'000) return std::nullopt;
    return ModifierValue{d::Rate{static_cast<std::uint32_t>(1000 + (*percent + 5) / 10)}, d::Cents{0}};
  }
  const auto amount = hundredths(cell);
  if (!amount) return std::nullopt;
  if (other_is_percentage && *amount < 100)
    return ModifierValue{d::Rate{static_cast<std::uint32_t>(1000 + *amount * 10)}, d::Cents{0}};
  return ModifierValue{d::Rate{1000}, d::Cents{*amount}};
}

// One priced row of a modifier in the table: its text and its two columns.
struct ModifierRow {
  std::size_t line;
  std::string text;
  std::string first;
  std::string second;
};

// Where the table gives a modifier several amounts, one for each kind of practitioner, the
// one for surgeons: the row that names them (not the dental surgeons), else the first.
const ModifierRow& surgeons_row(const std::vector<ModifierRow>& rows) {
  for (const auto& row : rows) {
    for (auto at = row.text.find("chirurgiens"); at != std::string::npos; at = row.text.find("chirurgiens", at + 1)) {
      if (row.text.compare(at, 20, "chirurgiens-dentiste") != 0) return row;
    }
  }
  return rows.front();
}

struct Draft {
  std::size_t line;
  d::ActCode code;
  d::ActVersion version;
  std::uint64_t modifiers = 0;
  std::vector<d::ActCode> complements;
  bool not_covered = false;
};

class TableReader {
 public:
  explicit TableReader(const d::Nomenclature& base) : base_(base) {}

  void record(const CsvRecord& r) {
    line_ = r.line;
    std::vector<std::string_view> f(r.fields.begin(), r.fields.end());
    f.resize(11);
    const auto first = trim(f[0]);
    if (r.line == 1) return release_heading(first);
    if (is_chapter_number(first) && trim(f[3]).empty() && trim(f[5]).empty() && trim(f[6]).empty())
      return chapter(first, f[2]);
    if (in_modifier_chapters()) return modifier(first, f);
    if (is_act_code(first)) return act(first, f);
    if (drafts_.empty() || !in_act_) return;
    Draft& draft = drafts_.back();
    if (trim(f[7]) == "RC") draft.version.reimbursement = d::Reimbursement::under_conditions;
    if (trim(f[8]) == "AP") draft.version.prior_agreement = true;
    if (first.size() >= 2 && first.front() == '[' && first.back() == ']') modifier_list(draft, first);
    if (is_digit_cell(trim(f[3])) && is_digit_cell(trim(f[4]))) return phase(draft, f);
    complement_list(draft, trim(f[2]));
  }

  d::Nomenclature finish() {
    if (drafts_.empty()) throw TableFailure{line_, "the table holds no act"};
    std::vector<d::Act> acts;
    acts.reserve(drafts_.size());
    for (auto& draft : drafts_) {
      auto& v = draft.version;
      if (draft.not_covered && v.reimbursement == d::Reimbursement::reimbursable)
        v.reimbursement = d::Reimbursement::not_reimbursable;
      // The table gives one modifier list and one list of complements an act.
      for (auto& activity : v.activities) {
        activity.modifiers.bits = draft.modifiers;
        for (const auto& code : draft.complements)
          activity.complements.push_back({code, *d::ActivityCode::create(1)});
      }
      acts.push_back(*d::Act::create(draft.code, {std::move(v)}));
    }
    d::Rules rules = base_.rules();
    d::Labels labels = base_.labels();
    const d::Period always{base_.release().history_start, std::nullopt};
    for (const auto& [code, rows] : modifiers_) {
      const ModifierRow& row = surgeons_row(rows);
      const auto label = shared(row.text);
      const bool first_percent = is_percentage(row.first);
      const bool second_percent = is_percentage(row.second);
      const std::pair<std::uint16_t, const std::string*> columns[] = {{kFirstColumnGrid, &row.first},
                                                                       {kSecondColumnGrid, &row.second}};
      for (const auto& [grid, cell] : columns) {
        const auto value = modifier_value(*cell, grid == kFirstColumnGrid ? second_percent : first_percent);
        if (!value) throw TableFailure{row.line, "\"" + *cell + "\" is not a modifier's percentage or amount"};
        std::vector<d::Timeline<d::ModifierTariff>::Row> timeline;
        timeline.emplace_back(always, d::ModifierTariff{label, value->coefficient, value->fixed});
        rules.tariffs[{code, d::GridCode{grid}}] = d::Timeline<d::ModifierTariff>(std::move(timeline));
      }
      labels.modifiers.insert_or_assign(code, label);
    }
    return d::Nomenclature(base_.release(), std::move(acts), d::Chapters(std::move(chapters_)), {},
                           std::move(rules), std::move(labels));
  }

 private:
  d::SharedText shared(const std::string& s) {
    if (!record::valid_utf8(s)) throw TableFailure{line_, "a text is not UTF-8"};
    auto [it, added] = texts_.try_emplace(s, d::SharedText(s));
    return it->second;
  }

  // "CNAM - CCAM version 81 applicable 01/01/2026": the release must be the one described.
  void release_heading(std::string_view heading) {
    const auto at = heading.find("version ");
    if (at == std::string_view::npos) return;
    std::uint32_t number = 0;
    std::size_t i = at + 8;
    for (; i < heading.size() && digit(heading[i]) && number < 100000; ++i) number = number * 10 + (heading[i] - '0');
    const auto expected = base_.release().number;
    if (i > at + 8 && expected && number != *expected)
      throw TableFailure{line_, "the table is release " + std::to_string(number) + ", not " + std::to_string(*expected)};
  }

  bool in_modifier_chapters() const { return number_ == "19.03" || number_.starts_with("19.03."); }

  static bool under(const std::string& number, std::string_view top) {
    return number == top || (number.starts_with(top) && number.size() > top.size() && number[top.size()] == '.');
  }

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
    for (auto dot = number.find('.'); dot != std::string::npos; dot = number.find('.', dot + 1)) {
      const std::string prefix = number.substr(0, dot);
      const auto it = ids_.find(prefix);
      parent = it != ids_.end() ? it->second : add_chapter(prefix, parent, shared(kMissingHeading));
    }
    if (const auto it = ids_.find(number); it != ids_.end()) {
      auto& existing = chapters_[it->second - 1];
      if (existing.label.str() != kMissingHeading) throw TableFailure{line_, "chapter " + number + " is listed twice"};
      existing.label = shared(label);
    } else {
      add_chapter(number, parent, shared(label));
    }
    number_ = number;
    chapter_ = ids_[number];
    in_act_ = false;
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
    draft.not_covered = trim(f[5]) == kNotCovered && trim(f[6]) == kNotCovered;
    drafts_.push_back(std::move(draft));
    in_act_ = true;
    if (is_digit_cell(trim(f[3])) && is_digit_cell(trim(f[4]))) phase(drafts_.back(), f);
  }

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
    std::vector<std::pair<d::GridCode, d::Cents>> prices;
    if (auto p = price(f[5])) prices.emplace_back(d::GridCode{kFirstColumnGrid}, *p);
    if (auto p = price(f[6])) prices.emplace_back(d::GridCode{kSecondColumnGrid}, *p);
    auto& activities = draft.version.activities;
    auto it = std::find_if(activities.begin(), activities.end(), [&](const auto& a) { return a.code == *activity; });
    if (it == activities.end()) it = activities.insert(activities.end(), d::Activity{*activity, {}, {}, {}});
    // A phase given twice keeps its first row, as the model keeps the first of a repeat.
    if (it->phase(*phase) != nullptr) return;
    it->phases.push_back({*phase, d::GridPrices(std::move(prices)), std::nullopt, std::nullopt});
  }

  // "[A, F, J, K, T, P, S, U, O, 3]".
  void modifier_list(Draft& draft, std::string_view list) {
    list = list.substr(1, list.size() - 2);
    while (!list.empty()) {
      const auto comma = std::min(list.find(','), list.size());
      const auto piece = trim(list.substr(0, comma));
      list.remove_prefix(std::min(comma + 1, list.size()));
      if (piece.empty()) continue;
      auto m = piece.size() == 1 ? d::ModifierCode::from_str(piece) : d::ModifierCode::from_str("");
      if (!m) throw TableFailure{line_, "\"" + std::string(piece) + "\" is not a modifier"};
      draft.modifiers |= std::uint64_t{1} << m->index();
    }
  }

  // "(EAMA001, EAMA002, GELE001)": the complements billable with the act. A parenthesis
  // holding anything but codes is a note.
  void complement_list(Draft& draft, std::string_view cell) {
    if (cell.size() < 2 || cell.front() != '(' || cell.back() != ')') return;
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

  // The modifier table: a row with the modifier's character, then rows for other kinds of
  // practitioners with a blank first column.
  void modifier(std::string_view first, const std::vector<std::string_view>& f) {
    const bool priced = !trim(f[5]).empty() || !trim(f[6]).empty();
    if (!priced) return;
    ModifierRow row{line_, one_line(f[2]), std::string(trim(f[5])), std::string(trim(f[6]))};
    if (first.empty()) {
      if (current_modifier_) modifiers_[*current_modifier_].push_back(std::move(row));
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
  std::size_t line_ = 0;
  std::vector<d::Chapter> chapters_;
  std::map<std::string, std::uint32_t> ids_;
  std::string number_;
  std::optional<std::uint32_t> chapter_;
  std::vector<Draft> drafts_;
  std::set<d::ActCode> codes_;
  bool in_act_ = false;
  std::map<d::ModifierCode, std::vector<ModifierRow>> modifiers_;
  std::optional<d::ModifierCode> current_modifier_;
  std::map<std::string, d::SharedText> texts_;
};

}  // namespace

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
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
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
      pending = false;
    } else if (c != '\r') {
      field += c;
    }
  }
  if (quoted) return result::unexpected("line " + std::to_string(quote_line) + ": a quoted field is not closed");
  if (pending) {
    record.fields.push_back(std::move(field));
    out.push_back(std::move(record));
  }
  return out;
}

std::optional<domain::Cents> table_euros(std::string_view cell) {
  const auto v = hundredths(cell);
  if (!v) return std::nullopt;
  return domain::Cents{*v};
}

result::Result<domain::Nomenclature, std::string> read_tariff_table(std::string_view csv,
                                                                    const domain::Nomenclature& base) {
  if (!record::valid_utf8(csv)) return result::unexpected(std::string("the table is not UTF-8"));
  auto records = csv_records(csv);
  if (!records) return result::unexpected(records.error());
  TableReader reader(base);
  try {
    for (const auto& r : *records) reader.record(r);
    return reader.finish();
  } catch (const TableFailure& f) {
    return result::unexpected("line " + std::to_string(f.line) + ": " + f.what);
  }
}

}  // namespace ccam::tools
