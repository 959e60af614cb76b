/*
 * Keeps the user's choice of data to erase beside an inventory of what exists, and turns that
 * choice into a preview or an erasure. Each setter changes the choice and notifies, and a
 * successful load unticks whatever the new inventory shows as empty. Both calls build their scope
 * from the current choice and hold the busy flag until they answer. An erasure first turns the PIN
 * into a credential, then erases, empties the choice and waits for the reloads before answering.
 * The free functions turn a report into summary lines, before and after the fact.
 */
#include "modules/procedure_log/presentation/export/erase_controller.h"

#include <QtCore/qpointer.h>

#include <algorithm>
#include <utility>

#include "client_foundation/formatting/formats.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/export/backup_controller.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

// Zero gives an empty string, which the dialogs take as no detail line; one has its own singular
// wording, and larger counts go through the number format.
QString keptDetail(std::uint32_t kept) {
  if (kept == 0) return {};
  if (kept == 1) return QStringLiteral("1 valeur conservée car encore utilisée");
  return AppFormats::of().count(kept) + QStringLiteral(" valeurs conservées car encore utilisées");
}

}  // namespace

// Kept values and unlinked surgery types do not count: a report with 0 tags erased and 3 kept, and
// nothing else, gives true.
bool erasesNothing(const api::EraseReport& report) {
  return report.procedures == 0 && report.templates == 0 && !report.billing_profile &&
         std::all_of(report.catalogs.begin(), report.catalogs.end(),
                     [](const api::CatalogErasure& c) { return c.erased == 0; });
}

// With 12 interventions of which 1 is already deleted, the count text is built for 12 and then
// wrapped with the text for 1; with 0 deleted the count text stands alone.
QString proceduresToErase(const AppLocalizations& messages, std::uint32_t procedures, std::uint32_t deleted) {
  const QString count = messages.eraseProceduresCount(procedures);
  if (deleted == 0) return count;
  return messages.eraseProceduresWithDeleted(count, messages.eraseProceduresDeleted(deleted));
}

// Parts with nothing to report get no line, except a list that erases 0 values but keeps some: its
// line stays so that the detail can say why they remain. Lists follow the order of the report.
std::vector<SummaryLine> eraseSummary(const AppLocalizations& messages, const api::EraseReport& report) {
  const ProcedureLogLabels labels(messages);
  std::vector<SummaryLine> lines;
  if (report.procedures > 0)
    lines.push_back({proceduresToErase(messages, report.procedures, report.deleted_procedures), {}});
  if (report.templates > 0) lines.push_back({messages.eraseTemplatesCount(report.templates), {}});
  for (const api::CatalogErasure& c : report.catalogs)
    if (c.erased > 0 || c.kept > 0)
      lines.push_back({messages.eraseConfirmCatalog(labels.catalogKind(c.kind), c.erased), keptDetail(c.kept)});
  if (report.billing_profile) lines.push_back({QStringLiteral("Profil de facturation"), {}});
  if (report.unlinked_surgery_types > 0) lines.push_back({messages.eraseConfirmUnlinked(report.unlinked_surgery_types), {}});
  return lines;
}

// Mirrors eraseSummary condition for condition, so the closing report has the same lines in the
// same order for equal counts, but leaves out the share of interventions already deleted.
std::vector<SummaryLine> erasedSummary(const AppLocalizations& messages, const api::EraseReport& report) {
  const ProcedureLogLabels labels(messages);
  std::vector<SummaryLine> lines;
  if (report.procedures > 0) lines.push_back({messages.erasedProcedures(report.procedures), {}});
  if (report.templates > 0) lines.push_back({messages.erasedTemplates(report.templates), {}});
  for (const api::CatalogErasure& c : report.catalogs)
    if (c.erased > 0 || c.kept > 0)
      lines.push_back({messages.erasedCatalog(labels.catalogKind(c.kind), c.erased), keptDetail(c.kept)});
  if (report.billing_profile) lines.push_back({QStringLiteral("Profil de facturation effacé"), {}});
  if (report.unlinked_surgery_types > 0) lines.push_back({messages.erasedUnlinked(report.unlinked_surgery_types), {}});
  return lines;
}

EraseController::EraseController(EraseRepository& erasure, VaultService& vault, ProcedureLogRepository& entries,
                                 CatalogStore& catalogs, BillingProfileStore& profile, QObject* parent)
    : ChangeNotifier(parent), erasure_(erasure), vault_(vault), catalogs_(catalogs), profile_(profile) {
  // The subscription is owned here, so remote changes trigger reloads only as long as this member
  // holds it.
  remote_changes_ = entries.remoteChanges();
  connect(remote_changes_.get(), &RemoteChangeSubscription::changed, this, [this] { load(); });
  load();
}

bool EraseController::catalog(api::CatalogKind kind) const {
  return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end();
}

// A kind missing from the inventory counts as 0, as does every kind before the first successful
// load.
std::uint32_t EraseController::catalogCount(api::CatalogKind kind) const {
  if (!inventory_) return 0;
  for (const api::CatalogCount& c : inventory_->catalogs)
    if (c.kind == kind) return c.count;
  return 0;
}

void EraseController::load(std::function<void()> done) {
  // Numbered: an older load answering after a newer one (say, from before an erasure)
  // never replaces what the newer one showed.
  const std::uint64_t number = ++loads_;
  erasure_.inventory(this, [this, number, done = std::move(done)](api::CallResult<api::DataInventory> answer) {
    // If loads 1 and 2 are both pending and 2 answers first, 2 is applied; when 1 answers, 1
    // differs from loads_ (2) and its result is dropped.
    if (!disposed() && number == loads_) {
      if (answer) {
        inventory_ = std::move(*answer);
        inventory_error_.reset();
        unselectEmpty();
      } else {
        // The previous inventory stays in place next to the error, so a reader has to check the
        // error as well.
        inventory_error_ = std::move(answer).error();
      }
      notifyListeners();
    }
    // Called even for a dropped or failed load, because erase counts on this call to finish.
    if (done) done();
  });
}

// Requires a loaded inventory, since it is dereferenced unchecked. It does not notify; load does
// so right after.
void EraseController::unselectEmpty() {
  if (inventory_->procedures == 0) procedures_ = false;
  if (inventory_->templates == 0) templates_ = false;
  if (!inventory_->billing_profile) billing_profile_ = false;
  kinds_.erase(std::remove_if(kinds_.begin(), kinds_.end(), [this](api::CatalogKind k) { return catalogCount(k) == 0; }),
               kinds_.end());
}

void EraseController::setProcedures(bool value) {
  procedures_ = value;
  notifyListeners();
}

void EraseController::setTemplates(bool value) {
  templates_ = value;
  notifyListeners();
}

void EraseController::setBillingProfile(bool value) {
  billing_profile_ = value;
  notifyListeners();
}

void EraseController::setCatalog(api::CatalogKind kind, bool value) {
  const bool chosen = catalog(kind);
  // Adding only when absent keeps the list free of duplicates, so the single erase below is enough
  // to untick a kind.
  if (value && !chosen) kinds_.push_back(kind);
  if (!value && chosen) kinds_.erase(std::find(kinds_.begin(), kinds_.end(), kind));
  notifyListeners();
}

bool EraseController::hasSelection() const { return procedures_ || templates_ || billing_profile_ || !kinds_.empty(); }

api::EraseScope EraseController::scope() const {
  api::EraseScope scope;
  scope.procedures = procedures_;
  scope.templates = templates_;
  // Walks the fixed order rather than the order of ticking: tag ticked before pathology still goes
  // out as pathology, tag.
  for (api::CatalogKind kind : kEraseKinds)
    if (catalog(kind)) scope.catalogs.push_back(kind);
  scope.billing_profile = billing_profile_;
  return scope;
}

void EraseController::setBusy(bool busy) {
  busy_ = busy;
  notifyListeners();
}

void EraseController::preview(std::function<void(api::CallResult<api::EraseReport>)> done) {
  setBusy(true);
  QPointer<EraseController> self(this);
  erasure_.preview(scope(), this, [self, done](api::CallResult<api::EraseReport> report) {
    if (!self) return;
    // Busy is lowered before the answer, so the callback may start the next step at once. If the
    // controller is gone, the callback is not called.
    self->setBusy(false);
    done(std::move(report));
  });
}

std::uint32_t EraseController::pinLength() {
  const auto length = vault_.pinLength();
  // Falls back to 6 digits when the vault cannot give a length.
  return length ? *length : 6;
}

void EraseController::erase(api::SecretText pin, std::function<void(VaultResult<api::EraseReport>)> done) {
  setBusy(true);
  QPointer<EraseController> self(this);
  // Every outcome leaves through here, so busy is lowered exactly once before the caller hears of
  // it.
  auto finish = [self, done](VaultResult<api::EraseReport> outcome) {
    if (!self) return;
    self->setBusy(false);
    done(std::move(outcome));
  };
  vault_.pinCredential(std::move(pin), [this, self, finish](VaultResult<PinCredential> credential) {
    if (!self) return;
    if (!credential) return finish(result::unexpected(std::move(credential).error()));
    // The selection of this moment.
    erasure_.erase(scope(), *credential, this, [this, self, finish](api::CallResult<api::EraseReport> report) {
      if (!self) return;
      if (!report) return finish(result::unexpected(VaultFailure{std::move(report).error(), std::nullopt}));
      // Reached only on success: a wrong PIN or failed erasure leaves the choice as it was, ready
      // for another try.
      procedures_ = templates_ = billing_profile_ = false;
      kinds_.clear();
      // The stores and the inventory together; the answer once all three have ended.
      auto left = std::make_shared<int>(2);
      // Both copies of this callback share the counter: the first to end takes it from 2 to 1, the
      // second to 0, which sends the report. Failed reloads do not turn a completed erasure into a
      // failure.
      auto one = [left, finish, report = std::move(*report)] {
        if (--*left == 0) finish(VaultResult<api::EraseReport>(report));
      };
      refreshStores(catalogs_, profile_, one);
      load(one);
    });
  });
}

void EraseController::dispose() {
  // Dropped before the base class is disposed, so no remote change starts a new load; one already
  // pending is stopped by the disposed check in load.
  remote_changes_.reset();
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
