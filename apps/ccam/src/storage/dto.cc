/*
 * Converts the nomenclature to flat records and back, and moves those records to and from bytes.
 * Saving goes through from_domain then write; loading goes through read then into_domain. Texts
 * are stored once in a string table and referred to by position. Reading checks that the bytes
 * have the right form, while into_domain checks what they mean: dates, codes, ranges and text
 * positions. Both stop at the first failure.
 */
#include "storage/dto.h"

#include <algorithm>
#include <map>

#include "domain/text.h"
#include "record/utf8.h"

namespace ccam::storage::dto {

namespace d = ccam::domain;
using record::Decoded;
using record::Reader;
using record::Writer;

// ---------------------------------------------------------------- model to records

std::uint32_t Strings::intern(std::string_view text) {
  // The current size is the position the text will take if it is new, so index_ and list_ must
  // grow together. Interning "a", "b", "a" gives 0, 1, 0 and a list of two.
  auto [it, added] = index_.try_emplace(std::string(text), static_cast<std::uint32_t>(list_.size()));
  if (added) list_.emplace_back(text);
  return it->second;
}

namespace {

PeriodDto period_dto(const d::Period& p) {
  return {d::date_number(p.start), p.end ? std::optional(d::date_number(*p.end)) : std::nullopt};
}

// The rows keep the timeline's order; convert turns each value into its stored form and may intern
// texts on the way.
template <class V, class T, class Convert>
std::vector<Dated<V>> dated_dto(const d::Timeline<T>& timeline, Convert&& convert) {
  std::vector<Dated<V>> out;
  for (const auto& [period, value] : timeline.rows()) out.push_back({period_dto(period), convert(value)});
  return out;
}

Code code_dto(const d::ActCode& c) {
  Code out{};
  std::copy(c.bytes().begin(), c.bytes().end(), out.begin());
  return out;
}

// Grids with the same amount share one group, an amount with a bit mask of grid numbers. Grids 1
// and 3 at 2500 cents become (2500, 10), since bits 1 and 3 are 2 + 8. phase_from undoes this.
PhaseDto phase_dto(const d::Phase& p) {
  PhaseDto out{p.code.value(), {}, {}, p.min_age, p.max_age};
  for (const auto& [grid, amount] : p.prices.entries()) {
    // The mask has bits 0 to 63 and a wider shift would be undefined, so higher grids are listed
    // singly with their amount.
    if (grid.value > 63) {
      out.extra_prices.emplace_back(grid.value, amount.value);
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << grid.value;
    const std::int64_t cents = amount.value;
    // Groups stay in the order in which their amounts first appear. The amount is copied to a
    // plain local first because the lambda captures it by value.
    auto group =
        std::find_if(out.groups.begin(), out.groups.end(), [cents](const auto& g) { return g.first == cents; });
    if (group == out.groups.end()) {
      out.groups.emplace_back(amount.value, bit);
    } else {
      group->second |= bit;
    }
  }
  return out;
}

VersionDto version_dto(const d::ActVersion& v, Strings& strings) {
  VersionDto out;
  out.period = period_dto(v.period);
  out.long_label = strings.intern(v.long_label.view());
  out.short_label = strings.intern(v.short_label.view());
  out.kind = static_cast<std::uint8_t>(v.kind);
  out.chapter = v.chapter;
  // Zero is kept for "no sex given", so the enum values move up by one; version_from moves them
  // back.
  out.sex = v.sex ? static_cast<std::uint8_t>(*v.sex) + 1 : 0;
  // Also moved up by one, which leaves zero as a value that version_from refuses.
  out.reimbursement = static_cast<std::uint8_t>(v.reimbursement) + 1;
  out.prior_agreement = v.prior_agreement;
  for (const auto& a : v.activities) {
    ActivityDto activity{a.code.value(), a.modifiers.bits, {}, {}};
    for (const auto& p : a.phases) activity.phases.push_back(phase_dto(p));
    for (const auto& c : a.complements) activity.complements.emplace_back(code_dto(c.act), c.activity.value());
    out.activities.push_back(std::move(activity));
  }
  return out;
}

// Flattens each keyed map into a list of its key parts and a dated list, in map order. Tariff
// labels go into the string table shared with the acts and chapters.
RulesDto rules_dto(const d::Rules& rules, Strings& strings) {
  RulesDto out;
  auto same = [](const auto& v) { return v; };
  for (const auto& [key, timeline] : rules.tariffs) {
    out.tariffs.emplace_back(key.first.character(), key.second.value,
                             dated_dto<ModifierTariffDto>(timeline, [&](const d::ModifierTariff& t) {
                               return ModifierTariffDto{t.coefficient.value, t.fixed.value,
                                                        strings.intern(t.label.view())};
                             }));
  }
  for (const auto& [key, periods] : rules.compatible_pairs) {
    std::vector<PeriodDto> list;
    for (const auto& p : periods) list.push_back(period_dto(p));
    out.compatible_pairs.emplace_back(key.first.character(), key.second.character(), std::move(list));
  }
  // An absent bound stays absent, so "no minimum age" remains distinct from a minimum of 0.
  auto bound = [](const std::optional<d::AgeBound>& b) {
    return b ? std::optional(AgeBoundDto{b->value, static_cast<std::uint8_t>(b->unit)}) : std::nullopt;
  };
  for (const auto& [m, timeline] : rules.age_limits) {
    out.age_limits.emplace_back(m.character(), dated_dto<AgeLimitDto>(timeline, [&](const d::AgeLimit& l) {
                                  return AgeLimitDto{bound(l.min), bound(l.max)};
                                }));
  }
  for (const auto& [m, timeline] : rules.single_use)
    out.single_use.emplace_back(m.character(), dated_dto<bool>(timeline, same));
  out.max_priced = dated_dto<std::uint8_t>(rules.max_priced, same);
  auto rate = [](d::Rate r) { return r.value; };
  for (const auto& [key, timeline] : rules.association_rates)
    out.association_rates.emplace_back(key.first.value(), key.second.value, dated_dto<std::uint32_t>(timeline, rate));
  for (const auto& [grid, timeline] : rules.complement_rates)
    out.complement_rates.emplace_back(grid.value, dated_dto<std::uint32_t>(timeline, rate));
  for (const auto& [key, timeline] : rules.grids) {
    out.grids.emplace_back(key.first.value, key.second.value,
                           dated_dto<std::uint16_t>(timeline, [](d::GridCode g) { return g.value; }));
  }
  return out;
}

// Key is also deduced from the function pointer, and a lambda would make that deduction fail.
// Callers therefore put a unary plus before theirs to turn it into a pointer first.
template <class K, class Key>
std::vector<std::pair<K, std::uint32_t>> labels_dto(const std::map<Key, d::SharedText>& map, Strings& strings,
                                                    K (*key_of)(const Key&)) {
  std::vector<std::pair<K, std::uint32_t>> out;
  for (const auto& [key, text] : map) out.emplace_back(key_of(key), strings.intern(text.view()));
  return out;
}

}  // namespace

// A single string table serves the whole snapshot, so a text used by several acts, chapters or
// labels is stored once.
Snapshot Snapshot::from_domain(const d::Nomenclature& reference) {
  Snapshot s;
  Strings strings;
  const auto& release = reference.release();
  s.release = {release.number, d::date_number(release.effective_date), d::date_number(release.history_start)};
  for (const auto& [id, c] : reference.chapters().all())
    s.chapters.push_back({c.id, c.parent, c.number, strings.intern(c.label.view())});
  for (const auto& act : reference.acts()) {
    ActDto a{code_dto(act.code()), {}};
    for (const auto& v : act.versions()) a.versions.push_back(version_dto(v, strings));
    s.acts.push_back(std::move(a));
  }
  for (const auto& [a, b] : reference.incompatible_pairs()) s.incompatible_pairs.emplace_back(code_dto(a), code_dto(b));
  s.rules = rules_dto(reference.rules(), strings);
  const auto& labels = reference.labels();
  s.labels.grids = labels_dto<std::uint16_t>(labels.grids, strings, +[](const d::GridCode& k) { return k.value; });
  s.labels.practitioner_contexts =
      labels_dto<std::uint16_t>(labels.practitioner_contexts, strings, +[](const d::PsContext& k) { return k.value; });
  s.labels.beneficiary_contexts = labels_dto<std::uint16_t>(
      labels.beneficiary_contexts, strings, +[](const d::BeneficiaryContext& k) { return k.value; });
  s.labels.activities =
      labels_dto<std::uint8_t>(labels.activities, strings, +[](const d::ActivityCode& k) { return k.value(); });
  s.labels.phases = labels_dto<std::uint8_t>(labels.phases, strings, +[](const d::PhaseCode& k) { return k.value(); });
  s.labels.modifiers =
      labels_dto<char32_t>(labels.modifiers, strings, +[](const d::ModifierCode& k) -> char32_t { return k.character(); });
  // This comes after the last intern call: a text added later would get a position with no entry
  // in the snapshot.
  s.strings = strings.take();
  return s;
}

// ---------------------------------------------------------------- writing

namespace {

// The start comes first, then the optional end, as read_period expects.
void write_period(Writer& w, const PeriodDto& p) {
  w.u32(p.start);
  w.optional(p.end, [](Writer& x, std::uint32_t v) { x.u32(v); });
}

// The period goes before the value in each entry; read_dated takes them in that order.
template <class T, class F>
void write_dated(Writer& w, const std::vector<Dated<T>>& list, F&& write_value) {
  w.list(list, [&](Writer& x, const Dated<T>& e) {
    write_period(x, e.period);
    write_value(x, e.value);
  });
}

// The character is written as a short UTF-8 text rather than a number, so it takes one to four
// bytes after its length. read_char checks that same range.
void write_char(Writer& w, char32_t c) {
  std::string s;
  d::append_utf8(s, c);
  w.text(s);
}

// Named functions, so that they can be passed to optional and write_dated as element writers.
void write_u32(Writer& w, std::uint32_t v) { w.u32(v); }
void write_u8(Writer& w, std::uint8_t v) { w.u8(v); }

void write_bound(Writer& w, const std::optional<AgeBoundDto>& b) {
  w.optional(b, [](Writer& x, const AgeBoundDto& v) {
    x.u16(v.first);
    x.u8(v.second);
  });
}

}  // namespace

// The order of these calls is the format itself, because no field name or tag is written. A field
// added, removed or moved here needs the same change in the matching read function, or the fields
// after it would be read from the wrong bytes.
void Snapshot::write(Writer& w) const {
  w.optional(release.number, write_u32);
  w.u32(release.effective_date);
  w.u32(release.history_start);
  // Labels elsewhere are positions in this list, so its order must not change between from_domain
  // and here.
  w.list(strings, [](Writer& x, const std::string& s) { x.text(s); });
  w.list(chapters, [](Writer& x, const ChapterDto& c) {
    x.u32(c.id);
    x.optional(c.parent, write_u32);
    x.text(c.number);
    x.u32(c.label);
  });
  w.list(acts, [](Writer& x, const ActDto& a) {
    x.fixed(a.code);
    x.list(a.versions, [](Writer& y, const VersionDto& v) {
      write_period(y, v.period);
      y.u32(v.long_label);
      y.u32(v.short_label);
      y.u8(v.kind);
      y.optional(v.chapter, write_u32);
      y.u8(v.sex);
      y.u8(v.reimbursement);
      y.boolean(v.prior_agreement);
      y.list(v.activities, [](Writer& z, const ActivityDto& act) {
        z.u8(act.code);
        // The modifier set travels as its raw bit mask; activity_from trims it on the way back.
        z.u64(act.modifiers);
        z.list(act.phases, [](Writer& p, const PhaseDto& ph) {
          p.u8(ph.code);
          // A group is written amount first, then grid mask.
          p.list(ph.groups, [](Writer& g, const auto& e) {
            g.i64(e.first);
            g.u64(e.second);
          });
          // Here the grid comes first and the amount second, the reverse of a group.
          p.list(ph.extra_prices, [](Writer& g, const auto& e) {
            g.u16(e.first);
            g.i64(e.second);
          });
          p.optional(ph.min_age, write_u8);
          p.optional(ph.max_age, write_u8);
        });
        z.list(act.complements, [](Writer& c, const auto& e) {
          c.fixed(e.first);
          c.u8(e.second);
        });
      });
    });
  });
  w.list(incompatible_pairs, [](Writer& x, const auto& p) {
    x.fixed(p.first);
    x.fixed(p.second);
  });
  const RulesDto& r = rules;
  w.list(r.tariffs, [](Writer& x, const auto& e) {
    write_char(x, std::get<0>(e));
    x.u16(std::get<1>(e));
    write_dated(x, std::get<2>(e), [](Writer& y, const ModifierTariffDto& t) {
      y.u32(t.coefficient);
      y.i64(t.fixed);
      y.u32(t.label);
    });
  });
  w.list(r.compatible_pairs, [](Writer& x, const auto& e) {
    write_char(x, std::get<0>(e));
    write_char(x, std::get<1>(e));
    // A compatible pair has periods but no dated value, so a plain list of periods is enough.
    x.list(std::get<2>(e), write_period);
  });
  w.list(r.age_limits, [](Writer& x, const auto& e) {
    write_char(x, e.first);
    write_dated(x, e.second, [](Writer& y, const AgeLimitDto& l) {
      write_bound(y, l.min);
      write_bound(y, l.max);
    });
  });
  w.list(r.single_use, [](Writer& x, const auto& e) {
    write_char(x, e.first);
    write_dated(x, e.second, [](Writer& y, bool b) { y.boolean(b); });
  });
  // This rule is one timeline for the whole nomenclature, hence no key before it.
  write_dated(w, r.max_priced, write_u8);
  w.list(r.association_rates, [](Writer& x, const auto& e) {
    x.u8(std::get<0>(e));
    x.u16(std::get<1>(e));
    write_dated(x, std::get<2>(e), write_u32);
  });
  w.list(r.complement_rates, [](Writer& x, const auto& e) {
    x.u16(e.first);
    write_dated(x, e.second, write_u32);
  });
  w.list(r.grids, [](Writer& x, const auto& e) {
    x.u16(std::get<0>(e));
    x.u16(std::get<1>(e));
    write_dated(x, std::get<2>(e), [](Writer& y, std::uint16_t g) { y.u16(g); });
  });
  // The grid and context lists share this form: a 16-bit key, then the position of the label in
  // the string table.
  auto u16_label = [](Writer& x, const std::pair<std::uint16_t, std::uint32_t>& e) {
    x.u16(e.first);
    x.u32(e.second);
  };
  auto u8_label = [](Writer& x, const std::pair<std::uint8_t, std::uint32_t>& e) {
    x.u8(e.first);
    x.u32(e.second);
  };
  w.list(labels.grids, u16_label);
  w.list(labels.practitioner_contexts, u16_label);
  w.list(labels.beneficiary_contexts, u16_label);
  w.list(labels.activities, u8_label);
  w.list(labels.phases, u8_label);
  // Modifier keys are characters, so they take the text form of write_char and not a fixed-width
  // number.
  w.list(labels.modifiers, [](Writer& x, const std::pair<char32_t, std::uint32_t>& e) {
    write_char(x, e.first);
    x.u32(e.second);
  });
}

// ---------------------------------------------------------------- reading
//
// The layout is flat and of fixed depth, so the reader does not recurse on input;
// every list count is bounded by the bytes left before anything is reserved.

namespace {

// RESULT_TRY returns the first failure at once, so a period is handed on only when both parts were
// read.
Decoded<PeriodDto> read_period(Reader& r) {
  PeriodDto p;
  RESULT_TRY(p.start, r.u32());
  RESULT_TRY(p.end, r.optional([](Reader& x) { return x.u32(); }));
  return p;
}

template <class F>
auto read_dated(Reader& r, F&& read_value) {
  using T = typename std::invoke_result_t<F, Reader&>::value_type;
  // The 3 is the fewest bytes an entry can take: one for the start, one telling whether an end
  // follows and one for the value. The minimums given to the other lists are counted the same way.
  // A figure above the true minimum could refuse a valid list.
  return r.list(
      [&](Reader& x) -> Decoded<Dated<T>> {
        Dated<T> e{};
        RESULT_TRY(e.period, read_period(x));
        RESULT_TRY(e.value, read_value(x));
        return e;
      },
      3);
}

// A text of 1 to 4 bytes of UTF-8 whose first character is taken.
Decoded<char32_t> read_char(Reader& r) {
  // Kept before the length is read, so that errors point to the start of the character field.
  const std::size_t start = r.offset();
  RESULT_TRY(std::uint64_t n, r.u64());
  // Checked before any byte is taken: zero would leave no first character, and one UTF-8 character
  // never needs more than four bytes.
  if (n == 0 || n > 4) return r.fail(record::DecodeErrorKind::invalid_value, start);
  RESULT_TRY(auto bytes, r.raw(static_cast<std::size_t>(n)));
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The text must be known to be valid before utf8_first_length and decode_utf8 work on it.
  if (!record::valid_utf8(s)) return r.fail(record::DecodeErrorKind::invalid_utf8, start);
  return d::decode_utf8(s, record::utf8_first_length(s));
}

// Plain functions around the Reader methods, so that lists, optionals and read_dated can take them
// as element readers.
Decoded<std::uint8_t> read_u8(Reader& r) { return r.u8(); }
Decoded<std::uint16_t> read_u16(Reader& r) { return r.u16(); }
Decoded<std::uint32_t> read_u32(Reader& r) { return r.u32(); }
// An act code is seven bytes with no length before it, as write puts it with fixed.
Decoded<Code> read_code(Reader& r) { return r.fixed<7>(); }

// Any unit byte is accepted at this stage; bound_from refuses those above 2.
Decoded<std::optional<AgeBoundDto>> read_bound(Reader& r) {
  return r.optional([](Reader& x) -> Decoded<AgeBoundDto> {
    AgeBoundDto b;
    RESULT_TRY(b.first, x.u16());
    RESULT_TRY(b.second, x.u8());
    return b;
  });
}

// A phase takes at least five bytes: its code, two list counts and two presence marks for the
// ages. That is the 5 that read_activity passes for its phase list.
Decoded<PhaseDto> read_phase(Reader& r) {
  PhaseDto p;
  RESULT_TRY(p.code, r.u8());
  // At least two bytes per group, one for the amount and one for the mask.
  RESULT_TRY(p.groups, r.list(
                           [](Reader& x) -> Decoded<std::pair<std::int64_t, std::uint64_t>> {
                             std::pair<std::int64_t, std::uint64_t> g;
                             RESULT_TRY(g.first, x.i64());
                             RESULT_TRY(g.second, x.u64());
                             return g;
                           },
                           2));
  RESULT_TRY(p.extra_prices, r.list(
                                 [](Reader& x) -> Decoded<std::pair<std::uint16_t, std::int64_t>> {
                                   std::pair<std::uint16_t, std::int64_t> e;
                                   RESULT_TRY(e.first, x.u16());
                                   RESULT_TRY(e.second, x.i64());
                                   return e;
                                 },
                                 2));
  RESULT_TRY(p.min_age, r.optional(read_u8));
  RESULT_TRY(p.max_age, r.optional(read_u8));
  return p;
}

// Its minimum is four bytes, one each for the code, the modifier mask and the two list counts,
// which is the 4 used by read_version.
Decoded<ActivityDto> read_activity(Reader& r) {
  ActivityDto a;
  RESULT_TRY(a.code, r.u8());
  RESULT_TRY(a.modifiers, r.u64());
  RESULT_TRY(a.phases, r.list(read_phase, 5));
  // A complement is a seven-byte code and an activity byte, hence 8.
  RESULT_TRY(a.complements, r.list(
                                [](Reader& x) -> Decoded<std::pair<Code, std::uint8_t>> {
                                  std::pair<Code, std::uint8_t> c;
                                  RESULT_TRY(c.first, read_code(x));
                                  RESULT_TRY(c.second, x.u8());
                                  return c;
                                },
                                8));
  return a;
}

// Kind, sex and reimbursement are read as bare bytes, and version_from checks their ranges. The
// ten fields of one byte or more, with the period counted as two, give the minimum of 10 used by
// read_act.
Decoded<VersionDto> read_version(Reader& r) {
  VersionDto v;
  RESULT_TRY(v.period, read_period(r));
  RESULT_TRY(v.long_label, r.u32());
  RESULT_TRY(v.short_label, r.u32());
  RESULT_TRY(v.kind, r.u8());
  RESULT_TRY(v.chapter, r.optional(read_u32));
  RESULT_TRY(v.sex, r.u8());
  RESULT_TRY(v.reimbursement, r.u8());
  RESULT_TRY(v.prior_agreement, r.boolean());
  RESULT_TRY(v.activities, r.list(read_activity, 4));
  return v;
}

// Seven bytes of code and at least one for the version count make the 8 that Snapshot::read passes
// for the act list.
Decoded<ActDto> read_act(Reader& r) {
  ActDto a;
  RESULT_TRY(a.code, read_code(r));
  RESULT_TRY(a.versions, r.list(read_version, 10));
  return a;
}

// Four fields of at least one byte each, which is the minimum used for the chapter list.
Decoded<ChapterDto> read_chapter(Reader& r) {
  ChapterDto c;
  RESULT_TRY(c.id, r.u32());
  RESULT_TRY(c.parent, r.optional(read_u32));
  RESULT_TRY(c.number, r.text());
  RESULT_TRY(c.label, r.u32());
  return c;
}

// The label is still a position in the string table; rules_from resolves it once the table is
// available as texts.
Decoded<ModifierTariffDto> read_tariff(Reader& r) {
  ModifierTariffDto t;
  RESULT_TRY(t.coefficient, r.u32());
  RESULT_TRY(t.fixed, r.i64());
  RESULT_TRY(t.label, r.u32());
  return t;
}

Decoded<AgeLimitDto> read_age_limit(Reader& r) {
  AgeLimitDto l;
  RESULT_TRY(l.min, read_bound(r));
  RESULT_TRY(l.max, read_bound(r));
  return l;
}

// Gives read_dated a reader whose result type is bool, from which the entry type is deduced.
Decoded<bool> read_bool(Reader& r) { return r.boolean(); }

// Takes the rule lists in the order in which Snapshot::write puts them.
Decoded<RulesDto> read_rules(Reader& r) {
  RulesDto out;
  // The minimum of 4 is two bytes for the character (a length and one byte), one for the grid and
  // one for the count of dated entries.
  RESULT_TRY(out.tariffs, r.list(
                              [](Reader& x) -> Decoded<std::tuple<char32_t, std::uint16_t,
                                                                  std::vector<Dated<ModifierTariffDto>>>> {
                                RESULT_TRY(char32_t m, read_char(x));
                                RESULT_TRY(std::uint16_t g, x.u16());
                                RESULT_TRY(auto entries, read_dated(x, read_tariff));
                                return std::tuple(m, g, std::move(entries));
                              },
                              4));
  // Two characters at two bytes each and one byte for the period count make 5.
  RESULT_TRY(out.compatible_pairs,
             r.list(
                 [](Reader& x) -> Decoded<std::tuple<char32_t, char32_t, std::vector<PeriodDto>>> {
                   RESULT_TRY(char32_t a, read_char(x));
                   RESULT_TRY(char32_t b, read_char(x));
                   RESULT_TRY(auto periods, x.list(read_period, 2));
                   return std::tuple(a, b, std::move(periods));
                 },
                 5));
  // A character of two bytes and a count of one make 3, here and for the single-use list.
  RESULT_TRY(out.age_limits, r.list(
                                 [](Reader& x) -> Decoded<std::pair<char32_t, std::vector<Dated<AgeLimitDto>>>> {
                                   RESULT_TRY(char32_t m, read_char(x));
                                   RESULT_TRY(auto entries, read_dated(x, read_age_limit));
                                   return std::pair(m, std::move(entries));
                                 },
                                 3));
  RESULT_TRY(out.single_use, r.list(
                                 [](Reader& x) -> Decoded<std::pair<char32_t, std::vector<Dated<bool>>>> {
                                   RESULT_TRY(char32_t m, read_char(x));
                                   RESULT_TRY(auto entries, read_dated(x, read_bool));
                                   return std::pair(m, std::move(entries));
                                 },
                                 3));
  RESULT_TRY(out.max_priced, read_dated(r, read_u8));
  // One byte each for the code, the grid number and the entry count make 3.
  RESULT_TRY(out.association_rates,
             r.list(
                 [](Reader& x) -> Decoded<std::tuple<std::uint8_t, std::uint16_t, std::vector<Dated<std::uint32_t>>>> {
                   RESULT_TRY(std::uint8_t code, x.u8());
                   RESULT_TRY(std::uint16_t g, x.u16());
                   RESULT_TRY(auto entries, read_dated(x, read_u32));
                   return std::tuple(code, g, std::move(entries));
                 },
                 3));
  // Only a grid number and a count come here, so the minimum drops to 2.
  RESULT_TRY(out.complement_rates,
             r.list(
                 [](Reader& x) -> Decoded<std::pair<std::uint16_t, std::vector<Dated<std::uint32_t>>>> {
                   RESULT_TRY(std::uint16_t g, x.u16());
                   RESULT_TRY(auto entries, read_dated(x, read_u32));
                   return std::pair(g, std::move(entries));
                 },
                 2));
  // Two context numbers and a count give 3 again.
  RESULT_TRY(out.grids,
             r.list(
                 [](Reader& x) -> Decoded<std::tuple<std::uint16_t, std::uint16_t, std::vector<Dated<std::uint16_t>>>> {
                   RESULT_TRY(std::uint16_t ps, x.u16());
                   RESULT_TRY(std::uint16_t bn, x.u16());
                   RESULT_TRY(auto entries, read_dated(x, read_u16));
                   return std::tuple(ps, bn, std::move(entries));
                 },
                 3));
  return out;
}

// K is named by the caller because the key type cannot be deduced from read_key alone here. A key
// and a label position take at least one byte each, hence 2.
template <class K, class F>
auto read_labels(Reader& r, F&& read_key) {
  return r.list(
      [&](Reader& x) -> Decoded<std::pair<K, std::uint32_t>> {
        RESULT_TRY(K key, read_key(x));
        RESULT_TRY(std::uint32_t label, x.u32());
        return std::pair(key, label);
      },
      2);
}

}  // namespace

// Success means only that the bytes had the right form. Text positions, codes, dates and enum
// bytes are still unchecked, so a snapshot from here is turned into a model only through
// into_domain.
Decoded<Snapshot> Snapshot::read(Reader& r) {
  Snapshot s;
  RESULT_TRY(s.release.number, r.optional(read_u32));
  RESULT_TRY(s.release.effective_date, r.u32());
  RESULT_TRY(s.release.history_start, r.u32());
  // An empty text still takes one byte for its length, hence 1.
  RESULT_TRY(s.strings, r.list([](Reader& x) { return x.text(); }, 1));
  RESULT_TRY(s.chapters, r.list(read_chapter, 4));
  RESULT_TRY(s.acts, r.list(read_act, 8));
  // Two codes of seven bytes make 14, with no length or count between them.
  RESULT_TRY(s.incompatible_pairs, r.list(
                                       [](Reader& x) -> Decoded<std::pair<Code, Code>> {
                                         std::pair<Code, Code> p;
                                         RESULT_TRY(p.first, read_code(x));
                                         RESULT_TRY(p.second, read_code(x));
                                         return p;
                                       },
                                       14));
  RESULT_TRY(s.rules, read_rules(r));
  RESULT_TRY(s.labels.grids, read_labels<std::uint16_t>(r, read_u16));
  RESULT_TRY(s.labels.practitioner_contexts, read_labels<std::uint16_t>(r, read_u16));
  RESULT_TRY(s.labels.beneficiary_contexts, read_labels<std::uint16_t>(r, read_u16));
  RESULT_TRY(s.labels.activities, read_labels<std::uint8_t>(r, read_u8));
  RESULT_TRY(s.labels.phases, read_labels<std::uint8_t>(r, read_u8));
  // A character key needs at least two bytes, so the 2 used in read_labels is below the true
  // minimum of 3, which is still a correct lower bound.
  RESULT_TRY(s.labels.modifiers, read_labels<char32_t>(r, read_char));
  return s;
}

// ---------------------------------------------------------------- records to model

namespace {

// Any failed conversion below ends in this same error, whichever field caused it.
result::Unexpected<SnapshotError> corrupted() { return result::unexpected(SnapshotError::corrupted()); }

// Turns the result of a model constructor into a conversion result, so the rules for a valid code
// stay in the model and are not repeated here.
template <class T>
Converted<T> valid(d::Parsed<T> parsed) {
  if (!parsed) return corrupted();
  return *parsed;
}

// A number that date_from_number refuses makes the whole snapshot corrupted instead of giving a
// substitute date.
Converted<d::Date> date_from(std::uint32_t n) {
  auto date = d::date_from_number(n);
  if (!date) return corrupted();
  return *date;
}

Converted<d::ActCode> act_code(const Code& c) { return valid(d::ActCode::from_bytes(c)); }
Converted<d::ModifierCode> modifier(char32_t c) { return valid(d::ModifierCode::create(c)); }

// Opens the price groups of phase_dto into one price per grid.
Converted<d::Phase> phase_from(const PhaseDto& p) {
  RESULT_TRY(d::PhaseCode code, valid(d::PhaseCode::create(p.code)));
  std::vector<std::pair<d::GridCode, d::Cents>> prices;
  // The group (2500, 10) gives grids 1 and 3 at 2500 cents. Grids ascend within a group but not
  // across groups: a second group (3000, 4) adds grid 2, so GridPrices receives 1, 3, 2.
  for (const auto& [amount, bits] : p.groups)
    for (std::uint16_t g = 0; g < 64; ++g)
      if ((bits >> g) & 1u) prices.emplace_back(d::GridCode{g}, d::Cents{amount});
  // Grids above 63 have no bit in a mask and come from their own list.
  for (const auto& [grid, amount] : p.extra_prices) prices.emplace_back(d::GridCode{grid}, d::Cents{amount});
  return d::Phase{code, d::GridPrices(std::move(prices)), p.min_age, p.max_age};
}

Converted<d::Activity> activity_from(const ActivityDto& a) {
  RESULT_TRY(d::ActivityCode code, valid(d::ActivityCode::create(a.code)));
  // The mask keeps bits 0 to 35; higher bits in the input are dropped without an error. The
  // constant is 64-bit because a shift of 36 would not fit a 32-bit one.
  d::Activity out{code, d::ModifierSet{a.modifiers & ((std::uint64_t{1} << 36) - 1)}, {}, {}};
  for (const auto& p : a.phases) {
    RESULT_TRY(d::Phase phase, phase_from(p));
    out.phases.push_back(std::move(phase));
  }
  // Both the act code and the activity are validated, but this step does not look up whether the
  // act named by the complement exists.
  for (const auto& [code_bytes, activity] : a.complements) {
    RESULT_TRY(d::ActCode act, act_code(code_bytes));
    RESULT_TRY(d::ActivityCode act_activity, valid(d::ActivityCode::create(activity)));
    out.complements.push_back({act, act_activity});
  }
  return out;
}

// Rebuilds a version from its record, with text supplied by into_domain to resolve the two label
// positions.
Converted<d::ActVersion> version_from(const VersionDto& v, const TextLookup& text) {
  d::ActVersion out;
  RESULT_TRY(out.period, period_from(v.period));
  RESULT_TRY(out.long_label, text(v.long_label));
  RESULT_TRY(out.short_label, text(v.short_label));
  // The ranges must be checked before the casts, which would accept any byte. Kind runs from 0 to
  // 2, sex from 0 for none to 2, and reimbursement from 1 to 3.
  if (v.kind > 2 || v.sex > 2 || v.reimbursement < 1 || v.reimbursement > 3) return corrupted();
  out.kind = static_cast<d::ActKind>(v.kind);
  out.chapter = v.chapter;
  // A stored 0 leaves the sex empty; 1 and 2 become the enum values 0 and 1.
  if (v.sex != 0) out.sex = static_cast<d::Sex>(v.sex - 1);
  // The check above ensures that the byte is at least 1, so the subtraction cannot go below zero.
  out.reimbursement = static_cast<d::Reimbursement>(v.reimbursement - 1);
  out.prior_agreement = v.prior_agreement;
  for (const auto& a : v.activities) {
    RESULT_TRY(d::Activity activity, activity_from(a));
    out.activities.push_back(std::move(activity));
  }
  return out;
}

Converted<std::optional<d::AgeBound>> bound_from(const std::optional<AgeBoundDto>& b) {
  // An absent bound is a success holding an empty optional, not a failure, so its type is spelled
  // out.
  if (!b) return std::optional<d::AgeBound>();
  // The unit is stored without a shift, so 0, 1 and 2 are the accepted values.
  if (b->second > 2) return corrupted();
  return std::optional(d::AgeBound{b->first, static_cast<d::AgeUnit>(b->second)});
}

// to_key validates or wraps the stored key, and the label position is then resolved through text.
// One bad key or position refuses the whole map.
template <class Key, class K, class ToKey>
Converted<std::map<Key, d::SharedText>> labels_from(const std::vector<std::pair<K, std::uint32_t>>& list,
                                                    const TextLookup& text, ToKey&& to_key) {
  std::map<Key, d::SharedText> out;
  for (const auto& [k, index] : list) {
    RESULT_TRY(Key key, to_key(k));
    RESULT_TRY(d::SharedText label, text(index));
    // If a key occurs twice in the list, the later label replaces the earlier one.
    out.insert_or_assign(key, std::move(label));
  }
  return out;
}

// For values stored as they are: dated_from is given a converter that returns a Converted, even
// where nothing can fail.
template <class T>
Converted<T> same(const T& v) {
  return v;
}

// Any 32-bit value is taken as a rate, so this converter never fails.
Converted<d::Rate> rate_from(std::uint32_t v) { return d::Rate{v}; }

}  // namespace

// A period without an end stays open. A bad date at either end refuses the whole period.
Converted<d::Period> period_from(const PeriodDto& p) {
  RESULT_TRY(d::Date start, date_from(p.start));
  if (!p.end) return d::Period{start, std::nullopt};
  RESULT_TRY(d::Date end, date_from(*p.end));
  return d::Period{start, end};
}

// Inverse of rules_dto. Each key is validated and each timeline rebuilt before the entry goes into
// its map, and a key met twice keeps the later entry.
Converted<d::Rules> rules_from(const RulesDto& r, const TextLookup& text) {
  d::Rules out;
  for (const auto& [m, g, entries] : r.tariffs) {
    RESULT_TRY(d::ModifierCode code, modifier(m));
    RESULT_TRY(auto timeline, dated_from<d::ModifierTariff>(entries, [&](const ModifierTariffDto& t)
                                                                           -> Converted<d::ModifierTariff> {
      // A label position outside the string table fails here, and the failure passes out through
      // dated_from to the caller.
      RESULT_TRY(d::SharedText label, text(t.label));
      // The model holds the label first, whereas the record has it last.
      return d::ModifierTariff{std::move(label), d::Rate{t.coefficient}, d::Cents{t.fixed}};
    }));
    out.tariffs.insert_or_assign(std::pair(code, d::GridCode{g}), std::move(timeline));
  }
  for (const auto& [a, b, periods] : r.compatible_pairs) {
    // The two modifiers keep their stored order, so (a, b) and (b, a) are different keys.
    RESULT_TRY(d::ModifierCode first, modifier(a));
    RESULT_TRY(d::ModifierCode second, modifier(b));
    std::vector<d::Period> list;
    for (const auto& p : periods) {
      RESULT_TRY(d::Period period, period_from(p));
      list.push_back(period);
    }
    out.compatible_pairs.insert_or_assign(std::pair(first, second), std::move(list));
  }
  for (const auto& [m, entries] : r.age_limits) {
    RESULT_TRY(d::ModifierCode code, modifier(m));
    RESULT_TRY(auto timeline, dated_from<d::AgeLimit>(entries, [](const AgeLimitDto& l) -> Converted<d::AgeLimit> {
      // Each bound is converted on its own: either may be absent, and a bad unit in one refuses
      // the limit.
      RESULT_TRY(auto min, bound_from(l.min));
      RESULT_TRY(auto max, bound_from(l.max));
      return d::AgeLimit{min, max};
    }));
    out.age_limits.insert_or_assign(code, std::move(timeline));
  }
  for (const auto& [m, entries] : r.single_use) {
    RESULT_TRY(d::ModifierCode code, modifier(m));
    RESULT_TRY(auto timeline, dated_from<bool>(entries, same<bool>));
    out.single_use.insert_or_assign(code, std::move(timeline));
  }
  RESULT_TRY(out.max_priced, dated_from<std::uint8_t>(r.max_priced, same<std::uint8_t>));
  for (const auto& [c, g, entries] : r.association_rates) {
    // Unlike the grid number beside it, which is wrapped as it stands, the association code must
    // be one that from_value accepts.
    RESULT_TRY(d::AssociationCode code, valid(d::AssociationCode::from_value(c)));
    RESULT_TRY(auto timeline, dated_from<d::Rate>(entries, rate_from));
    out.association_rates.insert_or_assign(std::pair(code, d::GridCode{g}), std::move(timeline));
  }
  for (const auto& [g, entries] : r.complement_rates) {
    RESULT_TRY(auto timeline, dated_from<d::Rate>(entries, rate_from));
    out.complement_rates.insert_or_assign(d::GridCode{g}, std::move(timeline));
  }
  for (const auto& [ps, bn, entries] : r.grids) {
    RESULT_TRY(auto timeline,
               dated_from<d::GridCode>(entries, [](std::uint16_t g) -> Converted<d::GridCode> { return d::GridCode{g}; }));
    // Context and grid numbers are wrapped without a check, so any 16-bit value passes.
    out.grids.insert_or_assign(std::pair(d::PsContext{ps}, d::BeneficiaryContext{bn}), std::move(timeline));
  }
  return out;
}

// Callable only on an rvalue because it empties the snapshot: the strings and chapter numbers are
// moved out. The text table is built first, since the chapters, acts, rules and labels all resolve
// their positions through it.
Converted<d::Nomenclature> Snapshot::into_domain() && {
  std::vector<d::SharedText> texts;
  texts.reserve(strings.size());
  for (auto& s : strings) texts.emplace_back(std::move(s));
  // This lookup is the one place where a text position is checked; with three texts, position 3 is
  // refused. It refers to the local table, so it must not be kept after this call.
  const TextLookup text = [&texts](std::uint32_t index) -> Converted<d::SharedText> {
    if (index >= texts.size()) return corrupted();
    return texts[index];
  };

  RESULT_TRY(d::Date effective, date_from(release.effective_date));
  RESULT_TRY(d::Date history, date_from(release.history_start));
  const d::Release rel{release.number, effective, history};

  std::vector<d::Chapter> chapter_list;
  chapter_list.reserve(chapters.size());
  // The loop variable is not const so that the chapter number can be moved instead of copied; the
  // label comes from the text table.
  for (auto& c : chapters) {
    RESULT_TRY(d::SharedText label, text(c.label));
    chapter_list.push_back({c.id, c.parent, std::move(c.number), std::move(label)});
  }

  std::vector<d::Act> act_list;
  act_list.reserve(acts.size());
  for (const auto& a : acts) {
    RESULT_TRY(d::ActCode code, act_code(a.code));
    std::vector<d::ActVersion> versions;
    for (const auto& v : a.versions) {
      RESULT_TRY(d::ActVersion version, version_from(v, text));
      versions.push_back(std::move(version));
    }
    // The act's own rules on its versions are applied by create, and a refusal counts as
    // corruption like a bad byte does.
    auto act = d::Act::create(code, std::move(versions));
    if (!act) return corrupted();
    act_list.push_back(std::move(*act));
  }

  std::vector<d::ActPair> pairs;
  pairs.reserve(incompatible_pairs.size());
  for (const auto& [a, b] : incompatible_pairs) {
    // The codes must be valid, and each pair keeps its stored order.
    RESULT_TRY(d::ActCode first, act_code(a));
    RESULT_TRY(d::ActCode second, act_code(b));
    pairs.emplace_back(first, second);
  }

  RESULT_TRY(d::Rules rule_set, rules_from(rules, text));

  d::Labels label_set;
  // Grid and context keys are plain numbers and are only wrapped; the conversion itself never
  // fails.
  RESULT_TRY(label_set.grids, labels_from<d::GridCode>(labels.grids, text, [&](std::uint16_t k) {
               return Converted<d::GridCode>(d::GridCode{k});
             }));
  RESULT_TRY(label_set.practitioner_contexts,
             labels_from<d::PsContext>(labels.practitioner_contexts, text,
                                       [&](std::uint16_t k) { return Converted<d::PsContext>(d::PsContext{k}); }));
  RESULT_TRY(label_set.beneficiary_contexts,
             labels_from<d::BeneficiaryContext>(labels.beneficiary_contexts, text, [&](std::uint16_t k) {
               return Converted<d::BeneficiaryContext>(d::BeneficiaryContext{k});
             }));
  // Activity, phase and modifier keys go through the checks of their code types, so a bad key here
  // refuses the snapshot.
  RESULT_TRY(label_set.activities, labels_from<d::ActivityCode>(labels.activities, text, [](std::uint8_t k) {
               return valid(d::ActivityCode::create(k));
             }));
  RESULT_TRY(label_set.phases, labels_from<d::PhaseCode>(labels.phases, text,
                                                         [](std::uint8_t k) { return valid(d::PhaseCode::create(k)); }));
  RESULT_TRY(label_set.modifiers, labels_from<d::ModifierCode>(labels.modifiers, text, modifier));

  // The model is put together only after each part has been converted, so a failure above never
  // leaves a partial nomenclature.
  return d::Nomenclature(rel, std::move(act_list), d::Chapters(std::move(chapter_list)), std::move(pairs),
                         std::move(rule_set), std::move(label_set));
}

}  // namespace ccam::storage::dto
