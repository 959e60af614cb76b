// Prices structured random claims, over the built-in reference or over a small
// reference whose prices, coefficients and rates come from the input (absurd
// figures included), and checks what every quote promises:
// - the total is the saturating sum of the priced amounts, and unpriced lines are 0;
// - among lines that force no code and are not complementary, each activity bills
//   at most one code 1, one code 2 and one code 3;
// - OutsideHistory comes alone, with every line untouched.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "billing/quote.h"
#include "storage/snapshot.h"

namespace {

namespace d = ccam::domain;
namespace b = ccam::billing;

// Once the bytes run out every draw returns 0, so any input, even an empty one, builds a complete
// reference and claim. The bytes are not copied, so the buffer must outlive the reader.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  std::uint8_t u8() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | u8();
    return v;
  }
  // Consumes eight bytes and keeps the first four, the high half.
  std::uint32_t u32() { return static_cast<std::uint32_t>(u64() >> 32); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  bool flag() { return u8() & 1; }
  // The list must not be empty, since its size is the divisor. With four dates, byte 5 picks index
  // 1.
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[u8() % from.size()];
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

// Dereferences without a test, as do the two helpers below, so callers must pass values that the
// type accepts.
d::Date day(int y, unsigned m, unsigned dd) { return *d::Date::from_ymd(y, m, dd); }
d::ModifierCode mod(char c) { return *d::ModifierCode::create(static_cast<unsigned char>(c)); }
d::AssociationCode assoc(std::uint8_t n) { return *d::AssociationCode::from_value(n); }

// Kept in ascending order, so the pairs built from i < j below are each keyed once with the lower
// character first.
const std::string kModifiers = "0479ABEFJKPTZ";

template <class T>
d::Timeline<T> from(d::Date start, T value) {
  return d::Timeline<T>({{d::Period{start}, value}});
}

// A few acts and rules whose every figure comes from the input.
d::Nomenclature synthetic(Input& in) {
  const d::Date start = day(2025, 1, 1);
  // One to six acts, so the index appended to FUZZ00 stays a single digit.
  const std::size_t count = 1 + in.u8() % 6;
  std::vector<d::Act> acts;
  for (std::size_t i = 0; i < count; ++i) {
    d::ActVersion v;
    // One byte value in eight closes the act on 1 March 2025: a claim of 1 February 2025 comes
    // before that end, one of 1 June after it.
    v.period = d::Period{start, in.u8() % 8 == 0 ? std::optional(day(2025, 3, 1)) : std::nullopt};
    v.kind = static_cast<d::ActKind>(in.u8() % 3);
    // Activity 1 is always present; activity 4 is left out when the flag is set.
    for (const std::uint8_t a : {1, 4}) {
      if (a == 4 && in.flag()) continue;
      d::Activity activity{*d::ActivityCode::create(a), d::ModifierSet{in.u64()}, {}, {}};
      std::vector<std::pair<d::GridCode, d::Cents>> prices;
      // A multiple of 8 leaves the phase without a price. Otherwise the price is either any 64-bit
      // value, negative ones included, or whole euros from 0 to 25,500 cents.
      if (in.u8() % 8 != 0)
        prices.emplace_back(d::GridCode{1}, d::Cents{in.flag() ? in.i64() : in.u8() * 100});
      d::Phase phase{*d::PhaseCode::create(0), d::GridPrices(std::move(prices)), std::nullopt, std::nullopt};
      if (in.u8() % 4 == 0) phase.max_age = in.u8() % 20;
      activity.phases.push_back(phase);
      // Complements are named by index, so an act can list itself or one that the outer loop has
      // not built yet.
      for (std::size_t c = 0; c < count; ++c)
        if (in.u8() % 3 == 0)
          activity.complements.push_back(
              {*d::ActCode::from_str("FUZZ00" + std::to_string(c)), activity.code});
      v.activities.push_back(std::move(activity));
    }
    acts.push_back(*d::Act::create(*d::ActCode::from_str("FUZZ00" + std::to_string(i)), {v}));
  }

  d::Rules rules;
  // Each code's rate is left out when its byte is a multiple of 6, so pricing also meets missing
  // rates.
  for (std::uint8_t code = 1; code <= 5; ++code)
    if (in.u8() % 6 != 0)
      rules.association_rates[{assoc(code), d::GridCode{1}}] = from(start, d::Rate{in.u32()});
  if (in.u8() % 6 != 0) rules.complement_rates[d::GridCode{1}] = from(start, d::Rate{in.u32()});
  if (in.flag()) rules.max_priced = from<std::uint8_t>(start, in.u8() % 6);
  for (const char m : kModifiers) {
    if (in.flag())
      rules.tariffs[{mod(m), d::GridCode{1}}] = from(
          start, d::ModifierTariff{d::SharedText(), d::Rate{in.u32()}, d::Cents{in.flag() ? in.i64() : 100}});
    if (in.u8() % 4 == 0) rules.single_use[mod(m)] = from(start, true);
    if (in.u8() % 5 == 0)
      rules.age_limits[mod(m)] =
          from(start, d::AgeLimit{std::nullopt, d::AgeBound{in.u8(), d::AgeUnit::years}});
  }
  for (std::size_t i = 0; i < kModifiers.size(); ++i)
    for (std::size_t j = i + 1; j < kModifiers.size(); ++j)
      if (in.u8() % 3 == 0)
        rules.compatible_pairs[{mod(kModifiers[i]), mod(kModifiers[j])}] = {d::Period{start}};
  // The pairs take their codes from acts, so they must be built before acts is moved into the
  // result.
  std::vector<d::ActPair> pairs;
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = i + 1; j < count; ++j)
      if (in.u8() % 5 == 0) pairs.emplace_back(acts[i].code(), acts[j].code());
  return d::Nomenclature(d::Release{std::nullopt, start, start}, std::move(acts), {}, std::move(pairs),
                         std::move(rules), {});
}

// Decoded on the first call and kept for the life of the process, so later inputs don't pay for it
// again.
const d::Nomenclature& bundled() {
  static const d::Nomenclature n = *ccam::storage::bundled();
  return n;
}

b::Claim claim_over(const d::Nomenclature& reference, Input& in) {
  std::vector<d::ActCode> codes;
  for (const auto& a : reference.acts()) codes.push_back(a.code());
  // No synthetic act has this code, and it keeps the list non-empty for pick.
  codes.push_back(*d::ActCode::from_str("ZZZZ999"));
  // The first date is the day before the synthetic history starts, which leads to the
  // OutsideHistory case.
  const std::vector<d::Date> dates = {day(2024, 12, 31), day(2025, 2, 1), day(2025, 6, 1), day(2026, 2, 1)};

  // Braced initializers run in order, so the date, grid and activity always take their bytes in
  // that sequence. Grid 2 has no synthetic price.
  b::Claim c{.lines = {},
             .date = in.pick(dates),
             .grid = d::GridCode{static_cast<std::uint16_t>(in.u8() % 4 == 0 ? 2 : 1)},
             .default_activity = *d::ActivityCode::create(in.flag() ? 4 : 1)};
  // Days stop at 28 so that every month accepts them. Years run from 1930 to 2029, so a birth can
  // fall after the claim date.
  if (in.flag()) c.birth_date = day(1930 + in.u8() % 100, 1 + in.u8() % 12, 1 + in.u8() % 28);
  if (in.u8() % 3 == 0) c.sex = static_cast<d::Sex>(in.u8() % 2);
  const std::size_t lines = in.u8() % 9;
  for (std::size_t i = 0; i < lines; ++i) {
    b::ClaimLine l{.act = in.pick(codes)};
    for (std::size_t m = in.u8() % 5; m > 0; --m) l.modifier(mod(kModifiers[in.u8() % kModifiers.size()]));
    // Values outside the tested range leave the field unset: here 0, 10 and 11. Phase 0 is valid,
    // so the phase below has no lower bound.
    if (const auto a = in.u8() % 12; a >= 1 && a <= 9) l.activity = *d::ActivityCode::create(a);
    if (const auto p = in.u8() % 14; p <= 9) l.phase = *d::PhaseCode::create(p);
    if (const auto s = in.u8() % 3; s < 2) l.side = static_cast<b::Side>(s);
    if (const auto f = in.u8() % 10; f >= 1 && f <= 5) l.association = assoc(f);
    c.lines.push_back(std::move(l));
  }
  return c;
}

// The sum is taken in 128 bits, then clamped, so the addition itself cannot overflow.
d::Cents add(d::Cents a, d::Cents x) {
  const auto sum = static_cast<d::Int128>(a.value) + x.value;
  if (sum > INT64_MAX) return d::Cents{INT64_MAX};
  if (sum < INT64_MIN) return d::Cents{INT64_MIN};
  return d::Cents{static_cast<std::int64_t>(sum)};
}

void check(const d::Nomenclature& reference, const b::Claim& claim) {
  const b::Quote q = b::quote(reference, claim);
  // The loops below use one index for both lists, so the sizes must match first.
  if (q.lines.size() != claim.lines.size()) std::abort();

  d::Cents total{0};
  for (const auto& l : q.lines) {
    // Added in line order because clamping makes order matter: from INT64_MAX, +1 then -1 ends one
    // below the maximum, while -1 then +1 ends at it.
    if (l.priced) total = add(total, l.amount);
    if (!l.priced && l.amount.value != 0) std::abort();
  }
  if (total != q.total) std::abort();

  std::map<std::pair<d::ActivityCode, std::uint8_t>, int> codes;
  for (std::size_t i = 0; i < q.lines.size(); ++i) {
    const auto& l = q.lines[i];
    if (claim.lines[i].association || !l.kind || *l.kind == d::ActKind::complementary || !l.association)
      continue;
    // Counts per activity and code: a second code 2 for activity 1 aborts, but codes 4 and 5 may
    // repeat.
    if (++codes[{*l.activity, l.association->value()}] > 1 && l.association->value() <= 3) std::abort();
  }

  bool outside = false;
  for (const auto& issue : q.issues) outside |= issue.is<b::Issue::OutsideHistory>();
  for (const auto& l : q.lines)
    for (const auto& issue : l.issues)
      if (issue.is<b::Issue::OutsideHistory>()) std::abort();
  // Checked both ways: an early claim without the issue aborts, and so does a covered claim that
  // has it.
  if (outside != (claim.date < reference.release().history_start)) std::abort();
  if (outside) {
    if (q.issues.size() != 1 || q.total.value != 0) std::abort();
    // A line built from its act alone is the untouched form, so any other field that differs from
    // its default aborts.
    for (const auto& l : q.lines)
      if (!(l == b::QuotedLine{.act = l.act})) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  if (in.flag()) {
    // The reference comes first because the claim draws its act codes from it, and both read the
    // same byte stream.
    const auto reference = synthetic(in);
    check(reference, claim_over(reference, in));
  } else {
    check(bundled(), claim_over(bundled(), in));
  }
  return 0;
}
