// What the Core API hands to App::open, and the edition it decides.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/crypto/kdf.h"
#include "foundation/storage/options.h"

namespace foundation::sync {
namespace transport {
class Transport;
}  // namespace transport
namespace link {
struct Timings;
}  // namespace link
}  // namespace foundation::sync

namespace app {

enum class AppEdition : std::uint8_t { desktop, mobile };

// The Argon2id cost of every PIN slot in production: 64 MiB, 3 passes, 1 lane.
inline constexpr foundation::crypto::KdfParams kProductionPinKdf{65536, 3, 1};
// The Argon2id cost of password-sealed backups in production, stored in each file's header.
inline constexpr foundation::crypto::KdfParams kProductionBackupKdf{65536, 3, 1};

// `mobile` for exactly "android" or "ios", byte for byte; `desktop` otherwise.
AppEdition edition_of(std::string_view platform);

struct AppConfig {
  std::filesystem::path data_dir;  // created when missing; holds the database file
  std::string platform;            // the UI's platform name; decides the edition
  std::string device_name;         // written into the device registry at every session start
  // Tests pass light costs here; production keeps kProductionPinKdf.
  foundation::crypto::KdfParams pin_kdf = kProductionPinKdf;
  // How the database file syncs its commits. Production keeps `full`; tests that check no
  // power cut pass a lighter mode.
  foundation::storage::StorageOptions storage;
  // Tests pass light costs here too; production keeps kProductionBackupKdf.
  foundation::crypto::KdfParams backup_kdf = kProductionBackupKdf;
  // Handed to the sync engine at every session start.
  std::vector<std::shared_ptr<const foundation::sync::transport::Transport>> transports;
  // The sync time limits; the defaults when none. Tests shorten them.
  std::shared_ptr<const foundation::sync::link::Timings> sync_timings;

  AppEdition edition() const { return edition_of(platform); }
};

}  // namespace app
