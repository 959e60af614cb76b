#include "foundation/sync/beacon.h"

#include "foundation/crypto/contexts.h"

namespace foundation::sync {

BeaconKey BeaconKey::derive(const crypto::SecretKey& master) {
  return BeaconKey(master.derive(crypto::contexts::kPeerBeaconKey));
}

}  // namespace foundation::sync
