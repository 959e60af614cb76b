// The state of one logbook entry while it is open in the editor: every edit replaces the
// whole record by a modified copy, notifies at once and saves 500 ms after the last change;
// billing edits ask for a new quote, and only the latest quote applies. Edits of another
// device are merged field by field. The host keeps the controller until a flush has run,
// then disposes it; every answer that arrives after `dispose` is dropped.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qtimer.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "client_foundation/platform/core_reply.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/editor/procedure_fields.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class CatalogStore;
class BillingProfileStore;

enum class SaveState : std::uint8_t { idle, saving, saved, failed };

// How a flush ended: nothing to write, written, or refused (the edits stay pending and
// `saveError` says why).
enum class FlushOutcome : std::uint8_t { nothingPending, saved, failed };

class ProcedureEditorController : public ChangeNotifier {
  Q_OBJECT

 public:
  using OnSaved = std::function<void(const api::ProcedureRecord&)>;
  static constexpr std::chrono::milliseconds kAutosaveDelay{500};
  static constexpr std::size_t kMaxPayments = 50;
  static constexpr int kMaxCopiesOfAct = 2;

  ProcedureEditorController(std::string procedureId, api::ProcedureInput input, bool isPersisted, OnSaved onSaved,
                            ProcedureLogRepository& entries, BillingRepository& billing, CatalogStore& catalogs,
                            BillingProfileStore& profile, QObject* parent = nullptr);
  ~ProcedureEditorController() override;

  // Record edits.
  void update(ProcedureField field, const ProcedureValue& value);
  void setSurgeryTypeIds(const std::vector<api::IdText>& ids);
  void removeSurgeryTypeAt(std::size_t position);
  void setSurgerySide(std::size_t position, std::optional<api::LimbSide> side);

  // Billed acts; positions are those of `input().acts`.
  void addAct(const api::IdText& codificationId);
  // Adds the reference act of `code` to the user's acts, then bills it; `done` gets the
  // core's error, or the item.
  void addReferenceAct(const std::string& code, QObject* context, Reply<api::CatalogItem> done);
  void addSuggestion(const api::ActSuggestion& suggestion, QObject* context, Reply<api::CatalogItem> done);
  void removeActAt(std::size_t position);
  void setActivity(std::size_t position, std::optional<std::uint8_t> activity);
  void setPhase(std::size_t position, std::optional<std::uint8_t> phase);
  void setAssociation(std::size_t position, std::optional<api::AssociationCode> association);
  void setSide(std::size_t position, std::optional<api::LimbSide> side);
  void toggleModifier(std::size_t position, const std::string& code);
  void dismissSuggestion(const std::string& code);
  void restoreSuggestion(const std::string& code);

  // Payments.
  bool canAddPayment() const { return input_.payments.size() < kMaxPayments; }
  std::vector<api::PaymentInput> paymentsByDate() const;
  api::CallResult<std::string> newPaymentId() { return entries_.newPaymentId(); }
  void addPayment(const api::PaymentInput& payment);
  void updatePayment(const api::PaymentInput& payment);
  void removePayment(const std::string& paymentId);
  void restorePayment(const api::PaymentInput& payment);
  void setSettled(bool settled) { update(ProcedureField::settled, settled); }

  // Attention items of the to-do list.
  void ignoreAttention(const std::string& key);
  void restoreAttention(const std::string& key);

  // Saves what is pending (after a running save, folded into one rerun); `done` gets how
  // it ended, on the GUI thread.
  void flush(std::function<void(FlushOutcome)> done = {});
  bool hasPendingChanges() const { return !ProcedureInputFields::sameAs(input_, saved_); }
  void applyRemote(const api::ProcedureRecord& record);
  void dispose() override;

  // Derived views.
  std::vector<std::pair<std::size_t, api::BilledActInput>> actsInBillingOrder() const;
  const api::QuoteLine* lineAt(std::size_t position) const;
  std::vector<api::ActSuggestion> suggestionsAt(std::size_t position) const;
  std::int64_t totalCents() const;

  const api::ProcedureInput& input() const { return input_; }
  const std::optional<api::ProcedureQuote>& quote() const { return quote_; }
  const std::vector<api::CatalogItem>& rankedActs() const { return rankedActs_; }
  SaveState saveState() const { return saveState_; }
  const std::optional<api::CallError>& saveError() const { return saveError_; }
  bool isPersisted() const { return isPersisted_; }
  const std::string& procedureId() const { return procedureId_; }
  CatalogStore& catalogs() const { return catalogs_; }
  BillingProfileStore& profileStore() const { return profile_; }

 private:
  void editAct(std::size_t position, const std::function<void(api::BilledActInput&)>& edit);
  void editKeys(ProcedureField field, const std::string& key, bool present);
  void setSaveState(SaveState state);
  void save();
  void finishFlush(FlushOutcome outcome);
  void requote();
  void loadRankedActs();
  void addLinkedActs(const std::vector<api::SurgeryInput>& before, const std::vector<api::SurgeryInput>& after);
  void onCatalogsChanged();
  void onProfileChanged();

  std::string procedureId_;
  api::ProcedureInput input_;
  api::ProcedureInput saved_;  // last saved or merged; the initial input at first
  bool isPersisted_;
  OnSaved onSaved_;
  ProcedureLogRepository& entries_;
  BillingRepository& billing_;
  CatalogStore& catalogs_;
  BillingProfileStore& profile_;

  bool saving_ = false;
  bool rerun_ = false;
  // Waiting for the running save and its rerun.
  std::vector<std::function<void(FlushOutcome)>> waiting_;
  QMetaObject::Connection catalogsChanged_;
  QMetaObject::Connection profileChanged_;
  std::uint64_t quoteGeneration_ = 0;
  QTimer autosave_;
  SaveState saveState_ = SaveState::idle;
  std::optional<api::CallError> saveError_;
  std::vector<api::CatalogItem> rankedActs_;
  std::optional<api::ProcedureQuote> quote_;
};

// A host lets go of an editor. It outlives its host until its flush ends; one whose flush
// never ends (or whose deletion the event loop never reaches) goes with the application.
void keepUntilFlushed(ProcedureEditorController* editor);
// The editor's flush has ended (or was not needed): it is disposed, then deleted by the event loop.
void retireEditor(ProcedureEditorController* editor);
// Flushes the editor, then retires it.
void flushThenRetire(ProcedureEditorController* editor);

}  // namespace client::procedure_log
