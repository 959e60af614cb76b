/*
 * Turns access and enrolment results into api records, and writes and reads the text that pairs
 * another device. pairing_link() builds the link; on the way back PairingText splits a link or
 * bare code into its raw parts, and parse_pairing() validates those and gives the api record. The
 * functions share no state. Buffers that held the recovery code are overwritten on the reading
 * path, so new code there should not leave further copies of it.
 */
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

api::AccessState access_state(const app::AppAccess& access) {
  using Kind = app::AppAccess::Kind;
  // A lockout is reported as locked too; only the seconds beside it tell it from a plain lock. A
  // kind outside the enumerators also ends as locked, so an unexpected value does not read as
  // unlocked.
  switch (access.kind) {
    case Kind::Missing: return {api::AccessStatus::uninitialized, std::nullopt};
    case Kind::Unlocked: return {api::AccessStatus::unlocked, std::nullopt};
    case Kind::Locked: return {api::AccessStatus::locked, std::nullopt};
    case Kind::LockedOut: {
      constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
      // The comparison is made in 64 bits before the cast, so 5000000000 seconds become 4294967295
      // and do not wrap to a short wait.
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

api::SecretText pairing_link(std::string_view recovery_code, const foundation::sync::SyncSettings& settings,
                             std::span<const foundation::vault::renewal::Proof> proofs) {
  const auto relay = settings.pairing_relay_url();
  const std::string renewals = foundation::vault::renewal::proofs_text(proofs);
  api::SecretText link;
  // The link is written straight into the secret's own storage. The fixed pieces besides scheme
  // and host take at most 31 characters, within the 48 reserved, and form encoding turns one byte
  // into at most three characters, hence the factor 3.
  std::string& out = link.storage();
  // Reserved in full first: a growing buffer would leave copies of the code behind.
  out.reserve(kPairingScheme.size() + kPairingHost.size() + 48 + 3 * recovery_code.size() +
              (relay ? 3 * relay->size() : 0) + renewals.size());
  // The code is form-encoded so that a character such as & or = in it cannot end the pair early.
  // The renewals are appended as they are, so proofs_text() must yield text that survives form
  // parsing unchanged.
  out.append(kPairingScheme).append("://").append(kPairingHost).append("?code=");
  url::form_encode_to(out, recovery_code);
  if (settings.enabled) out.append("&sync=1");
  if (relay) {
    out.append("&relay=");
    url::form_encode_to(out, *relay);
  }
  // Last, and always there, even empty: a link of this form tells every key it renews,
  // while readers that do not know the pair pass it by.
  out.append("&").append(kProofsKey).append("=").append(renewals);
  return link;
}

PairingText::PairingText(std::string_view text) {
  text = foundation::text::trim(text);
  std::optional<url::Url> link = url::parse(text);
  // Any text but a link of ours is the code itself, whatever it looks like.
  if (!link || link->scheme != kPairingScheme) {
    code.assign(text);
    // Text with another scheme may still have parsed as a URL, and its query would then hold a
    // second copy of the code.
    wipe(link);
    return;
  }
  url::FormPairs pairs;
  if (link->query) pairs = url::form_parse(*link->query);
  // The parsed pairs own their decoded values, so the query can be wiped before they are read.
  wipe(link);
  // The first pair of a name wins: relay=a&relay=b gives a. The pointer leads into pairs, so pairs
  // must not change while it is in use.
  auto first = [&](std::string_view key) -> std::string* {
    for (auto& [name, value] : pairs)
      if (name == key) return &value;
    return nullptr;
  };
  if (std::string* found = first("code")) code = std::move(*found);
  const std::string* flag = first("sync");
  // Only the exact value 1 switches sync on; sync=true or a missing pair leaves it off.
  sync = flag && *flag == "1";
  if (std::string* r = first("relay")) relay = std::move(*r);
  if (const std::string* p = first(kProofsKey)) proofs = foundation::vault::renewal::proofs_of(*p);
  // Runs after the moves on purpose: moving a short string may just copy its characters, leaving
  // the code in the old buffer. Repeated pairs that were not used are wiped here as well.
  for (auto& [name, value] : pairs) wipe(value);
}

PairingText::~PairingText() { wipe(code); }

void PairingText::wipe(std::string& s) {
  // Growing to the full capacity brings the bytes beyond the current length within reach of the
  // wipe, and does not reallocate.
  s.resize(s.capacity());
  api::wipe_bytes(s.data(), s.size());
  s.clear();
}

void PairingText::wipe(std::optional<url::Url>& link) {
  if (link && link->query) wipe(*link->query);
}

result::Result<api::PairingInfo, api::CoreError> parse_pairing(std::string_view text) {
  // Holds the raw code for the whole call; its destructor wipes it on each return path.
  const PairingText read(text);
  auto key = foundation::crypto::recovery_code::decode(read.code);
  if (!key) return result::unexpected(bare(api::CoreErrorCode::invalidRecoveryCode));
  api::PairingInfo info;
  // The code is encoded again from the decoded key, so different accepted spellings of one key
  // give the same text.
  info.recovery_code = api::SecretText(foundation::crypto::recovery_code::encode(*key).view());
  info.sync = read.sync;
  // Only the presence of proofs is passed on; the proofs themselves stay in PairingText.
  info.renewal_proofs = read.proofs.has_value();
  if (read.relay) {
    auto normalized = foundation::sync::settings::normalize_relay_url(*read.relay);
    if (!normalized) return result::unexpected(to_core(normalized.error()));
    info.relay = std::move(*normalized);
  }
  return info;
}

}  // namespace interop::vault
