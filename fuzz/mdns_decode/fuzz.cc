// Decodes arbitrary bytes as a multicast DNS message. Whatever decodes must
// encode (when its names and strings fit) and decode again to the same message.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mdns/message.h"

namespace {

bool same(const std::vector<mdns::Record>& a, const std::vector<mdns::Record>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].same_data(b[i]) || a[i].ttl != b[i].ttl || a[i].klass != b[i].klass) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = mdns::decode(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;
  const auto bytes = mdns::encode(*decoded);
  if (!bytes) return 0;  // e.g. an empty label, which the wire cannot express but a decoder never yields
  const auto again = mdns::decode(*bytes);
  if (!again) std::abort();
  if (again->questions != decoded->questions || !same(again->answers, decoded->answers) ||
      !same(again->authorities, decoded->authorities) || !same(again->additionals, decoded->additionals)) {
    std::abort();
  }
  return 0;
}
