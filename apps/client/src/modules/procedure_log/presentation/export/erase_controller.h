// The data screen's erase tab: what there is to erase (the inventory, reloaded after each
// remote change of the register, each import and each erasure; numbered, so that only the
// newest load lands), the user's choice, and the preview and erasure of that choice. The
// erasure is confirmed with the PIN, paired with this device's secret.
#pragma once

#include <QtCore/qstring.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "api/secret.h"
#include "client_foundation/security/vault_service.h"
#include "client_foundation/sync/sync_monitor.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "router/change_notifier.h"

namespace client {
class AppLocalizations;
}

namespace client::procedure_log {

class BillingProfileStore;
class CatalogStore;

// The six lists, always shown and sent in this order.
inline constexpr std::array<api::CatalogKind, 6> kEraseKinds{
    api::CatalogKind::pathology, api::CatalogKind::surgeryType, api::CatalogKind::laboratory,
    api::CatalogKind::codification, api::CatalogKind::tag, api::CatalogKind::adverseEventType};

// Nothing would go: no intervention, template or list value erased, the profile kept.
bool erasesNothing(const api::EraseReport& report);

// A line of a summary, with its detail under it when it has one.
struct SummaryLine {
  QString text;
  QString detail;
  friend bool operator==(const SummaryLine&, const SummaryLine&) = default;
};
// "Aucune intervention", "1 intervention", "12 interventions", then ", dont 1 déjà supprimée".
QString proceduresToErase(const AppLocalizations& messages, std::uint32_t procedures, std::uint32_t deleted);
std::vector<SummaryLine> eraseSummary(const AppLocalizations& messages, const api::EraseReport& report);
std::vector<SummaryLine> erasedSummary(const AppLocalizations& messages, const api::EraseReport& report);

class EraseController : public ChangeNotifier {
  Q_OBJECT

 public:
  // Subscribes to the register's remote changes and loads the inventory.
  EraseController(EraseRepository& erasure, VaultService& vault, ProcedureLogRepository& entries,
                  CatalogStore& catalogs, BillingProfileStore& profile, QObject* parent = nullptr);

  const std::optional<api::DataInventory>& inventory() const { return inventory_; }
  const std::optional<api::CallError>& inventoryError() const { return inventory_error_; }
  bool busy() const { return busy_; }
  bool procedures() const { return procedures_; }
  bool templates() const { return templates_; }
  bool billingProfile() const { return billing_profile_; }
  bool catalog(api::CatalogKind kind) const;
  std::uint32_t catalogCount(api::CatalogKind kind) const;

  // Reloads the inventory; `done` once this load has ended, applied or not.
  void load(std::function<void()> done = {});
  void setProcedures(bool value);
  void setTemplates(bool value);
  void setBillingProfile(bool value);
  void setCatalog(api::CatalogKind kind, bool value);
  bool hasSelection() const;
  api::EraseScope scope() const;

  // What erasing the selection would do, erasing nothing.
  void preview(std::function<void(api::CallResult<api::EraseReport>)> done);
  // Erases the selection of this moment with the PIN; then the selection is emptied and
  // the stores and the inventory reload before the answer.
  void erase(api::SecretText pin, std::function<void(VaultResult<api::EraseReport>)> done);
  std::uint32_t pinLength();

  void dispose() override;

 private:
  void setBusy(bool busy);
  void unselectEmpty();

  EraseRepository& erasure_;
  VaultService& vault_;
  CatalogStore& catalogs_;
  BillingProfileStore& profile_;
  std::optional<api::DataInventory> inventory_;
  std::optional<api::CallError> inventory_error_;
  bool procedures_ = false;
  bool templates_ = false;
  bool billing_profile_ = false;
  std::vector<api::CatalogKind> kinds_;
  bool busy_ = false;
  std::uint64_t loads_ = 0;
  std::unique_ptr<RemoteChangeSubscription> remote_changes_;
};

}  // namespace client::procedure_log
