/*
 * Turns a line-based text into a domain::Nomenclature. parse_standin hands each line that is
 * neither blank nor a comment to Reader::line, which picks a handler by the line's first word.
 * Handlers for acts build a nested structure: a version joins the last act, an activity the last
 * version, a phase the last activity, so those lines must come in that order. Dated rows of the
 * rules are gathered by key in any order and become timelines only in Reader::finish. Bad input
 * throws Failure, which parse_standin turns into an error with a line number, so the first problem
 * ends the reading.
 */
#include "standin.h"

#include <charconv>
#include <map>
#include <optional>
#include <vector>

#include "record/utf8.h"

namespace ccam::tools {

namespace {

namespace d = ccam::domain;

// Thrown by the helpers and handlers below without a position; parse_standin catches it and puts
// the line number in front.
struct Failure {
  std::string what;
};

// The pieces are views into s, so the text behind it must outlive them. Empty pieces are kept:
// "a||b" split at '|' gives three, and an empty s gives one empty piece, so the result is never
// empty.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// Dropping the empty pieces lets several spaces separate two fields, so columns may be aligned.
// Tabs do not separate.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  for (auto w : split(s, ' '))
    if (!w.empty()) out.push_back(w);
  return out;
}

// The whole of s must be digits that fit T: from_chars stops at the first foreign character, so
// the end is compared too. "12x", an empty field, a leading space or '+', and 256 for a uint8_t
// all fail.
template <class T>
T number(std::string_view s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) throw Failure{"not a number: " + std::string(s)};
  return v;
}

d::Date date(std::string_view s) {
  auto parsed = d::Date::parse(s);
  if (!parsed) throw Failure{"not a date: " + std::string(s)};
  return *parsed;
}

// "-" stands for a period without an end.
std::optional<d::Date> end_date(std::string_view s) {
  if (s == "-") return std::nullopt;
  return date(s);
}

d::Period period(std::string_view start, std::string_view end) { return {date(start), end_date(end)}; }

// "3", "0-4", "1,3", "0-2,4".
std::vector<std::uint16_t> numbers(std::string_view s) {
  std::vector<std::uint16_t> out;
  for (auto piece : split(s, ',')) {
    const auto dash = piece.find('-');
    if (dash == std::string_view::npos) {
      out.push_back(number<std::uint16_t>(piece));
      continue;
    }
    const auto first = number<std::uint16_t>(piece.substr(0, dash));
    const auto last = number<std::uint16_t>(piece.substr(dash + 1));
    if (last < first) throw Failure{"empty range: " + std::string(piece)};
    // The counter is wider than the 16-bit values: with a uint16_t, a range ending at 65535 would
    // wrap to 0 and never finish. "0-2,4" gives 0, 1, 2, 4.
    for (unsigned n = first; n <= last; ++n) out.push_back(static_cast<std::uint16_t>(n));
  }
  return out;
}

// "452.27" or "-3.05" euros, exactly two decimals, or "0".
d::Cents euros(std::string_view s) {
  if (s == "0") return {0};
  const auto dot = s.find('.');
  // The dot and two decimals are the last three characters: in "452.27" the dot is at 3 and the
  // size is 6. "12.5" and "12" are refused.
  if (dot == std::string_view::npos || s.size() - dot != 3) throw Failure{"not an amount: " + std::string(s)};
  const bool negative = !s.empty() && s.front() == '-';
  // The sign is taken off before the parts are read and put back on the sum. "-3.05" gives 3 * 100
  // + 5 = 305, then -305; "-0.50" keeps its sign, which a whole part of 0 would lose.
  const auto whole = number<std::int64_t>(s.substr(negative ? 1 : 0, dot - (negative ? 1 : 0)));
  const auto cents = number<std::int64_t>(s.substr(dot + 1));
  const std::int64_t v = whole * 100 + cents;
  return {negative ? -v : v};
}

d::ActCode act_code(std::string_view s) {
  auto code = d::ActCode::from_str(s);
  if (!code) throw Failure{code.error().message()};
  return *code;
}

d::ModifierCode modifier(char c) {
  // The cast keeps a byte above 127 from turning negative where char is signed.
  auto m = d::ModifierCode::create(static_cast<unsigned char>(c));
  if (!m) throw Failure{m.error().message()};
  return *m;
}

d::ModifierCode modifier(std::string_view s) {
  if (s.size() != 1) throw Failure{"not a modifier: " + std::string(s)};
  return modifier(s.front());
}

// "3y", "6m", "10d".
d::AgeBound age_bound(std::string_view s) {
  // At least one digit and the unit letter are needed; the last character is the unit and all
  // before it the value, so "10d" is 10 days.
  if (s.size() < 2) throw Failure{"not an age: " + std::string(s)};
  const char unit = s.back();
  const auto value = number<std::uint16_t>(s.substr(0, s.size() - 1));
  switch (unit) {
    case 'd': return {value, d::AgeUnit::days};
    case 'm': return {value, d::AgeUnit::months};
    case 'y': return {value, d::AgeUnit::years};
    default: throw Failure{"not an age: " + std::string(s)};
  }
}

// "-" leaves the limit open on that side.
std::optional<d::AgeBound> optional_age(std::string_view s) {
  if (s == "-") return std::nullopt;
  return age_bound(s);
}

// An act whose versions are still being read. d::Act::create takes the complete list, so the act
// itself is made in finish.
struct ActDraft {
  d::ActCode code;
  std::vector<d::ActVersion> versions;
};

// Holds all that has been read so far. Feed it the lines in order, then call finish once, which
// moves the collected data out.
class Reader {
 public:
  void line(std::string_view text) {
    // Only the first bar needs a space on both sides; it ends the fields. What follows is split at
    // each '|', so a text cannot contain one. "version START END procedure | Long | Short" gives
    // four words and the texts "Long" and "Short".
    const auto bar = text.find(" | ");
    const std::string_view head = text.substr(0, bar);
    std::vector<std::string_view> texts;
    if (bar != std::string_view::npos) texts = split(text.substr(bar + 3), '|');
    for (auto& t : texts) {
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    }
    const auto w = words(head);
    if (w.empty()) throw Failure{"an item is expected"};
    const std::string_view item = w[0];
    if (item == "release") return release(w);
    if (item == "chapter") return chapter(w, texts);
    if (item == "act") return act(w);
    if (item == "version") return version(w, texts);
    if (item == "activity") return activity(w);
    if (item == "phase") return phase(w);
    if (item == "incompatible") return pair(w);
    if (item == "tariff") return tariff(w, texts);
    if (item == "compatible") return compatible(w);
    if (item == "age") return age(w);
    if (item == "single") return single(w);
    if (item == "max_priced") return max_priced(w);
    if (item == "association") return association(w);
    if (item == "complement_rate") return complement_rate(w);
    if (item == "grid") return grid(w);
    if (item == "label") return label(w, texts);
    throw Failure{"unknown item: " + std::string(item)};
  }

  d::Nomenclature finish() {
    // The release line may stand anywhere, so its absence can only be noticed at the end.
    if (!release_) throw Failure{"no release"};
    std::vector<d::Act> acts;
    for (auto& draft : acts_) {
      auto a = d::Act::create(draft.code, std::move(draft.versions));
      // An act line with no version line after it ends up here.
      if (!a) throw Failure{"act " + draft.code.str() + " has no version"};
      acts.push_back(std::move(*a));
    }
    // rules_ already holds the compatible pairs and the grids, which their handlers write
    // directly; the loops below add what needed all its rows first.
    d::Rules rules = std::move(rules_);
    for (auto& [key, rows] : tariffs_) rules.tariffs[key] = d::Timeline<d::ModifierTariff>(std::move(rows));
    for (auto& [key, rows] : ages_) rules.age_limits[key] = d::Timeline<d::AgeLimit>(std::move(rows));
    for (auto& [key, rows] : singles_) rules.single_use[key] = d::Timeline<bool>(std::move(rows));
    rules.max_priced = d::Timeline<std::uint8_t>(std::move(max_priced_));
    for (auto& [key, rows] : associations_) rules.association_rates[key] = d::Timeline<d::Rate>(std::move(rows));
    for (auto& [key, rows] : complements_) rules.complement_rates[key] = d::Timeline<d::Rate>(std::move(rows));
    return d::Nomenclature(*release_, std::move(acts), d::Chapters(std::move(chapters_)), std::move(pairs_),
                           std::move(rules), std::move(labels_));
  }

 private:
  // n counts the item word itself, while the message counts only the fields after it: arity(w, 3)
  // for an incompatible line reports "2 fields expected". Handlers call it before indexing w.
  static void arity(const std::vector<std::string_view>& w, std::size_t n) {
    if (w.size() != n) throw Failure{std::string(w[0]) + ": " + std::to_string(n - 1) + " fields expected"};
  }
  // A text left empty after the bar still counts as present; only one that was never started is
  // missing.
  static std::string_view text_at(const std::vector<std::string_view>& texts, std::size_t i) {
    if (i >= texts.size()) throw Failure{"a text is missing"};
    return texts[i];
  }
  d::SharedText shared(std::string_view s) {
    if (!record::valid_utf8(s)) throw Failure{"a text is not UTF-8"};
    // Equal texts share one entry: try_emplace leaves an existing one alone and the stored value
    // is returned either way.
    auto [it, added] = texts_.try_emplace(std::string(s), d::SharedText(std::string(s)));
    return it->second;
  }

  void release(const std::vector<std::string_view>& w) {
    arity(w, 4);
    // "-" gives a release without a number. A second release line replaces the first.
    std::optional<std::uint32_t> n;
    if (w[1] != "-") n = number<std::uint32_t>(w[1]);
    release_ = d::Release{n, date(w[2]), date(w[3])};
  }

  void chapter(const std::vector<std::string_view>& w, const std::vector<std::string_view>& texts) {
    arity(w, 4);
    // "-" marks a chapter without a parent. The parent's number is not looked up here, so a child
    // may be listed before it.
    std::optional<std::uint32_t> parent;
    if (w[2] != "-") parent = number<std::uint32_t>(w[2]);
    chapters_.push_back({number<std::uint32_t>(w[1]), parent, std::string(w[3]), shared(text_at(texts, 0))});
  }

  void act(const std::vector<std::string_view>& w) {
    arity(w, 2);
    acts_.push_back({act_code(w[1]), {}});
  }

  // The reference is into vectors that grow as lines are read, so use it at once and do not keep
  // it past the next act or version line.
  d::ActVersion& current_version() {
    if (acts_.empty() || acts_.back().versions.empty()) throw Failure{"no version to add to"};
    return acts_.back().versions.back();
  }

  d::Activity& current_activity() {
    auto& v = current_version();
    if (v.activities.empty()) throw Failure{"no activity to add to"};
    return v.activities.back();
  }

  void version(const std::vector<std::string_view>& w, const std::vector<std::string_view>& texts) {
    if (acts_.empty()) throw Failure{"no act to add to"};
    if (w.size() < 4) throw Failure{"version: start, end and kind expected"};
    d::ActVersion v;
    v.period = period(w[1], w[2]);
    if (w[3] == "isolated") {
      v.kind = d::ActKind::isolated;
    } else if (w[3] == "procedure") {
      v.kind = d::ActKind::procedure;
    } else if (w[3] == "complementary") {
      v.kind = d::ActKind::complementary;
    } else {
      throw Failure{"unknown kind: " + std::string(w[3])};
    }
    // Options may come in any order after the kind; a repeated one overrides the earlier value.
    for (std::size_t i = 4; i < w.size(); ++i) {
      const auto [key, value] = option(w[i]);
      if (key == "chapter") {
        v.chapter = number<std::uint32_t>(value);
      } else if (key == "sex") {
        if (value != "male" && value != "female") throw Failure{"unknown sex: " + std::string(value)};
        v.sex = value == "male" ? d::Sex::male : d::Sex::female;
      } else if (key == "reimbursement") {
        const auto r = number<unsigned>(value);
        if (r < 1 || r > 3) throw Failure{"reimbursement is 1, 2 or 3"};
        // The text counts from 1 and the enum from 0: "reimbursement=1" becomes the value 0, "3"
        // becomes 2. The range check above keeps the cast within these three.
        v.reimbursement = static_cast<d::Reimbursement>(r - 1);
      } else if (key == "agreement") {
        v.prior_agreement = true;
      } else {
        throw Failure{"unknown version field: " + std::string(key)};
      }
    }
    v.long_label = shared(text_at(texts, 0));
    v.short_label = shared(text_at(texts, 1));
    acts_.back().versions.push_back(std::move(v));
  }

  // A word without '=' is a bare flag: it is returned as the key with an empty value.
  static std::pair<std::string_view, std::string_view> option(std::string_view word) {
    const auto eq = word.find('=');
    if (eq == std::string_view::npos) return {word, {}};
    return {word.substr(0, eq), word.substr(eq + 1)};
  }

  void activity(const std::vector<std::string_view>& w) {
    if (w.size() < 2) throw Failure{"activity: a code expected"};
    auto code = d::ActivityCode::from_str(w[1]);
    if (!code) throw Failure{code.error().message()};
    d::Activity a{*code, {}, {}, {}};
    for (std::size_t i = 2; i < w.size(); ++i) {
      const auto [key, value] = option(w[i]);
      if (key == "modifiers") {
        // Each letter sets the bit of its modifier's index, so order and repeats do not matter.
        // The 64-bit one is needed because shifting a plain int would fail for the higher indexes.
        for (char c : value) a.modifiers.bits |= std::uint64_t{1} << modifier(c).index();
      } else if (key == "complements") {
        // The value is a comma list of act and activity, as in "complements=CODE/1,CODE/4", with
        // no spaces, since a space would end the word.
        for (auto ref : split(value, ',')) {
          const auto slash = ref.find('/');
          if (slash == std::string_view::npos) throw Failure{"complement as CODE/ACTIVITY expected"};
          auto activity = d::ActivityCode::from_str(ref.substr(slash + 1));
          if (!activity) throw Failure{activity.error().message()};
          a.complements.push_back({act_code(ref.substr(0, slash)), *activity});
        }
      } else {
        throw Failure{"unknown activity field: " + std::string(key)};
      }
    }
    current_version().activities.push_back(std::move(a));
  }

  void phase(const std::vector<std::string_view>& w) {
    if (w.size() < 2) throw Failure{"phase: a code expected"};
    auto code = d::PhaseCode::from_str(w[1]);
    if (!code) throw Failure{code.error().message()};
    d::Phase p{*code, {}, std::nullopt, std::nullopt};
    std::vector<std::pair<d::GridCode, d::Cents>> prices;
    for (std::size_t i = 2; i < w.size(); ++i) {
      // Tested before the price form, as an age word has no colon. Either side may be left out:
      // "age=4-" sets only the minimum, "age=-12" only the maximum.
      if (w[i].starts_with("age=")) {
        const auto range = w[i].substr(4);
        const auto dash = range.find('-');
        if (dash == std::string_view::npos) throw Failure{"age as MIN-MAX expected"};
        if (range.substr(0, dash) != "") p.min_age = number<std::uint8_t>(range.substr(0, dash));
        if (range.substr(dash + 1) != "") p.max_age = number<std::uint8_t>(range.substr(dash + 1));
        continue;
      }
      const auto colon = w[i].find(':');
      if (colon == std::string_view::npos) throw Failure{"price as GRIDS:EUROS expected"};
      const d::Cents amount = euros(w[i].substr(colon + 1));
      // One word prices several grids alike: "1-3:51.84" adds 5184 cents for grids 1, 2 and 3.
      for (auto g : numbers(w[i].substr(0, colon))) prices.emplace_back(d::GridCode{g}, amount);
    }
    p.prices = d::GridPrices(std::move(prices));
    current_activity().phases.push_back(std::move(p));
  }

  void pair(const std::vector<std::string_view>& w) {
    arity(w, 3);
    pairs_.emplace_back(act_code(w[1]), act_code(w[2]));
  }

  void tariff(const std::vector<std::string_view>& w, const std::vector<std::string_view>& texts) {
    arity(w, 7);
    const auto m = modifier(w[1]);
    const d::ModifierTariff t{shared(texts.empty() ? "" : texts[0]), d::Rate{number<std::uint32_t>(w[5])},
                              euros(w[6])};
    // One line gives a row to each grid listed, all with the same period and tariff. The text is
    // optional here, unlike in a chapter or version line.
    for (auto g : numbers(w[2])) tariffs_[{m, d::GridCode{g}}].emplace_back(period(w[3], w[4]), t);
  }

  void compatible(const std::vector<std::string_view>& w) {
    arity(w, 5);
    const auto m = modifier(w[1]);
    for (char c : w[2]) {
      const auto other = modifier(c);
      // The two modifiers are put in order to form the key, so A with B and B with A land in the
      // same entry. Each letter of the third word is paired with the first modifier: "compatible A
      // BC ..." adds A-B and A-C.
      rules_.compatible_pairs[std::minmax(m, other)].push_back(period(w[3], w[4]));
    }
  }

  void age(const std::vector<std::string_view>& w) {
    arity(w, 6);
    ages_[modifier(w[1])].emplace_back(period(w[2], w[3]), d::AgeLimit{optional_age(w[4]), optional_age(w[5])});
  }

  void single(const std::vector<std::string_view>& w) {
    arity(w, 5);
    if (w[4] != "yes" && w[4] != "no") throw Failure{"single: yes or no expected"};
    singles_[modifier(w[1])].emplace_back(period(w[2], w[3]), w[4] == "yes");
  }

  void max_priced(const std::vector<std::string_view>& w) {
    arity(w, 4);
    max_priced_.emplace_back(period(w[1], w[2]), number<std::uint8_t>(w[3]));
  }

  void association(const std::vector<std::string_view>& w) {
    arity(w, 6);
    auto code = d::AssociationCode::from_value(number<std::uint8_t>(w[1]));
    if (!code) throw Failure{code.error().message()};
    // As with tariffs, a list of grids is spread into one row per grid, each under its own key.
    for (auto g : numbers(w[2]))
      associations_[{*code, d::GridCode{g}}].emplace_back(period(w[3], w[4]), d::Rate{number<std::uint32_t>(w[5])});
  }

  void complement_rate(const std::vector<std::string_view>& w) {
    arity(w, 5);
    for (auto g : numbers(w[1]))
      complements_[d::GridCode{g}].emplace_back(period(w[2], w[3]), d::Rate{number<std::uint32_t>(w[4])});
  }

  void grid(const std::vector<std::string_view>& w) {
    arity(w, 6);
    const auto p = period(w[3], w[4]);
    const d::GridCode g{number<std::uint16_t>(w[5])};
    // Every practitioner context is combined with every beneficiary context: "grid 1-2 0,3 ..."
    // adds four entries, (1,0), (1,3), (2,0) and (2,3), all leading to the one grid g.
    for (auto ps : numbers(w[1]))
      for (auto bn : numbers(w[2])) rules_.add_grid(d::PsContext{ps}, d::BeneficiaryContext{bn}, p.start, p.end, g);
  }

  // The kind decides how the third word is read: a number for the grid and the two contexts, a
  // code for the others. A later label for the same key replaces the earlier one.
  void label(const std::vector<std::string_view>& w, const std::vector<std::string_view>& texts) {
    arity(w, 3);
    const auto text = shared(text_at(texts, 0));
    const std::string_view kind = w[1];
    if (kind == "grid") {
      labels_.grids[d::GridCode{number<std::uint16_t>(w[2])}] = text;
    } else if (kind == "practitioner") {
      labels_.practitioner_contexts[d::PsContext{number<std::uint16_t>(w[2])}] = text;
    } else if (kind == "beneficiary") {
      labels_.beneficiary_contexts[d::BeneficiaryContext{number<std::uint16_t>(w[2])}] = text;
    } else if (kind == "activity") {
      auto code = d::ActivityCode::from_str(w[2]);
      if (!code) throw Failure{code.error().message()};
      labels_.activities.insert_or_assign(*code, text);
    } else if (kind == "phase") {
      auto code = d::PhaseCode::from_str(w[2]);
      if (!code) throw Failure{code.error().message()};
      labels_.phases.insert_or_assign(*code, text);
    } else if (kind == "modifier") {
      labels_.modifiers.insert_or_assign(modifier(w[2]), text);
    } else {
      throw Failure{"unknown label kind: " + std::string(kind)};
    }
  }

  std::optional<d::Release> release_;
  std::vector<d::Chapter> chapters_;
  std::vector<ActDraft> acts_;
  std::vector<d::ActPair> pairs_;
  d::Rules rules_;
  d::Labels labels_;
  std::map<std::string, d::SharedText> texts_;
  // Rows wait in plain vectors, here and in the members below, because a Timeline is built from
  // its full list and the lines for one key may be scattered over the text.
  std::map<std::pair<d::ModifierCode, d::GridCode>, std::vector<d::Timeline<d::ModifierTariff>::Row>> tariffs_;
  std::map<d::ModifierCode, std::vector<d::Timeline<d::AgeLimit>::Row>> ages_;
  std::map<d::ModifierCode, std::vector<d::Timeline<bool>::Row>> singles_;
  std::vector<d::Timeline<std::uint8_t>::Row> max_priced_;
  std::map<std::pair<d::AssociationCode, d::GridCode>, std::vector<d::Timeline<d::Rate>::Row>> associations_;
  std::map<d::GridCode, std::vector<d::Timeline<d::Rate>::Row>> complements_;
};

}  // namespace

result::Result<domain::Nomenclature, std::string> parse_standin(std::string_view text) {
  Reader reader;
  std::size_t number = 0;
  try {
    for (auto line : split(text, '\n')) {
      // Blank and comment lines are counted too, so the number in an error is the line's place in
      // the text.
      ++number;
      // Done before the blank test, so that an empty line ending in CRLF is skipped as well.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // '#' opens a comment only as the first character. A line of spaces alone is not skipped;
      // Reader::line refuses it for lack of an item.
      if (line.empty() || line.front() == '#') continue;
      reader.line(line);
    }
    // Inside the try because finish can throw as well; its errors carry the number of the last
    // line, whichever act they concern.
    return reader.finish();
  } catch (const Failure& f) {
    return result::unexpected("line " + std::to_string(number) + ": " + f.what);
  }
}

}  // namespace ccam::tools
