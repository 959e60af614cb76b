// The vault area's records: access state and enrolment out of the App, and the pairing
// link that carries the recovery code (with the sync switch and relay) to a new device.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "app/app.h"
#include "foundation/sync/settings.h"
#include "foundation/vault/renewal.h"
#include "result/result.h"
#include "url/url.h"

namespace interop::vault {

inline constexpr std::string_view kPairingScheme = "veldrin";
inline constexpr std::string_view kPairingHost = "pair";
// The pair that carries the proofs that the link's key renews earlier keys of its vault.
inline constexpr std::string_view kProofsKey = "proofs";

api::AccessState access_state(const app::AppAccess& access);
api::Enrollment enrollment(const app::Enrollment& e);

// "veldrin://pair?code=…[&sync=1[&relay=…]]&proofs=…": the relay only while sync is on, so
// a stored relay is not revealed otherwise; the proofs that the code's key renews each key
// this vault replaced last (see foundation::vault::renewal), possibly none.
api::SecretText pairing_link(std::string_view recovery_code, const foundation::sync::SyncSettings& settings,
                             std::span<const foundation::vault::renewal::Proof> proofs);

// What a pairing link, or a bare recovery code, holds as written: the code's text (empty for
// a link without one), the sync switch, the relay and the renewal proofs (none for a bare
// code or a link without them). The code's text is wiped with it.
struct PairingText {
  explicit PairingText(std::string_view text);
  ~PairingText();
  PairingText(const PairingText&) = delete;
  PairingText& operator=(const PairingText&) = delete;

  std::string code;
  bool sync = false;
  std::optional<std::string> relay;
  std::optional<std::vector<foundation::vault::renewal::Proof>> proofs;

 private:
  static void wipe(std::string& s);
  static void wipe(std::optional<url::Url>& link);
};

// A pairing link, or a bare recovery code, read back with the code in canonical form and
// the relay normalised. invalidRecoveryCode, then invalidRelayUrl or insecureRelayUrl.
[[nodiscard]] result::Result<api::PairingInfo, api::CoreError> parse_pairing(std::string_view text);

}  // namespace interop::vault
