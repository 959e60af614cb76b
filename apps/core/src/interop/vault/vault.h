// The vault area's records: access state and enrolment out of the App, and the pairing
// link that carries the recovery code (with the sync switch and relay) to a new device.
#pragma once

#include <string_view>

#include "api/records.h"
#include "app/app.h"
#include "foundation/sync/settings.h"
#include "result/result.h"

namespace interop::vault {

inline constexpr std::string_view kPairingScheme = "veldrin";
inline constexpr std::string_view kPairingHost = "pair";

api::AccessState access_state(const app::AppAccess& access);
api::Enrollment enrollment(const app::Enrollment& e);

// "veldrin://pair?code=…[&sync=1[&relay=…]]": the relay only while sync is on, so a
// stored relay is not revealed otherwise.
api::SecretText pairing_link(std::string_view recovery_code, const foundation::sync::SyncSettings& settings);

// A pairing link, or a bare recovery code, read back with the code in canonical form and
// the relay normalised. invalidRecoveryCode, then invalidRelayUrl or insecureRelayUrl.
[[nodiscard]] result::Result<api::PairingInfo, api::CoreError> parse_pairing(std::string_view text);

}  // namespace interop::vault
