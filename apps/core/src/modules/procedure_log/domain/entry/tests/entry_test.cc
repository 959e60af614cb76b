/*
 * Checks the entry and template rules on small contents written by hand, with expected values
 * spelled out field by field. Most tests start from an otherwise empty content on a fixed date and
 * compare whole contents, so a change to a field that a test does not mention also fails it.
 * Surgeries, tags, laboratories and acts share one range of small ids, and a number's meaning
 * depends on the field it is placed in.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/entry/template.h"
#include "modules/procedure_log/domain/entry/tests/entry_fixture.h"
#include "testing/result_matchers.h"

namespace procedure_log::domain::entry {
namespace {

using namespace testing_support;
using attention::AttentionKey;
using surgery::PerformedSurgery;
using testing::ElementsAre;
using testing::IsEmpty;
using values::Laterality;
using values::LimbSide;

constexpr auto kLeft = LimbSide::left;
constexpr auto kRight = LimbSide::right;

// Each case changes two identical empty contents, one into the input and one into the expected
// result. A field the second function leaves alone is expected to be at its default.
TEST(ProcedureContent, NormalisationCases) {
  struct Case {
    const char* what;
    std::function<void(ProcedureContent&)> given;
    std::function<void(ProcedureContent&)> expected;
  };
  const auto surgeries = [](std::optional<Laterality> laterality, std::vector<PerformedSurgery> list) {
    // Captures by value because the returned function outlives the arguments it was built from.
    return [=](ProcedureContent& c) {
      c.clinical.laterality = laterality;
      c.clinical.surgeries = list;
    };
  };
  const Case cases[] = {
      {"unilateral: one of each type, no side",
       surgeries(Laterality::right, {surgery_of(1, kLeft), surgery_of(1, kRight), surgery_of(2)}),
       surgeries(Laterality::right, {surgery_of(1), surgery_of(2)})},
      {"no laterality: one of each type, no side",
       surgeries(std::nullopt, {surgery_of(1, kLeft), surgery_of(1)}),
       surgeries(std::nullopt, {surgery_of(1)})},
      {"bilateral: two of a type, left then right",
       surgeries(Laterality::bilateral, {surgery_of(1), surgery_of(1), surgery_of(1)}),
       surgeries(Laterality::bilateral, {surgery_of(1, kLeft), surgery_of(1, kRight)})},
      {"bilateral: the first keeps its side",
       surgeries(Laterality::bilateral, {surgery_of(1, kRight), surgery_of(1, kRight)}),
       surgeries(Laterality::bilateral, {surgery_of(1, kRight), surgery_of(1, kLeft)})},
      {"bilateral: the first takes the side opposite to the second's",
       surgeries(Laterality::bilateral, {surgery_of(1), surgery_of(2, kRight), surgery_of(1, kLeft)}),
       surgeries(Laterality::bilateral,
                 {surgery_of(1, kRight), surgery_of(2, kRight), surgery_of(1, kLeft)})},
      {"acts: the first two of an item, modifiers sorted once",
       [](ProcedureContent& c) {
         // Item 1 occurs three times, so the act with K goes. The other two both end as AF: one is
         // sorted, the other also loses its repeated A.
         c.billing.acts = {act_of(1, "F A"), act_of(2), act_of(1, "AAF"), act_of(1, "K")};
       },
       [](ProcedureContent& c) {
         c.billing.acts = {act_of(1, "AF"), act_of(2), act_of(1, "AF")};
       }},
      {"dismissed suggestions become act codes",
       [](ProcedureContent& c) {
         // The first and third are one code once trimmed and upper-cased. The last three fail on
         // length: 6, 5 and, with its inner space, 8 characters.
         c.billing.dismissed_suggestions = {" bbbb002\t", "AAFA001", "BBBB002",
                                            "AAFA01",     "plain",   "aafa 001"};
       },
       [](ProcedureContent& c) {
         c.billing.dismissed_suggestions = {"AAFA001", "BBBB002"};
       }},
      {"names cleaned, free texts lose trailing white space",
       [](ProcedureContent& c) {
         // Cleans to an empty name, which is why the expected side does not set it.
         c.patient_last_name = "   ";
         c.patient_first_name = "  Jean \t Paul ";
         // Leading spaces and the inner line break have to survive, unlike in a name.
         c.clinical.notes = "  line one\nline two  ";
         c.follow_up.follow_up_notes = "fine \n";
         // A no-break space in front stays and an em space at the end goes, so trimming covers
         // more than ASCII white space.
         c.adverse_event.description = "\u00a0bleeding\u2003";
       },
       [](ProcedureContent& c) {
         c.patient_first_name = "Jean Paul";
         c.clinical.notes = "  line one\nline two";
         c.follow_up.follow_up_notes = "fine";
         c.adverse_event.description = "\u00a0bleeding";
       }},
      {"ids once, in first order",
       [](ProcedureContent& c) {
         c.tag_ids = {id(3), id(1), id(3)};
         c.clinical.pathology_ids = {id(2), id(2), id(4)};
       },
       [](ProcedureContent& c) {
         c.tag_ids = {id(3), id(1)};
         c.clinical.pathology_ids = {id(2), id(4)};
       }},
      {"only dismissable attention keys, sorted once",
       [](ProcedureContent& c) {
         // Payment and acts_missing are not dismissable and disappear; the repeated follow_up is
         // kept once, after coding.
         c.dismissed_attention = {AttentionKey::payment(), AttentionKey::follow_up(), AttentionKey::coding(),
                                  AttentionKey::follow_up(), AttentionKey::acts_missing()};
       },
       [](ProcedureContent& c) {
         c.dismissed_attention = {AttentionKey::coding(), AttentionKey::follow_up()};
       }},
  };
  for (const auto& c : cases) {
    auto given = content_on("2025-03-01");
    c.given(given);
    auto expected = content_on("2025-03-01");
    c.expected(expected);
    // `what` names the failing case, as the loop itself does not identify it.
    EXPECT_EQ(std::move(given).normalized(), expected) << c.what;
  }
}

TEST(ProcedureContent, ValidationStopsAtTheFirstFailure) {
  // Applies one change to a valid content and returns the error, or nothing when validation
  // passes.
  const auto with = [](std::function<void(ProcedureContent&)> change) {
    auto c = content_on("2025-03-01");
    change(c);
    const auto checked = c.validate();
    return checked ? std::nullopt : std::optional(checked.error());
  };
  EXPECT_EQ(with([](auto&) {}), std::nullopt);
  // The last day of 1899 and, below, the first day of 2101 both lie outside the supported range.
  EXPECT_EQ(with([](auto& c) { c.patient_birth_date = date("1899-12-31"); }), DomainError::InvalidDate);
  EXPECT_EQ(with([](auto& c) { c.surgery_date = date("2101-01-01"); }), DomainError::InvalidDate);
  // Eight modifiers are exactly the limit; the ninth in the next case breaks it.
  EXPECT_EQ(with([](auto& c) { c.billing.acts = {act_of(1, "ABCDEFGH")}; }), std::nullopt);
  EXPECT_EQ(with([](auto& c) { c.billing.acts = {act_of(1, "ABCDEFGHJ")}; }), DomainError::InvalidActCoding);
  // Two failures at once: the date is reported because dates are checked before acts.
  EXPECT_EQ(with([](auto& c) {
              c.billing.acts = {act_of(1, "ABCDEFGHJ")};
              c.patient_birth_date = date("2101-01-01");
            }),
            DomainError::InvalidDate);
  EXPECT_EQ(with([](auto& c) {
              // The amount of 0 is what makes this payment invalid.
              c.payment.payments = {payment::Payment{id(1), date("2025-03-01"), "", 0, {}}};
            }),
            DomainError::InvalidPayment);
}

TEST(ProcedureContent, MergingKeepsRepeatsAsOftenAsBefore) {
  const auto x = id(1), y = id(2);
  auto c = content_on("2025-03-01");
  c.clinical.laterality = Laterality::bilateral;
  // Item 1 occurs twice and item 2 once, so after the merge item 2 may occur max(2, 1) = 2 times,
  // not three.
  c.clinical.surgeries = {surgery_of(1), surgery_of(1), surgery_of(2)};
  c.clinical.pathology_ids = {x, y};
  c.billing.acts = {act_of(1, "A"), act_of(2), act_of(2)};
  c.adverse_event.type_id = x;  // not an occurred event, still rewritten
  c.clinical.laboratory_id = x;

  EXPECT_TRUE(c.replace_reference(x, y));
  // The sides were unset before the merge; they come from arranging the pair in a bilateral entry.
  EXPECT_THAT(c.clinical.surgeries, ElementsAre(surgery_of(2, kLeft), surgery_of(2, kRight)));
  EXPECT_THAT(c.clinical.pathology_ids, ElementsAre(y));
  // The allowance is again max(1, 2) = 2 and is used up in list order: the renamed act comes first
  // and keeps its modifier, and the last act is dropped.
  EXPECT_THAT(c.billing.acts, ElementsAre(act_of(2, "A"), act_of(2)));
  EXPECT_EQ(c.adverse_event.type_id, y);
  EXPECT_EQ(c.clinical.laboratory_id, y);

  const auto before = c;
  // The first merge already left these lists in normal form, so an id that does not occur changes
  // nothing.
  EXPECT_FALSE(c.replace_reference(id(9), y));
  EXPECT_EQ(c, before);
}

TEST(ProcedureContent, ReferencesAndMappings) {
  auto c = content_on("2025-03-01");
  c.clinical.pathology_ids = {id(1)};
  c.clinical.surgeries = {surgery_of(2), surgery_of(2), surgery_of(3)};
  c.clinical.laboratory_id = id(4);
  c.adverse_event.type_id = id(5);
  c.tag_ids = {id(6)};
  c.billing.acts = {act_of(7), act_of(8), act_of(7)};
  // Item 5 is missing because the event has not occurred; surgery 2 and act 7 are listed once
  // despite their repeats.
  EXPECT_THAT(c.references(), ElementsAre(id(1), id(2), id(3), id(4), id(6), id(7), id(8)));
  c.adverse_event.occurred = true;
  EXPECT_THAT(c.references(), ElementsAre(id(1), id(2), id(3), id(4), id(5), id(6), id(7), id(8)));

  // Two imported surgery types that both map to one item keep the larger count.
  const ReferenceMap merge = {{id(1), id(11)}, {id(2), id(12)}, {id(3), id(12)}, {id(7), std::nullopt}};
  const auto mapped = ProcedureContent(c).map_references(merge);
  EXPECT_THAT(mapped.clinical.pathology_ids, ElementsAre(id(11)));
  // Two of the three surgeries survive the mapping under item 12; normalising then keeps one,
  // since no laterality is set.
  EXPECT_THAT(mapped.clinical.surgeries, ElementsAre(surgery_of(12)));
  EXPECT_EQ(mapped.clinical.laboratory_id, std::nullopt);
  // Item 7 is mapped to nothing and item 8 has no mapping; both acts are dropped.
  EXPECT_THAT(mapped.billing.acts, IsEmpty());

  // An empty map drops every reference.
  const auto emptied = ProcedureContent(c).map_references({});
  EXPECT_THAT(emptied.references(), IsEmpty());
  // The event still counts as occurred, so `references` would have listed a type that had been
  // left behind.
  EXPECT_EQ(emptied.adverse_event.type_id, std::nullopt);
  EXPECT_THAT(emptied.tag_ids, IsEmpty());
  EXPECT_THAT(emptied.clinical.surgeries, IsEmpty());
}

TEST(ProcedureContent, FollowUpStatus) {
  auto c = content_on("2025-01-01");
  EXPECT_EQ(c.follow_up_status(date("2025-03-01")), FollowUpStatus::upcoming);  // day 59
  EXPECT_EQ(c.follow_up_status(date("2025-03-02")), FollowUpStatus::overdue);   // day 60
  // A date before the surgery gives a negative number of days, which is below the limit.
  EXPECT_EQ(c.follow_up_status(date("2024-12-01")), FollowUpStatus::upcoming);
  // White space alone is not a written follow-up, so the status still depends on the date.
  c.follow_up.follow_up_notes = " \n ";
  EXPECT_EQ(c.follow_up_status(date("2025-03-02")), FollowUpStatus::overdue);
  c.follow_up.follow_up_notes = "x";
  EXPECT_EQ(c.follow_up_status(date("2025-03-02")), FollowUpStatus::completed);
  // Cleared so that the satisfaction alone has to complete the follow-up; any value does, even the
  // lowest.
  c.follow_up.follow_up_notes.clear();
  c.follow_up.satisfaction = values::Satisfaction::very_dissatisfied;
  EXPECT_EQ(c.follow_up_status(date("2025-03-02")), FollowUpStatus::completed);
  c.follow_up.satisfaction.reset();
  // An adverse event is no follow-up: with the satisfaction gone, the entry is overdue again.
  c.adverse_event.occurred = true;
  EXPECT_EQ(c.follow_up_status(date("2025-03-02")), FollowUpStatus::overdue);
}

TEST(ProcedureContent, DuplicateKeepsTheClinicalDetailsActsAndOverFee) {
  auto c = content_on("2025-01-01");
  c.patient_last_name = "Martin";
  c.tag_ids = {id(1)};
  c.clinical.notes = "notes";
  c.clinical.duration = values::SurgeryDuration::from_minutes(90).value();
  c.billing.acts = {act_of(2, "A")};
  c.billing.over_fee = values::Money::from_cents(5000).value();
  c.billing.emergency = true;
  c.payment.payments = {payment::Payment{id(3), date("2025-01-02"), "", 100, {}}};
  c.follow_up.satisfaction = values::Satisfaction::satisfied;

  // Built from an empty content, so the comparison also proves that the name, tags, emergency
  // flag, payment and satisfaction are left behind.
  auto expected = content_on("2025-02-01");
  expected.clinical = c.clinical;
  expected.billing.acts = c.billing.acts;
  expected.billing.over_fee = c.billing.over_fee;
  EXPECT_EQ(c.duplicate_of(date("2025-02-01")), expected);
  // 10000 for the acts plus 5000 over-fee less the 100 paid leaves 14900.
  EXPECT_EQ(c.payment_summary(10000).outstanding_cents(), 14900);
}

TEST(ActCodes, ShapeOfAnActCode) {
  // Lower case is refused here because only `act_codes` converts it first. The others have too few
  // or too many characters, a digit in fourth place or a letter in fifth.
  const std::pair<std::string_view, bool> cases[] = {
      {"AAFA001", true},  {"aafa001", false}, {"AAFA01", false}, {"AAFA0011", false},
      {"AAF1001", false}, {"AAFAX01", false}, {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_act_code(text), expected) << text;
}

TEST(EntryTemplate, KeepsOnlyItsFields) {
  auto c = content_on("2025-01-01");
  c.patient_last_name = "Martin";
  c.tag_ids = {id(1)};
  c.clinical.pathology_ids = {id(2)};
  c.clinical.laterality = Laterality::left;
  c.clinical.surgeries = {surgery_of(3)};
  c.clinical.laboratory_id = id(4);
  c.clinical.duration = values::SurgeryDuration::from_minutes(30).value();
  c.clinical.notes = "notes";
  c.billing.acts = {act_of(5)};
  c.billing.over_fee = values::Money::from_cents(2000).value();
  c.payment.payments = {payment::Payment{id(6), date("2025-01-02"), "", 100, {}}};
  c.follow_up.follow_up_notes = "ok";

  const auto t = templates::TemplateContent::from_procedure(c);
  // The date differs from the source entry's, so a template that carried its own date would fail.
  const auto expected = template_fields_of(c, "2025-06-01");
  EXPECT_EQ(t.to_procedure(date("2025-06-01")), expected);
  // Follows the order of an entry's references, with the tag after the laboratory, and not the
  // order of the template's fields.
  EXPECT_THAT(t.references(), ElementsAre(id(2), id(3), id(4), id(1), id(5)));
}

TEST(EntryTemplate, NormalisesAndMergesLikeAnEntry) {
  templates::TemplateContent t;
  t.laterality = Laterality::left;
  t.surgeries = {surgery_of(1, kLeft), surgery_of(1, kRight)};
  t.acts = {act_of(2, "FA"), act_of(2), act_of(2)};
  const auto normalized = t.normalized();
  // The laterality is not bilateral, so one surgery stays and loses its side.
  EXPECT_THAT(normalized.surgeries, ElementsAre(surgery_of(1)));
  // The third act of item 2 goes, and the modifiers of the first are sorted.
  EXPECT_THAT(normalized.acts, ElementsAre(act_of(2, "AF"), act_of(2)));

  auto merged = normalized;
  EXPECT_FALSE(merged.replace_reference(id(9), id(1)));
  EXPECT_EQ(merged, normalized);
  // Renaming to an unused item keeps both acts: item 7 inherits the count of 2, and each coding
  // stays with its act.
  EXPECT_TRUE(merged.replace_reference(id(2), id(7)));
  EXPECT_THAT(merged.acts, ElementsAre(act_of(7, "AF"), act_of(7)));
}

}  // namespace
}  // namespace procedure_log::domain::entry
