// Parses arbitrary text as a URL and as a relay address. A parsed URL serialises
// to text that parses to the same serialisation; a normalised relay address
// normalises to itself and gives an endpoint.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/sync/settings.h"
#include "url/url.h"

namespace settings = foundation::sync::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto parsed = url::parse(text)) {
    const std::string href = parsed->href();
    auto again = url::parse(href);
    if (!again || again->href() != href) std::abort();
  }
  if (auto normalized = settings::normalize_relay_url(text)) {
    auto again = settings::normalize_relay_url(*normalized);
    if (!again || *again != *normalized) std::abort();
    if (!settings::websocket_endpoint(*normalized)) std::abort();
  }
  return 0;
}
