// The coding-reference functions of the area `catalog` and the area `billing`, over the
// built-in stand-in reference, through the library as the client loads it (a child per scenario);
// and the billing conversions that need no session.
#include <gtest/gtest.h>

#include <limits>

#include "child_check.h"
#include "client_support.h"
#include "refusal.h"
#include "interop/billing/billing.h"
#include "interop/errors/errors.h"

namespace {

using api::CoreErrorCode;
using refusal::fails_with;

// Falls after 2025-01-01, the effective date and act start that reference() checks, so lookups on
// this day find the act sheet in force.
const api::CalendarDate kDay{2025, 6, 2};

// Each scenario is a member function that runs whole in a child process and ends that child
// itself. A session opened or a profile stored in one scenario therefore can't be seen by another,
// and each can start from the empty state it asserts.
class FeesApi : public client_support::ClientScenario {
 protected:
  // Hands back the raw result instead of checking it, so one helper serves both the refused and
  // the accepted schedules. The list is taken by value and moved into the arguments, which lets a
  // row of a const table be passed and reused.
  result::Result<api::RedevanceState, api::CoreError> redevance(std::uint16_t base,
                                                                std::vector<api::RedevanceChange> changes) {
    return invoke<api::RedevanceState>(api::Fn::update_billing_redevance,
                                       api::update_billing_redevance_args{{base, std::move(changes)}});
  }
  result::Result<api::SimulationQuote, api::CoreError> simulate(api::SimulationInput input) {
    return invoke<api::SimulationQuote>(api::Fn::simulate_billing, api::simulate_billing_args{std::move(input)});
  }
  void reference();
  void profile_and_redevance();
  void simulation();
};

// The child has to reach its own exit with code 0: a scenario that merely returned would fail the
// death test, just as another exit code would.
TEST_F(FeesApi, CodingReference) { EXPECT_EXIT(reference(), ::testing::ExitedWithCode(0), ""); }
TEST_F(FeesApi, ProfileAndClinicFee) { EXPECT_EXIT(profile_and_redevance(), ::testing::ExitedWithCode(0), ""); }
TEST_F(FeesApi, Simulation) { EXPECT_EXIT(simulation(), ::testing::ExitedWithCode(0), ""); }

// The order of steps matters: everything up to the profile update relies on no profile being
// stored, since it asserts that prices are absent. The reference info read first is kept as the
// baseline for the reset at the end.
void FeesApi::reference() {
  open_session();
  auto info = invoke<api::ReferenceInfo>(api::Fn::reference_info, api::reference_info_args{});
  CHILD_CHECK(info && info->built_in && info->label == "CCAM" && !info->release && info->act_count > 0);
  CHILD_CHECK((info->effective_date == api::CalendarDate{2025, 1, 1}));

  auto search = [&](std::string query, std::uint32_t limit, std::optional<api::CalendarDate> date) {
    return invoke<std::vector<api::ReferenceAct>>(api::Fn::search_reference_acts,
                                                  api::search_reference_acts_args{std::move(query), limit, date});
  };
  // February 2024 has 29 days, so this date is well formed but doesn't exist; it is refused rather
  // than moved to a neighbouring day.
  CHILD_CHECK(fails_with(search("nerf", 10, api::CalendarDate{2024, 2, 30}), CoreErrorCode::invalidDate));
  // A limit of zero is a valid request with an empty answer, not an error.
  CHILD_CHECK(search("nerf", 0, kDay).value().empty());
  // The largest limit only caps: nothing is sized from it.
  auto all = search("nerf", std::numeric_limits<std::uint32_t>::max(), kDay);
  // More than one match is required here so that the next check, with a limit of 1, proves the
  // limit really cuts the list.
  CHILD_CHECK(all && all->size() > 1 && all->size() <= info->act_count);
  CHILD_CHECK(search("nerf", 1, kDay).value().size() == 1);
  // Without a billing profile nothing is priced.
  for (const auto& act : *all) CHILD_CHECK(!act.price && !act.chapters.empty() && act.code.size() == 7);

  // Two layers come back: the outer result tells whether the call worked, the inner optional
  // whether the chapter exists.
  auto chapter = [&](std::optional<std::uint32_t> id) {
    return invoke<std::optional<api::ReferenceChapterListing>>(api::Fn::reference_chapter,
                                                               api::reference_chapter_args{id, kDay});
  };
  auto top = chapter(std::nullopt);
  // No id asks for the root of the tree, which has no path above it and lists chapters but no acts
  // of its own.
  CHILD_CHECK(top && *top && (*top)->path.empty() && !(*top)->children.empty() && (*top)->acts.empty());
  // An unknown chapter is an empty answer when read, whereas marking the same id as a favourite
  // further down is refused with notFound.
  CHILD_CHECK(chapter(999999).value() == std::nullopt);
  // Taken from the listing rather than written as a number, so the favourites checks below use an
  // id the reference is sure to hold.
  const std::uint32_t first = (*top)->children.front().id;
  auto inside = chapter(first);
  // The path includes the chapter itself: one level below the root it has exactly one entry, the
  // chapter asked for.
  CHILD_CHECK(inside && *inside && (*inside)->path.size() == 1 && (*inside)->path[0].id == first);

  auto details = invoke<std::optional<api::ReferenceActDetails>>(
      api::Fn::reference_act_details, api::reference_act_details_args{"AHQB024", kDay});
  CHILD_CHECK(details && *details);
  const auto& sheet = **details;
  CHILD_CHECK(sheet.code == "AHQB024" && sheet.kind == api::ActKind::isolated && !sheet.grid && !sheet.sex);
  CHILD_CHECK((sheet.start == api::CalendarDate{2025, 1, 1}) && !sheet.end && !sheet.versions.empty());
  // Chapters run from the outermost to the innermost, so the last of the four carries the full
  // four-part number.
  CHILD_CHECK(sheet.chapters.size() == 4 && sheet.chapters.back().number == "01.01.01.01");
  CHILD_CHECK(sheet.activities.size() == 1 && sheet.activities[0].phases.size() == 1);
  const auto& phase = sheet.activities[0].phases[0];
  // Without a profile the phase has no price of its own, yet its tariffs per grid are still
  // listed. The amount 5240 is the one simulation() gets back as base_price once a profile picks
  // the grid.
  CHILD_CHECK(!phase.price && phase.grid_tariffs.size() >= 2 && phase.grid_tariffs[0].amount == 5240);
  for (const auto& m : sheet.activities[0].modifiers) CHILD_CHECK(m.code.size() == 1 && !m.coefficient && !m.amount);
  CHILD_CHECK(invoke<std::optional<api::ReferenceActDetails>>(api::Fn::reference_act_details,
                                                              api::reference_act_details_args{"ZZZZ999", kDay})
                  .value() == std::nullopt);

  // With a profile, the sheet and the search are priced in its grid.
  CHILD_CHECK((invoke<api::BillingProfileState>(
      api::Fn::update_billing_profile,
      api::update_billing_profile_args{{api::Specialty::other, api::ConventionSector::one, api::PracticeOption::none}})));
  // Same act and same day as the first sheet: only the stored profile differs, so the grid and the
  // price can come from nothing else.
  auto priced = invoke<std::optional<api::ReferenceActDetails>>(api::Fn::reference_act_details,
                                                                api::reference_act_details_args{"AHQB024", kDay});
  CHILD_CHECK(priced && *priced && (*priced)->grid && (*priced)->activities[0].phases[0].price);

  // Favourites: marking needs a chapter the reference knows, unmarking does not.
  auto favorite = [&](std::uint32_t id, bool on) {
    return invoke<void>(api::Fn::set_chapter_favorite, api::set_chapter_favorite_args{id, on});
  };
  CHILD_CHECK(fails_with(favorite(999999, true), CoreErrorCode::notFound));
  CHILD_CHECK(favorite(999999, false));
  CHILD_CHECK(favorite(first, true));
  auto favorites =
      invoke<std::vector<api::ReferenceChapter>>(api::Fn::favorite_chapters, api::favorite_chapters_args{kDay});
  // Exactly one favourite also shows that the refused mark and the accepted unmark of 999999 left
  // nothing behind.
  CHILD_CHECK(favorites && favorites->size() == 1 && favorites->front().id == first);
  CHILD_CHECK(fails_with(invoke<std::vector<api::ReferenceChapter>>(api::Fn::favorite_chapters,
                                                                    api::favorite_chapters_args{api::CalendarDate{2025, 13, 1}}),
                         CoreErrorCode::invalidDate));

  // A file that is no release is refused; the reset puts the built-in reference back.
  CHILD_CHECK(fails_with(invoke<api::ReferenceUpdate>(api::Fn::import_reference,
                                                      api::import_reference_args{{{'n', 'o', 't'}}}),
                         CoreErrorCode::invalidReferenceFile));
  auto reset = invoke<api::ReferenceInfo>(api::Fn::reset_reference, api::reset_reference_args{});
  // The whole record is compared with the one read at the start, so the refused import and the
  // reset together must leave no difference.
  CHILD_CHECK(reset && reset->built_in && *reset == *info);
  // Ends the child at once with the code the death test expects, without running static
  // destructors or atexit handlers.
  std::_Exit(0);
}

void FeesApi::profile_and_redevance() {
  open_session();
  auto none = invoke<api::BillingProfileState>(api::Fn::billing_profile, api::billing_profile_args{});
  CHILD_CHECK(none && !none->profile && !none->grid);
  using S = api::Specialty;
  using C = api::ConventionSector;
  using O = api::PracticeOption;
  struct Case {
    api::BillingProfile profile;
    bool allowed;
  };
  // The order of rows is part of the test. The first two refusals come while nothing is stored, so
  // the read-back must stay empty; the last comes after two accepted profiles, so it must still
  // give the surgeryObstetrics one.
  const Case cases[] = {
      {{S::anesthesia, C::notContracted, O::optam}, false},   {{S::pediatrics, C::two, O::optamAco}, false},
      {{S::other, C::notContracted, O::none}, true},          {{S::surgeryObstetrics, C::one, O::optamAco}, true},
      {{S::anesthesia, C::notContracted, O::optamAco}, false},
  };
  // The test's own model of what should be stored: it changes only on an accepted update and is
  // compared with a fresh read after every row.
  std::optional<api::BillingProfile> stored;
  for (const auto& c : cases) {
    auto state = invoke<api::BillingProfileState>(api::Fn::update_billing_profile, api::update_billing_profile_args{c.profile});
    if (c.allowed) {
      CHILD_CHECK(state && state->profile == c.profile && state->grid);
      stored = c.profile;
    } else {
      CHILD_CHECK(fails_with(state, CoreErrorCode::unsupportedBillingProfile));
    }
    // A refusal stores nothing.
    CHILD_CHECK(invoke<api::BillingProfileState>(api::Fn::billing_profile, api::billing_profile_args{}).value().profile ==
                stored);
  }

  auto empty = invoke<api::RedevanceState>(api::Fn::billing_redevance, api::billing_redevance_args{});
  CHILD_CHECK(empty && empty->schedule.base_rate == 0 && empty->schedule.changes.empty() && empty->current_rate == 0 &&
              empty->max_changes == 24);
  // Builds n valid changes on distinct, ascending dates: i = 0 gives 2000-01-01 at rate 0, i = 24
  // gives 2024-01-01 at 2400. Even 40 of them stay below the rate limit, so a refusal comes from
  // the count or from the one field altered afterwards.
  auto changes = [](std::size_t n) {
    std::vector<api::RedevanceChange> out;
    for (std::size_t i = 0; i < n; ++i)
      out.push_back({{static_cast<std::int32_t>(2000 + i), 1, 1}, static_cast<std::uint16_t>(100 * i)});
    return out;
  };
  // In order: the base rate, then each of the first 25 changes, then the count.
  auto bad_date_26th = changes(40);
  // Index 25 is the 26th change, past those examined one by one, so its bad date goes unnoticed
  // and the count is what refuses the list.
  bad_date_26th[25].date = {2024, 2, 30};
  auto bad_date_25th = changes(40);
  // Index 24 is the 25th change, still examined although 24 is the most allowed, so its bad date
  // is reported before the count.
  bad_date_25th[24].date = {2024, 2, 30};
  auto bad_rate = changes(2);
  // One above the highest rate; 10000 itself is accepted as a base rate below.
  bad_rate[1].rate = 10001;
  auto too_early = changes(1);
  // A real calendar day, yet too early for a change, and reported as invalidDate rather than
  // invalidInput.
  too_early[0].date = {1899, 12, 31};
  auto twice = changes(2);
  twice[1].date = twice[0].date;
  struct Refusal {
    std::uint16_t base;
    std::vector<api::RedevanceChange> changes;
    CoreErrorCode code;
  };
  // In the first row both the base rate and a date are wrong, and invalidInput shows that the base
  // rate is checked first. The second row keeps the same list with a valid base, and the date
  // error then appears.
  const Refusal refusals[] = {
      {10001, bad_date_25th, CoreErrorCode::invalidInput}, {0, bad_date_25th, CoreErrorCode::invalidDate},
      {0, bad_date_26th, CoreErrorCode::invalidInput},     {0, changes(25), CoreErrorCode::invalidInput},
      {0, bad_rate, CoreErrorCode::invalidInput},          {0, too_early, CoreErrorCode::invalidDate},
      {0, twice, CoreErrorCode::invalidInput},
  };
  for (const auto& r : refusals) CHILD_CHECK(fails_with(redevance(r.base, r.changes), r.code));
  // After all the refusals the schedule still equals the empty one read before them.
  CHILD_CHECK(invoke<api::RedevanceState>(api::Fn::billing_redevance, api::billing_redevance_args{}).value() == *empty);

  // Both limits at once: the highest base rate and the full 24 changes are accepted.
  CHILD_CHECK(redevance(10000, changes(24)));
  // Given in descending order, answered ascending; a change dated after today is not in force.
  std::vector<api::RedevanceChange> descending = {{{2099, 1, 1}, 900}, {{2001, 5, 1}, 700}, {{2000, 1, 1}, 500}};
  auto state = redevance(300, descending);
  // The rate in force is that of the latest change already reached: 500 from 2000, then 700 from
  // May 2001, while 900 waits for 2099. The base of 300 applies only before the first change.
  CHILD_CHECK(state && state->schedule.base_rate == 300 && state->current_rate == 700 && state->max_changes == 24);
  // Three changes, not 27: an update replaces the 24 stored just before instead of adding to them.
  CHILD_CHECK(state->schedule.changes.size() == 3 && (state->schedule.changes[0].date == api::CalendarDate{2000, 1, 1}) &&
              state->schedule.changes[2].rate == 900);
  std::_Exit(0);
}

// Profiles are passed inside the input at first and nothing is stored until the procedure quote
// near the end. Storing one earlier would break both checks made without a profile.
void FeesApi::simulation() {
  open_session();
  // Activity 1 is the valid default; the refusal rows pass 0 and 10 to fall on either side of the
  // accepted codes.
  auto act = [](std::string code, std::optional<std::uint8_t> activity = 1) {
    return api::SimulatedActInput{std::move(code), activity, std::nullopt, "", std::nullopt, std::nullopt};
  };
  const api::BillingProfile profile{api::Specialty::other, api::ConventionSector::one, api::PracticeOption::none};
  const api::BillingProfile refused{api::Specialty::pediatrics, api::ConventionSector::two, api::PracticeOption::optamAco};
  // Checks in order: date, profile, birth date, each act's coding, then the count.
  struct Refusal {
    api::SimulationInput input;
    CoreErrorCode code;
  };
  // Each of the first rows mends the fault the row before was refused for and keeps the later
  // ones, so the code returned shows which check comes first. The fourth row has 31 acts with
  // activity 0 and is refused for the coding; the last has 31 valid acts, and only then does the
  // count decide.
  const Refusal refusals[] = {
      {{{2025, 2, 29}, refused, api::CalendarDate{2025, 2, 30}, std::nullopt, {act("AHQB024", 0)}, false},
       CoreErrorCode::invalidDate},
      {{kDay, refused, api::CalendarDate{2025, 2, 30}, std::nullopt, {act("AHQB024", 0)}, false},
       CoreErrorCode::unsupportedBillingProfile},
      {{kDay, profile, api::CalendarDate{2025, 2, 30}, std::nullopt, {act("AHQB024", 0)}, false},
       CoreErrorCode::invalidDate},
      {{kDay, profile, std::nullopt, std::nullopt, std::vector<api::SimulatedActInput>(31, act("AHQB024", 0)), false},
       CoreErrorCode::invalidActCoding},
      {{kDay, profile, std::nullopt, std::nullopt, {act("AHQB024", 10)}, false}, CoreErrorCode::invalidActCoding},
      {{kDay, profile, std::nullopt, std::nullopt, std::vector<api::SimulatedActInput>(31, act("AHQB024")), false},
       CoreErrorCode::invalidInput},
  };
  for (const auto& r : refusals) CHILD_CHECK(fails_with(simulate(r.input), r.code));

  auto thirty = simulate({kDay, profile, std::nullopt, std::nullopt, std::vector<api::SimulatedActInput>(30, act("AHQB024")), false});
  // Thirty acts is the largest accepted simulation, and identical acts still get one line each.
  CHILD_CHECK(thirty && thirty->lines.size() == 30 && thirty->grid);

  auto empty = simulate({kDay, profile, std::nullopt, std::nullopt, {}, false});
  CHILD_CHECK(empty && empty->lines.empty() && empty->issues.empty() && empty->verdict == api::CodingVerdict::billable);

  // No profile given or stored: a check is asked, no rule is broken.
  auto unprofiled = simulate({kDay, std::nullopt, std::nullopt, std::nullopt, {act("AHQB024")}, false});
  CHILD_CHECK(unprofiled && unprofiled->verdict == api::CodingVerdict::review && !unprofiled->total);
  bool missing = false;
  // The issue may stand anywhere in the list, so the flag gathers over all of them; it must be of
  // the right kind and not count as a broken rule.
  for (const auto& issue : unprofiled->issues)
    missing |= issue.kind == api::BillingIssueKind::profileMissing && !issue.rule_broken;
  CHILD_CHECK(missing);

  auto one = simulate({kDay, profile, std::nullopt, std::nullopt, {act("AHQB024"), act("ZZZZ999")}, false});
  CHILD_CHECK(one && one->lines.size() == 2);
  const auto& line = one->lines[0];
  CHILD_CHECK(line.code == "AHQB024" && line.in_reference && line.priced && line.base_price == 5240 &&
              line.activity == 1 && line.kind == api::ActKind::isolated && line.label);
  CHILD_CHECK(!line.activities.empty() && !line.modifier_choices.empty() && line.modifier_choices[0].code.size() == 1);
  // A code the reference lacks is an issue of its line, not a failure.
  CHILD_CHECK(one->lines[1].code == "ZZZZ999" && !one->lines[1].in_reference && !one->lines[1].priced &&
              !one->lines[1].association_automatic && !one->lines[1].label);
  // The total is the first line's amount alone: the unknown code adds nothing and doesn't blank
  // the total.
  CHILD_CHECK(one->total == line.amount);

  // The quote of an entry being edited: its conversion first, then its lines in act order.
  auto codification = invoke<api::CatalogItem>(
      api::Fn::ensure_catalog_item,
      api::ensure_catalog_item_args{api::CatalogKind::codification, "EMG", std::string("AHQB024")});
  CHILD_CHECK(codification);
  api::ProcedureInput input;
  input.surgery_date = {2025, 2, 29};
  input.patient_last_name = "Durand";
  api::BilledActInput billed;
  std::string upper_id = codification->id;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The id is sent in upper case and the quote must answer with the id as the catalog gave it, so
  // matching ignores letter case and the reply uses the stored form.
  billed.codification_id = upper_id;
  input.acts = {billed};
  // Captures the input by reference, so each call sends its current state, including the surgery
  // date corrected between calls.
  auto quote = [&] { return invoke<api::ProcedureQuote>(api::Fn::quote_procedure, api::quote_procedure_args{input}); };
  CHILD_CHECK(fails_with(quote(), CoreErrorCode::invalidDate));
  input.surgery_date = kDay;
  auto unprofiled_quote = quote();
  // A missing profile doesn't fail the quote; it only leaves the grid and the total empty.
  CHILD_CHECK(unprofiled_quote && !unprofiled_quote->ccam_total && !unprofiled_quote->grid);
  // The procedure input carries no profile, so the grid of the next quote comes from the one
  // stored here.
  CHILD_CHECK((invoke<api::BillingProfileState>(api::Fn::update_billing_profile, api::update_billing_profile_args{profile})));
  auto quoted = quote();
  CHILD_CHECK(quoted && quoted->grid && quoted->lines.size() == 1);
  const auto& q = quoted->lines[0];
  CHILD_CHECK(q.codification_id == codification->id && q.code == "AHQB024" && q.in_reference && q.priced);
  CHILD_CHECK(q.base_price == 5240 && quoted->ccam_total == q.amount && q.association_automatic);
  std::_Exit(0);
}

TEST(BillingIssues, EveryKindWithItsFlagAndData) {
  using Kind = procedure_log::domain::reference::BillingIssue::Kind;
  using Issue = procedure_log::domain::reference::BillingIssue;
  // The optional is dereferenced unchecked, so only characters that from_char accepts may be
  // passed.
  const auto modifier = [](char32_t c) { return *procedure_log::domain::billing::ModifierCode::from_char(c); };
  Issue full;
  // Every data field is filled whatever the kind, so a field that comes out empty was left out
  // because of the kind, not because there was nothing to copy.
  full.history_start = calendar::CalendarDate::from_ymd(2025, 1, 1);
  // One number serves two outputs: the text "4" in first for an activity or phase, and the numeric
  // limit 4 for too many modifiers.
  full.number = 4;
  full.modifier = modifier('J');
  full.second_modifier = modifier('7');
  full.act = "AHQB024";
  full.second_act = "AHQP008";
  struct Case {
    Kind kind;
    bool broken;
    std::optional<std::string> first, second;
    std::optional<std::uint32_t> limit;
    bool date;
  };
  // Rows must follow the order of the enum, because the loop uses a row's index as the kind's
  // numeric value.
  const Case cases[] = {
      {Kind::ProfileMissing, false, {}, {}, {}, false},
      {Kind::OutsideHistory, false, {}, {}, {}, true},
      {Kind::NotInReference, false, {}, {}, {}, false},
      {Kind::NotInForce, true, {}, {}, {}, false},
      {Kind::NoTariff, false, {}, {}, {}, false},
      {Kind::AgeRestricted, true, {}, {}, {}, false},
      {Kind::SexRestricted, true, {}, {}, {}, false},
      {Kind::ActivityUnavailable, true, "4", {}, {}, false},
      {Kind::PhaseUnavailable, true, "4", {}, {}, false},
      {Kind::ModifierNotAllowed, true, "J", {}, {}, false},
      {Kind::ModifierAgeRestricted, true, "J", {}, {}, false},
      {Kind::ModifierOncePerClaim, true, "J", {}, {}, false},
      {Kind::TooManyModifiers, true, {}, {}, 4u, false},
      {Kind::IncompatibleModifiers, true, "J", "7", {}, false},
      {Kind::IncompatibleActs, true, "AHQB024", "AHQP008", {}, false},
      {Kind::ComplementaryWithoutMain, true, {}, {}, {}, false},
      {Kind::ExcludedByAssociation, false, {}, {}, {}, false},
      {Kind::DuplicatePrincipal, true, {}, {}, {}, false},
      {Kind::NoAssociationRate, false, {}, {}, {}, false},
  };
  // With the index check in the loop, 19 rows cover the values 0 to 18 with no gap or repeat.
  ASSERT_EQ(std::size(cases), 19u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    ASSERT_EQ(static_cast<std::size_t>(c.kind), i);
    Issue issue = full;
    issue.kind = c.kind;
    const api::BillingIssue out = interop::billing::issue_to(issue);
    // Both enums must number their kinds alike; a kind inserted in only one of them would shift
    // the values after it.
    EXPECT_EQ(static_cast<std::size_t>(out.kind), i);
    EXPECT_EQ(out.rule_broken, c.broken) << i;
    EXPECT_EQ(out.first, c.first) << i;
    EXPECT_EQ(out.second, c.second) << i;
    EXPECT_EQ(out.limit, c.limit) << i;
    EXPECT_EQ(out.date.has_value(), c.date) << i;
    // Guards the dereference: only OutsideHistory carries a date, the start of the history.
    if (c.date) {
      EXPECT_EQ(*out.date, (api::CalendarDate{2025, 1, 1}));
    }
  }
}

}  // namespace
