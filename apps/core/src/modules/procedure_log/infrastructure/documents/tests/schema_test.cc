/*
 * Pins the form in which procedure entries lie in a CRDT document: how keys, ids and milliseconds
 * are parsed, how much the reader forgives, and which keys a save removes. The first test calls
 * the `schema` helpers directly. The others put raw values into the entries document, so that
 * malformed states can be tried, then go through `read_entry` or `read_entries` and compare the
 * domain object. The last one mixes `write_entry` with raw writes and compares the exact key set
 * left in the map.
 */
#include "modules/procedure_log/infrastructure/documents/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "modules/procedure_log/infrastructure/documents/entry_repository.h"
#include "modules/procedure_log/infrastructure/documents/tests/register_fixture.h"

namespace procedure_log::infrastructure::testing {
namespace {

using domain::attention::AttentionKey;
using domain::entry::ProcedureEntry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kEntries = "procedure_log.entries";
const std::string kKey = id(1).to_string();

using RawWrite = std::function<::crdt::Result<void>(::crdt::Document&, ObjId)>;

::crdt::Result<void> put(::crdt::Document& doc, ObjId map, std::string_view key, ::crdt::ScalarValue value) {
  return doc.put(map, key, std::move(value));
}

// One raw value under `key` in an entry map that is otherwise readable.
RawWrite value(std::string key, ::crdt::ScalarValue scalar) {
  // The scalar is copied on each call and not moved out: the captures of this lambda are const,
  // and a `std::function` may be called more than once.
  return [key = std::move(key), scalar = std::move(scalar)](::crdt::Document& doc, ObjId map) {
    return put(doc, map, key, scalar);
  };
}

// One row of the tolerant reader table: `write` fills or spoils an entry map, `check` looks at
// what `read_entry` made of it. All rows run in one loop, so `name` is what tells them apart in a
// failure message.
struct ReaderCase {
  std::string name;
  RawWrite write;
  std::function<void(const ProcedureEntry&)> check;
};

TEST(Schema, MillisAndKeys) {
  // Times before the epoch round down to the earlier day: -1 ms is 1969-12-31 with 86,399 whole
  // seconds and 999 ms, held as 999,000,000 ns. Division toward zero would leave day 0 with a
  // negative remainder.
  EXPECT_EQ(schema::from_millis(-1), calendar::UtcDateTime::from_parts(date("1969-12-31"), 86'399, 999'000'000));
  // A count beyond the calendar's range gives no value rather than a wrapped date.
  EXPECT_EQ(schema::from_millis(std::numeric_limits<std::int64_t>::max()), std::nullopt);
  // -1,500 ms is 23:59:58.5 on the last day of 1969, so the way back has to add half a second to
  // -2 s.
  EXPECT_EQ(schema::to_millis(*schema::from_millis(-1'500)), -1'500);

  const std::string text = id(7).to_string();
  EXPECT_EQ(schema::parse_key(text), id(7));
  std::string upper = text;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string bare = text;
  std::erase(bare, '-');
  // `Uuid::parse` takes all four spellings for id 7 while `parse_key` refuses them. Were both
  // equally lenient, several root keys could name the same entry.
  for (const std::string& other : {upper, "{" + text + "}", "urn:uuid:" + text, bare}) {
    EXPECT_EQ(uuid::Uuid::parse(other), id(7)) << other;
    EXPECT_EQ(schema::parse_key(other), std::nullopt) << other;
  }

  // Any white space separates; pieces in any UUID form count; others are skipped.
  EXPECT_THAT(schema::parse_ids(" " + text + "  junk\t" + upper + "\u00a0{" + text + "}\n"),
              ElementsAre(id(7), id(7), id(7)));
  EXPECT_THAT(schema::parse_ids(""), IsEmpty());

  // A slot names one occurrence in a list that may repeat an id. Counting is per id: the first
  // occurrence is the bare id and the nth gets "#n", so 1, 2, 1, 1 becomes 1, 2, 1#2, 1#3.
  EXPECT_THAT(schema::slots(std::vector{id(1), id(2), id(1), id(1)}),
              ElementsAre(id(1).to_string(), id(2).to_string(), id(1).to_string() + "#2",
                          id(1).to_string() + "#3"));
}

class SchemaTest : public RegisterTest {
 protected:
  // A document that cannot be read returns the same nullopt as an unreadable entry, but is also
  // reported here, so a test that expects nullopt still fails on it.
  std::optional<ProcedureEntry> read(std::string_view key) {
    auto entry = handle(kEntries).read([&](const ::crdt::Document& doc) { return read_entry(doc, key); });
    EXPECT_THAT(entry, IsOk());
    return entry ? *entry : std::nullopt;
  }
  // The expected lists rely on byte order: "#" sorts before ":" and ":" before "_", so the side
  // key of slot "#2" precedes that of the first slot, and both precede "surgery_date". An entry
  // map has to exist under `key`.
  std::vector<std::string> keys_of(const std::string& key) {
    return handle(kEntries)
        .read([&](const ::crdt::Document& doc) { return doc.keys(fc::get_map(doc, kRoot, key).value().value()); })
        .value();
  }
  // `ASSERT_THAT` leaves only this function, so the calling test carries on after a failed save.
  void save(const ProcedureEntry& entry) {
    auto done = handle(kEntries).change([&](::crdt::Document& doc) -> fc::DocumentResult<void> {
      RESULT_TRY_VOID(write_entry(doc, entry));
      return {};
    });
    ASSERT_THAT(done, IsOk());
  }
};

TEST_F(SchemaTest, RootKeysThatAreNotEntries) {
  const std::string text = id(2).to_string();
  std::string upper = text;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  raw(kEntries, [&](::crdt::Document& doc) -> ::crdt::Result<void> {
    // These three maps are readable in themselves, so the form of the key alone has to rule them
    // out.
    RESULT_TRY_VOID(entry_map(doc, "not-a-uuid"));
    RESULT_TRY_VOID(entry_map(doc, upper));
    RESULT_TRY_VOID(entry_map(doc, "{" + text + "}"));
    // Here the key is good and the value has the wrong kind: a string where a map is expected.
    RESULT_TRY_VOID(doc.put(kRoot, id(3).to_string(), "a string"));
    // A date in month 13 counts as no date, and an entry without a date is no entry, even when
    // other fields such as the name below are filled.
    RESULT_TRY_VOID(entry_map(doc, id(4).to_string(), "2025-13-01"));
    RESULT_TRY(const ObjId undated, doc.put_object(kRoot, id(5).to_string(), ::crdt::ObjType::map));
    RESULT_TRY_VOID(doc.put(undated, "patient_last_name", "Sans date"));
    // The one good entry. Without it, a `read_entries` that returned nothing at all would look
    // right.
    RESULT_TRY_VOID(entry_map(doc, id(6).to_string()));
    return {};
  });
  for (const std::string& key :
       {std::string("not-a-uuid"), upper, "{" + text + "}", id(3).to_string(), id(4).to_string(), id(5).to_string()}) {
    EXPECT_EQ(read(key), std::nullopt) << key;
  }
  auto all = handle(kEntries).read([](const ::crdt::Document& doc) { return read_entries(doc); });
  ASSERT_THAT(all, IsOk());
  // Of the seven root keys one survives: the list applies the same filter as the single read.
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().id, id(6));
  // Without "created_at" an entry is as old as the epoch, and updated then too.
  EXPECT_EQ(all->front().created_at, calendar::UtcDateTime());
  EXPECT_EQ(all->front().updated_at, calendar::UtcDateTime());
}

// A bad value costs its own field and not the entry: every case must still yield an entry, with
// that field empty or at its default. An unknown beneficiary falls back to standard, and a flag is
// raised by a non-zero integer such as 7 but not by the text "1".
TEST_F(SchemaTest, TolerantReader) {
  using namespace domain;
  // `middle` brings its own white space: " " gives a plain list of two ids, " zzz " puts an
  // unreadable piece between them.
  const auto ids_text = [](std::string middle) { return id(10).to_string() + middle + id(11).to_string(); };
  const auto payment_key = [](std::uint8_t n, std::string_view field) {
    return "payment:" + id(n).to_string() + ":" + std::string(field);
  };
  const std::string act_slot = "act:" + id(20).to_string() + ":";
  // Numbers are tried at their bounds: durations of 0 and 1441 minutes are refused and 1440 is
  // kept, while over-fees run from 0 to 100,000,000 cents inclusive. The stored kind matters too:
  // an unsigned integer passes, but "500" as text is no amount.
  const std::vector<ReaderCase> cases = {
      {"created_at out of range",
       value("created_at", ::crdt::Timestamp{std::numeric_limits<std::int64_t>::max()}),
       [](const ProcedureEntry& e) {
         // The stamp is too large for `from_millis`, so the entry falls back to the epoch, and the
         // missing "updated_at" follows it there.
         EXPECT_EQ(e.created_at, calendar::UtcDateTime());
         EXPECT_EQ(e.updated_at, calendar::UtcDateTime());
       }},
      {"created_at of another kind", value("created_at", std::int64_t{5000}),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.created_at, calendar::UtcDateTime()); }},
      {"updated_at missing takes created_at", value("created_at", ::crdt::Timestamp{-1}),
       [](const ProcedureEntry& e) {
         // A stamp other than the epoch is needed here, to show that `updated_at` copies
         // `created_at` and does not fall to its own default.
         EXPECT_EQ(e.created_at, at_millis(-1));
         EXPECT_EQ(e.updated_at, at_millis(-1));
       }},
      {"duration 0", value("duration_minutes", 0),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.clinical.duration, std::nullopt); }},
      {"duration 1441", value("duration_minutes", 1441),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.clinical.duration, std::nullopt); }},
      {"duration 1440 unsigned", value("duration_minutes", std::uint64_t{1440}),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.clinical.duration->minutes(), 1440); }},
      {"over-fee -1", value("over_fee_cents", -1),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.billing.over_fee, std::nullopt); }},
      {"over-fee 0", value("over_fee_cents", 0),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.billing.over_fee->cents(), 0); }},
      {"over-fee 10^8", value("over_fee_cents", 100'000'000),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.billing.over_fee->cents(), 100'000'000); }},
      {"over-fee 10^8+1", value("over_fee_cents", 100'000'001),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.billing.over_fee, std::nullopt); }},
      {"over-fee as text", value("over_fee_cents", "500"),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.billing.over_fee, std::nullopt); }},
      {"a non-UUID piece in an id list", value("tag_ids", ids_text(" zzz ")),
       [](const ProcedureEntry& e) { EXPECT_THAT(e.content.tag_ids, ElementsAre(id(10), id(11))); }},
      {"an unreadable single id", value("laboratory_id", "lab"),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.clinical.laboratory_id, std::nullopt); }},
      {"a code in the wrong case", value("laterality", "Left"),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.clinical.laterality, std::nullopt); }},
      {"sex of another kind", value("patient_sex", 1),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.patient_sex, std::nullopt); }},
      {"beneficiary standard", value("beneficiary", "standard"),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.billing.beneficiary, fees::Beneficiary::standard); }},
      {"beneficiary unknown", value("beneficiary", "AME"),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.billing.beneficiary, fees::Beneficiary::standard); }},
      {"flag 0", value("emergency", 0), [](const ProcedureEntry& e) { EXPECT_FALSE(e.content.billing.emergency); }},
      {"flag 7", value("emergency", 7), [](const ProcedureEntry& e) { EXPECT_TRUE(e.content.billing.emergency); }},
      {"flag as text", value("emergency", "1"),
       [](const ProcedureEntry& e) { EXPECT_FALSE(e.content.billing.emergency); }},
      {"birth date unparseable", value("patient_birth_date", "1961-7-2"),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.patient_birth_date, std::nullopt); }},
      {"notes as a string", value("notes", "not a text object"),
       [](const ProcedureEntry& e) { EXPECT_EQ(e.content.clinical.notes, ""); }},
      {"dismissed suggestion trimmed and upper-cased", value("dismissed: abcd123 ", 1),
       [](const ProcedureEntry& e) {
         // Trimming and upper-casing come before the check of the form: " abcd123 " becomes
         // "ABCD123", four letters and three digits, and passes. The next case has three letters
         // and four digits and is dropped.
         EXPECT_THAT(e.content.billing.dismissed_suggestions, ElementsAre("ABCD123"));
       }},
      {"dismissed suggestion of another form", value("dismissed:ABC1234", 1),
       [](const ProcedureEntry& e) { EXPECT_THAT(e.content.billing.dismissed_suggestions, IsEmpty()); }},
      {"attention dismissals",
       [](::crdt::Document& doc, ObjId map) -> ::crdt::Result<void> {
         RESULT_TRY_VOID(doc.put(map, "attention_dismissed:payment", 1));
         RESULT_TRY_VOID(doc.put(map, "attention_dismissed:rule:written_estimate", 1));
         RESULT_TRY_VOID(doc.put(map, "attention_dismissed:coding", 0));
         RESULT_TRY_VOID(doc.put(map, "attention_dismissed:someday", 1));
         return doc.put(map, "attention_dismissed:", 1);
       },
       [](const ProcedureEntry& e) {
         EXPECT_THAT(e.content.dismissed_attention,
                     ElementsAre(AttentionKey::coding(), AttentionKey::rule(compliance::RuleId::written_estimate)));
       }},
      {"payments: 0 cents, no date, a slot in upper case, an unknown kind",
       [&](::crdt::Document& doc, ObjId map) -> ::crdt::Result<void> {
         // Payment 31 has a date but 0 cents, payment 32 an amount but no date. A payment needs a
         // date and a positive amount, so neither is read.
         RESULT_TRY_VOID(doc.put(map, payment_key(31, "date"), "2025-05-01"));
         RESULT_TRY_VOID(doc.put(map, payment_key(31, "amount_cents"), 0));
         RESULT_TRY_VOID(doc.put(map, payment_key(32, "amount_cents"), 500));
         std::string upper = payment_key(33, "date");
         for (auto& c : upper) {
           if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
         }
         RESULT_TRY_VOID(doc.put(map, upper, "2025-05-01"));
         // Payment 35 sits at the upper bound of 100,000,000 cents and has an unknown kind: the
         // payment stays and only its kind is left empty.
         RESULT_TRY_VOID(doc.put(map, payment_key(35, "date"), "2025-05-02"));
         RESULT_TRY_VOID(doc.put(map, payment_key(35, "amount_cents"), 100'000'000));
         RESULT_TRY_VOID(doc.put(map, payment_key(35, "kind"), "cheque"));
         // Written after payment 35 yet expected before it, so the result does not follow the
         // order of writing. Its single cent is the lowest amount that counts.
         RESULT_TRY_VOID(doc.put(map, payment_key(34, "date"), "2025-05-02"));
         RESULT_TRY_VOID(doc.put(map, payment_key(34, "amount_cents"), 1));
         RESULT_TRY_VOID(doc.put(map, payment_key(34, "reference"), "Virement"));
         RESULT_TRY_VOID(doc.put(map, payment_key(34, "kind"), "over_fee"));
         // The bare prefix has neither slot nor field and must not disturb the payments around it.
         RESULT_TRY_VOID(doc.put(map, "payment:", 1));
         return doc.put(map, "payments_settled", 1);
       },
       [](const ProcedureEntry& e) {
         const auto& payments = e.content.payment.payments;
         // Guards the indexing below. It returns from this lambda only, so the loop still goes on
         // to the next case.
         ASSERT_EQ(payments.size(), 2u);
         EXPECT_EQ(payments[0], (payment::Payment{id(34), date("2025-05-02"), "Virement", 1,
                                                  payment::PaymentKind::over_fee}));
         EXPECT_EQ(payments[1], (payment::Payment{id(35), date("2025-05-02"), "", 100'000'000, std::nullopt}));
         EXPECT_TRUE(e.content.payment.settled);
       }},
      {"act coding out of range or unparseable",
       [&](::crdt::Document& doc, ObjId map) -> ::crdt::Result<void> {
         // Listing the same act twice makes two slots, the bare id and "#2", each with a coding of
         // its own.
         RESULT_TRY_VOID(doc.put(map, "codification_ids", id(20).to_string() + " " + id(20).to_string()));
         // Activity 0, phase 10 and association 0 are out of range. Each is read as empty, and the
         // act itself remains.
         RESULT_TRY_VOID(doc.put(map, act_slot + "activity", 0));
         RESULT_TRY_VOID(doc.put(map, act_slot + "phase", 10));
         RESULT_TRY_VOID(doc.put(map, act_slot + "association", 0));
         // Blanks are skipped, case is raised and repeats are merged, so this text equals what
         // `parse_all("AF")` gives.
         RESULT_TRY_VOID(doc.put(map, act_slot + "modifiers", " f a\tF"));
         // Unlike modifiers, a side is matched as written: "LEFT" is not "left" and leaves the
         // side empty.
         RESULT_TRY_VOID(doc.put(map, act_slot + "side", "LEFT"));
         const std::string second = "act:" + id(20).to_string() + "#2:";
         RESULT_TRY_VOID(doc.put(map, second + "activity", 9));
         RESULT_TRY_VOID(doc.put(map, second + "association", 5));
         // One bad character voids the whole text: the valid "A" is not kept either.
         RESULT_TRY_VOID(doc.put(map, second + "modifiers", "A!"));
         return doc.put(map, second + "side", "right");
       },
       [](const ProcedureEntry& e) {
         const auto& acts = e.content.billing.acts;
         ASSERT_EQ(acts.size(), 2u);
         EXPECT_EQ(acts[0].coding, (billing::ActCoding{billing::ModifierCode::parse_all("AF").value(), {}, {}, {}, {}}));
         EXPECT_EQ(acts[1].coding.activity->value(), 9);
         EXPECT_EQ(acts[1].coding.association->value(), 5);
         EXPECT_THAT(acts[1].coding.modifiers, IsEmpty());
         EXPECT_EQ(acts[1].coding.side, values::LimbSide::right);
       }},
      {"surgeries with sides by slot",
       [&](::crdt::Document& doc, ObjId map) -> ::crdt::Result<void> {
         // The list reads 10, 11, 10, and that order and the repeat survive. The second 10 stands
         // third but is slot "#2", because slots count per id, so "right" ends up on the last
         // surgery.
         RESULT_TRY_VOID(doc.put(map, "surgery_type_id", ids_text(" ") + " " + id(10).to_string()));
         RESULT_TRY_VOID(doc.put(map, "surgery:" + id(10).to_string() + ":side", "left"));
         RESULT_TRY_VOID(doc.put(map, "surgery:" + id(10).to_string() + "#2:side", "right"));
         // "both" is no known side, so the surgery is kept without one.
         return doc.put(map, "surgery:" + id(11).to_string() + ":side", "both");
       },
       [](const ProcedureEntry& e) {
         using values::LimbSide;
         EXPECT_THAT(e.content.clinical.surgeries,
                     ElementsAre(surgery::PerformedSurgery{id(10), LimbSide::left},
                                 surgery::PerformedSurgery{id(11), std::nullopt},
                                 surgery::PerformedSurgery{id(10), LimbSide::right}));
       }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Ids from 200 up give each case a fresh map, so nothing leaks from one case into the next.
    // The cast holds for `i` up to 55, after which the numbers wrap to 0.
    const std::string key = id(static_cast<std::uint8_t>(200 + i)).to_string();
    raw(kEntries, [&](::crdt::Document& doc) -> ::crdt::Result<void> {
      RESULT_TRY(const ObjId map, entry_map(doc, key));
      return cases[i].write(doc, map);
    });
    const auto entry = read(key);
    // Ends the whole test, since `check` dereferences the entry. The name is streamed here because
    // the trace starts only below.
    ASSERT_TRUE(entry.has_value()) << cases[i].name;
    SCOPED_TRACE(cases[i].name);
    cases[i].check(*entry);
  }
}

TEST_F(SchemaTest, SavesCleanTheKeyFamilies) {
  const std::string key = kKey;
  const std::string a = id(10).to_string();
  const std::string b = id(11).to_string();
  ProcedureEntry entry;
  entry.id = id(1);
  entry.content.surgery_date = date("2025-03-14");
  // These take the slots a, a#2 and b, hence the three side keys expected below.
  entry.content.clinical.surgeries = {{id(10), domain::values::LimbSide::left},
                                      {id(10), domain::values::LimbSide::right},
                                      {id(11), domain::values::LimbSide::left}};
  entry.content.dismissed_attention = {AttentionKey::payment()};
  save(entry);
  raw(kEntries, [&](::crdt::Document& doc) -> ::crdt::Result<void> {
    const ObjId map = fc::get_map(doc, kRoot, key).value().value();
    // Slipped in behind the writer's back, to see which of them the next save takes for its own.
    RESULT_TRY_VOID(doc.put(map, "surgery:stray", 1));
    RESULT_TRY_VOID(doc.put(map, "dismissed:ABC1234", 1));
    RESULT_TRY_VOID(doc.put(map, "attention_dismissed:someday", 1));
    RESULT_TRY_VOID(doc.put(map, "payment:" + id(40).to_string() + ":date", "2025-05-01"));
    RESULT_TRY_VOID(doc.put(map, "payment:" + id(40).to_string() + ":amount_cents", 0));
    return doc.put(map, "unknown_key", "kept");
  });
  // Both notes keys are there although the entry has no notes.
  EXPECT_THAT(keys_of(key),
              ElementsAre("attention_dismissed:payment", "attention_dismissed:someday", "created_at",
                          "dismissed:ABC1234", "follow_up_notes", "notes", "payment:" + id(40).to_string() + ":amount_cents",
                          "payment:" + id(40).to_string() + ":date", "surgery:" + a + "#2:side", "surgery:" + a + ":side",
                          "surgery:" + b + ":side", "surgery:stray", "surgery_date", "surgery_type_id", "unknown_key",
                          "updated_at"));
  // Stored as two keys but invisible to the reader because of its 0 cents. The entry saved next
  // does not list this payment, so that save clears both keys.
  EXPECT_THAT(read(key)->content.payment.payments, IsEmpty());

  // A, B: the side key of slot A#2 goes, as do the payment nobody lists, the dismissal of
  // another form and the attention key no longer listed; foreign texts stay.
  entry.content.clinical.surgeries = {{id(10), domain::values::LimbSide::left},
                                      {id(11), domain::values::LimbSide::left}};
  entry.content.dismissed_attention.clear();
  save(entry);
  EXPECT_THAT(keys_of(key), ElementsAre("attention_dismissed:someday", "created_at", "follow_up_notes", "notes",
                                        "surgery:" + a + ":side", "surgery:" + b + ":side", "surgery:stray",
                                        "surgery_date", "surgery_type_id", "unknown_key", "updated_at"));
  // With no surgeries left, "surgery_type_id" itself goes along with the side keys, while
  // "surgery:stray" outlives this save too.
  entry.content.clinical.surgeries.clear();
  save(entry);
  EXPECT_THAT(keys_of(key), ElementsAre("attention_dismissed:someday", "created_at", "follow_up_notes", "notes",
                                        "surgery:stray", "surgery_date", "unknown_key", "updated_at"));
}

}  // namespace
}  // namespace procedure_log::infrastructure::testing
