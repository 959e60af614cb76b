// The register's areas across the boundary: the entries' conversions and their order of
// checks, the error mapping, and the procedure-log and list-item functions over a
// session, decoded as the client decodes them.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "app/session.h"
#include "child_check.h"
#include "client_support.h"
#include "refusal.h"
#include "interop/catalog/catalog.h"
#include "interop/errors/errors.h"
#include "interop/procedure_log/procedure_log.h"

namespace {

namespace convert = interop::procedure_log;
namespace pl = ::procedure_log;
using api::CoreErrorCode;
using refusal::fails_with;

// The three identifiers differ only in their last digit and are already in the lower-case
// hyphenated form that conversions give back, so results can be compared with them directly. No
// scenario creates an item or procedure under them, which lets them also serve as well-formed but
// unknown identifiers.
const std::string kTag = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10";
const std::string kAct = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a11";
const std::string kPayment = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a12";

// The starting point of the conversion cases: it must convert without error, or a case would
// report a fault other than the one it plants. It holds exactly one tag, one act and one payment,
// which the edits reach by index 0.
api::ProcedureInput valid_input() {
  api::ProcedureInput in;
  in.surgery_date = {2024, 3, 12};
  in.patient_last_name = "Durand";
  in.tag_ids = {kTag};
  api::BilledActInput act;
  act.codification_id = kAct;
  in.acts = {act};
  in.payments = {api::PaymentInput{kPayment, {2024, 3, 20}, "chèque", 5000, api::PaymentKind::ccam}};
  return in;
}

// Turns a conversion into something a table can hold: nullopt when it succeeded, else the code. On
// the way it checks that the error has no detail, so a conversion that starts adding one fails
// here even if its code is right.
std::optional<CoreErrorCode> code_of(const convert::Converted<pl::domain::entry::ProcedureContent>& r) {
  if (r) return std::nullopt;
  EXPECT_EQ(r.error(), interop::bare(r.error().code)) << "conversion errors carry their code only";
  return r.error().code;
}

// A conversion reports a single code, so the order of the checks is visible only when an input has
// two faults. The cases named "before" plant two faults with different codes, and the code that
// comes back shows which check ran first.
TEST(ProcedureConversion, ChecksInFieldOrderAndTheirRanges) {
  using Edit = std::function<void(api::ProcedureInput&)>;
  // Returns a reference, so an edit made through it changes the input itself. It relies on
  // valid_input having an act at index 0.
  auto act = [](api::ProcedureInput& in) -> api::BilledActInput& { return in.acts[0]; };
  struct Case {
    const char* name;
    Edit edit;
    // nullopt means that the conversion has to succeed.
    std::optional<CoreErrorCode> code;
  };
  // Limits are tested on both sides: 1 and 1,440 minutes (24 × 60) pass while 0 and 1,441 fail,
  // and 100,000,000 cents pass while one more fails. Activity and phase differ at the bottom,
  // since phase 0 is accepted and activity 0 is not.
  const Case cases[] = {
      {"valid", [](auto&) {}, std::nullopt},
      {"29 February 2023",
       [](auto& in) {
         // 2023 is not a leap year, so its February ends on the 28th. The next case takes the same
         // day in 2024, where it exists.
         in.surgery_date = {2023, 2, 29};
       },
       CoreErrorCode::invalidDate},
      {"29 February 2024",
       [](auto& in) {
         in.surgery_date = {2024, 2, 29};
       },
       std::nullopt},
      {"month 13",
       [](auto& in) {
         in.surgery_date = {2024, 13, 1};
       },
       CoreErrorCode::invalidDate},
      {"birth date",
       [](auto& in) {
         // April has 30 days. The birth date is optional in the input, but once present it is
         // checked like the surgery date.
         in.patient_birth_date = api::CalendarDate{2024, 4, 31};
       },
       CoreErrorCode::invalidDate},
      {"date before a bad tag",
       [](auto& in) {
         // Both values are wrong. The tag alone would give invalidInput, so invalidDate shows that
         // the surgery date is checked first.
         in.surgery_date = {2024, 2, 30};
         in.tag_ids = {"x"};
       },
       CoreErrorCode::invalidDate},
      {"bad tag",
       [](auto& in) {
         // The first tag is well formed, so the refusal proves that the check goes on past the
         // first element of the list.
         in.tag_ids = {kTag, "x"};
       },
       CoreErrorCode::invalidInput},
      {"bad pathology", [](auto& in) { in.pathology_ids = {"x"}; }, CoreErrorCode::invalidInput},
      {"bad surgery type",
       [](auto& in) {
         in.surgeries = {{"x", std::nullopt}};
       },
       CoreErrorCode::invalidInput},
      {"empty laboratory", [](auto& in) { in.laboratory_id = ""; }, std::nullopt},
      {"ten letters of laboratory", [](auto& in) { in.laboratory_id = "abcdefghij"; },
       CoreErrorCode::invalidInput},
      {"laboratory before duration",
       [](auto& in) {
         // Again two faults: the laboratory gives invalidInput and the 0 minutes would give
         // invalidDuration. The identifier wins.
         in.laboratory_id = "x";
         in.duration_minutes = 0;
       },
       CoreErrorCode::invalidInput},
      {"0 minutes", [](auto& in) { in.duration_minutes = 0; }, CoreErrorCode::invalidDuration},
      {"1 minute", [](auto& in) { in.duration_minutes = 1; }, std::nullopt},
      {"1,440 minutes", [](auto& in) { in.duration_minutes = 1440; }, std::nullopt},
      {"1,441 minutes", [](auto& in) { in.duration_minutes = 1441; }, CoreErrorCode::invalidDuration},
      {"duration before act",
       [&](auto& in) {
         // The next step of the order: the duration is refused before the act's coding is looked
         // at, although 0 is not a valid activity either.
         in.duration_minutes = 1441;
         act(in).activity = 0;
       },
       CoreErrorCode::invalidDuration},
      {"bad codification id", [&](auto& in) { act(in).codification_id = "x"; }, CoreErrorCode::invalidInput},
      {"activity 0", [&](auto& in) { act(in).activity = 0; }, CoreErrorCode::invalidActCoding},
      {"activity 10", [&](auto& in) { act(in).activity = 10; }, CoreErrorCode::invalidActCoding},
      {"phase 10", [&](auto& in) { act(in).phase = 10; }, CoreErrorCode::invalidActCoding},
      {"phase without activity", [&](auto& in) { act(in).phase = 0; }, std::nullopt},
      {"spaced modifiers", [&](auto& in) { act(in).modifiers = " j 7 J"; }, std::nullopt},
      {"hyphen in modifiers", [&](auto& in) { act(in).modifiers = "7-J"; }, CoreErrorCode::invalidActCoding},
      {"nine times A", [&](auto& in) { act(in).modifiers = "AAAAAAAAA"; }, CoreErrorCode::invalidActCoding},
      {"act before over-fee",
       [&](auto& in) {
         // The act's coding is checked before the over-fee, so the negative amount is not what
         // gets reported.
         act(in).activity = 0;
         in.over_fee_cents = -1;
       },
       CoreErrorCode::invalidActCoding},
      {"-1 cent", [](auto& in) { in.over_fee_cents = -1; }, CoreErrorCode::invalidAmount},
      {"1,000,000 €", [](auto& in) { in.over_fee_cents = 100'000'000; }, std::nullopt},
      {"1,000,000.01 €", [](auto& in) { in.over_fee_cents = 100'000'001; }, CoreErrorCode::invalidAmount},
      {"payment of 0 cents", [](auto& in) { in.payments[0].amount_cents = 0; }, std::nullopt},
      {"payment of -1 cent", [](auto& in) { in.payments[0].amount_cents = -1; },
       CoreErrorCode::invalidAmount},
      {"payment on 31 April",
       [](auto& in) {
         in.payments[0].date = {2024, 4, 31};
       },
       CoreErrorCode::invalidDate},
      {"payment id before its date",
       [](auto& in) {
         // Within one payment the identifier comes before the date: alone, 31 April would give
         // invalidDate, as the case above shows.
         in.payments[0].id = "x";
         in.payments[0].date = {2024, 4, 31};
       },
       CoreErrorCode::invalidInput},
      {"over-fee before payment",
       [](auto& in) {
         // The over-fee is checked before the payments, so invalidAmount hides the malformed
         // payment identifier.
         in.over_fee_cents = -1;
         in.payments[0].id = "x";
       },
       CoreErrorCode::invalidAmount},
      {"adverse-event type", [](auto& in) { in.adverse_event_type_id = "x"; }, CoreErrorCode::invalidInput},
      {"empty adverse-event type", [](auto& in) { in.adverse_event_type_id = ""; }, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh input, so no edit carries over into the next one.
    auto in = valid_input();
    c.edit(in);
    EXPECT_EQ(code_of(convert::content_from(in)), c.code) << c.name;
  }
}

TEST(ProcedureConversion, NormalisesWhatItKeepsAndReadsBack) {
  auto in = valid_input();
  // Three spellings of kTag: in braces with capitals, as a URN, and as 32 digits without hyphens.
  // They are kept as three entries, because the conversion normalises identifiers but does not
  // merge repeats.
  in.tag_ids = {"{0190A5B2-7C4E-7D3A-9F21-3B5C8E6D4A10}", "urn:uuid:0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10",
                "0190A5B27C4E7D3A9F213B5C8E6D4A10"};
  // Spaces go, letters become capitals, repeats merge and the digit sorts first: " j 7 J" gives J,
  // 7, J and ends as "7J".
  in.acts[0].modifiers = " j 7 J";
  in.acts[0].activity = 1;
  in.acts[0].association = api::AssociationCode::separateTime;
  // The first two become the same code once trimmed and put in capitals, and "xyz" is dropped, so
  // one entry is left of three. Unlike a bad identifier, an unusable suggestion does not fail the
  // conversion.
  in.dismissed_suggestions = {" nfka008", "NFKA008", "xyz"};
  // An unknown key is likewise dropped without an error, while "coding" is kept.
  in.dismissed_attention = {"coding", "not a key"};
  in.duration_minutes = 90;
  in.patient_birth_date = api::CalendarDate{1960, 5, 4};
  auto content = convert::content_from(in);
  // The content is dereferenced next, so a failed conversion has to end the test here.
  ASSERT_TRUE(content);
  const auto back = convert::input_from(*content);
  // Every accepted form comes back hyphenated in lower case; repeats are the register's.
  EXPECT_EQ(back.tag_ids, (std::vector<api::IdText>(3, kTag)));
  EXPECT_EQ(back.acts[0].modifiers, "7J");
  EXPECT_EQ(back.acts[0].association, api::AssociationCode::separateTime);
  EXPECT_EQ(back.dismissed_suggestions, (std::vector<std::string>{"NFKA008"}));
  EXPECT_EQ(back.dismissed_attention, (std::vector<std::string>{"coding"}));
  EXPECT_EQ(back.duration_minutes, 90u);
  EXPECT_EQ(back.payments, in.payments);
  EXPECT_EQ(back.patient_birth_date, in.patient_birth_date);
  // What reads back converts to the same content.
  EXPECT_EQ(convert::content_from(back).value(), *content);
}

TEST(ProcedureConversion, PaymentSummaries) {
  using pl::domain::payment::PaymentKind;
  using pl::domain::payment::PaymentSummary;
  // The largest 64-bit amount, used to show that sums stop at the limit instead of wrapping round.
  constexpr auto most = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    // In order: the tariff if known, the over-fee, the amount received, whether it was marked
    // settled, and the amounts still open by kind.
    PaymentSummary in;
    // The output repeats those values and adds derived ones: the total in third place, the total
    // less what was received in fifth, the amount still open in sixth, and the status.
    api::PaymentSummary out;
  };
  // In the first case 10,000 + 0 makes a total of 10,000, and less 4,000 received leaves 6,000.
  // Overpaid, 10,500 less 11,000 gives a balance of -500 while the open amount stays at 0. Without
  // a tariff the total and balance are absent, and the status stays partial although 4,000 was
  // received against an over-fee of 3,000. Settled counts as paid even with nothing received, but
  // an amount of 0 with nothing received is unpaid.
  const Case cases[] = {
      {"known tariff, part paid",
       {10'000, 0, 4'000, false, {{6'000, PaymentKind::ccam}}},
       {10'000,
        0,
        10'000,
        4'000,
        6'000,
        6'000,
        false,
        api::PaymentStatus::partial,
        {{api::PaymentKind::ccam, 6'000}}}},
      {"unknown tariff",
       {std::nullopt, 3'000, 4'000, false, {{3'000, PaymentKind::over_fee}}},
       {std::nullopt,
        3'000,
        std::nullopt,
        4'000,
        std::nullopt,
        0,
        false,
        api::PaymentStatus::partial,
        {{api::PaymentKind::overFee, 3'000}}}},
      {"settled with nothing received",
       {10'000, 0, 0, true, {}},
       {10'000, 0, 10'000, 0, 10'000, 0, true, api::PaymentStatus::paid, {}}},
      {"overpaid",
       {10'000, 500, 11'000, false, {}},
       {10'000, 500, 10'500, 11'000, -500, 0, false, api::PaymentStatus::paid, {}}},
      {"nothing received", {0, 0, 0, false, {}}, {0, 0, 0, 0, 0, 0, false, api::PaymentStatus::unpaid, {}}},
      // A CCAM total saturated by a hostile reference: the sums stay at the limits.
      {"saturated tariff",
       {most, 100'000'000, -5, false, {}},
       {most, 100'000'000, most, -5, most, most, false, api::PaymentStatus::unpaid, {}}},
  };
  // The comparison covers the whole summary, so a field added to it has to be given a value in
  // each case above.
  for (const auto& c : cases) EXPECT_EQ(convert::summary_to(c.in), c.out) << c.name;
}

TEST(ProcedureConversion, RecordAgesLabelsAndTimes) {
  using pl::domain::catalog::CatalogItem;
  using pl::domain::catalog::CatalogKind;
  const auto tag = *uuid::Uuid::parse(kTag);
  const auto act = *uuid::Uuid::parse(kAct);
  // This identifier gets no catalog item. It is used both as the entry's own identifier and as a
  // tag that the index cannot find.
  const auto gone = *uuid::Uuid::parse(kPayment);
  std::vector<CatalogItem> items(2);
  items[0].id = tag;
  items[0].kind = CatalogKind::tag;
  items[0].label = "Urgent";
  items[0].color = pl::domain::catalog::TagColor::red;
  items[1].id = act;
  items[1].kind = CatalogKind::codification;
  items[1].label = "Arthroscopie";
  items[1].code = "NFKA008";
  // The index knows one tag and one codification. Labels come from here, so an identifier outside
  // these two can have none.
  const pl::domain::catalog::CatalogIndex index(items);

  auto in = valid_input();
  in.tag_ids = {kTag, kPayment};
  pl::application::query::EntryView view;
  view.entry.id = gone;
  view.entry.content = convert::content_from(in).value();
  // The nanoseconds are one short of a full second. The expected 1,700,000,000,999 milliseconds
  // show that the conversion cuts off; rounding would give 1,700,000,001,000.
  view.entry.created_at = *calendar::UtcDateTime::from_unix(1'700'000'000, 999'999'999);
  // Before 1970 the nanoseconds still count forwards: -1 second plus 500,000,000 ns is half a
  // second before the epoch, or -500 ms.
  view.entry.updated_at = *calendar::UtcDateTime::from_unix(-1, 500'000'000);
  view.billing_pending = true;
  // The same day as the surgery date in valid_input, so the ages below do not tell which of the
  // two dates they are counted from.
  const auto today = *calendar::CalendarDate::from_ymd(2024, 3, 12);

  struct Age {
    api::CalendarDate birth;
    std::optional<std::uint32_t> age;
  };
  // Someone born the day after has no age rather than a negative one, and someone born that same
  // day is 0. For 1960 the difference in years is 64, but a birthday on 13 March is still a day
  // away, so that patient is 63.
  const Age ages[] = {
      {{2024, 3, 13}, std::nullopt}, {{2024, 3, 12}, 0u}, {{1960, 3, 13}, 63u}, {{1960, 3, 12}, 64u}};
  for (const auto& a : ages) {
    // The view is changed in place, so the last birth date of the table is still set when the full
    // record is built after the loop.
    view.entry.content.patient_birth_date = convert::date_from(a.birth).value();
    EXPECT_EQ(convert::record(view, index, today).patient_age, a.age) << a.birth.year << "-" << a.birth.day;
  }
  const auto r = convert::record(view, index, today);
  EXPECT_EQ(r.id, kPayment);
  // The deleted tag is left out of the labels and kept in the input.
  EXPECT_EQ(r.labels.tags, (std::vector<api::TagLabel>{{"Urgent", api::TagColor::red}}));
  // The input keeps both identifiers although one has no label, so saving the record again would
  // not silently lose the tag.
  EXPECT_EQ(r.input.tag_ids.size(), 2u);
  // A codification is shown by its code here, not by its label "Arthroscopie".
  EXPECT_EQ(r.labels.codifications, (std::vector<std::string>{"NFKA008"}));
  EXPECT_EQ(r.created_at, 1'700'000'000'999);
  EXPECT_EQ(r.updated_at, -500);
  EXPECT_TRUE(r.billing_due);
  // The view still has billing pending; only the day has changed. Billing is thus due on 12 March
  // but not on the 11th, and depends on the date passed in as well as on the flag.
  EXPECT_FALSE(convert::record(view, index, *today.previous_day()).billing_due);
}

TEST(ProcedureConversion, ColumnValuesOfTheQuery) {
  namespace q = pl::application::query;
  api::ProcedureQuery query;
  query.timeframe = api::TimeframePreset::lastYear;
  // Each ColumnValue has room for every sort of value, and the filter's column decides which field
  // counts. The fee bracket filter also carries kTag as an identifier to show that it is ignored
  // there, and the follow-up filter leaves all fields unset, which reads as the none value.
  query.column_filters = {
      {api::JournalColumn::laboratory,
       {api::ColumnValue{std::string(), {}, {}, {}, {}}, api::ColumnValue{kTag, {}, {}, {}, {}}}},
      {api::JournalColumn::feeBracket,
       {api::ColumnValue{kTag, {}, api::FeeBracket::notRecorded, {}, {}},
        api::ColumnValue{{}, {}, api::FeeBracket::zero, {}, {}}}},
      {api::JournalColumn::followUp, {api::ColumnValue{}}},
  };
  auto converted = convert::entry_query(query);
  ASSERT_TRUE(converted);
  // Asserted, not expected, because the lines below index all three filters.
  ASSERT_EQ(converted->filters.size(), 3u);
  EXPECT_EQ(converted->filters[0].column, q::JournalColumn::laboratory);
  EXPECT_EQ(converted->filters[0].values,
            (std::vector<q::ColumnValue>{q::EmptyValue{}, *uuid::Uuid::parse(kTag)}));
  // Only the column's own field is read; notRecorded is the none value.
  EXPECT_EQ(converted->filters[1].values,
            (std::vector<q::ColumnValue>{q::EmptyValue{}, q::FeeBracket::zero}));
  EXPECT_EQ(converted->filters[2].values, (std::vector<q::ColumnValue>{q::EmptyValue{}}));
  EXPECT_EQ(converted->timeframe, pl::application::analytics::TimeframePreset::last_year);
  // The same filter is now read as a tag filter, so its identifier, ignored a moment ago, counts
  // and has to be well formed.
  query.column_filters[1].column = api::JournalColumn::tag;
  query.column_filters[1].values[0].id = "x";
  EXPECT_EQ(convert::entry_query(query).error(), interop::bare(CoreErrorCode::invalidInput));

  api::ColumnFacet bracket;
  bracket.value.fee_bracket = api::FeeBracket::from200;
  // The register's count is 1ull << 40, about 1.1 trillion, and does not fit the 32-bit field. It
  // has to stop at 4,294,967,295; plain truncation would give 0.
  bracket.count = 4'294'967'295u;
  EXPECT_EQ(convert::facet_to(q::Facet{q::FeeBracket::from_200, std::nullopt, 1ull << 40}), bracket);
  api::ColumnFacet item;
  item.value.id = kTag;
  item.label = "Urgent";
  // A count that fits passes unchanged, and the label goes with the identifier.
  item.count = 2;
  EXPECT_EQ(convert::facet_to(q::Facet{*uuid::Uuid::parse(kTag), std::string("Urgent"), 2}), item);
}

TEST(RegisterErrors, EveryVariant) {
  using pl::application::ProcedureLogError;
  using pl::domain::DomainError;
  using Kind = ProcedureLogError::Kind;
  using C = CoreErrorCode;
  auto b = [](C code) { return interop::bare(code); };
  // The position in this table is the numeric value of the DomainError, so its order has to follow
  // the enum: inserting or moving a variant there shifts every expectation after it. Several
  // variants share a code, such as positions 5 and 7, both catalogValueTooLong.
  const C domain_codes[] = {C::invalidAmount,        C::invalidDuration,      C::invalidDate,
                            C::templateNameRequired, C::catalogLabelRequired, C::catalogValueTooLong,
                            C::catalogCodeRequired,  C::catalogValueTooLong,  C::invalidInput,
                            C::invalidInput,         C::invalidActCoding,     C::unsupportedBillingProfile,
                            C::invalidInput,         C::invalidInput,         C::invalidInput,
                            C::invalidInput,         C::invalidInput};
  // 17 is the length of the table above. A variant added at the end of the enum is not covered
  // until both the table and this limit grow.
  for (int i = 0; i < 17; ++i) {
    const auto e = static_cast<DomainError>(i);
    EXPECT_EQ(interop::to_core(ProcedureLogError(e)), b(domain_codes[i])) << e;
  }
  namespace ref = pl::domain::reference;
  // Most errors map to their code alone, and the few that carry text show how it becomes the
  // detail: a write failure gets a prefix, missing tables are joined as "TB01, TB02", and a
  // storage message passes unchanged.
  const std::pair<ProcedureLogError, api::CoreError> cases[] = {
      {ProcedureLogError::of(Kind::ProcedureNotFound), b(C::notFound)},
      {ProcedureLogError::of(Kind::TemplateNotFound), b(C::notFound)},
      {ProcedureLogError::of(Kind::CatalogItemNotFound), b(C::notFound)},
      {ProcedureLogError::of(Kind::ChapterNotFound), b(C::notFound)},
      {ProcedureLogError::of(Kind::DuplicateItem), b(C::catalogDuplicate)},
      {ProcedureLogError::of(Kind::ItemInUse), b(C::catalogItemInUse)},
      {ProcedureLogError::of(Kind::InvalidMerge), b(C::catalogMergeInvalid)},
      {ProcedureLogError::of(Kind::ErasedElsewhere), b(C::erasedElsewhere)},
      {ProcedureLogError::of(Kind::InvalidPeriod), b(C::invalidDate)},
      {ProcedureLogError::of(Kind::DesktopOnly), b(C::desktopOnly)},
      {pl::exports::ExportError::nothing_selected(), b(C::invalidInput)},
      {pl::exports::ExportError::write("disk full"),
       interop::with_detail(C::internal, "the file could not be written: disk full")},
      {ref::ReferenceError::unreadable(), b(C::invalidReferenceFile)},
      {ref::ReferenceError::missing_tables({"TB01", "TB02"}),
       interop::with_detail(C::incompleteReferenceFile, "TB01, TB02")},
      {ref::ReferenceError::too_large(), b(C::referenceFileTooLarge)},
      {ref::ReferenceError::outdated(), b(C::outdatedReferenceFile)},
      {ref::ReferenceError::storage("database error: full"),
       interop::with_detail(C::storage, "database error: full")},
  };
  for (const auto& [error, expected] : cases) {
    EXPECT_EQ(interop::to_core(error), expected) << error;
    // Each error is mapped a second time wrapped in AppError, since a caller has to see the same
    // code and detail by either path.
    EXPECT_EQ(interop::to_core(app::AppError(error)), expected) << error;
  }
}

// One App per process: each scenario opens the vault in a child of its own.
class RegisterApi : public client_support::ClientScenario {
 protected:
  // Creates a catalog item or finds the existing one, and ends the child if that fails. It needs
  // an open session and belongs inside a death test, where ending the process is the way to report
  // a failure.
  api::CatalogItem ensure(api::CatalogKind kind, std::string label, std::optional<std::string> code = {}) {
    auto item = invoke<api::CatalogItem>(
        api::Fn::ensure_catalog_item, api::ensure_catalog_item_args{kind, std::move(label), std::move(code)});
    CHILD_CHECK(item);
    return *item;
  }
  void entries();
  void list_items();
};

// A death test whose statement returns counts as failed, so both scenario bodies have to end with
// _Exit(0). The code 0 is what tells the parent that every check passed.
TEST_F(RegisterApi, EntriesAcrossTheBoundary) { EXPECT_EXIT(entries(), ::testing::ExitedWithCode(0), ""); }
TEST_F(RegisterApi, ListItemsAcrossTheBoundary) {
  EXPECT_EXIT(list_items(), ::testing::ExitedWithCode(0), "");
}

void RegisterApi::entries() {
  // Has to come first: the calls below work on the register of an open vault.
  open_session();
  // With nothing saved yet the call succeeds and answers an empty optional. The negation applies
  // to that inner optional, since value() has already unwrapped the call's result.
  CHILD_CHECK(!invoke<std::optional<api::ProcedureInput>>(api::Fn::duplicate_last_procedure,
                                                          api::duplicate_last_procedure_args{})
                   .value());
  // The identifiers in valid_input name nothing in this vault, so the tag and the act are created
  // here and put into the input. The label checks below depend on them.
  const auto tag = ensure(api::CatalogKind::tag, "Urgent");
  const auto act = ensure(api::CatalogKind::codification, "Arthroscopie", "nfka008");
  auto in = valid_input();
  in.tag_ids = {tag.id};
  in.acts[0].codification_id = act.id;
  // Given in lower case and out of order, it is expected back as "7J".
  in.acts[0].modifiers = "j7";
  // Any standard form in, the lower-case hyphenated form out.
  const std::string id = "{0190A5B2-7C4E-7D3A-9F21-3B5C8E6D4A99}";
  auto first = invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{id, in});
  CHILD_CHECK(first);
  CHILD_CHECK(first->id == "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a99");
  CHILD_CHECK(first->labels.tags.size() == 1 && first->labels.tags[0].label == "Urgent");
  CHILD_CHECK(first->labels.codifications == std::vector<std::string>{"NFKA008"});
  CHILD_CHECK(first->input.acts[0].modifiers == "7J");
  CHILD_CHECK(first->billing_status == api::BillingStatus::pending);
  // The same input again writes nothing: the update time stays.
  auto again = invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{first->id, in});
  // Comparing the whole record also covers the normalised fields: "j7" in the input must count as
  // equal to the stored "7J", or the second save would look like a change.
  CHILD_CHECK(again && again->updated_at == first->updated_at && *again == *first);

  // Conversion and identifier failures, before anything is written.
  auto bad = in;
  // 30 February does not exist, so the conversion itself refuses it.
  bad.surgery_date = {2024, 2, 30};
  CHILD_CHECK(
      fails_with(invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{id, bad}),
                 CoreErrorCode::invalidDate));
  bad = in;
  bad.surgery_date = {1899, 12, 31};  // a day, but out of the register's years
  CHILD_CHECK(
      fails_with(invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{id, bad}),
                 CoreErrorCode::invalidDate));
  bad = in;
  // A payment of 0 cents passes the conversion, as the table of cases shows, and is refused by the
  // register on saving. Hence invalidInput here, where a negative amount would give invalidAmount.
  bad.payments[0].amount_cents = 0;
  CHILD_CHECK(
      fails_with(invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{id, bad}),
                 CoreErrorCode::invalidInput));
  CHILD_CHECK(
      fails_with(invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{"42", in}),
                 CoreErrorCode::invalidInput));
  // Reading the record back after the refused saves shows that none of them left a trace. The
  // identifier in braces finds the record stored under its hyphenated form.
  auto got = invoke<std::optional<api::ProcedureRecord>>(api::Fn::get_procedure, api::get_procedure_args{id});
  CHILD_CHECK(got && *got == *first);

  // The journal: a filter on the laboratory's none value, and on a fee bracket.
  api::ProcedureQuery query;
  query.sort_direction = api::SortDirection::descending;
  query.column_filters = {
      {api::JournalColumn::laboratory, {api::ColumnValue{std::string(), {}, {}, {}, {}}}}};
  auto listing = invoke<api::ProcedureListing>(api::Fn::list_procedures, api::list_procedures_args{query});
  CHILD_CHECK(listing && listing->procedures.size() == 1 && listing->procedures[0] == *first);
  CHILD_CHECK(listing->counts.all == 1 && listing->counts.pending_billing == 1);
  // The procedure has no over-fee recorded, which is not the same as a fee of zero, so the zero
  // bracket does not match it. The counts follow the filter too and drop to 0.
  query.column_filters = {
      {api::JournalColumn::feeBracket, {api::ColumnValue{{}, {}, api::FeeBracket::zero, {}, {}}}}};
  listing = invoke<api::ProcedureListing>(api::Fn::list_procedures, api::list_procedures_args{query});
  CHILD_CHECK(listing && listing->procedures.empty() && listing->counts.all == 0);
  query.column_filters = {{api::JournalColumn::tag, {api::ColumnValue{"x", {}, {}, {}, {}}}}};
  CHILD_CHECK(
      fails_with(invoke<api::ProcedureListing>(api::Fn::list_procedures, api::list_procedures_args{query}),
                 CoreErrorCode::invalidInput));
  // The filters are cleared because the facets and the listings below reuse this query and expect
  // the procedure to be in it.
  query.column_filters = {};
  auto facets = invoke<std::vector<api::ColumnFacet>>(
      api::Fn::list_procedure_facets, api::list_procedure_facets_args{query, api::JournalColumn::tag});
  CHILD_CHECK(facets && *facets == (std::vector<api::ColumnFacet>{
                                       {{tag.id, {}, {}, {}, {}}, std::string("Urgent"), 1}}));
  // The missing over-fee appears as one facet with neither value nor label, counted once: the none
  // value of this column.
  facets = invoke<std::vector<api::ColumnFacet>>(
      api::Fn::list_procedure_facets, api::list_procedure_facets_args{query, api::JournalColumn::feeBracket});
  CHILD_CHECK(facets && *facets == (std::vector<api::ColumnFacet>{{{}, std::nullopt, 1}}));

  // A listing again after the tag's new label shows it (the records kept from the last
  // listing went with the old label), and the to-do list shows the same record.
  CHILD_CHECK(invoke<api::CatalogItem>(api::Fn::update_catalog_item, api::update_catalog_item_args{tag.id, "Urgence", {}}));
  listing = invoke<api::ProcedureListing>(api::Fn::list_procedures, api::list_procedures_args{query});
  CHILD_CHECK(listing && listing->procedures.size() == 1 && listing->procedures[0].labels.tags.size() == 1 &&
              listing->procedures[0].labels.tags[0].label == "Urgence");
  // The row has to equal the one just listed, so both listings have to show the new label.
  auto todo = invoke<api::AttentionListing>(api::Fn::list_attention, api::list_attention_args{api::AttentionFilter::all});
  CHILD_CHECK(todo && todo->rows.size() == 1 && todo->rows[0].procedure == listing->procedures[0]);
  // The first label is put back because later listings are compared with `first`, which was read
  // while the tag was called "Urgent".
  CHILD_CHECK(invoke<api::CatalogItem>(api::Fn::update_catalog_item, api::update_catalog_item_args{tag.id, "Urgent", {}}));

  // Records of very different sizes in one listing (the reply is sized from a few of them):
  // each listed as it reads alone.
  auto longer = in;
  // An earlier surgery date than the first procedure's 12 March 2024, so with the descending sort
  // this one is listed second.
  longer.surgery_date = {2023, 1, 5};
  // 300,000 characters of notes make this record far larger than the other.
  longer.notes = std::string(300'000, 'n');
  const std::string long_id = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a98";
  auto saved_long = invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{long_id, longer});
  CHILD_CHECK(saved_long);
  listing = invoke<api::ProcedureListing>(api::Fn::list_procedures, api::list_procedures_args{query});
  CHILD_CHECK(listing && listing->procedures.size() == 2 && listing->procedures[0] == *first &&
              listing->procedures[1] == *saved_long && listing->counts.all == 2);
  // Removes the long procedure again, so that the first is the only one left for the steps below.
  CHILD_CHECK(invoke<void>(api::Fn::delete_procedure, api::delete_procedure_args{long_id}));

  // Deleted: absent, not notFound; restored: found again.
  CHILD_CHECK(invoke<void>(api::Fn::delete_procedure, api::delete_procedure_args{id}));
  // Deleting again succeeds, since the procedure is known and already gone. An identifier that was
  // never saved gives notFound, as the next check shows.
  CHILD_CHECK(invoke<void>(api::Fn::delete_procedure, api::delete_procedure_args{id}));
  CHILD_CHECK(fails_with(invoke<void>(api::Fn::delete_procedure, api::delete_procedure_args{kPayment}),
                         CoreErrorCode::notFound));
  got = invoke<std::optional<api::ProcedureRecord>>(api::Fn::get_procedure, api::get_procedure_args{id});
  // Two levels: the call itself succeeds, and the optional inside it is empty.
  CHILD_CHECK(got && !got->has_value());
  // The procedure is deleted at this point and can still be duplicated. The copy keeps the acts
  // but leaves out the payments, the tags and the patient's name.
  auto duplicate =
      invoke<api::ProcedureInput>(api::Fn::duplicate_procedure, api::duplicate_procedure_args{id});
  CHILD_CHECK(duplicate && duplicate->acts == first->input.acts && duplicate->payments.empty() &&
              duplicate->tag_ids.empty() && duplicate->patient_last_name.empty());
  CHILD_CHECK(invoke<api::ProcedureRecord>(api::Fn::restore_procedure, api::restore_procedure_args{id}));
  got = invoke<std::optional<api::ProcedureRecord>>(api::Fn::get_procedure, api::get_procedure_args{id});
  CHILD_CHECK(got && got->has_value());
  CHILD_CHECK(fails_with(
      invoke<api::ProcedureRecord>(api::Fn::restore_procedure, api::restore_procedure_args{kPayment}),
      CoreErrorCode::notFound));

  // Templates: the name cleaned, an empty one refused after the content's own checks.
  CHILD_CHECK(fails_with(invoke<api::ProcedureTemplate>(api::Fn::save_template_from_procedure,
                                                        api::save_template_from_procedure_args{"   ", in}),
                         CoreErrorCode::templateNameRequired));
  // `bad` still holds the payment of 0 cents from above, which the conversion accepts, so the
  // duration is its first fault. The blank name is wrong as well, and invalidDuration shows that
  // the content is checked before the name.
  bad.duration_minutes = 0;
  CHILD_CHECK(fails_with(invoke<api::ProcedureTemplate>(api::Fn::save_template_from_procedure,
                                                        api::save_template_from_procedure_args{"   ", bad}),
                         CoreErrorCode::invalidDuration));
  auto made = invoke<api::ProcedureTemplate>(api::Fn::save_template_from_procedure,
                                             api::save_template_from_procedure_args{"  Genou   droit ", in});
  // Spaces at both ends go and the three in the middle become one.
  CHILD_CHECK(made && made->name == "Genou droit");
  auto templates =
      invoke<std::vector<api::ProcedureTemplate>>(api::Fn::list_templates, api::list_templates_args{});
  CHILD_CHECK(templates && *templates == std::vector<api::ProcedureTemplate>{*made});
  auto from = invoke<api::ProcedureInput>(api::Fn::procedure_from_template,
                                          api::procedure_from_template_args{made->id});
  // A template keeps the tags, unlike a duplicate, but not the payments.
  CHILD_CHECK(from && from->tag_ids == first->input.tag_ids && from->payments.empty());
  CHILD_CHECK(invoke<void>(api::Fn::delete_template, api::delete_template_args{made->id}));
  // A second deletion succeeds here too, yet using the deleted template gives notFound.
  CHILD_CHECK(invoke<void>(api::Fn::delete_template, api::delete_template_args{made->id}));
  CHILD_CHECK(fails_with(invoke<api::ProcedureInput>(api::Fn::procedure_from_template,
                                                     api::procedure_from_template_args{made->id}),
                         CoreErrorCode::notFound));
  CHILD_CHECK(fails_with(invoke<void>(api::Fn::delete_template, api::delete_template_args{"x"}),
                         CoreErrorCode::invalidInput));

  // The test reads no clock of its own. The blank procedure's surgery date and the resolved month
  // are compared with each other, so the check holds on any day of the year.
  auto blank = invoke<api::ProcedureInput>(api::Fn::blank_procedure, api::blank_procedure_args{});
  auto month = invoke<api::DateRange>(api::Fn::resolve_timeframe,
                                      api::resolve_timeframe_args{api::TimeframePreset::thisMonth});
  CHILD_CHECK(blank && month && month->start.day == 1 && month->start.year == blank->surgery_date.year &&
              month->start.month == blank->surgery_date.month && month->end.month == month->start.month);
  // Ends the child without running destructors or exit handlers. Reaching this line means that
  // every check above has passed.
  std::_Exit(0);
}

void RegisterApi::list_items() {
  open_session();
  // Asking for the next colour does not use it up: the tag created below still gets blue, and the
  // answer moves on to teal only after that.
  CHILD_CHECK(invoke<api::TagColor>(api::Fn::next_tag_color, api::next_tag_color_args{}).value() ==
              api::TagColor::blue);
  const auto tag = ensure(api::CatalogKind::tag, "  Urgent ");
  CHILD_CHECK(tag.label == "Urgent" && tag.display == "Urgent" && tag.color == api::TagColor::blue);
  // The fields that belong to codifications are absent on a tag, not false or zero.
  CHILD_CHECK(!tag.code && !tag.in_force && !tag.official_label && !tag.reference_price);
  CHILD_CHECK(invoke<api::TagColor>(api::Fn::next_tag_color, api::next_tag_color_args{}).value() ==
              api::TagColor::teal);
  const auto act = ensure(api::CatalogKind::codification, "Arthroscopie", " nfka008 ");
  // The code is trimmed and put in capitals, and the display text joins code and label with a
  // dash.
  CHILD_CHECK(act.code == std::string("NFKA008") && act.display == "NFKA008 — Arthroscopie");
  // Checks only that the field is set, not which value it has.
  CHILD_CHECK(act.in_force.has_value());
  const auto bare_code = ensure(api::CatalogKind::codification, "", "ZZZZ999");
  // Without a label the code alone is displayed. An empty optional does not equal `false`, so this
  // also requires that in_force is present.
  CHILD_CHECK(bare_code.display == "ZZZZ999" && bare_code.in_force == false && !bare_code.official_label);
  const auto knee = ensure(api::CatalogKind::surgeryType, "Genou");
  // The standard text form has 36 characters, 32 digits and 4 hyphens, and new identifiers have to
  // use lower-case letters.
  CHILD_CHECK(knee.id.find_first_of("ABCDEF") == std::string::npos && knee.id.size() == 36);

  // Lists: a malformed context identifier refuses the whole call.
  CHILD_CHECK(fails_with(invoke<std::vector<api::CatalogItem>>(
                             api::Fn::list_catalog,
                             api::list_catalog_args{api::CatalogKind::codification, true, {knee.id, "x"}}),
                         CoreErrorCode::invalidInput));
  auto codes = invoke<std::vector<api::CatalogItem>>(
      api::Fn::list_catalog, api::list_catalog_args{api::CatalogKind::codification, false, {knee.id}});
  // Both codifications are listed although "Genou" has no acts yet, so the context does not filter
  // the list.
  CHILD_CHECK(codes && codes->size() == 2);

  // Acts keep their order and repeats; only surgery types take them.
  auto linked = invoke<api::CatalogItem>(api::Fn::set_catalog_item_acts,
                                         api::set_catalog_item_acts_args{knee.id, {act.id, act.id}});
  // The same act is linked twice, and both entries have to come back; merging repeats would leave
  // one.
  CHILD_CHECK(linked && linked->act_ids == (std::vector<std::string>{act.id, act.id}));
  CHILD_CHECK(fails_with(invoke<api::CatalogItem>(api::Fn::set_catalog_item_acts,
                                                  api::set_catalog_item_acts_args{tag.id, {act.id}}),
                         CoreErrorCode::invalidInput));
  // One valid act does not save the call: the malformed second identifier refuses the whole list.
  CHILD_CHECK(fails_with(invoke<api::CatalogItem>(api::Fn::set_catalog_item_acts,
                                                  api::set_catalog_item_acts_args{knee.id, {act.id, "x"}}),
                         CoreErrorCode::invalidInput));
  // A surgery type takes no colour. The next call makes the same change on a tag, where it works.
  CHILD_CHECK(
      fails_with(invoke<api::CatalogItem>(api::Fn::set_catalog_item_color,
                                          api::set_catalog_item_color_args{knee.id, api::TagColor::red}),
                 CoreErrorCode::invalidInput));
  auto red = invoke<api::CatalogItem>(api::Fn::set_catalog_item_color,
                                      api::set_catalog_item_color_args{tag.id, api::TagColor::red});
  CHILD_CHECK(red && red->color == api::TagColor::red);

  // Archived items leave the list unless asked for, and come back through ensure.
  auto archived = invoke<api::CatalogItem>(api::Fn::set_catalog_item_archived,
                                           api::set_catalog_item_archived_args{knee.id, true});
  CHILD_CHECK(archived && archived->archived);
  // The `false` leaves archived items out, and "Genou" was the only surgery type, so the list is
  // empty.
  auto types = invoke<std::vector<api::CatalogItem>>(
      api::Fn::list_catalog, api::list_catalog_args{api::CatalogKind::surgeryType, false, {}});
  CHILD_CHECK(types && types->empty());
  // The name matches without regard to case, so ensure returns the archived item under its old
  // identifier instead of creating a second one.
  CHILD_CHECK(ensure(api::CatalogKind::surgeryType, "genou").id == knee.id);

  // Updates, merges and deletions with their refusals.
  CHILD_CHECK(fails_with(invoke<api::CatalogItem>(api::Fn::update_catalog_item,
                                                  api::update_catalog_item_args{"x", "Hanche", {}}),
                         CoreErrorCode::invalidInput));
  // kTag is well formed but names nothing in this vault, hence notFound, where the malformed "x"
  // gave invalidInput.
  CHILD_CHECK(fails_with(invoke<api::CatalogItem>(api::Fn::update_catalog_item,
                                                  api::update_catalog_item_args{kTag, "Hanche", {}}),
                         CoreErrorCode::notFound));
  CHILD_CHECK(fails_with(
      invoke<api::CatalogItem>(api::Fn::update_catalog_item, api::update_catalog_item_args{knee.id, " ", {}}),
      CoreErrorCode::catalogLabelRequired));
  // The code is compared after it is normalised: "nfka008" collides with the "NFKA008" that the
  // other item already has.
  CHILD_CHECK(fails_with(invoke<api::CatalogItem>(api::Fn::update_catalog_item,
                                                  api::update_catalog_item_args{bare_code.id, "", "nfka008"}),
                         CoreErrorCode::catalogDuplicate));
  // The reverse of the item created above with a code and no label: a codification can do without
  // a label but not without a code.
  CHILD_CHECK(fails_with(
      invoke<api::CatalogItem>(api::Fn::ensure_catalog_item,
                               api::ensure_catalog_item_args{api::CatalogKind::codification, "x", {}}),
      CoreErrorCode::catalogCodeRequired));
  CHILD_CHECK(fails_with(
      invoke<std::uint32_t>(api::Fn::merge_catalog_items, api::merge_catalog_items_args{tag.id, tag.id}),
      CoreErrorCode::catalogMergeInvalid));
  // The two items differ in kind, a tag and a surgery type. That is refused with the same code as
  // merging an item with itself.
  CHILD_CHECK(fails_with(
      invoke<std::uint32_t>(api::Fn::merge_catalog_items, api::merge_catalog_items_args{tag.id, knee.id}),
      CoreErrorCode::catalogMergeInvalid));
  // No procedure has been saved in this scenario. The act is in use because the surgery type still
  // lists it.
  CHILD_CHECK(fails_with(invoke<void>(api::Fn::delete_catalog_item, api::delete_catalog_item_args{act.id}),
                         CoreErrorCode::catalogItemInUse));
  // The merge succeeds and answers 0, as there is no procedure here that it could have changed.
  CHILD_CHECK(
      invoke<std::uint32_t>(api::Fn::merge_catalog_items, api::merge_catalog_items_args{bare_code.id, act.id})
          .value() == 0);
  // Nothing refers to the tag, so it can be deleted where the act could not.
  CHILD_CHECK(invoke<void>(api::Fn::delete_catalog_item, api::delete_catalog_item_args{tag.id}));
  // This code was accepted earlier as a hand-made codification, but adding it as a reference act
  // gives notFound.
  CHILD_CHECK(
      fails_with(invoke<api::CatalogItem>(api::Fn::add_reference_act, api::add_reference_act_args{"ZZZZ999"}),
                 CoreErrorCode::notFound));
  std::_Exit(0);
}

}  // namespace
