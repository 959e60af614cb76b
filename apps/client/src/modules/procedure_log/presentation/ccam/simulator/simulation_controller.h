// The billing simulation of the logbook module: a free list of CCAM acts with the tariff
// date, the patient's context and optionally a billing profile for this simulation only,
// priced by the core at each change. One instance lives while the user stays in the
// module, so a simulation survives leaving and reopening the CCAM page; the explorer
// follows its tariff date. Quote requests are numbered: only the newest answer applies.
// From a simulation the user opens a prepared entry (through the draft inbox) or creates
// a surgery type linking its acts.
#pragma once

#include <QtCore/qmetaobject.h>
#include <QtCore/qstring.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "client_foundation/platform/core_reply.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class BillingProfileStore;
class CatalogStore;
class ProcedureDraftInbox;

class SimulationController : public ChangeNotifier {
  Q_OBJECT

 public:
  static constexpr std::size_t kMaxActs = 30;
  static constexpr int kMaxCopies = 2;
  // An operation's end: none on success, else the core's error.
  using Done = std::function<void(std::optional<api::CallError>)>;

  // The tariff date starts at `today` (the local date when none is given). Listens to the
  // profile store at once; no core call until an act is added.
  SimulationController(BillingRepository& billing, CatalogStore& catalogs, BillingProfileStore& profiles,
                       ProcedureLogRepository& entries, ProcedureDraftInbox& inbox,
                       std::optional<api::CalendarDate> today = std::nullopt, QObject* parent = nullptr);

  // The module's stores, for the views (the act field's searches, the profile dialogs).
  CatalogStore& catalogs() const { return catalogs_; }
  BillingProfileStore& profiles() const { return profiles_; }

  const api::CalendarDate& date() const { return date_; }
  const std::optional<api::CalendarDate>& birthDate() const { return birth_date_; }
  const std::optional<api::Sex>& sex() const { return sex_; }
  const std::optional<api::Laterality>& laterality() const { return laterality_; }
  const std::optional<api::BillingProfile>& profileOverride() const { return profile_override_; }
  // In the order they were entered.
  const std::vector<api::SimulatedActInput>& acts() const { return acts_; }
  const std::set<std::string>& dismissedSuggestions() const { return dismissed_; }
  const std::optional<api::SimulationQuote>& quote() const { return quote_; }
  const std::optional<api::CallError>& error() const { return error_; }

  // The code trimmed and upper-cased; refused (false, nothing changes) when empty, already
  // there twice, or when the simulation is full. The label is kept for the code.
  bool add(const QString& code, const std::optional<QString>& label = std::nullopt);
  // Every act with that code.
  void remove(const QString& code);
  void removeAt(std::size_t position);
  bool contains(const QString& code) const { return countOf(code) >= 1; }
  // Acts whose code is the text exactly as given.
  int countOf(const QString& code) const;
  bool isFull() const { return acts_.size() >= kMaxActs; }
  bool isEmpty() const { return acts_.empty(); }
  // Empties the acts and the dismissed suggestions; answers the removed acts.
  std::vector<api::SimulatedActInput> clear();
  // The acts become the first 30 of the list.
  void restore(std::vector<api::SimulatedActInput> acts);

  void setDate(const api::CalendarDate& date);
  void setSex(std::optional<api::Sex> sex);
  void setBirthDate(std::optional<api::CalendarDate> date);
  void setLaterality(std::optional<api::Laterality> laterality);
  // The act at a position; an unknown position changes nothing.
  void setActivity(std::size_t position, std::optional<std::uint8_t> activity);
  void setPhase(std::size_t position, std::optional<std::uint8_t> phase);
  void setAssociation(std::size_t position, std::optional<api::AssociationCode> association);
  void setSide(std::size_t position, std::optional<api::LimbSide> side);
  void toggleModifier(std::size_t position, const std::string& modifier);
  // Hides or shows a suggested act again; no new quote.
  void dismissSuggestion(const QString& code);
  void restoreSuggestion(const QString& code);

  // A profile equal to the stored one leaves no override.
  void overrideProfile(std::optional<api::BillingProfile> profile);
  // Stores the override as the practitioner's profile; nothing without one.
  void saveProfileOverride(QObject* context, Done done);
  // The override, else the stored profile, else none.
  std::optional<api::BillingProfile> profile() const;

  // The quote's line at the position when it prices the act now there; else none.
  const api::SimulationLine* lineAt(std::size_t position) const;
  // (position, act) by the association code of each act's line (code 1 first, acts
  // without one last), then by position.
  std::vector<std::pair<std::size_t, api::SimulatedActInput>> actsInBillingOrder() const;
  // The line's suggestions, without acts already simulated or dismissed.
  std::vector<api::ActSuggestion> suggestionsAt(std::size_t position) const;
  // The quote's incompatible-acts issues naming the code.
  std::vector<api::BillingIssue> issuesInvolving(const QString& code) const;
  // The quote's issues but a missing profile, then every line's.
  std::vector<api::BillingIssue> allIssues() const;
  // The quote's issues but incompatible acts and a missing profile.
  std::vector<api::BillingIssue> generalIssues() const;
  std::optional<QString> labelOf(const QString& code) const;

  // Links the acts, in billing order, to the surgery type of that label (made when
  // missing), keeping its links and adding only what it lacks; answers the type.
  void createSurgeryType(const QString& label, QObject* context, Reply<api::CatalogItem> done);
  // Builds a new entry from the simulation and puts it in the draft inbox (replacing one
  // waiting there); a failure leaves the inbox as it was.
  void prepareProcedure(QObject* context, Done done);

  void dispose() override;

 private:
  using ActChange = std::function<api::SimulatedActInput(const api::SimulatedActInput&)>;
  // Notifies, then quotes again.
  void notifyAndRequote();
  void requote();
  void changeAct(std::size_t position, const ActChange& change);
  void onProfileChanged();
  // The codification item of each code, one after the other, in order.
  void itemsOf(std::vector<std::string> codes, Reply<std::vector<api::CatalogItem>> done);

  BillingRepository& billing_;
  CatalogStore& catalogs_;
  BillingProfileStore& profiles_;
  ProcedureLogRepository& entries_;
  ProcedureDraftInbox& inbox_;

  api::CalendarDate date_;
  std::optional<api::CalendarDate> birth_date_;
  std::optional<api::Sex> sex_;
  std::optional<api::Laterality> laterality_;
  std::optional<api::BillingProfile> profile_override_;
  std::vector<api::SimulatedActInput> acts_;
  std::set<std::string> dismissed_;
  std::map<std::string, QString> labels_;
  std::optional<api::SimulationQuote> quote_;
  std::optional<api::CallError> error_;
  std::uint64_t generation_ = 0;
  QMetaObject::Connection profile_changed_;
};

}  // namespace client::procedure_log
