// The user's sync settings (the switch and the chosen relay address), sealed in
// the settings table beside the marker that another device removed this one, and
// the rules for a relay address: WebSocket only, unencrypted only on a local network.
// Nothing connects to the relay: peers meet on the local network alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/storage/sealed_store.h"
#include "foundation/sync/relay_url_error.h"
#include "result/result.h"
#include "url/url.h"

namespace foundation::sync {

// Stands for no choice: a relay equal to it is stored as none. The name is
// reserved and never resolves: no relay service exists.
inline constexpr std::string_view kDefaultRelayUrl = "wss://relay.veldrin.invalid";
inline constexpr std::string_view kRelayPath = "/v1/ws";
inline constexpr std::string_view kSettingsSetting = "sync.settings";
inline constexpr std::string_view kRemovedSetting = "sync.removed";

struct SyncSettings {
  std::optional<std::string> relay;  // none: the default relay address
  bool enabled = false;

  // A relay equal to the default relay address becomes none.
  static SyncSettings make(std::optional<std::string> relay, bool enabled);

  // The relay for a pairing link: set only while sync is on.
  std::optional<std::string> pairing_relay_url() const;
  // The relay's WebSocket address while sync is on and the address is acceptable.
  std::optional<url::Url> endpoint() const;

  bool operator==(const SyncSettings&) const = default;
};

namespace settings {

[[nodiscard]] result::Result<std::string, RelayUrlError> normalize_relay_url(std::string_view text);
[[nodiscard]] result::Result<url::Url, RelayUrlError> websocket_endpoint(std::string_view text);
bool is_local(const url::Host& host);
// Empty, or white space only.
bool is_blank(std::string_view text);

// "sync.settings": 0, or 1 and a LEB128 length and UTF-8 text; then 0 or 1 for enabled.
std::vector<std::uint8_t> encode(const SyncSettings& settings);
// The defaults for a record that does not decode; bytes after it are ignored.
SyncSettings decode(std::span<const std::uint8_t> bytes);

}  // namespace settings

class SyncSettingsStore {
 public:
  [[nodiscard]] static storage::StorageResult<SyncSettings> load(const storage::SealedStore& store);
  [[nodiscard]] static storage::StorageResult<void> save(const storage::SealedStore& store,
                                                         const SyncSettings& settings);
  // False when absent, and when it cannot be read.
  static bool was_removed(const storage::SealedStore& store);
  [[nodiscard]] static storage::StorageResult<void> mark_removed(const storage::SealedStore& store);
};

}  // namespace foundation::sync
