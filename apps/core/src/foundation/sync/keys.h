// The secrets of device sync: what a session derives from the master key, and
// the copy of them that one peer link holds.
#pragma once

#include <memory>

#include "foundation/crypto/secret_key.h"
#include "foundation/sync/beacon.h"
#include "protocol/credential.h"
#include "protocol/ids.h"

namespace foundation::sync {

struct SyncKeys {
  std::shared_ptr<const protocol::ChannelSigner> channel_signer;
  protocol::ChannelId channel_id;
  crypto::SecretKey peer_link_key;  // the Noise pre-shared key of every peer link
  BeaconKey beacon_key;

  // Every device of the vault derives the same keys; the master key is not kept.
  static SyncKeys derive(const crypto::SecretKey& master);
};

// What one peer link needs; each link task holds its own copy.
struct LinkKeys {
  std::shared_ptr<const protocol::DeviceSigner> device_signer;
  std::shared_ptr<const protocol::ChannelSigner> channel_signer;
  protocol::DeviceId device;
  crypto::SecretKey peer_link_key;
};

}  // namespace foundation::sync
