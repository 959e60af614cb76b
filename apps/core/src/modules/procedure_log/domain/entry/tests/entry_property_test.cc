// Properties of entry contents over many random contents drawn from a fixed seed, so a
// failure always reproduces.
#include <gtest/gtest.h>

#include <random>

#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/entry/template.h"
#include "modules/procedure_log/domain/entry/tests/entry_fixture.h"

namespace procedure_log::domain::entry {
namespace {

using namespace testing_support;

constexpr std::uint8_t kPool = 5;  // list items 1 to 5; item 99 is never used

// Draws contents that are mostly not in normal form: untrimmed texts, repeated ids, unsorted
// modifiers. All draws share one generator, so adding or removing one changes every content after
// it.
class RandomContents {
 public:
  explicit RandomContents(std::uint32_t seed) : rng_(seed) {}

  ProcedureContent next() {
    ProcedureContent c = content_on(pick<std::string_view>({"2025-03-01", "2024-12-31", "1900-01-01"}));
    c.patient_last_name = pick<std::string>({"", "  Martin ", " \t ", "Le  Goff", "\u00a0Émile\u2003"});
    c.patient_first_name = pick<std::string>({"", "Anne", " Marie  Claire "});
    c.tag_ids = ids();
    c.clinical.pathology_ids = ids();
    if (coin()) c.clinical.laterality = static_cast<values::Laterality>(below(3));
    // Up to four surgeries over five items make repeats frequent, including more of a type than
    // normalising keeps.
    for (auto n = below(5); n > 0; --n) c.clinical.surgeries.push_back(surgery_of(item(), side()));
    if (coin()) c.clinical.laboratory_id = id(item());
    c.clinical.notes = pick<std::string>({"", "notes  ", " a\nb \n", "\t"});
    for (auto n = below(5); n > 0; --n) {
      auto act = act_of(item(), pick<std::string_view>({"", "F A", "AAF", "7 k j"}));
      act.coding.side = side();
      c.billing.acts.push_back(std::move(act));
    }
    if (coin()) c.billing.over_fee = values::Money::from_cents(below(10000)).value();
    // The two lists share codes in different spellings, so some draws collapse into one code and
    // others leave none.
    c.billing.dismissed_suggestions = {pick<std::string>({"aafa001 ", "BBBB002", "junk", ""}),
                                       pick<std::string>({" BBBB002", "AAFA001", "x"})};
    for (auto n = below(4); n > 0; --n) {
      payment::Payment p{id(item()), date(pick<std::string_view>({"2025-03-02", "2025-03-01"})),
                         pick<std::string>({"", " chèque  12 ", "virement"}), 100 + below(500), std::nullopt};
      c.payment.payments.push_back(std::move(p));
    }
    c.payment.settled = coin();
    c.adverse_event.occurred = coin();
    // Drawn independently of `occurred`, which covers a type kept while the event is off.
    if (coin()) c.adverse_event.type_id = id(item());
    c.adverse_event.description = pick<std::string>({"", "bleeding  "});
    c.follow_up.follow_up_notes = pick<std::string>({"", " ", "ok \t"});
    for (auto n = below(4); n > 0; --n) {
      // Mixes keys that normalising keeps, such as coding, with payment, which it drops.
      c.dismissed_attention.push_back(
          pick({attention::AttentionKey::coding(), attention::AttentionKey::payment(),
                attention::AttentionKey::follow_up(),
                attention::AttentionKey::rule(compliance::RuleId::written_estimate)}));
    }
    return c;
  }

 private:
  std::uint32_t below(std::uint32_t n) {
    // Both bounds are inclusive, hence n - 1; n must be at least 1, because 0 would wrap round to
    // the largest value.
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_);
  }
  bool coin() { return below(2) == 1; }
  std::uint8_t item() { return static_cast<std::uint8_t>(1 + below(kPool)); }
  std::optional<values::LimbSide> side() {
    const auto n = below(3);
    // 0 and 1 are cast to a side and 2 means none, each equally likely.
    return n == 2 ? std::nullopt : std::optional(static_cast<values::LimbSide>(n));
  }
  std::vector<uuid::Uuid> ids() {
    std::vector<uuid::Uuid> list;
    for (auto n = below(5); n > 0; --n) list.push_back(id(item()));
    return list;
  }
  template <class T>
  T pick(std::initializer_list<T> choices) {
    // The list of choices must not be empty, as `below` needs at least 1.
    return *(choices.begin() + below(static_cast<std::uint32_t>(choices.size())));
  }

  std::mt19937 rng_;
};

TEST(ProcedureContentProperties, NormalisingAndRemapping) {
  // Has to cover the whole pool, since an id missing from the map would be dropped and the
  // comparison below would fail.
  ReferenceMap identity;
  for (std::uint8_t n = 1; n <= kPool; ++n) identity[id(n)] = id(n);

  RandomContents contents(20251216);
  for (int round = 0; round < 500; ++round) {
    const auto content = contents.next();
    // `normalized` consumes its object, so each call works on a copy and `content` stays available
    // for the later checks.
    const auto normalized = ProcedureContent(content).normalized();
    ASSERT_EQ(ProcedureContent(normalized).normalized(), normalized) << "round " << round;
    // Under the identity each id's allowance equals its own count, so the rewrite drops nothing
    // and only the normalising shows.
    ASSERT_EQ(ProcedureContent(content).map_references(identity), normalized) << "round " << round;

    auto unchanged = normalized;
    // False also shows that the clean-up inside `replace_reference` leaves a normalised content
    // alone.
    ASSERT_FALSE(unchanged.replace_reference(id(99), id(1))) << "round " << round;
    ASSERT_EQ(unchanged, normalized) << "round " << round;

    // Merging one used item into another never leaves the merged item referenced.
    auto merged = normalized;
    // The result is ignored because item 1 may not occur in this round.
    merged.replace_reference(id(1), id(2));
    for (const auto& ref : merged.references()) ASSERT_NE(ref, id(1)) << "round " << round;
    // The merge restores only the lists it touches, and this checks that the whole content is
    // still in normal form.
    ASSERT_EQ(ProcedureContent(merged).normalized(), merged) << "round " << round;

    // Uses the raw content, as the conversions must copy fields without normalising them. The date
    // differs from every drawn one, so it can only come from the argument.
    const auto through = templates::TemplateContent::from_procedure(content).to_procedure(date("2030-01-01"));
    const auto expected = template_fields_of(content, "2030-01-01");
    ASSERT_EQ(through, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace procedure_log::domain::entry
