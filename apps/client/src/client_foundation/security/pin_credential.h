// A PIN with this device's secret: what the core asks for before it unlocks the vault or
// does anything that only the vault's owner may do. Both are wiped when dropped.
#pragma once

#include "api/secret.h"

namespace client {

struct PinCredential {
  api::SecretText pin;
  api::SecretBytes deviceSecret;
};

}  // namespace client
