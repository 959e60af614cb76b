/*
 * Carries out the procedure log's repository interfaces by handing each request to one function of
 * api::calls, together with the shared client_. Most methods are asynchronous: the result comes
 * back through done, which is tied to the caller's context object by answer. Some writes wrap done
 * in signalled instead, so that LocalChanges is notified once they succeed. A few small lookups
 * return a CallResult directly and take neither context nor callback. The journal layout also
 * passes through JournalTableLayoutCodec, since the client stores it as text.
 */
#include "modules/procedure_log/data/core_repositories.h"

#include <utility>

#include "api/calls.h"
#include "modules/procedure_log/data/journal_table_layout_codec.h"

namespace client::procedure_log {

namespace {

// On the GUI thread: LocalChanges fires after a success even when `context` is gone.
template <class T>
Reply<T> signalled(LocalChanges& changes, QObject* context, Reply<T> done) {
  // Read from the inside out: whileAlive ties only done to context, changes.after adds the
  // notification, and answer is tied to changes rather than to context. If a screen closes while
  // its save is running, its done is dropped but the other listeners still hear of the change.
  // Passing context to answer here would lose that signal, although the data had been written. It
  // also means that changes must outlive the pending call.
  return answer<T>(&changes, changes.after<T>(whileAlive<T>(context, std::move(done))));
}

}  // namespace

// The caller supplies the id, so the same entry point serves whatever id it holds, such as one
// obtained from newProcedureId. The reply carries the stored record, not the input that was sent.
void CoreProcedureLogRepository::save(const std::string& id, const api::ProcedureInput& input,
                                      QObject* context, Reply<api::ProcedureRecord> done) {
  api::calls::save_procedure(client_, id, input, signalled(changes_, context, std::move(done)));
}

// T is deduced as void from done, so the caller gets no record back; the listeners of LocalChanges
// are told through signalled as they are for save.
void CoreProcedureLogRepository::remove(const std::string& id, QObject* context, Reply<void> done) {
  api::calls::delete_procedure(client_, id, signalled(changes_, context, std::move(done)));
}

// Signalled like remove, because a procedure coming back changes the journal as much as one
// leaving it. The reply brings the full record, so the caller need not follow up with get.
void CoreProcedureLogRepository::restore(const std::string& id, QObject* context,
                                         Reply<api::ProcedureRecord> done) {
  api::calls::restore_procedure(client_, id, signalled(changes_, context, std::move(done)));
}

// A read, so it uses plain answer: signalling here could make a listener that reloads on
// LocalChanges trigger itself again and again.
void CoreProcedureLogRepository::list(const api::ProcedureQuery& query, QObject* context,
                                      Reply<api::ProcedureListing> done) {
  api::calls::list_procedures(client_, query, answer(context, std::move(done)));
}

void CoreProcedureLogRepository::facets(const api::ProcedureQuery& query, api::JournalColumn column,
                                        QObject* context, Reply<std::vector<api::ColumnFacet>> done) {
  api::calls::list_procedure_facets(client_, query, column, answer(context, std::move(done)));
}

// The optional leaves room for an id with no record. The callback has to check for that separately
// from a failed call before it reads the value.
void CoreProcedureLogRepository::get(const std::string& id, QObject* context,
                                     Reply<std::optional<api::ProcedureRecord>> done) {
  api::calls::get_procedure(client_, id, answer(context, std::move(done)));
}

// Replies with a ProcedureInput, the type that save accepts, and raises no signal. The id is not
// part of this exchange: save takes it as a separate argument.
void CoreProcedureLogRepository::blankDraft(QObject* context, Reply<api::ProcedureInput> done) {
  api::calls::blank_procedure(client_, answer(context, std::move(done)));
}

// Returns at once with a value or an error instead of calling back, so the caller can use the id
// in its next statement, after checking the result.
api::CallResult<std::string> CoreProcedureLogRepository::newProcedureId() {
  return api::calls::new_procedure_id(client_);
}

api::CallResult<std::string> CoreProcedureLogRepository::newPaymentId() {
  return api::calls::new_payment_id(client_);
}

// Yields an input to edit rather than a record, and goes through answer. LocalChanges hears of the
// copy only when it is later passed to save.
void CoreProcedureLogRepository::duplicate(const std::string& id, QObject* context,
                                           Reply<api::ProcedureInput> done) {
  api::calls::duplicate_procedure(client_, id, answer(context, std::move(done)));
}

// Same result as duplicate but without an id to give, hence the optional: the caller must handle
// the case where there is no procedure to copy.
void CoreProcedureLogRepository::duplicateLast(QObject* context,
                                               Reply<std::optional<api::ProcedureInput>> done) {
  api::calls::duplicate_last_procedure(client_, answer(context, std::move(done)));
}

void CoreProcedureLogRepository::listTemplates(QObject* context,
                                               Reply<std::vector<api::ProcedureTemplate>> done) {
  api::calls::list_templates(client_, answer(context, std::move(done)));
}

// Builds the template from an input, not from a procedure id, so the form's current values can be
// used without saving them first. It notifies nobody through LocalChanges; the caller learns the
// outcome from done alone.
void CoreProcedureLogRepository::saveTemplate(const std::string& name, const api::ProcedureInput& input,
                                              QObject* context, Reply<api::ProcedureTemplate> done) {
  api::calls::save_template_from_procedure(client_, name, input, answer(context, std::move(done)));
}

void CoreProcedureLogRepository::deleteTemplate(const std::string& id, QObject* context, Reply<void> done) {
  api::calls::delete_template(client_, id, answer(context, std::move(done)));
}

// Ends in the same type as blankDraft and duplicate, so all of these can feed one form and then
// save.
void CoreProcedureLogRepository::fromTemplate(const std::string& id, QObject* context,
                                              Reply<api::ProcedureInput> done) {
  api::calls::procedure_from_template(client_, id, answer(context, std::move(done)));
}

// The preset is turned into dates by the client rather than here, so this layer holds no calendar
// rule of its own.
void CoreProcedureLogRepository::resolveTimeframe(api::TimeframePreset preset, QObject* context,
                                                  Reply<api::DateRange> done) {
  api::calls::resolve_timeframe(client_, preset, answer(context, std::move(done)));
}

void CoreProcedureLogRepository::analytics(const api::AnalyticsRequest& input, QObject* context,
                                           Reply<api::AnalyticsReport> done) {
  api::calls::analytics(client_, input, answer(context, std::move(done)));
}

void CoreCatalogRepository::list(api::CatalogKind kind, bool includeArchived,
                                 const std::vector<std::string>& contextIds, QObject* context,
                                 Reply<std::vector<api::CatalogItem>> done) {
  api::calls::list_catalog(client_, kind, includeArchived, contextIds, answer(context, std::move(done)));
}

void CoreCatalogRepository::ensure(api::CatalogKind kind, const std::string& label,
                                   const std::optional<std::string>& code, QObject* context,
                                   Reply<api::CatalogItem> done) {
  api::calls::ensure_catalog_item(client_, kind, label, code, answer(context, std::move(done)));
}

// Label and code travel together in one update. A caller that changes only the label must still
// decide what to pass for code, as nothing here fills in the present one.
void CoreCatalogRepository::rename(const std::string& id, const std::string& label,
                                   const std::optional<std::string>& code, QObject* context,
                                   Reply<api::CatalogItem> done) {
  api::calls::update_catalog_item(client_, id, label, code, answer(context, std::move(done)));
}

void CoreCatalogRepository::setActs(const std::string& id, const std::vector<std::string>& actIds,
                                    QObject* context, Reply<api::CatalogItem> done) {
  api::calls::set_catalog_item_acts(client_, id, actIds, answer(context, std::move(done)));
}

void CoreCatalogRepository::setColor(const std::string& id, api::TagColor color, QObject* context,
                                     Reply<api::CatalogItem> done) {
  api::calls::set_catalog_item_color(client_, id, color, answer(context, std::move(done)));
}

void CoreCatalogRepository::setArchived(const std::string& id, bool archived, QObject* context,
                                        Reply<api::CatalogItem> done) {
  api::calls::set_catalog_item_archived(client_, id, archived, answer(context, std::move(done)));
}

// Both ids are plain strings, so swapping them would compile and merge in the wrong direction: the
// source comes first, then the target. The reply is a number, not the merged item, so the caller
// must fetch the item if it needs it.
void CoreCatalogRepository::merge(const std::string& sourceId, const std::string& targetId, QObject* context,
                                  Reply<std::uint32_t> done) {
  api::calls::merge_catalog_items(client_, sourceId, targetId, answer(context, std::move(done)));
}

void CoreCatalogRepository::remove(const std::string& id, QObject* context, Reply<void> done) {
  api::calls::delete_catalog_item(client_, id, answer(context, std::move(done)));
}

void CoreCatalogRepository::nextTagColor(QObject* context, Reply<api::TagColor> done) {
  api::calls::next_tag_color(client_, answer(context, std::move(done)));
}

void CoreCatalogRepository::addReferenceAct(const std::string& code, QObject* context,
                                            Reply<api::CatalogItem> done) {
  api::calls::add_reference_act(client_, code, answer(context, std::move(done)));
}

void CoreCatalogRepository::referenceInfo(QObject* context, Reply<api::ReferenceInfo> done) {
  api::calls::reference_info(client_, answer(context, std::move(done)));
}

void CoreCatalogRepository::resetReference(QObject* context, Reply<api::ReferenceInfo> done) {
  api::calls::reset_reference(client_, answer(context, std::move(done)));
}

// The limit and the optional date are passed on untouched; no default is applied here when the
// date is absent.
void CoreCatalogRepository::searchReferenceActs(const std::string& query, std::uint32_t limit,
                                                const std::optional<api::CalendarDate>& date,
                                                QObject* context,
                                                Reply<std::vector<api::ReferenceAct>> done) {
  api::calls::search_reference_acts(client_, query, limit, date, answer(context, std::move(done)));
}

void CoreCatalogRepository::actDetails(const std::string& code, const std::optional<api::CalendarDate>& date,
                                       QObject* context,
                                       Reply<std::optional<api::ReferenceActDetails>> done) {
  api::calls::reference_act_details(client_, code, date, answer(context, std::move(done)));
}

// The two optionals are independent: the one passed in may name no chapter, and the one in the
// reply may hold no listing, whichever chapter was asked for.
void CoreCatalogRepository::chapter(const std::optional<std::uint32_t>& chapter,
                                    const std::optional<api::CalendarDate>& date, QObject* context,
                                    Reply<std::optional<api::ReferenceChapterListing>> done) {
  api::calls::reference_chapter(client_, chapter, date, answer(context, std::move(done)));
}

void CoreBillingRepository::profile(QObject* context, Reply<api::BillingProfileState> done) {
  api::calls::billing_profile(client_, answer(context, std::move(done)));
}

void CoreBillingRepository::redevance(QObject* context, Reply<api::RedevanceState> done) {
  api::calls::billing_redevance(client_, answer(context, std::move(done)));
}

// Goes through signalled, so views that depend on the billing profile can refresh even if the
// settings screen has closed before the reply.
void CoreBillingRepository::updateProfile(const api::BillingProfile& profile, QObject* context,
                                          Reply<api::BillingProfileState> done) {
  api::calls::update_billing_profile(client_, profile, signalled(changes_, context, std::move(done)));
}

void CoreBillingRepository::saveRedevance(const api::RedevanceSchedule& schedule, QObject* context,
                                          Reply<api::RedevanceState> done) {
  api::calls::update_billing_redevance(client_, schedule, answer(context, std::move(done)));
}

// Works on an input, so a price can be shown for a procedure that has not been saved. Nothing is
// signalled.
void CoreBillingRepository::quote(const api::ProcedureInput& input, QObject* context,
                                  Reply<api::ProcedureQuote> done) {
  api::calls::quote_procedure(client_, input, answer(context, std::move(done)));
}

void CoreBillingRepository::simulate(const api::SimulationInput& input, QObject* context,
                                     Reply<api::SimulationQuote> done) {
  api::calls::simulate_billing(client_, input, answer(context, std::move(done)));
}

void CoreFavoriteChapterRepository::favorites(const std::optional<api::CalendarDate>& date, QObject* context,
                                              Reply<std::vector<api::ReferenceChapter>> done) {
  api::calls::favorite_chapters(client_, date, answer(context, std::move(done)));
}

void CoreFavoriteChapterRepository::setFavorite(std::uint32_t chapter, bool favorite, QObject* context,
                                                Reply<void> done) {
  api::calls::set_chapter_favorite(client_, chapter, favorite, answer(context, std::move(done)));
}

void CoreAttentionRepository::counts(QObject* context, Reply<api::AttentionCounts> done) {
  api::calls::attention_counts(client_, answer(context, std::move(done)));
}

void CoreAttentionRepository::list(api::AttentionFilter filter, QObject* context,
                                   Reply<api::AttentionListing> done) {
  api::calls::list_attention(client_, filter, answer(context, std::move(done)));
}

void CoreAttentionRepository::forProcedure(const std::string& procedureId, QObject* context,
                                           Reply<std::optional<api::AttentionRow>> done) {
  api::calls::procedure_attention(client_, procedureId, answer(context, std::move(done)));
}

void CoreAttentionRepository::paymentDelay(QObject* context, Reply<api::PaymentDelayState> done) {
  api::calls::attention_payment_delay(client_, answer(context, std::move(done)));
}

// The days are not checked here beyond what the type allows, 0 to 65535. A wider integer is
// narrowed before it arrives, so 65536 would become 0: check the range before calling.
void CoreAttentionRepository::savePaymentDelay(std::uint16_t days, QObject* context,
                                               Reply<api::PaymentDelayState> done) {
  api::calls::update_attention_payment_delay(client_, days, signalled(changes_, context, std::move(done)));
}

void CoreCollectionRepository::list(const std::string& search, QObject* context,
                                    Reply<api::CollectionListing> done) {
  api::calls::list_collection(client_, search, answer(context, std::move(done)));
}

void CoreCollectionRepository::pricedActs(const std::string& procedureId, QObject* context,
                                          Reply<std::vector<api::PricedAct>> done) {
  api::calls::list_priced_acts(client_, procedureId, answer(context, std::move(done)));
}

// The payment is attached by procedure id, and the reply is a PaymentSummary, which lets the
// caller update its totals without listing the collection again.
void CoreCollectionRepository::record(const std::string& procedureId, const api::PaymentInput& payment,
                                      QObject* context, Reply<api::PaymentSummary> done) {
  api::calls::record_payment(client_, procedureId, payment, signalled(changes_, context, std::move(done)));
}

// Takes the procedure id first and the payment id second; both are strings, so the compiler cannot
// catch a swap. Like record, it replies with the summary and signals the change.
void CoreCollectionRepository::remove(const std::string& procedureId, const std::string& paymentId,
                                      QObject* context, Reply<api::PaymentSummary> done) {
  api::calls::remove_payment(client_, procedureId, paymentId, signalled(changes_, context, std::move(done)));
}

void CoreAccountingRepository::report(const api::AccountingRequest& input, QObject* context,
                                      Reply<api::AccountingReport> done) {
  api::calls::accounting_report(client_, input, answer(context, std::move(done)));
}

// The reply is the exported document as bytes. Writing them to a file is left to the caller, who
// also supplies the labels.
void CoreAccountingRepository::exportReport(const api::AccountingExportRequest& input,
                                            const api::AccountingExportLabels& labels, QObject* context,
                                            Reply<std::vector<std::uint8_t>> done) {
  api::calls::export_accounting(client_, input, labels, answer(context, std::move(done)));
}

void CoreComplianceRepository::obligations(QObject* context, Reply<api::ObligationsState> done) {
  api::calls::compliance_obligations(client_, answer(context, std::move(done)));
}

void CoreComplianceRepository::tracking(QObject* context, Reply<api::TrackingReport> done) {
  api::calls::compliance_tracking(client_, answer(context, std::move(done)));
}

void CoreComplianceRepository::engagement(QObject* context, Reply<api::EngagementState> done) {
  api::calls::optam_engagement(client_, answer(context, std::move(done)));
}

void CoreComplianceRepository::saveEngagement(const std::vector<api::EngagementStep>& steps, QObject* context,
                                              Reply<api::EngagementState> done) {
  api::calls::update_optam_engagement(client_, steps, answer(context, std::move(done)));
}

void CoreExportRepository::preview(const api::DateRange& range, QObject* context,
                                   Reply<api::ExportPreview> done) {
  api::calls::export_preview(client_, range, answer(context, std::move(done)));
}

void CoreExportRepository::exportProcedures(const api::ExportRequest& input, const api::ExportLabels& labels,
                                            QObject* context, Reply<std::vector<std::uint8_t>> done) {
  api::calls::export_procedures(client_, input, labels, answer(context, std::move(done)));
}

// Takes the same bytes as importBackup, so a caller can learn the kind of file first and ask for a
// password only if needed.
void CoreBackupRepository::fileKind(const std::vector<std::uint8_t>& bytes, QObject* context,
                                    Reply<api::BackupFileKind> done) {
  api::calls::backup_file_kind(client_, bytes, answer(context, std::move(done)));
}

// Answers directly, so a size can be compared before a file is handed over. importBackup does not
// apply this limit itself; it forwards whatever bytes it gets.
api::CallResult<std::uint32_t> CoreBackupRepository::maxBytes() {
  return api::calls::max_backup_bytes(client_);
}

api::CallResult<std::uint32_t> CoreBackupRepository::minPasswordChars() {
  return api::calls::min_backup_password_chars(client_);
}

// Takes no password, unlike createEncrypted; both reply with bytes and change no data, so neither
// signals.
void CoreBackupRepository::createWorkbook(QObject* context, Reply<std::vector<std::uint8_t>> done) {
  api::calls::create_backup_workbook(client_, answer(context, std::move(done)));
}

void CoreBackupRepository::createEncrypted(const api::SecretText& password, QObject* context,
                                           Reply<std::vector<std::uint8_t>> done) {
  api::calls::create_encrypted_backup(client_, password, answer(context, std::move(done)));
}

// The password is optional because not every backup is encrypted. An import can touch many
// records, yet signalled wraps the single reply, so listeners are told about the import as a
// whole.
void CoreBackupRepository::importBackup(const std::vector<std::uint8_t>& bytes,
                                        const std::optional<api::SecretText>& password, QObject* context,
                                        Reply<api::BackupImportReport> done) {
  api::calls::import_backup(client_, bytes, password, signalled(changes_, context, std::move(done)));
}

void CoreEraseRepository::inventory(QObject* context, Reply<api::DataInventory> done) {
  api::calls::data_inventory(client_, answer(context, std::move(done)));
}

// Takes the same scope and gives the same report type as erase, but needs no credential and raises
// no signal.
void CoreEraseRepository::preview(const api::EraseScope& scope, QObject* context,
                                  Reply<api::EraseReport> done) {
  api::calls::preview_erase(client_, scope, answer(context, std::move(done)));
}

void CoreEraseRepository::erase(const api::EraseScope& scope, const PinCredential& credential,
                                QObject* context, Reply<api::EraseReport> done) {
  // The credential is split into its PIN and device secret, which the call takes as separate
  // arguments after the scope; keep that order. The signal matters here because open views may
  // still show erased data.
  api::calls::erase_data(client_, scope, credential.pin, credential.deviceSecret,
                         signalled(changes_, context, std::move(done)));
}
// Runs synchronously, so the table can have its layout before it is first shown. Three outcomes
// are kept apart: a failed read, no stored preference, and stored text to decode.
api::CallResult<JournalTableLayout> CoreJournalLayoutRepository::load() {
  auto stored = api::calls::journal_columns_preference(client_);
  // A failed read is passed on as an error rather than treated as a missing preference, so the
  // caller can tell the two apart. The error is moved out, after which stored is not used again.
  if (!stored) return result::unexpected(std::move(stored).error());
  // The outer result succeeded but its optional is empty. The codec decides what layout that
  // means, which keeps the fallback in one place.
  if (!*stored) return JournalTableLayoutCodec::decode(std::nullopt);
  // The first * opens the result and the second the optional, so both checks above must come
  // first. The view borrows the text owned by the local stored, so nothing returned may keep
  // pointing into it.
  return JournalTableLayoutCodec::decode(std::string_view(**stored));
}

void CoreJournalLayoutRepository::save(const JournalTableLayout& layout, QObject* context, Reply<void> done) {
  // The layout is encoded before the call, with the codec that load decodes with, so a change of
  // format must be made on both sides. Only the write is asynchronous.
  api::calls::set_journal_columns_preference(client_, JournalTableLayoutCodec::encode(layout),
                                             answer(context, std::move(done)));
}

}  // namespace client::procedure_log
