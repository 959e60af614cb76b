// Noise_NNpsk0_25519_ChaChaPoly_BLAKE2s: the handshake (-> psk, e; <- e, ee)
// with a pre-shared key and a prologue, then the two transport cipher states.
// X25519 and ChaCha20-Poly1305 come from libsodium, BLAKE2s from libb2; HMAC and
// HKDF are the Noise framework's own. Payloads may be of any size, there is no
// rekey, and every key is wiped when its holder is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <vector>

#include "result/result.h"

namespace noise {

inline constexpr std::size_t kKeyLen = 32;
inline constexpr std::size_t kHashLen = 32;
inline constexpr std::size_t kDhLen = 32;
inline constexpr std::size_t kTagLen = 16;
// The largest message the Noise framework allows on a stream.
inline constexpr std::size_t kMaxMessageLen = 65535;

using Key = std::array<std::uint8_t, kKeyLen>;
using Hash = std::array<std::uint8_t, kHashLen>;
using Bytes = std::vector<std::uint8_t>;

enum class Error : std::uint8_t {
  wrong_state,      // a message out of turn, or transport before the handshake ended
  short_message,    // a handshake message shorter than its tokens
  decrypt_failed,   // the tag does not authenticate
  bad_dh,           // a Diffie-Hellman result of all zeros (a small-order peer key)
  nonce_exhausted,  // the counter reached 2^64 - 1, which is never used
};

const char* to_string(Error error);
std::ostream& operator<<(std::ostream& out, Error error);

// One direction's key and 64-bit nonce counter.
class CipherState {
 public:
  CipherState() = default;
  explicit CipherState(const Key& key) : key_(key), has_key_(true) {}
  CipherState(const CipherState&) = delete;
  CipherState& operator=(const CipherState&) = delete;
  CipherState(CipherState&& other) noexcept;
  CipherState& operator=(CipherState&& other) noexcept;
  ~CipherState();

  bool has_key() const { return has_key_; }
  std::uint64_t nonce() const { return nonce_; }
  // The framework's SetNonce, for tests of the counter's end.
  void set_nonce(std::uint64_t nonce) { nonce_ = nonce; }

  // Appends the ciphertext (plaintext and tag) to `out`; without a key, the plaintext.
  [[nodiscard]] result::Result<void, Error> encrypt_with_ad(std::span<const std::uint8_t> ad,
                                                            std::span<const std::uint8_t> plaintext, Bytes& out);
  // Appends the plaintext to `out`; on failure nothing is appended and the nonce stays.
  [[nodiscard]] result::Result<void, Error> decrypt_with_ad(std::span<const std::uint8_t> ad,
                                                            std::span<const std::uint8_t> ciphertext, Bytes& out);

 private:
  Key key_{};
  bool has_key_ = false;
  std::uint64_t nonce_ = 0;
};

// The two cipher states after the handshake: one to send with, one to receive with.
class TransportState {
 public:
  TransportState(CipherState send, CipherState receive) : send_(std::move(send)), receive_(std::move(receive)) {}

  [[nodiscard]] result::Result<Bytes, Error> write_message(std::span<const std::uint8_t> payload);
  [[nodiscard]] result::Result<Bytes, Error> read_message(std::span<const std::uint8_t> message);

  CipherState& sending() { return send_; }
  CipherState& receiving() { return receive_; }

 private:
  CipherState send_;
  CipherState receive_;
};

enum class Role : std::uint8_t { initiator, responder };

class HandshakeState {
 public:
  // `ephemeral`, for known-answer tests, replaces the random ephemeral private key.
  HandshakeState(Role role, std::span<const std::uint8_t, kKeyLen> psk, std::span<const std::uint8_t> prologue,
                 const std::optional<Key>& ephemeral = std::nullopt);
  HandshakeState(const HandshakeState&) = delete;
  HandshakeState& operator=(const HandshakeState&) = delete;
  HandshakeState(HandshakeState&&) noexcept;
  HandshakeState& operator=(HandshakeState&&) noexcept;
  ~HandshakeState();

  // The next message of this side, carrying `payload` encrypted.
  [[nodiscard]] result::Result<Bytes, Error> write_message(std::span<const std::uint8_t> payload);
  // The payload of the peer's next message. A failure leaves the handshake unusable.
  [[nodiscard]] result::Result<Bytes, Error> read_message(std::span<const std::uint8_t> message);

  bool is_finished() const { return step_ == 2; }
  // The handshake hash h, the same on both sides once finished.
  const Hash& handshake_hash() const { return h_; }
  // Split into transport mode; only once finished.
  [[nodiscard]] result::Result<TransportState, Error> into_transport();

 private:
  void mix_hash(std::span<const std::uint8_t> data);
  void mix_key(std::span<const std::uint8_t> input);
  void mix_key_and_hash(std::span<const std::uint8_t> input);
  [[nodiscard]] result::Result<void, Error> encrypt_and_hash(std::span<const std::uint8_t> plaintext, Bytes& out);
  [[nodiscard]] result::Result<void, Error> decrypt_and_hash(std::span<const std::uint8_t> ciphertext, Bytes& out);
  void wipe();

  Role role_;
  int step_ = 0;  // messages done: 0, 1, 2
  bool failed_ = false;
  Hash ck_{};
  Hash h_{};
  CipherState cipher_;
  Key psk_{};
  Key e_private_{};
  Key e_public_{};
  Key re_{};
};

}  // namespace noise
