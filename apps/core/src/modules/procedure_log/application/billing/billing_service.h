// BillingService: the register's billing entry point. It reads and stores the billing
// profile and the clinic-fee schedule, quotes an entry (saved or being edited),
// simulates a free list of acts without any entry, and proposes companion acts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/clock/clock.h"
#include "modules/procedure_log/application/billing/pricing.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::billing {

using domain::reference::CompanionAct;
using domain::reference::TariffLineRequest;

// The most acts one simulation prices.
inline constexpr std::size_t kMaxSimulatedActs = 30;

struct ProfileState {
  std::optional<domain::profile::BillingProfile> profile;
  std::optional<TariffGrid> grid;  // of the profile today
  bool operator==(const ProfileState&) const = default;
};

struct RedevanceState {
  domain::redevance::RedevanceSchedule schedule;
  std::uint16_t rate = 0;  // basis points in force today
  bool operator==(const RedevanceState&) const = default;
};

struct Simulation {
  std::vector<TariffLineRequest> acts;  // in the user's order, each with its own side
  calendar::CalendarDate date;
  std::optional<calendar::CalendarDate> birth_date;
  bool bilateral = false;
  std::optional<domain::values::Sex> sex;
  std::optional<domain::profile::BillingProfile> profile;  // absent: the stored one
};

struct SimulatedLine {
  TariffLine line;
  std::string code;
  std::optional<domain::values::LimbSide> side;
  bool operator==(const SimulatedLine&) const = default;
};

enum class Verdict : std::uint8_t { billable, review, not_billable };

struct SimulationOutcome {
  std::optional<TariffGrid> grid;
  std::vector<SimulatedLine> lines;
  std::optional<std::int64_t> total;  // saturating; absent without a profile
  std::vector<BillingIssue> issues;
  Verdict verdict = Verdict::billable;
  std::vector<CompanionAct> companions;
  bool operator==(const SimulationOutcome&) const = default;
};

class BillingService {
 public:
  BillingService(std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                 std::shared_ptr<domain::repository::ProfileRepository> profiles,
                 std::shared_ptr<const domain::reference::ActReference> reference,
                 std::shared_ptr<const foundation::clock::Clock> clock)
      : catalogs_(std::move(catalogs)),
        profiles_(std::move(profiles)),
        reference_(std::move(reference)),
        clock_(std::move(clock)) {}

  [[nodiscard]] ProcedureLogResult<ProfileState> profile() const;
  // The state read back after the write, not the profile given.
  [[nodiscard]] ProcedureLogResult<ProfileState> save_profile(const domain::profile::BillingProfile& profile);
  [[nodiscard]] ProcedureLogResult<RedevanceState> redevance() const;
  [[nodiscard]] ProcedureLogResult<RedevanceState> save_redevance(const domain::redevance::RedevanceSchedule& schedule);
  // The content need not be saved: the editor quotes the entry as edited.
  [[nodiscard]] ProcedureLogResult<ProcedureQuote> quote(const domain::entry::ProcedureContent& content) const;
  // More than 30 acts: `SimulationTooLarge` before anything is read.
  [[nodiscard]] ProcedureLogResult<SimulationOutcome> simulate(const Simulation& simulation) const;
  // Companions of the quoted codes, without the complements already suggested on a line
  // and without the codes the entry dismissed.
  std::vector<CompanionAct> companions(const domain::entry::ProcedureContent& content,
                                       const ProcedureQuote& quote) const;

 private:
  std::shared_ptr<domain::repository::CatalogRepository> catalogs_;
  std::shared_ptr<domain::repository::ProfileRepository> profiles_;
  std::shared_ptr<const domain::reference::ActReference> reference_;
  std::shared_ptr<const foundation::clock::Clock> clock_;
};

// Billable without any issue, not billable with a halting one, review otherwise.
Verdict verdict_of(std::span<const BillingIssue> general, std::span<const TariffLine* const> lines);

}  // namespace procedure_log::application::billing
