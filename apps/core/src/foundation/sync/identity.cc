/*
 * Returns the signer of the stored 32-byte seed or, when no seed of that length is stored, draws,
 * stores and then uses a new one.
 */
#include "foundation/sync/identity.h"

#include <array>

#include "foundation/crypto/wipe.h"

namespace foundation::sync::identity {

storage::StorageResult<protocol::DeviceSigner> device_signer(const storage::SealedStore& store,
                                                             crypto::EntropySource source) {
  RESULT_TRY(auto stored, store.get_setting(kSetting));
  if (stored && stored->size() == 32) {
    return protocol::DeviceSigner::from_seed(std::span<const std::uint8_t, 32>(stored->data(), 32));
  }
  std::array<std::uint8_t, 32> seed{};
  if (auto drawn = crypto::fill_random(seed, source); !drawn) {
    return result::unexpected(storage::StorageError::crypto(drawn.error()));
  }
  // Stored before a signer is made from it, so that no signer is handed out for a seed that failed
  // to be stored.
  auto stored_new = store.put_setting(kSetting, seed);
  if (!stored_new) {
    crypto::wipe(seed);
    return result::unexpected(std::move(stored_new).error());
  }
  auto signer = protocol::DeviceSigner::from_seed(seed);
  crypto::wipe(seed);
  return signer;
}

}  // namespace foundation::sync::identity
