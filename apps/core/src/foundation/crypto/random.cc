/*
 * Fills a buffer of any length from a source limited to 256 bytes a call, stopping at the first
 * failed read.
 */
#include "foundation/crypto/random.h"

#include <unistd.h>

#include <algorithm>

#include "foundation/crypto/wipe.h"

namespace foundation::crypto {
namespace {

constexpr std::size_t kMaxRead = 256;

}  // namespace

int system_entropy(void* buffer, std::size_t length) { return getentropy(buffer, length); }

result::Result<void, CryptoError> fill_random(std::span<std::uint8_t> buffer, EntropySource source) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // A 600-byte buffer takes reads of 256, 256 and 88 bytes; an empty one never calls the source.
    const std::size_t length = std::min(kMaxRead, buffer.size() - done);
    if (source(buffer.data() + done, length) != 0) {
      wipe(buffer);
      return result::unexpected(CryptoError::RandomUnavailable);
    }
    done += length;
  }
  return {};
}

}  // namespace foundation::crypto
