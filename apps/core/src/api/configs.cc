#include "api/library.h"

#include <memory>

#include "foundation/sync/transport/lan.h"

namespace core_api {

namespace {

app::AppConfig base_config(const api::CoreConfig& config) {
  app::AppConfig out;
  out.data_dir = config.data_dir;
  out.platform = config.platform;
  out.device_name = config.device_name;
  return out;
}

}  // namespace

app::AppConfig make_production_config(const api::CoreConfig& config) {
  app::AppConfig out = base_config(config);
  out.pin_kdf = app::kProductionPinKdf;
  out.backup_kdf = app::kProductionBackupKdf;
  out.transports.push_back(
      std::make_shared<const foundation::sync::transport::LanTransport>(asio::ip::address_v4::any()));
  return out;
}

app::AppConfig make_testing_config(const api::CoreConfig& config) {
  app::AppConfig out = base_config(config);
  // Light PIN stretching so that scenarios run fast; the transport listens on 127.0.0.1 only.
  out.pin_kdf = foundation::crypto::KdfParams{8, 1, 1};
  // No flush to the disk at each commit: a killed process still loses nothing.
  out.storage.synchronous = foundation::storage::Synchronous::off;
  out.backup_kdf = foundation::crypto::KdfParams{8, 1, 1};
  out.transports.push_back(
      std::make_shared<const foundation::sync::transport::LanTransport>(asio::ip::address_v4::loopback()));
  return out;
}

}  // namespace core_api
