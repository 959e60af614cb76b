#include "foundation/crypto/sodium_init.h"

#include <sodium.h>

namespace foundation::crypto {

void ensure_sodium() {
  // Selects the fastest implementations for this processor. It is thread-safe and
  // idempotent; the primitives used here also run on the portable defaults, so a failed
  // start-up only costs speed.
  [[maybe_unused]] static const int started = sodium_init();
}

}  // namespace foundation::crypto
