// Internal: libsodium's one-time start-up, before the first primitive that needs it.
#pragma once

namespace foundation::crypto {

void ensure_sodium();

}  // namespace foundation::crypto
