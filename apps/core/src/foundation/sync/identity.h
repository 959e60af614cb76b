// This device's own signing key, created once at random and kept sealed in the
// settings table under "sync.identity".
#pragma once

#include <string_view>

#include "foundation/crypto/random.h"
#include "foundation/storage/sealed_store.h"
#include "protocol/credential.h"

namespace foundation::sync::identity {

inline constexpr std::string_view kSetting = "sync.identity";

// The stored 32-byte seed's signer; any other stored value is replaced by a fresh
// seed (a new device key). A failing random source is `StorageError::crypto`.
[[nodiscard]] storage::StorageResult<protocol::DeviceSigner> device_signer(
    const storage::SealedStore& store, crypto::EntropySource source = &crypto::system_entropy);

}  // namespace foundation::sync::identity
