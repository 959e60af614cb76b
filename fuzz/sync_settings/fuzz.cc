// Decodes arbitrary bytes as a stored "sync.settings" record: whatever decodes
// (the defaults included) encodes to a record that decodes to the same settings.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "foundation/sync/settings.h"

namespace settings = foundation::sync::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto settings = settings::decode(std::span<const std::uint8_t>(data, size));
  if (settings::decode(settings::encode(settings)) != settings) std::abort();
  return 0;
}
