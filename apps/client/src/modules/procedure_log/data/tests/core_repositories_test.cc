// Every repository operation in one table, over the fake core: the Core API function it
// calls with its arguments in the API's order, its answer on the GUI thread, the core's
// error passed on unchanged, and LocalChanges fired once after the marked operations'
// success, never after a failure nor for the others.
#include <gtest/gtest.h>

#include <QtCore/qcoreapplication.h>
#include <QtCore/qthread.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/function_types.h"
#include "client_foundation/preferences/core_preferences_repository.h"
#include "client_foundation/security/core_vault_repository.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "fake_core.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/data/journal_table_layout_codec.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// These two name the `marked` argument of each row: a kSignals row must fire LocalChanges once
// when it succeeds, a kQuiet row must not fire it at all.
constexpr bool kSignals = true;
constexpr bool kQuiet = false;

// The number is normally the argument's position in the API call, so two swapped strings no longer
// match. Catalog.merge, for instance, must send "arg-0" then "arg-1". A list's second element adds
// ten to that number: text(2) is followed by text(12).
std::string text(int i) { return "arg-" + std::to_string(i); }

// Serialises an argument structure with the API's own codec, so that two of them can be compared
// byte for byte without needing an equality operator on every argument type. The bytes are copied
// out because the writer ends with the function.
template <class Args>
std::vector<std::uint8_t> encoded(const Args& args) {
  api::Writer w;
  api::put(w, args);
  return {w.data(), w.data() + w.size()};
}

// The error every failing call answers: its fields must reach the caller as they are.
const api::CoreError kError{api::CoreErrorCode::wrongPin, 2, 30, std::nullopt};

// One of each repository, all built over the same client, so that a row can reach whichever it
// needs through a single parameter. The repositories in this module keep references to the client,
// the monitor and the local changes, which must therefore outlive this structure.
struct Repositories {
  Repositories(api::CoreClient& c, SyncMonitor& monitor, LocalChanges& changes)
      : log(c, monitor, changes),
        catalog(c),
        billing(c, monitor, changes),
        favorites(c, monitor),
        attention(c, changes),
        collection(c, changes),
        accounting(c),
        compliance(c),
        exports(c),
        backup(c, changes),
        erase(c, changes),
        layout(c),
        preferences(c),
        vault(c),
        sync(c) {}
  CoreProcedureLogRepository log;
  CoreCatalogRepository catalog;
  CoreBillingRepository billing;
  // Gets the monitor but not the local changes: favourites follow other devices, yet setting one
  // here has no means of signalling, hence its kQuiet row.
  CoreFavoriteChapterRepository favorites;
  // The reverse of the favourites: it can signal a saved payment delay but is given no monitor to
  // follow.
  CoreAttentionRepository attention;
  CoreCollectionRepository collection;
  CoreAccountingRepository accounting;
  CoreComplianceRepository compliance;
  CoreExportRepository exports;
  CoreBackupRepository backup;
  CoreEraseRepository erase;
  // Takes no row in the table, because it converts between a layout and its stored text instead of
  // passing its arguments on as they are. JournalLayoutLoadsAndSaves covers it.
  CoreJournalLayoutRepository layout;
  // This one and the two below come from the client foundation and receive the client alone,
  // without the LocalChanges object, so their rows are all kQuiet.
  CorePreferencesRepository preferences;
  CoreVaultRepository vault;
  CoreSyncRepository sync;
};

// What reached the caller.
struct Probe {
  // The context handed to asynchronous operations. It lives exactly as long as the probe, so the
  // answer must be delivered before the probe leaves its scope.
  QObject owner;
  // Counted rather than flagged, so that an answer delivered twice fails the check just as a
  // missing one does.
  int answers = 0;
  // Starts true and can only turn false, so a single answer on another thread is enough to fail
  // the run. With no answer at all it stays true, which is why the number of answers is checked as
  // well.
  bool onGuiThread = true;
  // Stays empty after a success. After a failure it holds the error as the caller received it, for
  // comparison with kError.
  std::optional<api::CallError> failure;

  QObject* context() { return &owner; }
  // Makes the callback for an asynchronous operation. The caller has to name T, since there is no
  // argument to deduce it from. The callback captures this probe by address; holding a QObject,
  // the probe cannot be copied or moved, so that address stays valid until the probe is destroyed.
  template <class T>
  Reply<T> done() {
    return [this](api::CallResult<T> result) { record(result); };
  }
  // Feeds the value returned by a synchronous function through the same recording as an
  // asynchronous answer, so that the loop can check both kinds alike. T is deduced from the result
  // here.
  template <class T>
  void sync(api::CallResult<T> result) {
    record(result);
  }
  // Takes any result type, including the one for void, because it looks only at whether the result
  // holds a value and at its error. The content of a successful answer is not kept.
  template <class R>
  void record(const R& result) {
    ++answers;
    // Compares with the thread that the application object belongs to, so a QCoreApplication must
    // exist before any answer is recorded.
    onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!result) failure = result.error();
  }
};

// One operation under test. The loop runs `before` if it is set, then `call`, then `after`;
// whether `before` is set also tells it if the function is synchronous.
struct Row {
  // Shown in the trace of a failing check, since all the rows share the same assertions.
  const char* name;
  // Whether a success must fire LocalChanges. A failure must not fire it, whatever this says.
  bool marked;
  bool fallible;  // a few functions (identifiers, limits) cannot fail
  // Invokes the repository with fixed arguments and routes the answer into the probe, either
  // through done() or through sync(). It runs once for each outcome, so it must not use up
  // anything it captures.
  std::function<void(Repositories&, Probe&)> call;
  // Answers the call (or, for a synchronous function, sets up its answer before it), then
  // checks the arguments it received.
  std::function<void(FakeCore&, bool succeed)> before;
  // For an asynchronous function this takes the pending call, checks its arguments and then
  // answers it; for a synchronous one only the recorded arguments remain to be checked.
  std::function<void(FakeCore&, bool succeed)> after;
};

// Builds the row of an asynchronous operation. F decides which pending call is looked for, so a
// repository method that calls another function leaves nothing to take and fails the row.
// `expected` lists the arguments in the API's order, independently of the order the repository
// method declares.
template <Fn F>
Row row(const char* name, bool marked, std::function<void(Repositories&, Probe&)> call,
        typename api::FunctionTypes<F>::args expected) {
  using Result = typename api::FunctionTypes<F>::result;
  // `before` is left null, which marks the row as asynchronous. The expected arguments sit behind
  // a shared pointer because std::function needs a callable that can be copied, and a shared
  // pointer can be, whatever the argument type allows.
  return {
      name, marked, api::FunctionTypes<F>::has_error, std::move(call), nullptr,
      [expected = std::make_shared<decltype(expected)>(std::move(expected))](FakeCore& core, bool succeed) {
        auto pending = core.take<F>();
        // Leaves only this lambda when it fails, not the whole test: the loop goes on to its own
        // checks, where the missing answer is reported too.
        ASSERT_TRUE(pending);
        // Checked before answering and for both outcomes, so the failing run verifies the
        // arguments a second time.
        EXPECT_EQ(encoded(pending->args()), encoded(*expected)) << "arguments";
        // Passes the first three fields of kError. The fourth is empty in kError, so the error
        // that reaches the caller must have it empty as well to compare equal.
        if (!succeed) return pending->fail(kError.code, kError.attempts_left, kError.retry_after_seconds);
        // A function without a result is answered with no value. The others get a
        // default-constructed one, which is enough because the probe records only that an answer
        // came and whether it was an error.
        if constexpr (std::is_void_v<Result>)
          pending->answer();
        else
          pending->answer(Result{});
      }};
}

// Builds the row of a function that returns its result directly. There is no pending call to
// answer afterwards, so the handler has to be installed before the call, and the arguments it saw
// are checked once the call has returned.
template <Fn F>
Row syncRow(const char* name, bool marked, std::function<void(Repositories&, Probe&)> call,
            typename api::FunctionTypes<F>::args expected) {
  using Types = api::FunctionTypes<F>;
  // Shared by the two closures below: the handler writes the bytes it received and the later check
  // reads them. Shared ownership keeps the buffer alive as long as either closure exists,
  // including the handler held by the fake core.
  auto received = std::make_shared<std::vector<std::uint8_t>>();
  return {name, marked, Types::has_error, std::move(call),
          [received](FakeCore& core, bool succeed) {
            // Installed again for each run, with that run's outcome captured by value. The
            // argument bytes are taken before the outcome is decided, so a failing call is checked
            // as well.
            core.handle<F>([received, succeed](
                               const typename Types::args& args) -> api::CallResult<typename Types::result> {
              *received = encoded(args);
              // Returns kError whole, whereas an asynchronous row passes its fields to fail() one
              // by one. Either way the caller must end up with an error equal to kError.
              if (!succeed) return result::unexpected(api::CallError::of(kError));
              if constexpr (std::is_void_v<typename Types::result>)
                return {};
              else
                return typename Types::result{};
            });
          },
          [received, expected = encoded(expected)](FakeCore&, bool) {
            // Both sides are already encoded: the expected arguments were turned into bytes when
            // the row was built, so this closure holds no argument structure.
            EXPECT_EQ(*received, expected) << "arguments";
          }};
}

// Runs each row once succeeding and, where the function can fail, once failing, over one fake
// core. Collection.remove, for example, must send "arg-0" and "arg-1"; when it succeeds it gives
// one answer and one local change, and when it fails it gives one answer carrying kError and no
// local change. A new repository operation needs its own row here, as nothing derives the table
// from the classes.
TEST(CoreRepositories, EveryOperationForwardsToItsFunction) {
  // Each row states the arguments twice, once as passed to the repository and once as the API must
  // receive them; a change to one needs the same change to the other. Enumerations use 1 so that
  // they differ from a zero default. Erase.erase shows why the two lists can differ in shape: its
  // single credential must arrive as two separate arguments, the PIN text and then the bytes {2,
  // 2, 3}. Some operations that write, such as Billing.saveRedevance and
  // ProcedureLog.saveTemplate, are deliberately expected to stay quiet.
  const Row rows[] = {
      row<Fn::save_procedure>("ProcedureLog.save", kSignals, [](Repositories& r, Probe& p) { r.log.save(text(0), api::ProcedureInput{}, p.context(), p.done<api::ProcedureRecord>()); }, api::save_procedure_args{text(0), api::ProcedureInput{}}),
      row<Fn::delete_procedure>("ProcedureLog.remove", kSignals, [](Repositories& r, Probe& p) { r.log.remove(text(0), p.context(), p.done<void>()); }, api::delete_procedure_args{text(0)}),
      row<Fn::restore_procedure>("ProcedureLog.restore", kSignals, [](Repositories& r, Probe& p) { r.log.restore(text(0), p.context(), p.done<api::ProcedureRecord>()); }, api::restore_procedure_args{text(0)}),
      row<Fn::list_procedures>("ProcedureLog.list", kQuiet, [](Repositories& r, Probe& p) { r.log.list(api::ProcedureQuery{}, p.context(), p.done<api::ProcedureListing>()); }, api::list_procedures_args{api::ProcedureQuery{}}),
      row<Fn::list_procedure_facets>("ProcedureLog.facets", kQuiet, [](Repositories& r, Probe& p) { r.log.facets(api::ProcedureQuery{}, static_cast<api::JournalColumn>(1), p.context(), p.done<std::vector<api::ColumnFacet>>()); }, api::list_procedure_facets_args{api::ProcedureQuery{}, static_cast<api::JournalColumn>(1)}),
      row<Fn::get_procedure>("ProcedureLog.get", kQuiet, [](Repositories& r, Probe& p) { r.log.get(text(0), p.context(), p.done<std::optional<api::ProcedureRecord>>()); }, api::get_procedure_args{text(0)}),
      row<Fn::blank_procedure>("ProcedureLog.blankDraft", kQuiet, [](Repositories& r, Probe& p) { r.log.blankDraft(p.context(), p.done<api::ProcedureInput>()); }, api::blank_procedure_args{}),
      syncRow<Fn::new_procedure_id>("ProcedureLog.newProcedureId", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.log.newProcedureId()); }, api::new_procedure_id_args{}),
      syncRow<Fn::new_payment_id>("ProcedureLog.newPaymentId", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.log.newPaymentId()); }, api::new_payment_id_args{}),
      row<Fn::duplicate_procedure>("ProcedureLog.duplicate", kQuiet, [](Repositories& r, Probe& p) { r.log.duplicate(text(0), p.context(), p.done<api::ProcedureInput>()); }, api::duplicate_procedure_args{text(0)}),
      row<Fn::duplicate_last_procedure>("ProcedureLog.duplicateLast", kQuiet, [](Repositories& r, Probe& p) { r.log.duplicateLast(p.context(), p.done<std::optional<api::ProcedureInput>>()); }, api::duplicate_last_procedure_args{}),
      row<Fn::list_templates>("ProcedureLog.listTemplates", kQuiet, [](Repositories& r, Probe& p) { r.log.listTemplates(p.context(), p.done<std::vector<api::ProcedureTemplate>>()); }, api::list_templates_args{}),
      row<Fn::save_template_from_procedure>("ProcedureLog.saveTemplate", kQuiet, [](Repositories& r, Probe& p) { r.log.saveTemplate(text(0), api::ProcedureInput{}, p.context(), p.done<api::ProcedureTemplate>()); }, api::save_template_from_procedure_args{text(0), api::ProcedureInput{}}),
      row<Fn::delete_template>("ProcedureLog.deleteTemplate", kQuiet, [](Repositories& r, Probe& p) { r.log.deleteTemplate(text(0), p.context(), p.done<void>()); }, api::delete_template_args{text(0)}),
      row<Fn::procedure_from_template>("ProcedureLog.fromTemplate", kQuiet, [](Repositories& r, Probe& p) { r.log.fromTemplate(text(0), p.context(), p.done<api::ProcedureInput>()); }, api::procedure_from_template_args{text(0)}),
      row<Fn::resolve_timeframe>("ProcedureLog.resolveTimeframe", kQuiet, [](Repositories& r, Probe& p) { r.log.resolveTimeframe(static_cast<api::TimeframePreset>(1), p.context(), p.done<api::DateRange>()); }, api::resolve_timeframe_args{static_cast<api::TimeframePreset>(1)}),
      row<Fn::analytics>("ProcedureLog.analytics", kQuiet, [](Repositories& r, Probe& p) { r.log.analytics(api::AnalyticsRequest{}, p.context(), p.done<api::AnalyticsReport>()); }, api::analytics_args{api::AnalyticsRequest{}}),
      row<Fn::list_catalog>("Catalog.list", kQuiet, [](Repositories& r, Probe& p) { r.catalog.list(static_cast<api::CatalogKind>(1), true, std::vector<std::string>{text(2), text(12)}, p.context(), p.done<std::vector<api::CatalogItem>>()); }, api::list_catalog_args{static_cast<api::CatalogKind>(1), true, std::vector<std::string>{text(2), text(12)}}),
      row<Fn::ensure_catalog_item>("Catalog.ensure", kQuiet, [](Repositories& r, Probe& p) { r.catalog.ensure(static_cast<api::CatalogKind>(1), text(1), std::optional<std::string>(text(2)), p.context(), p.done<api::CatalogItem>()); }, api::ensure_catalog_item_args{static_cast<api::CatalogKind>(1), text(1), std::optional<std::string>(text(2))}),
      row<Fn::update_catalog_item>("Catalog.rename", kQuiet, [](Repositories& r, Probe& p) { r.catalog.rename(text(0), text(1), std::optional<std::string>(text(2)), p.context(), p.done<api::CatalogItem>()); }, api::update_catalog_item_args{text(0), text(1), std::optional<std::string>(text(2))}),
      row<Fn::set_catalog_item_acts>("Catalog.setActs", kQuiet, [](Repositories& r, Probe& p) { r.catalog.setActs(text(0), std::vector<std::string>{text(1), text(11)}, p.context(), p.done<api::CatalogItem>()); }, api::set_catalog_item_acts_args{text(0), std::vector<std::string>{text(1), text(11)}}),
      row<Fn::set_catalog_item_color>("Catalog.setColor", kQuiet, [](Repositories& r, Probe& p) { r.catalog.setColor(text(0), static_cast<api::TagColor>(1), p.context(), p.done<api::CatalogItem>()); }, api::set_catalog_item_color_args{text(0), static_cast<api::TagColor>(1)}),
      row<Fn::set_catalog_item_archived>("Catalog.setArchived", kQuiet, [](Repositories& r, Probe& p) { r.catalog.setArchived(text(0), true, p.context(), p.done<api::CatalogItem>()); }, api::set_catalog_item_archived_args{text(0), true}),
      row<Fn::merge_catalog_items>("Catalog.merge", kQuiet, [](Repositories& r, Probe& p) { r.catalog.merge(text(0), text(1), p.context(), p.done<std::uint32_t>()); }, api::merge_catalog_items_args{text(0), text(1)}),
      row<Fn::delete_catalog_item>("Catalog.remove", kQuiet, [](Repositories& r, Probe& p) { r.catalog.remove(text(0), p.context(), p.done<void>()); }, api::delete_catalog_item_args{text(0)}),
      row<Fn::next_tag_color>("Catalog.nextTagColor", kQuiet, [](Repositories& r, Probe& p) { r.catalog.nextTagColor(p.context(), p.done<api::TagColor>()); }, api::next_tag_color_args{}),
      row<Fn::add_reference_act>("Catalog.addReferenceAct", kQuiet, [](Repositories& r, Probe& p) { r.catalog.addReferenceAct(text(0), p.context(), p.done<api::CatalogItem>()); }, api::add_reference_act_args{text(0)}),
      row<Fn::reference_info>("Catalog.referenceInfo", kQuiet, [](Repositories& r, Probe& p) { r.catalog.referenceInfo(p.context(), p.done<api::ReferenceInfo>()); }, api::reference_info_args{}),
      row<Fn::reset_reference>("Catalog.resetReference", kQuiet, [](Repositories& r, Probe& p) { r.catalog.resetReference(p.context(), p.done<api::ReferenceInfo>()); }, api::reset_reference_args{}),
      row<Fn::search_reference_acts>("Catalog.searchReferenceActs", kQuiet, [](Repositories& r, Probe& p) { r.catalog.searchReferenceActs(text(0), std::uint32_t{8}, std::optional<api::CalendarDate>(api::CalendarDate{}), p.context(), p.done<std::vector<api::ReferenceAct>>()); }, api::search_reference_acts_args{text(0), std::uint32_t{8}, std::optional<api::CalendarDate>(api::CalendarDate{})}),
      row<Fn::reference_act_details>("Catalog.actDetails", kQuiet, [](Repositories& r, Probe& p) { r.catalog.actDetails(text(0), std::optional<api::CalendarDate>(api::CalendarDate{}), p.context(), p.done<std::optional<api::ReferenceActDetails>>()); }, api::reference_act_details_args{text(0), std::optional<api::CalendarDate>(api::CalendarDate{})}),
      row<Fn::reference_chapter>("Catalog.chapter", kQuiet, [](Repositories& r, Probe& p) { r.catalog.chapter(std::optional<std::uint32_t>(std::uint32_t{7}), std::optional<api::CalendarDate>(api::CalendarDate{}), p.context(), p.done<std::optional<api::ReferenceChapterListing>>()); }, api::reference_chapter_args{std::optional<std::uint32_t>(std::uint32_t{7}), std::optional<api::CalendarDate>(api::CalendarDate{})}),
      row<Fn::billing_profile>("Billing.profile", kQuiet, [](Repositories& r, Probe& p) { r.billing.profile(p.context(), p.done<api::BillingProfileState>()); }, api::billing_profile_args{}),
      row<Fn::billing_redevance>("Billing.redevance", kQuiet, [](Repositories& r, Probe& p) { r.billing.redevance(p.context(), p.done<api::RedevanceState>()); }, api::billing_redevance_args{}),
      row<Fn::update_billing_profile>("Billing.updateProfile", kSignals, [](Repositories& r, Probe& p) { r.billing.updateProfile(api::BillingProfile{}, p.context(), p.done<api::BillingProfileState>()); }, api::update_billing_profile_args{api::BillingProfile{}}),
      row<Fn::update_billing_redevance>("Billing.saveRedevance", kQuiet, [](Repositories& r, Probe& p) { r.billing.saveRedevance(api::RedevanceSchedule{}, p.context(), p.done<api::RedevanceState>()); }, api::update_billing_redevance_args{api::RedevanceSchedule{}}),
      row<Fn::quote_procedure>("Billing.quote", kQuiet, [](Repositories& r, Probe& p) { r.billing.quote(api::ProcedureInput{}, p.context(), p.done<api::ProcedureQuote>()); }, api::quote_procedure_args{api::ProcedureInput{}}),
      row<Fn::simulate_billing>("Billing.simulate", kQuiet, [](Repositories& r, Probe& p) { r.billing.simulate(api::SimulationInput{}, p.context(), p.done<api::SimulationQuote>()); }, api::simulate_billing_args{api::SimulationInput{}}),
      row<Fn::favorite_chapters>("FavoriteChapter.favorites", kQuiet, [](Repositories& r, Probe& p) { r.favorites.favorites(std::optional<api::CalendarDate>(api::CalendarDate{}), p.context(), p.done<std::vector<api::ReferenceChapter>>()); }, api::favorite_chapters_args{std::optional<api::CalendarDate>(api::CalendarDate{})}),
      row<Fn::set_chapter_favorite>("FavoriteChapter.setFavorite", kQuiet, [](Repositories& r, Probe& p) { r.favorites.setFavorite(std::uint32_t{7}, true, p.context(), p.done<void>()); }, api::set_chapter_favorite_args{std::uint32_t{7}, true}),
      row<Fn::attention_counts>("Attention.counts", kQuiet, [](Repositories& r, Probe& p) { r.attention.counts(p.context(), p.done<api::AttentionCounts>()); }, api::attention_counts_args{}),
      row<Fn::list_attention>("Attention.list", kQuiet, [](Repositories& r, Probe& p) { r.attention.list(static_cast<api::AttentionFilter>(1), p.context(), p.done<api::AttentionListing>()); }, api::list_attention_args{static_cast<api::AttentionFilter>(1)}),
      row<Fn::procedure_attention>("Attention.forProcedure", kQuiet, [](Repositories& r, Probe& p) { r.attention.forProcedure(text(0), p.context(), p.done<std::optional<api::AttentionRow>>()); }, api::procedure_attention_args{text(0)}),
      row<Fn::attention_payment_delay>("Attention.paymentDelay", kQuiet, [](Repositories& r, Probe& p) { r.attention.paymentDelay(p.context(), p.done<api::PaymentDelayState>()); }, api::attention_payment_delay_args{}),
      row<Fn::update_attention_payment_delay>("Attention.savePaymentDelay", kSignals, [](Repositories& r, Probe& p) { r.attention.savePaymentDelay(std::uint16_t{7}, p.context(), p.done<api::PaymentDelayState>()); }, api::update_attention_payment_delay_args{std::uint16_t{7}}),
      row<Fn::list_collection>("Collection.list", kQuiet, [](Repositories& r, Probe& p) { r.collection.list(text(0), p.context(), p.done<api::CollectionListing>()); }, api::list_collection_args{text(0)}),
      row<Fn::list_priced_acts>("Collection.pricedActs", kQuiet, [](Repositories& r, Probe& p) { r.collection.pricedActs(text(0), p.context(), p.done<std::vector<api::PricedAct>>()); }, api::list_priced_acts_args{text(0)}),
      row<Fn::record_payment>("Collection.record", kSignals, [](Repositories& r, Probe& p) { r.collection.record(text(0), api::PaymentInput{}, p.context(), p.done<api::PaymentSummary>()); }, api::record_payment_args{text(0), api::PaymentInput{}}),
      row<Fn::remove_payment>("Collection.remove", kSignals, [](Repositories& r, Probe& p) { r.collection.remove(text(0), text(1), p.context(), p.done<api::PaymentSummary>()); }, api::remove_payment_args{text(0), text(1)}),
      row<Fn::accounting_report>("Accounting.report", kQuiet, [](Repositories& r, Probe& p) { r.accounting.report(api::AccountingRequest{}, p.context(), p.done<api::AccountingReport>()); }, api::accounting_report_args{api::AccountingRequest{}}),
      row<Fn::export_accounting>("Accounting.exportReport", kQuiet, [](Repositories& r, Probe& p) { r.accounting.exportReport(api::AccountingExportRequest{}, api::AccountingExportLabels{}, p.context(), p.done<std::vector<std::uint8_t>>()); }, api::export_accounting_args{api::AccountingExportRequest{}, api::AccountingExportLabels{}}),
      row<Fn::compliance_obligations>("Compliance.obligations", kQuiet, [](Repositories& r, Probe& p) { r.compliance.obligations(p.context(), p.done<api::ObligationsState>()); }, api::compliance_obligations_args{}),
      row<Fn::compliance_tracking>("Compliance.tracking", kQuiet, [](Repositories& r, Probe& p) { r.compliance.tracking(p.context(), p.done<api::TrackingReport>()); }, api::compliance_tracking_args{}),
      row<Fn::optam_engagement>("Compliance.engagement", kQuiet, [](Repositories& r, Probe& p) { r.compliance.engagement(p.context(), p.done<api::EngagementState>()); }, api::optam_engagement_args{}),
      row<Fn::update_optam_engagement>("Compliance.saveEngagement", kQuiet, [](Repositories& r, Probe& p) { r.compliance.saveEngagement(std::vector<api::EngagementStep>{}, p.context(), p.done<api::EngagementState>()); }, api::update_optam_engagement_args{std::vector<api::EngagementStep>{}}),
      row<Fn::export_preview>("Export.preview", kQuiet, [](Repositories& r, Probe& p) { r.exports.preview(api::DateRange{}, p.context(), p.done<api::ExportPreview>()); }, api::export_preview_args{api::DateRange{}}),
      row<Fn::export_procedures>("Export.exportProcedures", kQuiet, [](Repositories& r, Probe& p) { r.exports.exportProcedures(api::ExportRequest{}, api::ExportLabels{}, p.context(), p.done<std::vector<std::uint8_t>>()); }, api::export_procedures_args{api::ExportRequest{}, api::ExportLabels{}}),
      row<Fn::backup_file_kind>("Backup.fileKind", kQuiet, [](Repositories& r, Probe& p) { r.backup.fileKind(std::vector<std::uint8_t>{1, 2, 3}, p.context(), p.done<api::BackupFileKind>()); }, api::backup_file_kind_args{std::vector<std::uint8_t>{1, 2, 3}}),
      syncRow<Fn::max_backup_bytes>("Backup.maxBytes", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.backup.maxBytes()); }, api::max_backup_bytes_args{}),
      syncRow<Fn::min_backup_password_chars>("Backup.minPasswordChars", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.backup.minPasswordChars()); }, api::min_backup_password_chars_args{}),
      row<Fn::create_backup_workbook>("Backup.createWorkbook", kQuiet, [](Repositories& r, Probe& p) { r.backup.createWorkbook(p.context(), p.done<std::vector<std::uint8_t>>()); }, api::create_backup_workbook_args{}),
      row<Fn::create_encrypted_backup>("Backup.createEncrypted", kQuiet, [](Repositories& r, Probe& p) { r.backup.createEncrypted(api::SecretText(text(0)), p.context(), p.done<std::vector<std::uint8_t>>()); }, api::create_encrypted_backup_args{api::SecretText(text(0))}),
      row<Fn::import_backup>("Backup.importBackup", kSignals, [](Repositories& r, Probe& p) { r.backup.importBackup(std::vector<std::uint8_t>{1, 2, 3}, std::optional<api::SecretText>(api::SecretText(text(1))), p.context(), p.done<api::BackupImportReport>()); }, api::import_backup_args{std::vector<std::uint8_t>{1, 2, 3}, std::optional<api::SecretText>(api::SecretText(text(1)))}),
      row<Fn::data_inventory>("Erase.inventory", kQuiet, [](Repositories& r, Probe& p) { r.erase.inventory(p.context(), p.done<api::DataInventory>()); }, api::data_inventory_args{}),
      row<Fn::preview_erase>("Erase.preview", kQuiet, [](Repositories& r, Probe& p) { r.erase.preview(api::EraseScope{}, p.context(), p.done<api::EraseReport>()); }, api::preview_erase_args{api::EraseScope{}}),
      row<Fn::erase_data>("Erase.erase", kSignals, [](Repositories& r, Probe& p) { r.erase.erase(api::EraseScope{}, PinCredential{api::SecretText(text(1)), api::SecretBytes({2, 2, 3})}, p.context(), p.done<api::EraseReport>()); }, api::erase_data_args{api::EraseScope{}, api::SecretText(text(1)), api::SecretBytes({2, 2, 3})}),
      syncRow<Fn::auto_lock_preference>("Preferences.autoLockPreference", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.preferences.autoLockPreference()); }, api::auto_lock_preference_args{}),
      syncRow<Fn::zoom_preference>("Preferences.zoomPreference", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.preferences.zoomPreference()); }, api::zoom_preference_args{}),
      syncRow<Fn::theme_preference>("Preferences.themePreference", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.preferences.themePreference()); }, api::theme_preference_args{}),
      row<Fn::set_auto_lock_preference>("Preferences.setAutoLockPreference", kQuiet, [](Repositories& r, Probe& p) { r.preferences.setAutoLockPreference(static_cast<api::AutoLockPreference>(1), p.context(), p.done<void>()); }, api::set_auto_lock_preference_args{static_cast<api::AutoLockPreference>(1)}),
      row<Fn::set_zoom_preference>("Preferences.setZoomPreference", kQuiet, [](Repositories& r, Probe& p) { r.preferences.setZoomPreference(static_cast<api::ZoomPreference>(1), p.context(), p.done<void>()); }, api::set_zoom_preference_args{static_cast<api::ZoomPreference>(1)}),
      row<Fn::set_theme_preference>("Preferences.setThemePreference", kQuiet, [](Repositories& r, Probe& p) { r.preferences.setThemePreference(static_cast<api::ThemePreference>(1), p.context(), p.done<void>()); }, api::set_theme_preference_args{static_cast<api::ThemePreference>(1)}),
      syncRow<Fn::access_state>("Vault.accessState", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.vault.accessState()); }, api::access_state_args{}),
      syncRow<Fn::pin_length>("Vault.pinLength", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.vault.pinLength()); }, api::pin_length_args{}),
      syncRow<Fn::lock>("Vault.lock", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.vault.lock()); }, api::lock_args{}),
      row<Fn::create_vault>("Vault.createVault", kQuiet, [](Repositories& r, Probe& p) { r.vault.createVault(api::SecretText(text(0)), p.context(), p.done<api::Enrollment>()); }, api::create_vault_args{api::SecretText(text(0))}),
      row<Fn::restore_vault>("Vault.restoreVault", kQuiet, [](Repositories& r, Probe& p) { r.vault.restoreVault(api::SecretText(text(0)), api::SecretText(text(1)), true, p.context(), p.done<api::Enrollment>()); }, api::restore_vault_args{api::SecretText(text(0)), api::SecretText(text(1)), true}),
      row<Fn::unlock>("Vault.unlock", kQuiet, [](Repositories& r, Probe& p) { r.vault.unlock(api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), p.context(), p.done<void>()); }, api::unlock_args{api::SecretText(text(0)), api::SecretBytes({1, 2, 3})}),
      row<Fn::unlock_with_biometrics>("Vault.unlockWithBiometrics", kQuiet, [](Repositories& r, Probe& p) { r.vault.unlockWithBiometrics(api::SecretBytes({0, 2, 3}), p.context(), p.done<void>()); }, api::unlock_with_biometrics_args{api::SecretBytes({0, 2, 3})}),
      syncRow<Fn::biometric_unlock_enabled>("Vault.biometricUnlockEnabled", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.vault.biometricUnlockEnabled()); }, api::biometric_unlock_enabled_args{}),
      row<Fn::enable_biometric_unlock>("Vault.enableBiometricUnlock", kQuiet, [](Repositories& r, Probe& p) { r.vault.enableBiometricUnlock(api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), p.context(), p.done<api::SecretBytes>()); }, api::enable_biometric_unlock_args{api::SecretText(text(0)), api::SecretBytes({1, 2, 3})}),
      row<Fn::disable_biometric_unlock>("Vault.disableBiometricUnlock", kQuiet, [](Repositories& r, Probe& p) { r.vault.disableBiometricUnlock(p.context(), p.done<void>()); }, api::disable_biometric_unlock_args{}),
      row<Fn::change_pin>("Vault.changePin", kQuiet, [](Repositories& r, Probe& p) { r.vault.changePin(api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), api::SecretText(text(2)), p.context(), p.done<api::SecretBytes>()); }, api::change_pin_args{api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), api::SecretText(text(2))}),
      row<Fn::reveal_recovery_code>("Vault.revealRecoveryCode", kQuiet, [](Repositories& r, Probe& p) { r.vault.revealRecoveryCode(api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), p.context(), p.done<api::SecretText>()); }, api::reveal_recovery_code_args{api::SecretText(text(0)), api::SecretBytes({1, 2, 3})}),
      row<Fn::renew_recovery_key>("Vault.renewRecoveryKey", kQuiet, [](Repositories& r, Probe& p) { r.vault.renewRecoveryKey(api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), p.context(), p.done<api::SecretText>()); }, api::renew_recovery_key_args{api::SecretText(text(0)), api::SecretBytes({1, 2, 3})}),
      row<Fn::adopt_recovery_key>("Vault.adoptRecoveryKey", kQuiet, [](Repositories& r, Probe& p) { r.vault.adoptRecoveryKey(api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), api::SecretText(text(2)), true, p.context(), p.done<void>()); }, api::adopt_recovery_key_args{api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), api::SecretText(text(2)), true}),
      row<Fn::pairing_payload>("Vault.pairingPayload", kQuiet, [](Repositories& r, Probe& p) { r.vault.pairingPayload(api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), p.context(), p.done<api::SecretText>()); }, api::pairing_payload_args{api::SecretText(text(0)), api::SecretBytes({1, 2, 3})}),
      syncRow<Fn::parse_pairing_payload>("Vault.parsePairingPayload", kQuiet, [](Repositories& r, Probe& p) { p.sync(r.vault.parsePairingPayload(api::SecretText(text(0)))); }, api::parse_pairing_payload_args{api::SecretText(text(0))}),
      row<Fn::reset_device>("Vault.resetDevice", kQuiet, [](Repositories& r, Probe& p) { r.vault.resetDevice(api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), p.context(), p.done<void>()); }, api::reset_device_args{api::SecretText(text(0)), api::SecretBytes({1, 2, 3})}),
      row<Fn::erase_everywhere>("Vault.eraseEverywhere", kQuiet, [](Repositories& r, Probe& p) { r.vault.eraseEverywhere(api::SecretText(text(0)), api::SecretBytes({1, 2, 3}), p.context(), p.done<void>()); }, api::erase_everywhere_args{api::SecretText(text(0)), api::SecretBytes({1, 2, 3})}),
      row<Fn::sync_device_sighted>("Sync.deviceSighted", kQuiet, [](Repositories& r, Probe& p) { r.sync.deviceSighted(std::uint16_t{7}, std::vector<api::BeaconAttribute>{}, std::vector<std::string>{text(2), text(12)}, p.context(), p.done<void>()); }, api::sync_device_sighted_args{std::uint16_t{7}, std::vector<api::BeaconAttribute>{}, std::vector<std::string>{text(2), text(12)}}),
      row<Fn::sync_now>("Sync.syncNow", kQuiet, [](Repositories& r, Probe& p) { r.sync.syncNow(p.context(), p.done<void>()); }, api::sync_now_args{}),
      row<Fn::sync_settings>("Sync.settings", kQuiet, [](Repositories& r, Probe& p) { r.sync.settings(p.context(), p.done<api::SyncSettings>()); }, api::sync_settings_args{}),
      row<Fn::update_sync_settings>("Sync.updateSettings", kQuiet, [](Repositories& r, Probe& p) { r.sync.updateSettings(std::optional<std::string>(text(0)), true, p.context(), p.done<api::SyncSettings>()); }, api::update_sync_settings_args{std::optional<std::string>(text(0)), true}),
      row<Fn::linked_devices>("Sync.linkedDevices", kQuiet, [](Repositories& r, Probe& p) { r.sync.linkedDevices(p.context(), p.done<std::vector<api::LinkedDevice>>()); }, api::linked_devices_args{}),
      row<Fn::remove_linked_device>("Sync.removeLinkedDevice", kQuiet, [](Repositories& r, Probe& p) { r.sync.removeLinkedDevice(text(0), p.context(), p.done<void>()); }, api::remove_linked_device_args{text(0)}),
      row<Fn::rename_current_device>("Sync.renameCurrentDevice", kQuiet, [](Repositories& r, Probe& p) { r.sync.renameCurrentDevice(text(0), p.context(), p.done<void>()); }, api::rename_current_device_args{text(0)}),  };
  // Declared first and so destroyed last, after the monitor and the repositories that were built
  // on its client.
  FakeCore core;
  LocalChanges changes;
  int fired = 0;
  // Counts the signal directly on the shared object, so it makes no difference which repository
  // fired it.
  QObject::connect(&changes, &LocalChanges::changed, [&] { ++fired; });
  // The monitor needs a sync repository before Repositories can be built, because that constructor
  // takes the monitor. The `sync` member inside Repositories is therefore a second instance over
  // the same client.
  CoreSyncRepository sync(core.client());
  // Needed here only to construct the repositories. It is not started, and no row subscribes to
  // remote changes.
  SyncMonitor monitor(sync);
  Repositories repositories(core.client(), monitor, changes);
  for (const Row& r : rows) {
    for (const bool succeed : {true, false}) {
      // A function declared without an error has no failing answer to give, so it gets the
      // succeeding run only.
      if (!succeed && !r.fallible) continue;
      SCOPED_TRACE(std::string(r.name) + (succeed ? " succeeding" : " failing"));
      // Reset for each run, so that the expected count is simply 0 or 1 and a signal from an
      // earlier run cannot hide a missing one.
      fired = 0;
      Probe probe;
      // Must come before the call, because a synchronous function needs its handler in place at
      // the moment it is invoked.
      if (r.before) r.before(core, succeed);
      r.call(repositories, probe);
      // A synchronous function (set up before) answers at once, the others later.
      if (!r.before) {
        // Nothing has answered the pending call yet. An answer already present here would mean
        // that the repository had replied from inside the call, before the core did.
        EXPECT_EQ(probe.answers, 0) << "an asynchronous answer arrives later";
      }
      r.after(core, succeed);
      // Comes before the checks below because an asynchronous answer does not reach the probe at
      // the moment the core gives it. It does no harm for synchronous rows, which have already
      // recorded theirs.
      deliver();
      EXPECT_EQ(probe.answers, 1);
      EXPECT_TRUE(probe.onGuiThread);
      // Reads as (succeed && r.marked) ? 1 : 0. A marked row expects one signal on success and
      // none on failure, and a quiet row expects none in either case. Exactly one is required, so
      // an operation that signalled twice would fail too.
      EXPECT_EQ(fired, succeed && r.marked ? 1 : 0) << "local changes";
      if (succeed) {
        EXPECT_FALSE(probe.failure);
      } else {
        // Guards the dereferences below. It stands in the test body itself, so a failure here ends
        // the whole test and the remaining rows are not run.
        ASSERT_TRUE(probe.failure);
        // The error must still be marked as coming from the core; the fields compared on the next
        // line are the core's part of it.
        EXPECT_EQ(probe.failure->kind, api::CallError::Kind::core);
        // Compares the whole error: the wrongPin code, 2 attempts left, 30 seconds to wait and the
        // empty last field.
        EXPECT_EQ(probe.failure->core, kError);
      }
    }
  }
  // Each row has taken the one call it expected, so anything still pending would be an extra call
  // made by some repository operation on top of its own.
  EXPECT_EQ(core.unanswered(), "none");
}

// Destroys the caller while two calls are pending, one that signals local changes and one that
// does not. The callbacks must then stay silent, but the signal for the saved entry must still be
// sent, since the data has changed whether or not the screen that asked for it is still open.
TEST(CoreRepositories, LocalChangesFireEvenWhenTheCallerIsGone) {
  FakeCore core;
  LocalChanges changes;
  int fired = 0;
  QObject::connect(&changes, &LocalChanges::changed, [&] { ++fired; });
  CoreSyncRepository sync(core.client());
  SyncMonitor monitor(sync);
  CoreProcedureLogRepository log(core.client(), monitor, changes);
  int answers = 0;
  // Held by pointer so that the test can destroy it partway through, between the calls and their
  // answers.
  auto caller = std::make_unique<QObject>();
  log.save(text(0), api::ProcedureInput{}, caller.get(), [&](auto) { ++answers; });
  // A read made beside the save. It shows that the missing callback does not depend on the kind of
  // operation, and that a read adds nothing to the signal count.
  log.list(api::ProcedureQuery{}, caller.get(), [&](auto) { ++answers; });
  // Has to happen after both calls and before either answer. Any later and the callbacks could run
  // normally, so the test would no longer exercise a vanished context.
  caller.reset();
  // Both calls are still pending in the core: losing the caller does not withdraw them, and the
  // save completes as usual.
  core.take<Fn::save_procedure>()->answer(api::ProcedureRecord{});
  core.take<Fn::list_procedures>()->answer(api::ProcedureListing{});
  deliver();
  // The callbacks capture this counter by reference, so it would show either of them running after
  // its context had gone.
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(fired, 1) << "the entry was saved: the to-do badge must still hear of it";
}

// Follows three watch streams at once, all writing into one list, to check that items arrive in
// the order they were pushed, that the end of a stream reaches its callback, and that a closed
// subscription receives nothing more.
TEST(CoreRepositories, SyncStreamsArriveInOrderUntilDropped) {
  FakeCore core;
  CoreSyncRepository sync(core.client());
  // Declared before the subscriptions, whose callbacks refer to it, so that it is destroyed after
  // them.
  std::vector<std::string> seen;
  // A result without a value is written as "end", which is how the closing of the stream shows up
  // in the list.
  auto remote = sync.watchRemoteChanges(
      [&](api::CallResult<std::string> item) { seen.push_back(item ? *item : "end"); });
  // Turns the status into text so that it can share the list with the other streams: two linked
  // peers become "peers 2".
  auto status = sync.watchStatus([&](api::CallResult<api::SyncStatus> item) {
    seen.push_back(item ? "peers " + std::to_string(item->linked_peers) : "end");
  });
  // The item is a result holding an optional, so both levels are tested before the name is read.
  // An empty optional and an ended stream both read as "no beacon"; neither occurs in this test.
  auto beacon = sync.watchBeacon([&](api::CallResult<std::optional<api::SyncBeacon>> item) {
    seen.push_back(item && *item ? (*item)->instance_name : "no beacon");
  });
  // The fake core's side of each stream. Values pushed here travel to the matching callback above.
  auto remoteCall = core.take<Fn::watch_remote_changes>();
  auto statusCall = core.take<Fn::watch_sync_status>();
  auto beaconCall = core.take<Fn::watch_sync_beacon>();
  ASSERT_TRUE(remoteCall && statusCall && beaconCall);
  // The pushes switch between the streams on purpose: remote, status, beacon, then remote again.
  // Pushing each stream's items together would not show whether the order is kept from one stream
  // to another.
  remoteCall->push(std::string("procedure_log.entries"));
  api::SyncStatus two;
  two.linked_peers = 2;
  statusCall->push(two);
  api::SyncBeacon named;
  named.instance_name = "Cabinet";
  beaconCall->push(std::optional<api::SyncBeacon>(named));
  remoteCall->push(std::string("*"));
  // Ends only the remote stream, so a single "end" is expected, in last place. The status stream
  // stays open for the check that follows.
  remoteCall->end();
  deliver();
  // All five entries are compared in the order of the pushes above, with the remote stream's end
  // after its last item. A lost, repeated or reordered item changes the list.
  EXPECT_EQ(seen, (std::vector<std::string>{"procedure_log.entries", "peers 2", "Cabinet", "*", "end"}));
  // Closed on the client's side while the core still holds its end of the stream, which lets the
  // next line push into a subscription that no longer listens.
  status.close();
  statusCall->push(two);
  deliver();
  // The list held five entries before this push, so an unchanged size means that the sixth value
  // was discarded.
  EXPECT_EQ(seen.size(), 5u) << "nothing arrives once the subscription is dropped";
}

// Checks which document keys each subscription reacts to. The log asks for the prefix
// "procedure_log.", while billing and favourites each ask for one complete key under it, so a
// profile change is reported to the log as well.
TEST(CoreRepositories, EachFollowsTheRemoteChangesOfItsDocuments) {
  FakeCore core;
  CoreSyncRepository sync(core.client());
  SyncMonitor monitor(sync);
  LocalChanges changes;
  Repositories repositories(core.client(), monitor, changes);
  int entries = 0, profile = 0, favorites = 0;
  // Each subscription is owned by the returned pointer and is the sender of the signal connected
  // below, so the three pointers have to stay in scope until the counts are read.
  auto onEntries = repositories.log.remoteChanges();
  auto onProfile = repositories.billing.remoteChanges();
  auto onFavorites = repositories.favorites.remoteChanges();
  QObject::connect(onEntries.get(), &RemoteChangeSubscription::changed, [&] { ++entries; });
  QObject::connect(onProfile.get(), &RemoteChangeSubscription::changed, [&] { ++profile; });
  QObject::connect(onFavorites.get(), &RemoteChangeSubscription::changed, [&] { ++favorites; });
  // The subscriptions are made and connected first, so that no change can arrive before they are
  // listening. The watch call taken on the next line is the one the monitor opens when it starts.
  monitor.start();
  auto remote = core.take<Fn::watch_remote_changes>();
  ASSERT_TRUE(remote);
  // One key for each subscription, plus "system", which lies outside the module and must reach
  // none of them.
  for (const char* key : {"procedure_log.entries", "procedure_log.profile", "procedure_log.favorites", "system"}) {
    remote->push(std::string(key));
  }
  deliver();
  // The entries, the profile and the favourites all begin with "procedure_log.", which makes
  // three; "system" does not.
  EXPECT_EQ(entries, 3);
  // Only the exact key "procedure_log.profile" counts here, and likewise only
  // "procedure_log.favorites" for the count below.
  EXPECT_EQ(profile, 1);
  EXPECT_EQ(favorites, 1);
}

// Checks both directions of the layout's storage: loading, which returns at once and has four
// possible starting points, and saving, which answers later and is made to fail here.
TEST(CoreRepositories, JournalLayoutLoadsAndSaves) {
  FakeCore core;
  CoreJournalLayoutRepository layouts(core.client());
  // Departs from the standard layout in both parts that the stored text can carry, a width and an
  // extra column, so a codec that lost either would be noticed. The width is a whole number
  // because encoding drops fractions; 200 comes back as 200.
  const auto wide = JournalTableLayout::standard().withWidth(JournalTableColumn::tags, 200).showing(JournalTableColumn::age);
  struct Case {
    const char* name;
    // Holds one of three things: an error, a successful answer with no text, or a successful
    // answer with a text.
    api::CallResult<std::optional<std::string>> stored;
    std::optional<JournalTableLayout> expected;  // none: the error comes back
  };
  // The damaged text stops before its array and object are closed, so parsing fails and the
  // standard layout is expected, the same as when nothing is stored. Only a failing call is passed
  // on as an error: a caller must be able to tell a preference that could not be fetched from one
  // that could not be understood.
  const Case cases[] = {
      {"nothing stored", std::optional<std::string>(), JournalTableLayout::standard()},
      {"stored", std::optional<std::string>(JournalTableLayoutCodec::encode(wide)), wide},
      {"damaged", std::optional<std::string>("{\"v\":1,\"columns\":[\"age\""),
       JournalTableLayout::standard()},
      {"failing", result::unexpected(api::CallError::of(kError)), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Installed before load(), which returns its result directly and leaves no pending call to
    // answer. Each case replaces the answer of the one before.
    core.answerAlways<Fn::journal_columns_preference>(c.stored);
    const auto loaded = layouts.load();
    // Ensures that both sides hold a value or neither does, so the branches below can read the
    // layout or the error without a further check.
    ASSERT_EQ(loaded.has_value(), c.expected.has_value());
    if (c.expected)
      EXPECT_EQ(*loaded, *c.expected);
    else
      EXPECT_EQ(loaded.error().core, kError);
  }

  // The context for the save. It stays alive until the end of the test, so the answer is expected
  // to arrive.
  QObject owner;
  // Empty until the callback runs. That separates "no answer yet" from a successful answer, which
  // carries no value of its own.
  std::optional<api::CallResult<void>> saved;
  layouts.save(wide, &owner, [&](api::CallResult<void> r) { saved = r; });
  auto call = core.take<Fn::set_journal_columns_preference>();
  ASSERT_TRUE(call);
  // The preference must be stored as exactly the text the codec produces, since that same text is
  // what load() has to read back.
  EXPECT_EQ(call->args().value, JournalTableLayoutCodec::encode(wide));
  // The save is answered with a failure, because a success would carry nothing to compare, while
  // an error shows that its fields reach the caller unchanged.
  call->fail(kError.code, kError.attempts_left, kError.retry_after_seconds);
  deliver();
  // Requires both that an answer came and that it is a failure, before its error is read below.
  ASSERT_TRUE(saved && !*saved);
  EXPECT_EQ(saved->error().core, kError);
}

}  // namespace
}  // namespace client::procedure_log
