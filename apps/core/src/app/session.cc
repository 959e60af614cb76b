#include "app/session.h"

#include "modules/procedure_log/domain/repository/repository.h"

namespace app {

std::vector<std::string> session_documents() {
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

void Session::leave() {
  if (sync.status().phase != foundation::sync::SyncPhase::connected) return;
  if (!registry.remove(device_id)) return;
  (void)sync.settle(kLeaveSettle);
}

}  // namespace app
