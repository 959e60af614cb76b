/*
 * Checks and normalises the relay address a user enters, derives the WebSocket endpoint from it,
 * and keeps the sync settings in the sealed store. An address passes through one normalising
 * function, which settles scheme, host and trailing slashes; the endpoint is built on its result.
 * No stored relay stands for the default one. Stored bytes that cannot be decoded count as default
 * settings, so loading fails only when the store does.
 */
#include "foundation/sync/settings.h"

#include <ostream>
#include <utility>

#include "record/reader.h"
#include "record/writer.h"

namespace foundation::sync {

namespace {

// Compares with fixed ASCII characters, so the result does not depend on the locale, and bytes of
// multi-byte characters never match.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test must come first: for a shorter text the subtraction would wrap around and substr
  // would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, RelayUrlError error) { return out << to_string(error); }

SyncSettings SyncSettings::make(std::optional<std::string> relay, bool enabled) {
  // Storing none lets the setting follow the built-in default if that changes. The comparison is
  // exact, so another spelling of the same address stays as a custom relay.
  if (relay && *relay == kDefaultRelayUrl) relay.reset();
  return SyncSettings{std::move(relay), enabled};
}

std::optional<std::string> SyncSettings::pairing_relay_url() const {
  if (!enabled) return std::nullopt;
  // None therefore has two meanings here: sync is off, or the default relay is in use.
  return relay;
}

std::optional<url::Url> SyncSettings::endpoint() const {
  if (!enabled) return std::nullopt;
  auto endpoint = settings::websocket_endpoint(relay ? std::string_view(*relay) : kDefaultRelayUrl);
  // A stored relay that no longer passes the checks gives none, just as when sync is off.
  if (!endpoint) return std::nullopt;
  return std::move(*endpoint);
}

namespace settings {

bool is_blank(std::string_view text) { return trimmed(text).empty(); }

result::Result<std::string, RelayUrlError> normalize_relay_url(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return result::unexpected(RelayUrlError::Invalid);
  std::string input(text);
  // Added before parsing, since in a bare "localhost:8080" the host could be taken for the scheme.
  // Text without a scheme thus always asks for encryption, even for a local host.
  if (input.find("://") == std::string::npos) input.insert(0, "wss://");
  auto parsed = url::parse(input);
  if (!parsed) return result::unexpected(RelayUrlError::Invalid);
  // Remembered for the check below, which has to wait until the host is known to be present.
  bool plain = false;
  if (parsed->scheme == "ws" || parsed->scheme == "http") {
    plain = true;
    if (!parsed->set_scheme("ws")) return result::unexpected(RelayUrlError::Invalid);
  } else if (parsed->scheme == "wss" || parsed->scheme == "https") {
    if (!parsed->set_scheme("wss")) return result::unexpected(RelayUrlError::Invalid);
  } else {
    return result::unexpected(RelayUrlError::UnsupportedScheme);
  }
  if (!parsed->host) return result::unexpected(RelayUrlError::Invalid);
  // Comes before the check for user name and password, so an address that breaks both rules is
  // reported as Insecure.
  if (plain && !is_local(*parsed->host)) return result::unexpected(RelayUrlError::Insecure);
  if (!parsed->username.empty() || !parsed->password.empty() || parsed->query || parsed->fragment) {
    return result::unexpected(RelayUrlError::Invalid);
  }
  std::string out = parsed->href();
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

result::Result<url::Url, RelayUrlError> websocket_endpoint(std::string_view text) {
  RESULT_TRY(auto normalized, normalize_relay_url(text));
  auto parsed = url::parse(normalized);
  if (!parsed) return result::unexpected(RelayUrlError::Invalid);
  const std::string path = parsed->pathname();
  // Only an address without a path gets the standard one. A path such as "/relay" is kept as
  // entered, with nothing appended.
  if (path.empty() || path == "/") parsed->path = {"v1", "ws"};
  return std::move(*parsed);
}

// Judges the name or number as written and resolves nothing, so a domain that happens to point
// into the local network still counts as outside.
bool is_local(const url::Host& host) {
  switch (host.kind) {
    case url::Host::Kind::domain: {
      // Parsed domains are lower case already; the fold keeps this true of any caller.
      std::string name = host.domain;
      for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      // The dot in the suffixes matters: "printer.local" matches, "notlocal" does not.
      return name == "localhost" || ends_with(name, ".localhost") || ends_with(name, ".local");
    }
    case url::Host::Kind::ipv4: {
      const std::uint32_t a = host.ipv4;
      // The highest byte is the first number of the address: 0xAC140001 gives first 172 and second
      // 20, which lies within 16 to 31 and is local.
      const std::uint32_t first = a >> 24, second = (a >> 16) & 255;
      return first == 10 || first == 127 || (first == 169 && second == 254) ||
             (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
    }
    case url::Host::Kind::ipv6: {
      const auto& p = host.ipv6;
      const bool loopback = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0 && p[5] == 0 && p[6] == 0 &&
                            p[7] == 1;
      // The masks keep the leading 7 and 10 bits. 0xfd12 becomes 0xfc00 and 0xfebf becomes 0xfe80,
      // so both are local.
      return loopback || (p[0] & 0xfe00) == 0xfc00 || (p[0] & 0xffc0) == 0xfe80;
    }
    default: return false;
  }
}

std::vector<std::uint8_t> encode(const SyncSettings& settings) {
  record::Writer writer;
  writer.optional(settings.relay, [](record::Writer& w, const std::string& relay) { w.text(relay); });
  writer.boolean(settings.enabled);
  return writer.take();
}

// One unreadable field discards the whole record: a relay that was read correctly is not kept when
// the flag after it is missing.
SyncSettings decode(std::span<const std::uint8_t> bytes) {
  record::Reader reader(bytes);
  auto relay = reader.optional([](record::Reader& r) { return r.text(); });
  if (!relay) return {};
  auto enabled = reader.boolean();
  if (!enabled) return {};
  return SyncSettings{std::move(*relay), *enabled};
}

}  // namespace settings

storage::StorageResult<SyncSettings> SyncSettingsStore::load(const storage::SealedStore& store) {
  RESULT_TRY(auto stored, store.get_setting(kSettingsSetting));
  if (!stored) return SyncSettings{};
  return settings::decode(stored->span());
}

storage::StorageResult<void> SyncSettingsStore::save(const storage::SealedStore& store, const SyncSettings& settings) {
  return store.put_setting(kSettingsSetting, settings::encode(settings));
}

bool SyncSettingsStore::was_removed(const storage::SealedStore& store) {
  auto stored = store.get_setting(kRemovedSetting);
  // Only the presence of the setting counts, because mark_removed stores an empty value. A failed
  // read gives false, like an absent setting.
  return stored && stored->has_value();
}

storage::StorageResult<void> SyncSettingsStore::mark_removed(const storage::SealedStore& store) {
  return store.put_setting(kRemovedSetting, {});
}

}  // namespace foundation::sync
