// The key that tags this device's announcements on the local network.
#pragma once

#include "foundation/crypto/secret_key.h"

namespace foundation::sync {

class BeaconKey {
 public:
  // BLAKE3 key derivation of the master key under the beacon label.
  static BeaconKey derive(const crypto::SecretKey& master);

  const crypto::SecretKey& key() const { return key_; }

 private:
  explicit BeaconKey(crypto::SecretKey key) : key_(std::move(key)) {}
  crypto::SecretKey key_;  // wiped when dropped
};

}  // namespace foundation::sync
