// Decodes a typed recovery code; a key that decodes encodes to a code that
// decodes to the same key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/crypto/recovery_code.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace rc = foundation::crypto::recovery_code;
  auto key = rc::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!key) return 0;
  auto again = rc::decode(rc::encode(*key).view());
  if (!again || !(*again == *key)) std::abort();
  return 0;
}
