/*
 * Turns the tables of a release into one d::Nomenclature whose act versions start no earlier than
 * a given date. assemble drives the work: act rows become pending versions, child rows are
 * attached to them through link maps, and acts converts the filled drafts into domain objects. The
 * order matters, because the links made from activities select the phases, modifiers and
 * complements, and those made from phases select the prices. chapters, labels and rules build
 * their parts from their own tables without touching the pending versions. A failed read or
 * conversion ends the import with its error.
 */
#include "ingest/assemble.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "ingest/dbf.h"

namespace ccam::ingest::assemble {

namespace d = ccam::domain;
using result::unexpected;

namespace {

std::size_t day_hash(const Date& date) { return d::date_number(date); }

// Polynomial hash over the characters; overflow wraps, which is well defined for an unsigned type
// and harmless here.
std::size_t code_hash(const ActCode& code) {
  std::size_t h = 0;
  for (const char c : code.as_str()) h = h * 131 + static_cast<unsigned char>(c);
  return h;
}

// Identifies an activity row by its own modification date, which may differ from that of the act
// version it belongs to. ActivityLinks maps the one to the other.
struct ActivityKey {
  ActCode act;
  ActivityCode activity;
  Date modified;
  bool operator==(const ActivityKey&) const = default;
};
struct ActivityKeyHash {
  std::size_t operator()(const ActivityKey& k) const {
    return (code_hash(k.act) * 31 + k.activity.value()) * 1'000'003 + day_hash(k.modified);
  }
};

// Same scheme one level down: `modified` is the phase row's own date, while the value stored in
// PhaseLinks is the act version's date, so a price reaches its version in one lookup.
struct PhaseKey {
  ActCode act;
  ActivityCode activity;
  PhaseCode phase;
  Date modified;
  bool operator==(const PhaseKey&) const = default;
};
struct PhaseKeyHash {
  std::size_t operator()(const PhaseKey& k) const {
    return ((code_hash(k.act) * 31 + k.activity.value()) * 31 + k.phase.value()) * 1'000'003 + day_hash(k.modified);
  }
};

// Each version's key, by the child row's own key and modification date.
using ActivityLinks = std::unordered_map<ActivityKey, Date, ActivityKeyHash>;
using PhaseLinks = std::unordered_map<PhaseKey, Date, PhaseKeyHash>;

// Identical labels are stored once across every version.
class LabelTexts {
 public:
  d::SharedText operator()(std::string text) {
    auto at = texts_.find(text);
    if (at == texts_.end()) {
      // Copies the text before the next line moves it into the key. The shared text owns its
      // storage, so the versions keep their labels after this pool is gone.
      d::SharedText shared(text);
      at = texts_.emplace(std::move(text), std::move(shared)).first;
    }
    return at->second;
  }

 private:
  std::unordered_map<std::string, d::SharedText> texts_;
};

// Consumes the draft: labels and price lists are moved out of it, so a draft can be finished only
// once.
d::ActVersion finish(VersionDraft draft, LabelTexts& texts) {
  d::ActVersion v;
  v.period = {draft.start, draft.end};
  v.long_label = texts(std::move(draft.row.long_label));
  v.short_label = texts(std::move(draft.row.short_label));
  v.kind = static_cast<d::ActKind>(draft.row.kind);
  v.chapter = draft.row.chapter;
  // A row without a sex leaves the field at its default; 1 becomes male and another value female.
  if (draft.row.sex) v.sex = *draft.row.sex == 1 ? d::Sex::male : d::Sex::female;
  // The column counts from 1 and the enum from 0, so a cell of 1 becomes the enumerator with value
  // 0.
  v.reimbursement = static_cast<d::Reimbursement>(draft.row.reimbursement - 1);
  v.prior_agreement = draft.row.prior_agreement;
  v.activities.reserve(draft.activities.size());
  for (auto& [code, a] : draft.activities) {
    d::Activity activity{code, d::ModifierSet{a.modifiers}, {}, {a.complements.begin(), a.complements.end()}};
    activity.phases.reserve(a.phases.size());
    for (auto& [phase, p] : a.phases) {
      // GridPrices sorts stably and keeps the first price read for a grid.
      activity.phases.push_back(d::Phase{phase, d::GridPrices(std::move(p.prices)), p.min_age, p.max_age});
    }
    v.activities.push_back(std::move(activity));
  }
  return v;
}

// Cell conversions of the rule tables: the value, or the name of the failing column.
using Converted = result::Result<void, std::string>;

// Passes the maximum of T as the parser's limit, which is what the narrowing cast below relies on.
// On failure the error is the column name alone, and the table reader receives it from there.
template <class T>
result::Result<T, std::string> unsigned_of(std::string_view text, std::string_view column) {
  const auto n = dbf::parse_unsigned(text, std::numeric_limits<T>::max());
  if (!n) return unexpected(std::string(column));
  return static_cast<T>(*n);
}

// Thousandths; an empty cell is 0. A value that does not fit the unsigned 32-bit rate
// (negative, or above 4,294,967.295) is refused rather than wrapped.
result::Result<d::Rate, std::string> coefficient(std::string_view text) {
  if (text.empty()) return d::Rate{0};
  // Three decimals are kept as an integer, so 1.5 becomes 1500, on the scale where 1000 leaves a
  // price unchanged.
  const auto n = dbf::parse_decimal(text, 3);
  if (!n || *n < 0 || *n > std::numeric_limits<std::uint32_t>::max()) return unexpected(std::string("COEF"));
  return d::Rate{static_cast<std::uint32_t>(*n)};
}

result::Result<d::ModifierCode, std::string> modifier(std::string_view text, std::string_view column) {
  auto m = d::ModifierCode::from_str(text);
  if (!m) return unexpected(std::string(column));
  return *m;
}

// An empty unit means no bound, and the value cell is then not looked at. An unknown unit is
// reported before the value is parsed. Unit "M" with value "18" gives a bound of 18 months.
result::Result<std::optional<d::AgeBound>, std::string> age_bound(std::string_view unit, std::string_view value,
                                                                  std::string_view unit_column,
                                                                  std::string_view value_column) {
  if (unit.empty()) return std::optional<d::AgeBound>();
  d::AgeUnit u = d::AgeUnit::years;
  if (unit == "J") {
    u = d::AgeUnit::days;
  } else if (unit == "M") {
    u = d::AgeUnit::months;
  } else if (unit == "A") {
    u = d::AgeUnit::years;
  } else {
    return unexpected(std::string(unit_column));
  }
  RESULT_TRY(const auto n, unsigned_of<std::uint16_t>(value, value_column));
  return std::optional<d::AgeBound>(d::AgeBound{n, u});
}

struct Association {
  d::AssociationCode code;
  d::GridCode grid;
  d::Rate rate;
};
// `retained` tells whether the row carries the one rule code that rules keeps; the other rows are
// parsed but not stored.
struct Complement {
  bool retained = false;
  d::GridCode grid;
  d::Rate rate;
};
struct Age {
  d::ModifierCode modifier;
  d::AgeLimit limit;
};
struct Pair {
  d::ModifierCode first;
  d::ModifierCode second;
};
struct SingleUse {
  d::ModifierCode modifier;
  bool once = false;
};
struct Tariff {
  d::ModifierCode modifier;
  d::GridCode grid;
  d::ModifierTariff tariff;
};

template <class T>
using Parser = tables::ValueParser<T>;

// Rows of one key gathered in file order, then ordered by one stable sort per key: the
// order of inserting each row after every row starting on or before it, without its cost.
template <class Key, class T>
using Gathered = std::map<Key, std::vector<typename d::Timeline<T>::Row>>;

// Moves the rows out, leaving `gathered` with emptied vectors. emplace does not replace an
// existing key, so `into` should start without these keys. A key that gathered rows gets a
// timeline even if all its periods are empty.
template <class Key, class T>
void settle(Gathered<Key, T>& gathered, std::map<Key, d::Timeline<T>>& into) {
  for (auto& [key, rows] : gathered) into.emplace(key, d::Timeline<T>(std::move(rows)));
}

// The span points into the caller's braced list, which lives only until the call ends, so it must
// not be kept. The parser receives the cells in the order of `columns`, so its indexes have to
// change together with that list.
template <class T>
IngestResult<std::vector<tables::DatedRow<T>>> read(TableSource& source, std::string_view name,
                                                    std::initializer_list<std::string_view> columns,
                                                    const Parser<T>& parse) {
  return tables::dated<T>(source, name, std::span<const std::string_view>(columns.begin(), columns.size()), parse);
}

}  // namespace

std::size_t VersionKeyHash::operator()(const VersionKey& key) const {
  return code_hash(key.act) * 1'000'003 + day_hash(key.modified);
}

// Reads the second line of the text and drops its last two digits: "x\n 8105 \n" gives 81. The
// result is empty when the text is absent, has no newline, or has a second line that does not
// parse.
std::optional<std::uint32_t> release_number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto first_end = text->find('\n');
  if (first_end == std::string_view::npos) return std::nullopt;
  std::string_view line = text->substr(first_end + 1);
  // When the second line is the last one, find returns npos and the min takes the rest of the
  // text.
  line = line.substr(0, std::min(line.find('\n'), line.size()));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  const auto n = dbf::parse_unsigned(line, std::numeric_limits<std::uint32_t>::max());
  if (!n) return std::nullopt;
  return static_cast<std::uint32_t>(*n / 100);
}

d::Period period(Date first, std::optional<Date> last) { return d::Period::through(first, last); }

// Gives each act a run of versions that do not overlap, clipped to `since`. With open-ended rows
// effective 1 January 2020 and 1 March 2021 and `since` at 1 January 2021, the first covers 1
// January to 1 March 2021 with the end excluded, and the second runs on from 1 March.
Pending versions_since(std::vector<tables::ActRow> rows, const Date& since) {
  // One stable sort groups the rows by act and orders each act's rows by effective date,
  // then modification date; rows equal on all three keep the order read.
  std::vector<std::size_t> order(rows.size());
  // Sorts indexes instead of rows, so the rows stay in place and only the kept ones are moved into
  // drafts.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& x = rows[a];
    const auto& y = rows[b];
    if (x.code != y.code) return x.code < y.code;
    if (x.effective != y.effective) return x.effective < y.effective;
    return x.modified < y.modified;
  });
  Pending pending;
  pending.reserve(rows.size());
  std::vector<std::size_t> kept;
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin;
    while (end < order.size() && rows[order[end]].code == rows[order[begin]].code) ++end;
    // Of the rows sharing an effective date, the last one (modified last, then read last).
    kept.clear();
    for (std::size_t i = begin; i < end; ++i) {
      // A row followed by one with the same effective date is superseded entirely; its end date is
      // not considered either.
      if (i + 1 < end && rows[order[i + 1]].effective == rows[order[i]].effective) continue;
      kept.push_back(order[i]);
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
      tables::ActRow& row = rows[kept[k]];
      std::optional<Date> until = row.end;
      // Kept dates strictly increase, so a version ends where the next begins, or at its own end
      // if that comes first, which leaves a gap. The next row can still be read here because rows
      // are moved in ascending order.
      if (k + 1 < kept.size()) {
        const Date next = rows[kept[k + 1]].effective;
        until = row.end && *row.end < next ? *row.end : next;
      }
      const Date start = std::max(row.effective, since);
      // Drops a version that is over by `since`, including one ending exactly on it, and one whose
      // own end is not after its start.
      if (until && !(start < *until)) continue;
      // The key has to be taken before the row is moved into the draft.
      VersionKey key{row.code, row.modified};
      VersionDraft draft{std::move(row), start, until, {}};
      // If an act has two versions with the same modification date, the one with the later
      // effective date replaces the earlier, because child rows could not tell them apart by this
      // key.
      pending.insert_or_assign(key, std::move(draft));
    }
    begin = end;
  }
  return pending;
}

// Returns null when the version is not pending. Otherwise it creates the activity if needed, so
// even a call whose result is ignored has an effect.
ActivityDraft* activity_draft(Pending& pending, const VersionKey& version, ActivityCode activity) {
  const auto at = pending.find(version);
  if (at == pending.end()) return nullptr;
  return &at->second.activities[activity];
}

// The map puts the acts in code order. Versions are collected in the order `pending` yields them,
// not by date. One label pool serves all acts, so versions with the same wording share storage.
std::vector<d::Act> acts(Pending pending) {
  LabelTexts texts;
  std::map<ActCode, std::vector<d::ActVersion>> by_act;
  for (auto& [key, draft] : pending) by_act[key.act].push_back(finish(std::move(draft), texts));
  pending.clear();
  std::vector<d::Act> out;
  out.reserve(by_act.size());
  for (auto& [code, versions] : by_act) {
    // An act for which create returns nothing is left out without an error.
    if (auto act = d::Act::create(code, std::move(versions))) out.push_back(std::move(*act));
  }
  return out;
}

// Numbers chapters by joining ranks from the top. A row whose parent is 0 or not indexed is a root
// and yields no chapter. With root A, B under A at rank 1 and C under B at rank 2, B gets "01" and
// C gets "01.02".
d::Chapters chapters(const std::vector<tables::MenuRow>& rows) {
  std::unordered_map<std::uint32_t, const tables::MenuRow*> index;
  index.reserve(rows.size());
  // The index points into `rows`, which must outlive it. When a code is repeated, the last row
  // answers parent lookups, yet the final loop still visits both.
  for (const auto& row : rows) index[row.code] = &row;
  const auto indexed = [&](std::uint32_t code) { return code != 0 && index.contains(code); };

  // The number of each indexed code, worked out once from its parent's: empty for a row
  // that ends a walk (its parent is 0 or not indexed), none on or below a loop or too deep
  // a chain (whose numbers would grow with the square of its length).
  enum class State : std::uint8_t { open, done, loop };
  struct Entry {
    State state = State::open;
    std::string number;
    std::size_t parts = 0;
  };
  std::unordered_map<std::uint32_t, Entry> numbers;
  numbers.reserve(index.size());
  // Pads to two digits at least: 3 becomes "03", while 123 stays as it is.
  const auto two_digits = [](std::uint32_t rank) {
    std::string s = std::to_string(rank);
    return s.size() < 2 ? "0" + s : s;
  };
  std::vector<std::uint32_t> chain;
  // `start` must be indexed, since index.at throws otherwise; the caller checks this first.
  // References into `numbers` stay valid while entries are added, because an unordered_map does
  // not move its elements on a rehash.
  const auto number_of = [&](std::uint32_t start) -> const Entry& {
    chain.clear();
    std::uint32_t code = start;
    for (;;) {
      Entry& e = numbers[code];
      // Stops at an entry settled by an earlier walk, so shared ancestors are worked out once, or
      // at one marked on this walk, which closes a loop.
      if (e.state != State::open) break;
      const tables::MenuRow& row = *index.at(code);
      if (!indexed(row.parent)) {
        e.state = State::done;
        break;
      }
      // Marked before its parent is known: meeting it again on this walk is a loop.
      e.state = State::loop;
      chain.push_back(code);
      code = row.parent;
    }
    // Unwind from the top: each number from its parent's, a loop passed down to all below.
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
      Entry& e = numbers[*at];
      const Entry& parent = numbers[index.at(*at)->parent];
      // An entry left here keeps the loop state, and its descendants are then skipped too. The
      // test is stricter than the one for chapters below: a number is stored only to be extended
      // by a child, so one already at kMaxChapterDepth would be of no use.
      if (parent.state == State::loop || parent.parts + 1 >= kMaxChapterDepth) continue;
      const std::string rank = two_digits(index.at(*at)->rank);
      e.number = parent.number.empty() ? rank : parent.number + "." + rank;
      e.parts = parent.parts + 1;
      e.state = State::done;
    }
    return numbers[start];
  };

  std::vector<d::Chapter> out;
  for (const auto& row : rows) {
    if (!indexed(row.parent)) continue;
    const Entry& above = number_of(row.parent);
    if (above.state == State::loop || above.parts + 1 > kMaxChapterDepth) continue;
    const std::string rank = two_digits(row.rank);
    d::Chapter chapter;
    chapter.id = row.code;
    const tables::MenuRow& parent = *index.at(row.parent);
    // A parent that is itself a root is not output as a chapter, so its children are stored
    // without a parent instead of with an id that leads nowhere.
    if (indexed(parent.parent)) chapter.parent = row.parent;
    chapter.number = above.number.empty() ? rank : above.number + "." + rank;
    chapter.label = d::SharedText(row.label);
    out.push_back(std::move(chapter));
  }
  return d::Chapters(std::move(out));
}

// Activity and phase codes are read by their own from_str; the other code types are numbers
// limited to 16 bits. A failure names the table, the column and the offending text.
template <class T>
IngestResult<T> parse(std::string_view table, std::string_view column, std::string_view text) {
  if constexpr (std::is_same_v<T, ActivityCode> || std::is_same_v<T, PhaseCode>) {
    auto code = T::from_str(text);
    if (!code) return unexpected(tables::invalid(table, column, text));
    return *code;
  } else {
    const auto n = dbf::parse_unsigned(text, std::numeric_limits<std::uint16_t>::max());
    if (!n) return unexpected(tables::invalid(table, column, text));
    return T{static_cast<std::uint16_t>(*n)};
  }
}
// The template body lives in this source file, so a further code type needs its own line here
// before other files can link against it.
template IngestResult<d::GridCode> parse(std::string_view, std::string_view, std::string_view);
template IngestResult<d::PsContext> parse(std::string_view, std::string_view, std::string_view);
template IngestResult<d::BeneficiaryContext> parse(std::string_view, std::string_view, std::string_view);
template IngestResult<ActivityCode> parse(std::string_view, std::string_view, std::string_view);
template IngestResult<PhaseCode> parse(std::string_view, std::string_view, std::string_view);

namespace {

// One unreadable code fails the whole import. If two rows parse to the same code, the later label
// wins.
template <class Code>
IngestResult<void> label_table(TableSource& source, std::string_view table, std::string_view column,
                               std::map<Code, d::SharedText>& into) {
  RESULT_TRY(auto pairs, tables::labels(source, table, column));
  for (auto& [code_text, label] : pairs) {
    RESULT_TRY(const Code code, parse<Code>(table, column, code_text));
    into.insert_or_assign(code, d::SharedText(std::move(label)));
  }
  return {};
}

}  // namespace

// Leaves `modifiers` empty: those labels come from the tariff table, and assemble fills them in
// once the rules are read.
IngestResult<d::Labels> labels(TableSource& source) {
  d::Labels out;
  RESULT_TRY_VOID(label_table(source, "R_TB23", "COD_GRILLE", out.grids));
  RESULT_TRY_VOID(label_table(source, "R_CONTEXT_PS", "COD_CONTXT", out.practitioner_contexts));
  RESULT_TRY_VOID(label_table(source, "R_CONTEXT_BN", "COD_CONTXT", out.beneficiary_contexts));
  RESULT_TRY_VOID(label_table(source, "R_ACTIVITE", "COD_ACTIV", out.activities));
  RESULT_TRY_VOID(label_table(source, "R_PHASE", "COD_PHASE", out.phases));
  return out;
}

// Each block follows one pattern: a parser turns a row's cells into a typed value or the name of
// the bad column, read applies it with the row's dates, and the rows are gathered by key and
// settled into timelines. The result is returned only if all the tables are read.
IngestResult<d::Rules> rules(TableSource& source) {
  d::Rules out;

  const Parser<Association> association = [](std::span<const std::string> v) -> result::Result<Association, std::string> {
    RESULT_TRY(const auto n, unsigned_of<std::uint8_t>(v[0], "COD_ASSONP"));
    auto code = d::AssociationCode::from_value(n);
    // A number that fits 8 bits may still not be an association code, so both failures report the
    // same column.
    if (!code) return unexpected(std::string("COD_ASSONP"));
    RESULT_TRY(const auto grid, unsigned_of<std::uint16_t>(v[1], "GRILLE_COD"));
    RESULT_TRY(const auto rate, coefficient(v[2]));
    return Association{*code, d::GridCode{grid}, rate};
  };
  RESULT_TRY(const auto tb02, read(source, "R_TB02", {"COD_ASSONP", "GRILLE_COD", "COEF"}, association));
  Gathered<std::pair<d::AssociationCode, d::GridCode>, d::Rate> associations;
  for (const auto& r : tb02)
    associations[{r.value.code, r.value.grid}].emplace_back(period(r.start, r.end), r.value.rate);
  settle(associations, out.association_rates);

  const Parser<Complement> complement = [](std::span<const std::string> v) -> result::Result<Complement, std::string> {
    RESULT_TRY(const auto grid, unsigned_of<std::uint16_t>(v[1], "GRILLE_COD"));
    RESULT_TRY(const auto rate, coefficient(v[2]));
    // Only rule "6" supplies complement rates. The filter comes after parsing, so a bad grid or
    // coefficient in a row of another rule still stops the import.
    return Complement{v[0] == "6", d::GridCode{grid}, rate};
  };
  RESULT_TRY(const auto tb03, read(source, "R_TB03", {"COD_REGLE", "GRILLE_COD", "COEF"}, complement));
  Gathered<d::GridCode, d::Rate> complements;
  for (const auto& r : tb03) {
    if (r.value.retained) complements[r.value.grid].emplace_back(period(r.start, r.end), r.value.rate);
  }
  settle(complements, out.complement_rates);

  const Parser<Age> age = [](std::span<const std::string> v) -> result::Result<Age, std::string> {
    RESULT_TRY(const auto m, modifier(v[0], "MODIFI_COD"));
    RESULT_TRY(auto min, age_bound(v[1], v[2], "UNI_AGEMIN", "AGE_MIN"));
    RESULT_TRY(auto max, age_bound(v[3], v[4], "UNI_AGEMAX", "AGE_MAX"));
    return Age{m, d::AgeLimit{min, max}};
  };
  RESULT_TRY(const auto tb06,
             read(source, "R_TB06", {"MODIFI_COD", "UNI_AGEMIN", "AGE_MIN", "UNI_AGEMAX", "AGE_MAX"}, age));
  Gathered<d::ModifierCode, d::AgeLimit> ages;
  for (const auto& r : tb06) ages[r.value.modifier].emplace_back(period(r.start, r.end), r.value.limit);
  settle(ages, out.age_limits);

  const Parser<Pair> pair = [](std::span<const std::string> v) -> result::Result<Pair, std::string> {
    RESULT_TRY(const auto a, modifier(v[0], "MODIF_COD1"));
    RESULT_TRY(const auto b, modifier(v[1], "MODIF_COD2"));
    return Pair{a, b};
  };
  RESULT_TRY(const auto tb09, read(source, "R_TB09", {"MODIF_COD1", "MODIF_COD2"}, pair));
  for (const auto& r : tb09) {
    // Stores the pair as (lower, higher), the order in which Rules keys it, whichever way round
    // the row has it. minmax returns references into the row, which remains alive for the whole
    // loop body.
    const auto [low, high] = std::minmax(r.value.first, r.value.second);
    // Every row stays, empty periods included, in file order.
    out.compatible_pairs[{low, high}].push_back(period(r.start, r.end));
  }

  const Parser<SingleUse> single = [](std::span<const std::string> v) -> result::Result<SingleUse, std::string> {
    RESULT_TRY(const auto m, modifier(v[0], "MODIFI_COD"));
    // "N" marks a modifier as single use and "O" does not; anything else, an empty cell included,
    // is an error rather than a default.
    if (v[1] != "N" && v[1] != "O") return unexpected(std::string("TOP_MULTIP"));
    return SingleUse{m, v[1] == "N"};
  };
  RESULT_TRY(const auto tb10, read(source, "R_TB10", {"MODIFI_COD", "TOP_MULTIP"}, single));
  Gathered<d::ModifierCode, bool> singles;
  for (const auto& r : tb10) singles[r.value.modifier].emplace_back(period(r.start, r.end), r.value.once);
  settle(singles, out.single_use);

  const Parser<Tariff> tariff = [](std::span<const std::string> v) -> result::Result<Tariff, std::string> {
    RESULT_TRY(const auto m, modifier(v[0], "COD_MODIFI"));
    RESULT_TRY(const auto grid, unsigned_of<std::uint16_t>(v[1], "GRILLE_COD"));
    RESULT_TRY(const auto rate, coefficient(v[2]));
    std::int64_t fixed = 0;
    // An empty cell means no fixed amount. Otherwise two decimals are kept as cents, so 12.5
    // becomes 1250. Unlike COEF, a negative amount is accepted, since the value is signed.
    if (!v[3].empty()) {
      const auto cents = dbf::parse_decimal(v[3], 2);
      if (!cents) return unexpected(std::string("FORFAIT"));
      fixed = *cents;
    }
    return Tariff{m, d::GridCode{grid}, d::ModifierTariff{d::SharedText(v[4]), rate, d::Cents{fixed}}};
  };
  RESULT_TRY(const auto tb11,
             read(source, "R_TB11", {"COD_MODIFI", "GRILLE_COD", "COEF", "FORFAIT", "LIBELLE"}, tariff));
  Gathered<std::pair<d::ModifierCode, d::GridCode>, d::ModifierTariff> tariffs;
  for (const auto& r : tb11)
    tariffs[{r.value.modifier, r.value.grid}].emplace_back(period(r.start, r.end), r.value.tariff);
  settle(tariffs, out.tariffs);

  const Parser<std::uint8_t> cap = [](std::span<const std::string> v) { return tables::field8(v, 0, "NB_MODIFIC"); };
  RESULT_TRY(const auto tb19, read(source, "R_TB19", {"NB_MODIFIC"}, cap));
  // The cap depends on the date alone, so there is no key to gather by and the rows go straight
  // into one timeline.
  std::vector<d::Timeline<std::uint8_t>::Row> caps;
  caps.reserve(tb19.size());
  for (const auto& r : tb19) caps.emplace_back(period(r.start, r.end), r.value);
  out.max_priced = d::Timeline<std::uint8_t>(std::move(caps));

  const Parser<tables::ContextGrid> grid = tables::context_grid;
  RESULT_TRY(const auto tb22, read(source, "R_TB22", {"COD_CONTXT", "COD_CONTX0", "GRILLE_COD"}, grid));
  // As Rules::add_grid row by row: a pair's entry exists even when all its rows are empty.
  Gathered<std::pair<d::PsContext, d::BeneficiaryContext>, d::GridCode> grids;
  for (const auto& r : tb22)
    grids[{r.value.practitioner, r.value.beneficiary}].emplace_back(period(r.start, r.end), r.value.grid);
  settle(grids, out.grids);
  return out;
}

// Runs the import from the table check to the final count. Drafts are filled level by level and
// must be complete before acts consumes them.
IngestResult<d::Nomenclature> assemble(TableSource& source, const Date& since) {
  // Every table is there before any is opened.
  std::vector<std::string> missing;
  for (const auto name : kRequiredTables) {
    if (!source.contains(name)) missing.emplace_back(name);
  }
  // All absent names are collected first, so the error lists them together instead of one per
  // attempt.
  if (!missing.empty()) return unexpected(IngestError::missing_tables(std::move(missing)));

  RESULT_TRY(auto act_rows, tables::acts(source));
  // Also protects the front() call on the next line from an empty vector.
  if (act_rows.empty()) return unexpected(IngestError::too_few_acts(0));
  Date effective = act_rows.front().effective;
  // The release date is the latest effective date over all the rows read, including those that
  // versions_since drops. It has to be taken before the rows are moved away.
  for (const auto& row : act_rows) effective = std::max(effective, row.effective);
  Pending pending = versions_since(std::move(act_rows), since);

  ActivityLinks activity_links;
  {
    RESULT_TRY(const auto rows, tables::activities(source, [&](const ActCode& act, const Date& modified) {
                 return pending.contains({act, modified});
               }));
    activity_links.reserve(rows.size());
    for (const auto& r : rows) {
      // Called only to create the activity, so that one without phases, modifiers or complements
      // still appears in its version.
      activity_draft(pending, {r.act, r.act_modified}, r.activity);
      // Phases, modifiers and complements name the activity row's date, not the act's. If an
      // activity modified on 1 March belongs to the act version modified on 1 January, this entry
      // leads from the former to the latter. If the same key comes twice, the last row decides.
      activity_links.insert_or_assign(ActivityKey{r.act, r.activity, r.modified}, r.act_modified);
    }
  }
  // Captures the link map by reference, so it is of use only until the map is emptied below.
  const tables::ActivityRetained linked = [&](const ActCode& act, ActivityCode activity, const Date& modified) {
    return activity_links.contains({act, activity, modified});
  };
  // The activity of the version that an activity link names.
  const auto linked_activity = [&](const ActCode& act, ActivityCode activity, const Date& modified) {
    const auto link = activity_links.find({act, activity, modified});
    return link == activity_links.end() ? nullptr : activity_draft(pending, {act, link->second}, activity);
  };

  PhaseLinks phase_links;
  {
    RESULT_TRY(const auto rows, tables::phases(source, linked));
    for (const auto& r : rows) {
      const auto link = activity_links.find({r.act, r.activity, r.activity_modified});
      if (link == activity_links.end()) continue;
      ActivityDraft* activity = activity_draft(pending, {r.act, link->second}, r.activity);
      if (!activity) continue;
      // A repeated phase row overwrites the ages. Prices are read afterwards, so there are none to
      // lose at this point.
      PhaseDraft& phase = activity->phases[r.phase];
      phase.min_age = r.min_age;
      phase.max_age = r.max_age;
      phase_links.insert_or_assign(PhaseKey{r.act, r.activity, r.phase, r.modified}, link->second);
    }
  }
  {
    RESULT_TRY(const auto rows,
               tables::prices(source, [&](const ActCode& act, ActivityCode activity, PhaseCode phase,
                                          const Date& modified) {
                 return phase_links.contains({act, activity, phase, modified});
               }));
    for (const auto& r : rows) {
      const auto link = phase_links.find({r.act, r.activity, r.phase, r.phase_modified});
      if (link == phase_links.end()) continue;
      ActivityDraft* activity = activity_draft(pending, {r.act, link->second}, r.activity);
      if (!activity) continue;
      // Prices are appended in reading order, and finish depends on that: the first price read for
      // a grid is the one kept.
      activity->phases[r.phase].prices.emplace_back(d::GridCode{r.grid}, d::Cents{r.amount});
    }
  }
  {
    RESULT_TRY(const auto rows, tables::activity_modifiers(source, linked));
    for (const auto& r : rows) {
      // One bit per modifier: index 3 sets the value 8. The index must stay below 64, and a
      // repeated row changes nothing. The 64-bit one is needed for shifts past the width of int.
      if (ActivityDraft* activity = linked_activity(r.act, r.activity, r.activity_modified))
        activity->modifiers |= std::uint64_t{1} << r.modifier.index();
    }
  }
  {
    RESULT_TRY(const auto rows, tables::complements(source, linked));
    for (const auto& r : rows) {
      if (ActivityDraft* activity = linked_activity(r.act, r.activity, r.activity_modified))
        activity->complements.insert(d::ActivityRef{r.complement, r.complement_activity});
    }
  }
  // The readers that filter or look up through these maps have all run by now.
  activity_links = {};
  phase_links = {};

  // Collected while `pending` is still whole, as acts consumes it later. A pair stays only when
  // both of its acts have a pending version.
  std::set<ActCode> known;
  for (const auto& [key, draft] : pending) known.insert(key.act);
  RESULT_TRY(auto pairs, tables::incompatibilities(source));
  std::erase_if(pairs, [&](const tables::IncompatiblePair& p) {
    return !known.contains(p.first) || !known.contains(p.second);
  });

  RESULT_TRY(const auto menu, tables::menu(source));
  d::Chapters chapter_tree = chapters(menu);
  RESULT_TRY(d::Labels label_maps, labels(source));
  RESULT_TRY(d::Rules rule_set, rules(source));
  // Needs the finished rules and has to run before `rule_set` is moved into the result.
  label_maps.modifiers = rule_set.latest_modifier_labels();
  RESULT_TRY(const auto text, source.metadata("R_ACTE"));
  // The view points into `text`, which lives until the function returns. An absent or unreadable
  // number does not stop the import; the release simply has none.
  const auto number = release_number(text ? std::optional<std::string_view>(*text) : std::nullopt);

  d::Nomenclature reference(d::Release{number, effective, since}, acts(std::move(pending)), std::move(chapter_tree),
                            std::move(pairs), std::move(rule_set), std::move(label_maps));
  // Counted on the assembled result at the release date, so acts lost along the way weigh in. Too
  // small a count refuses the whole release, and the error carries the number found.
  const std::size_t in_force = reference.acts_in_force(effective).size();
  if (in_force < kMinActsInForce) return unexpected(IngestError::too_few_acts(in_force));
  return reference;
}

}  // namespace ccam::ingest::assemble
