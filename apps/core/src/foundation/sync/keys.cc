/*
 * Derives the channel signer's seed and the peer link key from the master key under separate
 * contexts.
 */
#include "foundation/sync/keys.h"

#include "foundation/crypto/contexts.h"

namespace foundation::sync {

SyncKeys SyncKeys::derive(const crypto::SecretKey& master) {
  const crypto::SecretKey seed = master.derive(crypto::contexts::kRelayChannelKey);
  auto signer = std::make_shared<const protocol::ChannelSigner>(protocol::ChannelSigner::from_seed(seed.bytes()));
  // Read before the signer is moved into the result, which leaves `signer` null.
  const protocol::ChannelId id = signer->channel_id();
  return SyncKeys{std::move(signer), id, master.derive(crypto::contexts::kPeerLinkKey), BeaconKey::derive(master)};
}

}  // namespace foundation::sync
