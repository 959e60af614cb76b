#include "interop/vault/vault.h"

#include <limits>
#include <optional>
#include <string>

#include "foundation/crypto/recovery_code.h"
#include "foundation/text/label.h"
#include "interop/errors/errors.h"
#include "url/form.h"
#include "url/url.h"

namespace interop::vault {

namespace {

// Wipes texts that held a recovery code when the scope ends.
struct WipeOnExit {
  std::optional<url::Url>& url;
  url::FormPairs& pairs;
  ~WipeOnExit() {
    auto wipe = [](std::string& s) {
      s.resize(s.capacity());
      api::wipe_bytes(s.data(), s.size());
      s.clear();
    };
    if (url && url->query) wipe(*url->query);
    for (auto& [name, value] : pairs) wipe(value);
  }
};

}  // namespace

api::AccessState access_state(const app::AppAccess& access) {
  using Kind = app::AppAccess::Kind;
  switch (access.kind) {
    case Kind::Missing: return {api::AccessStatus::uninitialized, std::nullopt};
    case Kind::Unlocked: return {api::AccessStatus::unlocked, std::nullopt};
    case Kind::Locked: return {api::AccessStatus::locked, std::nullopt};
    case Kind::LockedOut: {
      constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
      return {api::AccessStatus::locked,
              static_cast<std::uint32_t>(access.seconds_left < most ? access.seconds_left : most)};
    }
  }
  return {api::AccessStatus::locked, std::nullopt};
}

api::Enrollment enrollment(const app::Enrollment& e) {
  const auto key = e.device_secret.bytes();
  return api::Enrollment{api::SecretBytes(std::vector<std::uint8_t>(key.begin(), key.end())),
                         api::SecretText(e.recovery_code.view()), e.replaced};
}

api::SecretText pairing_link(std::string_view recovery_code, const foundation::sync::SyncSettings& settings) {
  const auto relay = settings.pairing_relay_url();
  api::SecretText link;
  std::string& out = link.storage();
  // Reserved in full first: a growing buffer would leave copies of the code behind.
  out.reserve(kPairingScheme.size() + kPairingHost.size() + 32 + 3 * recovery_code.size() +
              (relay ? 3 * relay->size() : 0));
  out.append(kPairingScheme).append("://").append(kPairingHost).append("?code=");
  url::form_encode_to(out, recovery_code);
  if (settings.enabled) out.append("&sync=1");
  if (relay) {
    out.append("&relay=");
    url::form_encode_to(out, *relay);
  }
  return link;
}

result::Result<api::PairingInfo, api::CoreError> parse_pairing(std::string_view text) {
  text = foundation::text::trim(text);
  std::optional<url::Url> link = url::parse(text);
  url::FormPairs pairs;
  const WipeOnExit wipe{link, pairs};
  // Any text but a link of ours is the code itself, whatever it looks like.
  std::string_view code = text;
  bool sync = false;
  std::optional<std::string_view> relay;
  if (link && link->scheme == kPairingScheme) {
    if (link->query) pairs = url::form_parse(*link->query);
    auto first = [&](std::string_view key) -> const std::string* {
      for (const auto& [name, value] : pairs)
        if (name == key) return &value;
      return nullptr;
    };
    const std::string* found = first("code");
    code = found ? std::string_view(*found) : std::string_view();
    const std::string* flag = first("sync");
    sync = flag && *flag == "1";
    if (const std::string* r = first("relay")) relay = *r;
  }
  auto key = foundation::crypto::recovery_code::decode(code);
  if (!key) return result::unexpected(bare(api::CoreErrorCode::invalidRecoveryCode));
  api::PairingInfo info;
  info.recovery_code = api::SecretText(foundation::crypto::recovery_code::encode(*key).view());
  info.sync = sync;
  if (relay) {
    auto normalized = foundation::sync::settings::normalize_relay_url(*relay);
    if (!normalized) return result::unexpected(to_core(normalized.error()));
    info.relay = std::move(*normalized);
  }
  return info;
}

}  // namespace interop::vault
