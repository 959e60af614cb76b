/*
 * Carries out the device, sync-settings and leaving operations of a running session. Each call
 * goes to the registry, the sealed store or the sync engine, and a failure there comes back
 * wrapped as an AppError. Settings are saved before the engine is told to reread them.
 */
#include "app/session.h"

#include <malloc.h>

#include "foundation/sync/progress.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace app {

Session::GiveBackFreedPages::~GiveBackFreedPages() { (void)malloc_trim(0); }

std::vector<std::string> session_documents() {
  // "system" leads; the register's documents follow in the order of kDocuments.
  std::vector<std::string> names{"system"};
  for (std::string_view name : procedure_log::modules::kDocuments) names.emplace_back(name);
  return names;
}

Session::Result<std::vector<foundation::devices::DeviceRecord>> Session::devices() const {
  auto listed = registry.list();
  if (!listed) return result::unexpected(AppError(std::move(listed).error()));
  return std::move(listed).value();
}

Session::Result<void> Session::remove_device(const protocol::DeviceId& device) {
  if (device == device_id) return result::unexpected(AppError(AppError::Kind::SelfRemoval));
  auto removed = registry.remove(device);
  if (!removed) return result::unexpected(AppError(std::move(removed).error()));
  return {};
}

Session::Result<void> Session::rename_device(std::string_view name) {
  auto renamed = registry.rename(device_id, name);
  if (!renamed) return result::unexpected(AppError(std::move(renamed).error()));
  return {};
}

Session::Result<foundation::sync::SyncSettings> Session::sync_settings() const {
  auto loaded = foundation::sync::SyncSettingsStore::load(store);
  if (!loaded) return result::unexpected(AppError(std::move(loaded).error()));
  return std::move(loaded).value();
}

Session::Result<foundation::sync::SyncSettings> Session::update_sync_settings(std::optional<std::string_view> relay,
                                                                              bool enabled) {
  // Stays empty for an absent or blank relay.
  std::optional<std::string> stored;
  if (relay && !foundation::sync::settings::is_blank(*relay)) {
    auto normalized = foundation::sync::settings::normalize_relay_url(*relay);
    if (!normalized) return result::unexpected(AppError(normalized.error()));
    stored = std::move(normalized).value();
  }
  const auto settings = foundation::sync::SyncSettings::make(std::move(stored), enabled);
  auto saved = foundation::sync::SyncSettingsStore::save(store, settings);
  if (!saved) return result::unexpected(AppError(std::move(saved).error()));
  // Comes after the save, so that the engine finds the new values and a failed save leaves it
  // undisturbed.
  sync.reconfigure();
  return settings;
}

std::optional<calendar::UtcDateTime> Session::last_synced_with(const protocol::DeviceId& device) const {
  auto time = foundation::sync::SyncProgress(store).last_synced(device);
  // The test is on the read; a successful read may itself hold no time.
  return time ? *time : std::nullopt;
}

void Session::leave() {
  // With no peer linked nobody would receive the removal, so the registry is left untouched.
  if (sync.status().phase != foundation::sync::SyncPhase::connected) return;
  // A removal that failed leaves nothing to pass on, so there is no wait.
  if (!registry.remove(device_id)) return;
  (void)sync.settle(kLeaveSettle);
}

}  // namespace app
