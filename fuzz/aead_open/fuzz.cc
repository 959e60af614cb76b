// Opens arbitrary bytes as a sealed box: the first byte gives the length of the
// associated data that follows, the rest is the box. Whatever opens must seal again and
// open to the same plaintext; and the input, sealed as a plaintext, must open back.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "foundation/crypto/aead.h"

using foundation::crypto::SecretKey;
namespace aead = foundation::crypto::aead;

namespace {

const SecretKey& fuzz_key() {
  static const SecretKey key([] {
    SecretKey::Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
  }());
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (input.empty()) return 0;
  const std::size_t aad_length = std::min<std::size_t>(input[0] % 32, input.size() - 1);
  const auto aad = input.subspan(1, aad_length);
  const auto box = input.subspan(1 + aad_length);

  if (auto opened = aead::open(fuzz_key(), box, aad)) {
    if (box.size() != opened->size() + aead::kOverhead) std::abort();
    auto again = aead::seal(fuzz_key(), opened->span(), aad);
    if (!again || !(aead::open(fuzz_key(), *again, aad).value() == *opened)) std::abort();
  } else if (opened.error() != foundation::crypto::CryptoError::DecryptionFailed) {
    std::abort();
  }

  auto sealed = aead::seal(fuzz_key(), input, aad);
  if (!sealed) std::abort();
  auto back = aead::open(fuzz_key(), *sealed, aad);
  if (!back || !std::equal(back->begin(), back->end(), input.begin(), input.end())) std::abort();
  return 0;
}
