/*
 * Checks the binary snapshot format in both directions between a domain Nomenclature and bytes.
 * The path out goes from the domain objects to dto::Snapshot records, then through a
 * record::Writer to bytes behind a six-byte header; decode goes back and reports a SnapshotError
 * when it refuses the input. The tests enter at the level that suits the case: whole references
 * for round trips, altered records for bad field values, altered bytes for what the records cannot
 * express. One layout is also spelled out byte by byte, so a change made alike in writer and
 * reader still fails. The last tests read the bundled snapshot.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "domain/practitioner.h"
#include "record/writer.h"
#include "storage/dto.h"
#include "storage/snapshot.h"
#include "support/builders.h"
#include "testing/result_matchers.h"

namespace ccam::storage {
namespace {

using namespace ccam::testing;
namespace d = ccam::domain;

using Bytes = std::vector<std::uint8_t>;

// The format number takes two bytes, low byte first, so header(0, 1) announces format 256.
Bytes header(std::uint8_t lo = 1, std::uint8_t hi = 0) { return {'C', 'C', 'A', 'M', lo, hi}; }

// Writes records as they are, without going through encode, so that invalid values can reach
// decode. The header must be written first.
Bytes with_header(const dto::Snapshot& s) {
  record::Writer w;
  w.raw(header());
  s.write(w);
  return w.take();
}

// A small reference with something of every kind, including prices beyond grid 63.
d::Nomenclature small() {
  std::vector<d::Act> acts;
  // Grids 1 and 2 share the price 100, while grid 70 lies beyond a 64-bit mask; the two cases are
  // stored differently.
  auto v = version(day(2025, 1, 1), std::nullopt, "label", 2, {priced_activity(1, {{1, 100}, {2, 100}, {70, 5}}, 1)});
  v.activities[0].complements = {{code("BBBB001"), activity(1)}};
  v.activities[0].phases[0].min_age = 1;
  v.sex = d::Sex::female;
  v.kind = d::ActKind::procedure;
  v.reimbursement = d::Reimbursement::under_conditions;
  v.prior_agreement = true;
  acts.push_back(act("AAAA001", {v}));
  // This label repeats the text of AAAA001 and of chapter 1, which gives the interning checks
  // three users of one string.
  acts.push_back(act("BBBB001", {version(day(2025, 1, 1), day(2026, 1, 1), "label", std::nullopt)}));
  d::Rules rules;
  rules.tariffs[{mod('A'), d::GridCode{1}}] = d::Timeline<d::ModifierTariff>(
      {{d::Period{day(2025, 1, 1)}, d::ModifierTariff{d::SharedText("age"), d::Rate{1000}, d::Cents{2300}}}});
  // This period starts and ends on the same day and so covers nothing, yet it has to survive the
  // round trip. Timelines drop such rows; the periods of compatible pairs do not.
  rules.compatible_pairs[{mod('A'), mod('F')}] = {d::Period{day(2025, 1, 1), day(2025, 1, 1)}};
  rules.age_limits[mod('E')] = d::Timeline<d::AgeLimit>(
      {{d::Period{day(2005, 3, 25)}, d::AgeLimit{std::nullopt, d::AgeBound{5, d::AgeUnit::years}}}});
  rules.single_use[mod('F')] = d::Timeline<bool>({{d::Period{day(2005, 3, 25)}, true}});
  rules.max_priced = d::Timeline<std::uint8_t>({{d::Period{day(2005, 3, 25)}, 4}});
  rules.association_rates[{*d::AssociationCode::from_value(2), d::GridCode{1}}] =
      d::Timeline<d::Rate>({{d::Period{day(2005, 3, 25)}, d::Rate{500}}});
  rules.complement_rates[d::GridCode{1}] = d::Timeline<d::Rate>({{d::Period{day(2005, 3, 25)}, d::Rate{1000}}});
  rules.add_grid(d::PsContext{32}, d::BeneficiaryContext{1}, day(2005, 3, 25), std::nullopt, d::GridCode{1});
  d::Labels labels;
  labels.grids[d::GridCode{1}] = d::SharedText("grid one");
  labels.practitioner_contexts[d::PsContext{32}] = d::SharedText("secteur 1");
  labels.beneficiary_contexts[d::BeneficiaryContext{1}] = d::SharedText("Tout contexte");
  labels.activities.insert_or_assign(activity(4), d::SharedText("anesthésie"));
  labels.phases.insert_or_assign(phase(0), d::SharedText("Phase par defaut"));
  labels.modifiers.insert_or_assign(mod('A'), d::SharedText("age"));
  // Chapter 1 is the child of chapter 2 and is listed after it. Chapters are written by id, so
  // chapter 1 comes first and its "label" opens the string table.
  d::Chapters chapters({{2, std::nullopt, "01", d::SharedText("one")}, {1, 2, "01.01", d::SharedText("label")}});
  return d::Nomenclature({84, day(2026, 7, 31), day(2025, 1, 1)}, std::move(acts), std::move(chapters),
                         {{code("BBBB001"), code("AAAA001")}}, std::move(rules), std::move(labels));
}

TEST(Snapshot, EncodeAndDecodeRoundTrip) {
  const auto reference = small();
  const Bytes bytes = encode(reference);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), header());
  auto decoded = decode(bytes);
  ASSERT_THAT(decoded, IsOk());
  EXPECT_EQ(*decoded, reference);
  // Encoding the decoded value must give the same bytes, so the output depends on the content and
  // not on the order in which the reference was put together.
  EXPECT_EQ(encode(*decoded), bytes);
  EXPECT_EQ(decoded->act(code("AAAA001"))->versions()[0].activities[0].phases[0].prices.get(d::GridCode{70}),
            d::Cents{5});

  // Texts are interned once, in order of first use, and shared again after decoding.
  const auto s = dto::Snapshot::from_domain(reference);
  // The first two texts come from the chapters in id order. "age" appears once although both a
  // tariff and a modifier label use it. The extra parentheses keep the macro from splitting the
  // braced list at its commas.
  EXPECT_EQ(s.strings, (std::vector<std::string>{"label", "one", "age", "grid one", "secteur 1", "Tout contexte",
                                                "anesthésie", "Phase par defaut"}));
  // Grids with equal prices share one group, a price with a 64-bit mask of grids. Grid 70 has no
  // bit in that mask and goes to the extra list with its number.
  EXPECT_EQ(s.acts[0].versions[0].activities[0].phases[0].groups.size(), 1u);
  EXPECT_EQ(s.acts[0].versions[0].activities[0].phases[0].extra_prices.size(), 1u);
  const auto& a = decoded->act(code("AAAA001"))->versions()[0];
  const auto& b = decoded->act(code("BBBB001"))->versions()[0];
  EXPECT_TRUE(a.long_label.same_storage(b.long_label));
  EXPECT_TRUE(a.long_label.same_storage(decoded->chapters().get(1)->label));
}

// Expected snapshot bytes written out field by field, independently of the writer.
struct Expected {
  Bytes bytes;
  // Like the other methods, returns the object itself, so calls can be chained in the order of the
  // fields.
  Expected& raw(std::initializer_list<std::uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  // Writes seven bits per byte, lowest first, with the top bit set on every byte but the last.
  // 1000 becomes E8 07, and zero still takes one byte.
  Expected& u(std::uint64_t n) {  // LEB128
    for (; n >= 0x80; n >>= 7) bytes.push_back(static_cast<std::uint8_t>(n | 0x80));
    bytes.push_back(static_cast<std::uint8_t>(n));
    return *this;
  }
  // Maps signed numbers to unsigned ones so that small negative values stay short: 100 becomes 200
  // and -250 becomes 499.
  Expected& z(std::int64_t n) {
    return u(n >= 0 ? 2 * static_cast<std::uint64_t>(n) : 2 * static_cast<std::uint64_t>(-n) - 1);
  }
  // A date is the decimal number yyyymmdd written as one variable-length integer, not three
  // separate fields.
  Expected& date(std::uint32_t yyyymmdd) { return u(yyyymmdd); }
  // The length counts bytes, not characters, so an accented letter in UTF-8 counts as two.
  Expected& text(std::string_view s) {
    u(s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // No length is written, since the act codes passed here all have seven characters.
  Expected& code(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
};

TEST(Snapshot, LayoutFieldByField) {
  auto v = version(day(2025, 1, 1), day(2026, 1, 1), "L", 3);
  v.short_label = d::SharedText("S");
  v.kind = d::ActKind::procedure;
  v.sex = d::Sex::female;
  v.reimbursement = d::Reimbursement::under_conditions;
  v.prior_agreement = true;
  // Grids 0 and 2 share a price and grid 1 between them has another, so the first group's mask has
  // a gap. The negative price exercises the signed encoding, and the missing minimum age beside a
  // maximum of 12 shows both forms of an optional.
  d::Phase ph{phase(1),
              d::GridPrices({{d::GridCode{0}, d::Cents{100}},
                             {d::GridCode{2}, d::Cents{100}},
                             {d::GridCode{1}, d::Cents{-250}},
                             {d::GridCode{70}, d::Cents{5}}}),
              std::nullopt, 12};
  // Bit 10 alone is set, which appears in the bytes as the number 1024.
  v.activities = {
      {activity(4), d::ModifierSet{std::uint64_t{1} << 10}, {ph}, {{code("BBBB001"), activity(1)}}}};
  std::vector<d::Act> acts;
  acts.push_back(act("AAAA001", {v}));

  const d::Date d2005 = day(2005, 3, 25);
  d::Rules rules;
  rules.tariffs[{mod('A'), d::GridCode{1}}] = d::Timeline<d::ModifierTariff>(
      {{d::Period{day(2025, 1, 1)}, d::ModifierTariff{d::SharedText("T"), d::Rate{1000}, d::Cents{2300}}}});
  rules.compatible_pairs[{mod('A'), mod('F')}] = {d::Period{day(2025, 1, 1), day(2026, 1, 1)}};
  rules.age_limits[mod('E')] = d::Timeline<d::AgeLimit>(
      {{d::Period{d2005}, d::AgeLimit{std::nullopt, d::AgeBound{5, d::AgeUnit::years}}}});
  rules.single_use[mod('F')] = d::Timeline<bool>({{d::Period{d2005}, true}});
  rules.max_priced = d::Timeline<std::uint8_t>({{d::Period{d2005}, 4}});
  rules.association_rates[{*d::AssociationCode::from_value(2), d::GridCode{1}}] =
      d::Timeline<d::Rate>({{d::Period{d2005}, d::Rate{500}}});
  rules.complement_rates[d::GridCode{1}] = d::Timeline<d::Rate>({{d::Period{d2005}, d::Rate{1000}}});
  rules.add_grid(d::PsContext{32}, d::BeneficiaryContext{1}, d2005, std::nullopt, d::GridCode{1});
  d::Labels labels;
  labels.grids[d::GridCode{1}] = d::SharedText("G");
  labels.practitioner_contexts[d::PsContext{32}] = d::SharedText("P");
  labels.beneficiary_contexts[d::BeneficiaryContext{1}] = d::SharedText("B");
  labels.activities.insert_or_assign(activity(4), d::SharedText("An"));
  labels.phases.insert_or_assign(phase(0), d::SharedText("Ph"));
  labels.modifiers.insert_or_assign(mod('A'), d::SharedText("T"));
  // The chapters are listed with the higher id first, although the bytes hold chapter 2 before
  // chapter 3. Both use the label "Ch", which therefore takes a single place in the string table.
  d::Chapters chapters({{3, 2, "01.01", d::SharedText("Ch")}, {2, std::nullopt, "01", d::SharedText("Ch")}});
  const d::Nomenclature reference({84, day(2026, 7, 31), day(2025, 1, 1)}, std::move(acts),
                                  std::move(chapters), {{code("BBBB001"), code("AAAA001")}}, std::move(rules),
                                  std::move(labels));

  Expected e;
  e.raw({'C', 'C', 'A', 'M', 0x01, 0x00});
  // The first byte says that a release number is present and 0x54 is 84. The next four bytes are
  // 20260731 and the last four 20250101, both as variable-length integers.
  e.raw({0x01, 0x54, 0xFB, 0xCE, 0xD4, 0x09, 0xF5, 0xFB, 0xD3, 0x09});  // release 84, 20260731, 20250101
  // The nine texts stand in order of first use, and later fields name them by position: "Ch" is 0,
  // "L" 1, "T" 3 and "Ph" 8. A new text near the front shifts every index after it.
  e.u(9).text("Ch").text("L").text("S").text("T").text("G").text("P").text("B").text("An").text("Ph");
  e.u(2);  // chapters by id: id, parent, number inline, label
  // An optional field starts with a tag byte: 0 means absent and nothing follows, 1 means that the
  // value comes next. Chapter 2 has no parent; chapter 3 has the tag 1 and then parent 2.
  e.u(2).raw({0}).text("01").u(0);
  e.u(3).raw({1}).u(2).text("01.01").u(0);
  e.u(1).code("AAAA001").u(1);               // one act, one version
  e.date(20250101).raw({1}).date(20260101);  // period
  e.u(1).u(2);                               // long, short label
  e.raw({1}).raw({1}).u(3);                  // kind, chapter
  e.raw({2, 3, 1});                          // sex, reimbursement, prior agreement
  e.u(1).raw({4}).u(1024);                   // one activity: code, modifiers
  e.u(1).raw({1});                           // one phase: code
  // Each bit stands for one grid: 0b101 is grids 0 and 2 at 100, and 0b10 is grid 1 at -250.
  e.u(2).z(100).u(0b101).z(-250).u(0b10);    // price groups in the order of their lowest grid
  e.u(1).u(70).z(5);                         // extra prices
  e.raw({0}).raw({1, 12});                   // minimum age, maximum age
  e.u(1).code("BBBB001").raw({1});           // complements
  e.u(1).code("AAAA001").code("BBBB001");    // incompatible pairs, lower code first
  // The keyed rule tables share one pattern: number of keys, then for each key its parts, the
  // number of rows, and each row's period and value. A modifier is a text of one character, so "A"
  // takes a length byte and a letter. Here the row holds the coefficient 1000, the signed amount
  // 2300 and label index 3.
  e.u(1).text("A").u(1).u(1).date(20250101).raw({0}).u(1000).z(2300).u(3);        // tariffs
  e.u(1).text("A").text("F").u(1).date(20250101).raw({1}).date(20260101);         // compatible pairs
  // After the period come the absent minimum, a single 0, and the present maximum: tag 1, the
  // value 5 and the unit byte 2 for years.
  e.u(1).text("E").u(1).date(20050325).raw({0}).raw({0}).raw({1}).u(5).raw({2});  // age limits
  e.u(1).text("F").u(1).date(20050325).raw({0}).raw({1});                         // single use
  // This timeline has no key, so the count of rows comes directly.
  e.u(1).date(20050325).raw({0}).raw({4});                                        // max priced
  e.u(1).raw({2}).u(1).u(1).date(20050325).raw({0}).u(500);                       // association rates
  e.u(1).u(1).u(1).date(20050325).raw({0}).u(1000);                               // complement rates
  e.u(1).u(32).u(1).u(1).date(20050325).raw({0}).u(1);                            // grids
  e.u(1).u(1).u(4);                                                               // labels: grids
  e.u(1).u(32).u(5);                                                              // practitioner contexts
  e.u(1).u(1).u(6);                                                               // beneficiary contexts
  e.u(1).raw({4}).u(7);                                                           // activities
  e.u(1).raw({0}).u(8);                                                           // phases
  // Label index 3 is the "T" already used by the tariff.
  e.u(1).text("A").u(3);                                                          // modifiers

  // Checking encode and decode separately against hand-written bytes catches errors that cancel
  // out in a round trip.
  EXPECT_EQ(encode(reference), e.bytes);
  auto decoded = decode(e.bytes);
  ASSERT_THAT(decoded, IsOk());
  EXPECT_EQ(*decoded, reference);
}

// Applies one change to the records of the small reference and decodes them.
result::Result<d::Nomenclature, SnapshotError> decode_changed(const std::function<void(dto::Snapshot&)>& change) {
  // The records are rebuilt on every call, so one change cannot leak into the next case.
  auto s = dto::Snapshot::from_domain(small());
  change(s);
  return decode(with_header(s));
}

TEST(Snapshot, EveryMalformedInputIsRefusedWithItsError) {
  const auto not_a_snapshot = SnapshotError::not_a_snapshot();
  const auto corrupted = SnapshotError::corrupted();
  const Bytes good = encode(small());
  // One extra byte after valid content must be refused, so decode has to check that it has used up
  // the whole input.
  Bytes appended = good;
  appended.push_back(0);
  const Bytes truncated(good.begin(), good.end() - 1);
  // The first field after the header is the tag of the optional release number, where 2 is neither
  // absent nor present.
  Bytes release_tag = header();
  release_tag.push_back(2);
  // The leading 0 means no release number. The next five bytes decode to 0x10 shifted left by 28,
  // which is 2^32, one more than a 32-bit field can hold.
  Bytes wide_u32 = header();
  for (std::uint8_t b : {0, 0x80, 0x80, 0x80, 0x80, 0x10}) wide_u32.push_back(b);
  struct Raw {
    const char* what;
    Bytes bytes;
    SnapshotError expected;
  };
  // The error depends on how far reading gets. Fewer than six bytes or a different magic is not a
  // snapshot, and a complete header with another format number is unsupported even when nothing
  // follows. Only past a valid header does a problem count as corruption, including a body that is
  // missing altogether.
  const Raw raw[] = {
      {"empty", {}, not_a_snapshot},
      {"3 bytes", {'C', 'C', 'A'}, not_a_snapshot},
      {"magic alone", {'C', 'C', 'A', 'M'}, not_a_snapshot},
      {"magic and one byte", {'C', 'C', 'A', 'M', 1}, not_a_snapshot},
      {"fourth byte", {'C', 'C', 'A', 'X', 1, 0}, not_a_snapshot},
      {"format 2", header(2, 0), SnapshotError::unsupported_format(2)},
      {"format 256", header(0, 1), SnapshotError::unsupported_format(256)},
      {"header alone", header(), corrupted},
      {"one byte appended", appended, corrupted},
      {"last byte removed", truncated, corrupted},
      {"option tag 2", release_tag, corrupted},
      {"32-bit number too wide", wide_u32, corrupted},
  };
  for (const auto& c : raw) EXPECT_THAT(decode(c.bytes), IsError(c.expected)) << c.what;
  EXPECT_EQ(SnapshotError::unsupported_format(2).message(), "the snapshot format 2 is not supported");
  EXPECT_EQ(not_a_snapshot.message(), "the data is not a CCAM snapshot");
  EXPECT_EQ(corrupted.message(), "the snapshot is corrupted");

  using S = dto::Snapshot;
  struct Changed {
    const char* what;
    std::function<void(S&)> change;
  };
  // Returns a reference, so the changes below edit the records in place. Inside this test the name
  // hides the version builder.
  auto version = [](S& s) -> dto::VersionDto& { return s.acts[0].versions[0]; };
  // Each entry breaks one field of records that are otherwise valid. Several sit just past a
  // limit: a string index equal to the table length is the first one without a text, sex 3 follows
  // the 2 written for female, and reimbursement 4 follows the 3 for under_conditions. An end date
  // of 0 is refused and not read as an open end, because openness is told by the tag.
  const Changed changes[] = {
      {"string index equal to the table length",
       [&](S& s) { version(s).long_label = static_cast<std::uint32_t>(s.strings.size()); }},
      {"date 20250230", [](S& s) { s.release.effective_date = 20250230; }},
      {"date 0", [](S& s) { s.release.history_start = 0; }},
      {"version end 0", [&](S& s) { version(s).period.end = 0; }},
      {"empty version list", [](S& s) { s.acts[1].versions.clear(); }},
      {"lower-case act code", [](S& s) { s.acts[0].code[0] = 'a'; }},
      {"lower-case pair code", [](S& s) { s.incompatible_pairs[0].second[1] = 'a'; }},
      {"lower-case complement", [&](S& s) { version(s).activities[0].complements[0].first[3] = 'b'; }},
      {"complement activity 0", [&](S& s) { version(s).activities[0].complements[0].second = 0; }},
      {"kind 3", [&](S& s) { version(s).kind = 3; }},
      {"sex 3", [&](S& s) { version(s).sex = 3; }},
      {"reimbursement 0", [&](S& s) { version(s).reimbursement = 0; }},
      {"reimbursement 4", [&](S& s) { version(s).reimbursement = 4; }},
      {"activity 0", [&](S& s) { version(s).activities[0].code = 0; }},
      {"activity 10", [&](S& s) { version(s).activities[0].code = 10; }},
      {"phase 10", [&](S& s) { version(s).activities[0].phases[0].code = 10; }},
      {"association code 6", [](S& s) { std::get<0>(s.rules.association_rates[0]) = 6; }},
      {"age unit 3", [](S& s) { s.rules.age_limits[0].second[0].value.max->second = 3; }},
      {"modifier character", [](S& s) { std::get<0>(s.rules.tariffs[0]) = U'é'; }},
      {"activity label 0", [](S& s) { s.labels.activities[0].first = 0; }},
      {"phase label 10", [](S& s) { s.labels.phases[0].first = 10; }},
      {"tariff label index", [](S& s) { std::get<2>(s.rules.tariffs[0])[0].value.label = 1000; }},
  };
  for (const auto& c : changes) EXPECT_THAT(decode_changed(c.change), IsError(corrupted)) << c.what;
}

TEST(Snapshot, BooleansAndCharactersAreCheckedInTheBytes) {
  // Locate the prior-agreement byte by encoding the reference with and without it.
  auto with = dto::Snapshot::from_domain(small());
  auto without = with;
  without.acts[0].versions[0].prior_agreement = false;
  Bytes a = with_header(with);
  const Bytes b = with_header(without);
  // A flag takes one byte whether true or false, so both encodings line up and the first
  // difference is the flag itself.
  ASSERT_EQ(a.size(), b.size());
  std::size_t at = 0;
  while (a[at] == b[at]) ++at;
  // Only 0 and 1 are accepted for a flag; other values are refused, not read as true.
  a[at] = 2;
  EXPECT_THAT(decode(a), IsError(SnapshotError::corrupted()));

  // Character fields: an empty text or one longer than 4 bytes fails; the first
  // character of a longer valid text is taken.
  auto modifier_bytes = [](const std::string& text) {
    auto s = dto::Snapshot::from_domain(small());
    std::get<0>(s.rules.tariffs[0]) = U'Q';  // written as the one byte "Q", then replaced below
    Bytes bytes = with_header(s);
    // The needle includes the length byte, so the entire field is replaced. No text or code of the
    // small reference contains a "Q", which makes this letter a usable marker.
    Bytes needle = {1, 'Q'};
    auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    // The length byte matches the new text, so the fields after it stay aligned and only the text
    // itself is on trial.
    Bytes replacement = {static_cast<std::uint8_t>(text.size())};
    replacement.insert(replacement.end(), text.begin(), text.end());
    bytes.erase(it, it + 2);
    bytes.insert(it, replacement.begin(), replacement.end());
    return bytes;
  };
  EXPECT_THAT(decode(modifier_bytes("")), IsError(SnapshotError::corrupted()));
  EXPECT_THAT(decode(modifier_bytes("AAAAA")), IsError(SnapshotError::corrupted()));
  // The length is valid here, but 0xC3 opens a two-byte UTF-8 character whose second byte is
  // absent.
  EXPECT_THAT(decode(modifier_bytes("\xC3")), IsError(SnapshotError::corrupted()));
  auto first_taken = decode(modifier_bytes("ZY"));
  ASSERT_THAT(first_taken, IsOk());
  EXPECT_TRUE(first_taken->rules().tariffs.contains({mod('Z'), d::GridCode{1}}));
}

TEST(Snapshot, LenientFieldsAreNormalised) {
  auto decoded = decode_changed([](dto::Snapshot& s) {
    // Modifier characters in lower case are accepted and read as upper case, unlike act codes,
    // where a lower-case letter is refused.
    std::get<0>(s.rules.tariffs[0]) = U'a';
    s.labels.modifiers[0].first = U'a';
    // Bit 40 stands for no known modifier and is cleared without an error, which leaves only bit
    // 0, already set before.
    s.acts[0].versions[0].activities[0].modifiers |= std::uint64_t{1} << 40;
    s.acts[0].versions[0].period.end = s.acts[0].versions[0].period.start;  // kept, though empty
    s.rules.max_priced[0].period.end = s.rules.max_priced[0].period.start;  // dropped
    // 29 February is accepted in a leap year, whereas 20250230 is refused above.
    s.release.effective_date = 20240229;
  });
  ASSERT_THAT(decoded, IsOk());
  EXPECT_TRUE(decoded->rules().tariffs.contains({mod('A'), d::GridCode{1}}));
  EXPECT_TRUE(decoded->labels().modifiers.contains(mod('A')));
  const auto& v = decoded->act(code("AAAA001"))->versions()[0];
  EXPECT_EQ(v.activities[0].modifiers.bits, std::uint64_t{1});
  EXPECT_TRUE(v.period.is_empty());
  EXPECT_TRUE(decoded->rules().max_priced.empty());
  // The date comes back unchanged, so the calendar check does not shift valid dates.
  EXPECT_EQ(decoded->release().effective_date, day(2024, 2, 29));
  // Compatible-pair periods are kept as stored, empty ones included.
  EXPECT_EQ(decoded->rules().compatible_pairs.begin()->second.size(), 1u);
}

TEST(Snapshot, RepeatedKeysAndActsFollowTheModelRules) {
  auto decoded = decode_changed([](dto::Snapshot& s) {
    s.acts.push_back(s.acts[0]);
    s.acts.back().versions[0].long_label = 0;  // a second AAAA001, dropped
    // Grid 1 already has the rate 1000 from 2005-03-25. For a repeated rule key the later entry
    // replaces the earlier one, so 750 is expected, while a repeated act is dropped.
    s.rules.complement_rates.push_back({1, {{{20050325, std::nullopt}, 750}}});
    // The same pair the other way round is one pair, not two.
    s.incompatible_pairs.push_back({s.incompatible_pairs[0].second, s.incompatible_pairs[0].first});
    // An act paired with itself is discarded, so a single pair is left in the end.
    s.incompatible_pairs.push_back({s.acts[0].code, s.acts[0].code});
  });
  ASSERT_THAT(decoded, IsOk());
  EXPECT_EQ(decoded->acts().size(), 2u);
  EXPECT_EQ(decoded->act(code("AAAA001"))->versions()[0].long_label.str(), "label");
  EXPECT_EQ(decoded->rules().complement_rate(d::GridCode{1}, day(2025, 1, 1)), d::Rate{750});
  EXPECT_EQ(decoded->incompatible_pairs().size(), 1u);
}

TEST(Bundled, DecodesAndReencodesToTheSameBytes) {
  auto reference = bundled();
  ASSERT_THAT(reference, IsOk());
  const auto bytes = bundled_bytes();
  // The embedded bytes must be exactly what encode writes today. A change in the order of fields,
  // of keys or of the string table therefore calls for a regenerated snapshot, even if decode
  // still reads the old one.
  EXPECT_EQ(encode(*reference), Bytes(bytes.begin(), bytes.end()));
}

// The built-in reference is the illustrative stand-in unless another snapshot is embedded.
TEST(Bundled, StandInHoldsTheActsAndRulesThatOtherPartsName) {
  auto loaded = bundled();
  ASSERT_THAT(loaded, IsOk());
  const auto& n = *loaded;
  // The counts and codes below describe the built-in data without a release number; data that
  // carries a number ends the test here.
  if (n.release().number) GTEST_SKIP() << "an official release is embedded";
  EXPECT_EQ(n.release().effective_date, day(2025, 1, 1));
  EXPECT_EQ(n.release().history_start, day(2025, 1, 1));
  EXPECT_EQ(n.acts().size(), 39u);
  EXPECT_EQ(n.chapters().size(), 44u);
  EXPECT_EQ(n.chapters().children(std::nullopt).size(), 19u);
  // Several rules change between these dates: modifier O becomes single-use, and the upper age for
  // modifier 9 goes from 25 to 26 years.
  const d::Date d2025 = day(2025, 3, 1);
  const d::Date d2026 = day(2026, 3, 1);

  const auto* aaja006 = n.version_at(code("AAJA006"), d2025);
  ASSERT_NE(aaja006, nullptr);
  std::vector<std::string> complements;
  // The inner activity is the test builder that makes an activity code; the outer one looks that
  // code up in the version.
  for (const auto& c : aaja006->activity(activity(1))->complements) {
    complements.push_back(c.act.str());
    EXPECT_EQ(n.version_at(c.act, d2025)->kind, d::ActKind::complementary) << c.act;
  }
  EXPECT_EQ(complements, (std::vector<std::string>{"EAMA001", "EAMA002", "PAFA010", "YYYY188", "YYYY189"}));
  // The path runs from the top chapter down, so its last element is the act's own chapter. The
  // version is dereferenced without a check, so the code passed must exist at d2025.
  auto chapter_number = [&](const char* act_code) {
    return n.chapter_path(*n.version_at(code(act_code), d2025)).back()->number;
  };
  EXPECT_EQ(chapter_number("YYYY188"), "19.02.03");
  EXPECT_EQ(chapter_number("YYYY189"), "19.02.05");
  EXPECT_EQ(chapter_number("EAMA001"), "18.02.04.05");
  EXPECT_EQ(chapter_number("PAFA010"), "18.02.15");
  EXPECT_EQ(chapter_number("AHQP008"), "01.01.01.01");
  // One path element per level: 19, 19.02 and 19.02.03.
  EXPECT_EQ(n.chapter_path(*n.version_at(code("YYYY188"), d2025)).size(), 3u);
  // These acts sit in the same chapter as YYYY188 but are of another kind, so the kind cannot be
  // derived from the chapter.
  for (const char* c : {"YYYY603", "YYYY740", "YYYY285"}) {
    EXPECT_EQ(chapter_number(c), "19.02.03");
    EXPECT_EQ(n.version_at(code(c), d2025)->kind, d::ActKind::isolated);
  }
  for (const char* c : {"AALB001", "AALA004", "AHQP008", "AHQP011", "AHQB024", "ALQP003", "ALQP006", "ZFQP003",
                        "AMQP012", "ALQP005", "AMQP014", "NDCA002"})
    EXPECT_NE(n.version_at(code(c), d2025), nullptr) << c;

  // Edge cases the data carries.
  EXPECT_EQ(n.version_at(code("JGFA015"), d2025)->sex, d::Sex::male);
  EXPECT_EQ(n.version_at(code("JQQP001"), d2025)->activities[0].phases[0].max_age, 1);
  EXPECT_NE(n.version_at(code("NEKA020"), d2025)->long_label, n.version_at(code("NEKA020"), d2026)->long_label);
  EXPECT_EQ(n.version_at(code("NJFA001"), day(2025, 7, 1)), nullptr);
  EXPECT_EQ(n.version_at(code("NZLB001"), d2025), nullptr);
  EXPECT_NE(n.version_at(code("DBKA006"), d2025)->activity(activity(5)), nullptr);
  EXPECT_TRUE(n.incompatible(code("NEKA012"), code("NEKA020")));
  EXPECT_EQ(n.price(code("HBLD038"), activity(1), phase(1), d::GridCode{3}, d2025), d::Cents{7000});

  // Rules.
  const auto& r = n.rules();
  // Indexed by association code minus one: code 2 reads 500 and code 3 reads 750, the same on each
  // of the grids 0 to 4.
  const std::uint32_t rates[] = {1000, 500, 750, 1000, 1000};
  for (std::uint8_t c = 1; c <= 5; ++c)
    for (std::uint16_t g = 0; g <= 4; ++g)
      EXPECT_EQ(r.association_rate(*d::AssociationCode::from_value(c), d::GridCode{g}, d2025), d::Rate{rates[c - 1]});
  for (std::uint16_t g = 0; g <= 4; ++g) {
    EXPECT_EQ(r.modifier_tariff(mod('A'), d::GridCode{g}, d2025)->fixed, d::Cents{2300});
    EXPECT_EQ(r.complement_rate(d::GridCode{g}, d2025), d::Rate{1000});
  }
  EXPECT_EQ(r.max_priced_modifiers(d2025), 4);
  for (char m : {'F', 'M', 'P', 'S', 'U'}) EXPECT_TRUE(r.modifier_single_use(mod(m), d2025)) << m;
  EXPECT_FALSE(r.modifier_single_use(mod('O'), d2025));
  EXPECT_TRUE(r.modifier_single_use(mod('O'), d2026));
  EXPECT_FALSE(r.modifiers_compatible(mod('F'), mod('P'), d2025));
  // The parentheses around the expected bound stop the macro from splitting it at its commas.
  EXPECT_EQ(r.modifier_age_limit(mod('9'), d2026)->max, (d::AgeBound{26, d::AgeUnit::years}));
  EXPECT_EQ(r.modifier_age_limit(mod('9'), d2025)->max, (d::AgeBound{25, d::AgeUnit::years}));
  for (char m : {'E', 'G', 'N'}) EXPECT_NE(r.modifier_age_limit(mod(m), d2025), nullptr) << m;
  EXPECT_EQ(r.modifier_tariff(mod('J'), d::GridCode{1}, day(2025, 8, 1))->coefficient, d::Rate{1100});
  // The row giving 1100 is over on 2025-10-01, and the lookup returns to the one giving 1065.
  EXPECT_EQ(r.modifier_tariff(mod('J'), d::GridCode{1}, day(2025, 10, 1))->coefficient, d::Rate{1065});

  // Every practitioner context and beneficiary context has a grid with a label,
  // and every practitioner the billing profile can describe has a context.
  for (std::uint16_t ps = 1; ps <= 54; ++ps) {
    EXPECT_TRUE(n.labels().practitioner_contexts.contains(d::PsContext{ps})) << ps;
    for (std::uint16_t bn = 1; bn <= 4; ++bn) {
      const auto grid = r.grid(d::PsContext{ps}, d::BeneficiaryContext{bn}, d2025);
      // Stops the test before the empty optional would be dereferenced on the next line.
      ASSERT_TRUE(grid) << ps << "/" << bn;
      EXPECT_TRUE(n.labels().grids.contains(*grid));
    }
  }
  // This combination must have a context, because the optional is dereferenced directly. No
  // beneficiary context is passed: grid_for takes only the practitioner context and the date.
  EXPECT_EQ(n.grid_for(*d::Practitioner{d::PracticeOption::optam_co, d::Sector::sector_2,
                                        d::Specialty::surgery_obstetrics}
                            .ps_context(),
                       d2025),
            d::GridCode{1});
  EXPECT_EQ(n.labels().beneficiary_contexts.at(d::BeneficiaryContext{1}).str(), "Tout contexte");
  EXPECT_EQ(n.labels().activities.at(activity(4)).str(), "anesthésie");
  EXPECT_EQ(n.labels().phases.at(phase(0)).str(), "Phase par defaut");
  EXPECT_EQ(n.labels().grids.at(d::GridCode{0}).str(), "Tous secteurs");
  // Modifier names come from two places, the tariff rows and the label table. A modifier named by
  // a tariff must have an entry in the table as well.
  for (const auto& [m, label] : r.latest_modifier_labels()) EXPECT_TRUE(n.labels().modifiers.contains(m)) << m;
}

}  // namespace
}  // namespace ccam::storage
