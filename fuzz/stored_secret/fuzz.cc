// Reads arbitrary bytes as a stored device secret: a text that reads as a secret holds
// exactly 32 bytes and is the very text those bytes are stored as.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client_foundation/security/device_secret_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto secret = client::decodeStoredSecret(text)) {
    if (secret->size() != client::kDeviceSecretBytes) std::abort();
    if (client::encodeStoredSecret(*secret).view() != text) std::abort();
  }
  return 0;
}
