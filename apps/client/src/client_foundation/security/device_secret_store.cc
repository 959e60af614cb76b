/*
 * Converts a device secret to Base64 text and back, and provides an in-memory store built on that
 * pair. Writing encodes the secret and reading decodes it again, accepting only the canonical text
 * of a 32-byte secret. Each store operation first checks for a preset error, and calls `done`
 * before it returns.
 */
#include "client_foundation/security/device_secret_store.h"

#include <array>
#include <string>
#include <vector>

namespace client {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 32 bytes take 43 characters and one "=".
constexpr std::size_t kStoredLength = 44;

// "=" also gives -1, so the decoder refuses padding anywhere but in the last place.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

QString deviceSecretItemName(const QString& profile) {
  return QStringLiteral("tallis.device_secret.") + profile;
}

api::SecretText encodeStoredSecret(const api::SecretBytes& secret) {
  const std::vector<std::uint8_t>& in = secret.bytes();
  api::SecretText out;
  std::string& text = out.storage();
  // Rounds up to whole groups of three bytes: 32 bytes give 34 / 3 * 4 = 44 characters.
  text.reserve((in.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < in.size(); i += 3) {
    // With 32 bytes the last round starts at 30 and has two left: three characters and one "=".
    const std::size_t left = in.size() - i;
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (left > 1 ? std::uint32_t{in[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{in[i + 2]} : 0);
    text.push_back(kAlphabet[(group >> 18) & 63]);
    text.push_back(kAlphabet[(group >> 12) & 63]);
    text.push_back(left > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    text.push_back(left > 2 ? kAlphabet[group & 63] : '=');
  }
  return out;
}

std::optional<api::SecretBytes> decodeStoredSecret(std::string_view text) {
  if (text.size() != kStoredLength || text[kStoredLength - 1] != '=') return std::nullopt;
  api::SecretBytes secret;
  std::vector<std::uint8_t>& out = secret.storage();
  out.reserve(kDeviceSecretBytes);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i + 1 < kStoredLength; ++i) {
    const int value = sextet(text[i]);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    // `count` is the number of bits not yet output: 6, then 12 gives a byte and leaves 4, 10
    // leaves 2, 8 leaves 0. The 43 characters hold 258 bits, 32 bytes and 2 spare.
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  // The last character carries two bits past the 32nd byte: zero in the canonical text.
  if (out.size() != kDeviceSecretBytes || bits != 0) return std::nullopt;
  return secret;
}

void MemoryDeviceSecretStore::read(ReadDone done) {
  if (failReads) return done(result::unexpected(KeyStoreError{*failReads}));
  // Nothing stored and undecodable text both answer with an empty optional, not an error.
  done(stored ? decodeStoredSecret(stored->view()) : std::nullopt);
}

void MemoryDeviceSecretStore::write(api::SecretBytes secret, Done done) {
  // A preset failure leaves the previously stored secret untouched.
  if (failWrites) return done(result::unexpected(KeyStoreError{*failWrites}));
  stored = encodeStoredSecret(secret);
  done({});
}

void MemoryDeviceSecretStore::remove(Done done) {
  if (failRemovals) return done(result::unexpected(KeyStoreError{*failRemovals}));
  stored.reset();
  done({});
}

}  // namespace client
