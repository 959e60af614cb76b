#include "noise/noise.h"

#include <blake2.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string_view>

namespace noise {

namespace {

constexpr std::string_view kProtocolName = "Noise_NNpsk0_25519_ChaChaPoly_BLAKE2s";
constexpr std::size_t kBlockLen = 64;

void start_sodium() {
  // Thread-safe and idempotent; it only selects faster implementations.
  [[maybe_unused]] static const int started = sodium_init();
}

void zero(void* data, std::size_t size) { sodium_memzero(data, size); }

// HMAC over BLAKE2s (RFC 2104, block length 64) of the concatenated parts.
Hash hmac(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::array<std::uint8_t, kBlockLen> block{};
  std::memcpy(block.data(), key.data(), key.size());  // keys here are at most 32 bytes
  std::array<std::uint8_t, kBlockLen> pad{};
  Hash inner{};
  Hash out{};
  blake2s_state state;

  for (std::size_t i = 0; i < kBlockLen; ++i) pad[i] = block[i] ^ 0x36;
  blake2s_init(&state, kHashLen);
  blake2s_update(&state, pad.data(), pad.size());
  for (const auto part : parts) blake2s_update(&state, part.data(), part.size());
  blake2s_final(&state, inner.data(), inner.size());

  for (std::size_t i = 0; i < kBlockLen; ++i) pad[i] = block[i] ^ 0x5c;
  blake2s_init(&state, kHashLen);
  blake2s_update(&state, pad.data(), pad.size());
  blake2s_update(&state, inner.data(), inner.size());
  blake2s_final(&state, out.data(), out.size());

  zero(block.data(), block.size());
  zero(pad.data(), pad.size());
  zero(inner.data(), inner.size());
  zero(&state, sizeof state);
  return out;
}

// The framework's HKDF: two or three outputs chained from one extracted key.
void hkdf(const Hash& chaining_key, std::span<const std::uint8_t> input, Hash& out1, Hash& out2, Hash* out3) {
  Hash temp = hmac(chaining_key, {input});
  const std::uint8_t one = 1, two = 2, three = 3;
  out1 = hmac(temp, {std::span(&one, 1)});
  out2 = hmac(temp, {out1, std::span(&two, 1)});
  if (out3) *out3 = hmac(temp, {out2, std::span(&three, 1)});
  zero(temp.data(), temp.size());
}

// Four zero bytes, then the counter little-endian.
std::array<std::uint8_t, crypto_aead_chacha20poly1305_IETF_NPUBBYTES> nonce_bytes(std::uint64_t n) {
  std::array<std::uint8_t, crypto_aead_chacha20poly1305_IETF_NPUBBYTES> out{};
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return out;
}

}  // namespace

const char* to_string(Error error) {
  switch (error) {
    case Error::wrong_state: return "noise message out of turn";
    case Error::short_message: return "noise handshake message too short";
    case Error::decrypt_failed: return "noise message does not authenticate";
    case Error::bad_dh: return "noise key agreement gave a degenerate result";
    case Error::nonce_exhausted: return "noise nonce exhausted";
  }
  return "noise error";
}

std::ostream& operator<<(std::ostream& out, Error error) { return out << to_string(error); }

CipherState::CipherState(CipherState&& other) noexcept
    : key_(other.key_), has_key_(other.has_key_), nonce_(other.nonce_) {
  zero(other.key_.data(), other.key_.size());
  other.has_key_ = false;
}

CipherState& CipherState::operator=(CipherState&& other) noexcept {
  if (this != &other) {
    key_ = other.key_;
    has_key_ = other.has_key_;
    nonce_ = other.nonce_;
    zero(other.key_.data(), other.key_.size());
    other.has_key_ = false;
  }
  return *this;
}

CipherState::~CipherState() { zero(key_.data(), key_.size()); }

result::Result<void, Error> CipherState::encrypt_with_ad(std::span<const std::uint8_t> ad,
                                                         std::span<const std::uint8_t> plaintext, Bytes& out) {
  if (!has_key_) {
    out.insert(out.end(), plaintext.begin(), plaintext.end());
    return {};
  }
  if (nonce_ == UINT64_MAX) return result::unexpected(Error::nonce_exhausted);
  const std::size_t at = out.size();
  out.resize(at + plaintext.size() + kTagLen);
  const auto nonce = nonce_bytes(nonce_);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + at, &written, plaintext.data(), plaintext.size(),
                                            ad.data(), ad.size(), nullptr, nonce.data(), key_.data());
  out.resize(at + written);
  ++nonce_;
  return {};
}

result::Result<void, Error> CipherState::decrypt_with_ad(std::span<const std::uint8_t> ad,
                                                         std::span<const std::uint8_t> ciphertext, Bytes& out) {
  if (!has_key_) {
    out.insert(out.end(), ciphertext.begin(), ciphertext.end());
    return {};
  }
  if (nonce_ == UINT64_MAX) return result::unexpected(Error::nonce_exhausted);
  if (ciphertext.size() < kTagLen) return result::unexpected(Error::decrypt_failed);
  const std::size_t at = out.size();
  out.resize(at + ciphertext.size() - kTagLen);
  const auto nonce = nonce_bytes(nonce_);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data() + at, &written, nullptr, ciphertext.data(),
                                                ciphertext.size(), ad.data(), ad.size(), nonce.data(),
                                                key_.data()) != 0) {
    out.resize(at);
    return result::unexpected(Error::decrypt_failed);
  }
  out.resize(at + written);
  ++nonce_;
  return {};
}

result::Result<Bytes, Error> TransportState::write_message(std::span<const std::uint8_t> payload) {
  Bytes out;
  out.reserve(payload.size() + kTagLen);
  RESULT_TRY_VOID(send_.encrypt_with_ad({}, payload, out));
  return out;
}

result::Result<Bytes, Error> TransportState::read_message(std::span<const std::uint8_t> message) {
  Bytes out;
  out.reserve(message.size());
  RESULT_TRY_VOID(receive_.decrypt_with_ad({}, message, out));
  return out;
}

HandshakeState::HandshakeState(Role role, std::span<const std::uint8_t, kKeyLen> psk,
                               std::span<const std::uint8_t> prologue, const std::optional<Key>& ephemeral)
    : role_(role) {
  start_sodium();
  std::copy(psk.begin(), psk.end(), psk_.begin());
  // The name is longer than a hash: h starts as its hash, and ck as h.
  blake2s(h_.data(), kProtocolName.data(), nullptr, h_.size(), kProtocolName.size(), 0);
  ck_ = h_;
  mix_hash(prologue);
  if (ephemeral) {
    e_private_ = *ephemeral;
  } else {
    randombytes_buf(e_private_.data(), e_private_.size());
  }
  crypto_scalarmult_curve25519_base(e_public_.data(), e_private_.data());
}

HandshakeState::HandshakeState(HandshakeState&& other) noexcept
    : role_(other.role_),
      step_(other.step_),
      failed_(other.failed_),
      ck_(other.ck_),
      h_(other.h_),
      cipher_(std::move(other.cipher_)),
      psk_(other.psk_),
      e_private_(other.e_private_),
      e_public_(other.e_public_),
      re_(other.re_) {
  other.wipe();
  other.failed_ = true;
}

HandshakeState& HandshakeState::operator=(HandshakeState&& other) noexcept {
  if (this != &other) {
    role_ = other.role_;
    step_ = other.step_;
    failed_ = other.failed_;
    ck_ = other.ck_;
    h_ = other.h_;
    cipher_ = std::move(other.cipher_);
    psk_ = other.psk_;
    e_private_ = other.e_private_;
    e_public_ = other.e_public_;
    re_ = other.re_;
    other.wipe();
    other.failed_ = true;
  }
  return *this;
}

HandshakeState::~HandshakeState() { wipe(); }

void HandshakeState::wipe() {
  zero(ck_.data(), ck_.size());
  zero(psk_.data(), psk_.size());
  zero(e_private_.data(), e_private_.size());
  cipher_ = CipherState();
}

void HandshakeState::mix_hash(std::span<const std::uint8_t> data) {
  blake2s_state state;
  blake2s_init(&state, kHashLen);
  blake2s_update(&state, h_.data(), h_.size());
  blake2s_update(&state, data.data(), data.size());
  blake2s_final(&state, h_.data(), h_.size());
}

void HandshakeState::mix_key(std::span<const std::uint8_t> input) {
  Hash ck{}, temp_k{};
  hkdf(ck_, input, ck, temp_k, nullptr);
  ck_ = ck;
  cipher_ = CipherState(temp_k);
  zero(ck.data(), ck.size());
  zero(temp_k.data(), temp_k.size());
}

void HandshakeState::mix_key_and_hash(std::span<const std::uint8_t> input) {
  Hash ck{}, temp_h{}, temp_k{};
  hkdf(ck_, input, ck, temp_h, &temp_k);
  ck_ = ck;
  mix_hash(temp_h);
  cipher_ = CipherState(temp_k);
  zero(ck.data(), ck.size());
  zero(temp_k.data(), temp_k.size());
}

result::Result<void, Error> HandshakeState::encrypt_and_hash(std::span<const std::uint8_t> plaintext, Bytes& out) {
  const std::size_t at = out.size();
  RESULT_TRY_VOID(cipher_.encrypt_with_ad(h_, plaintext, out));
  mix_hash(std::span(out).subspan(at));
  return {};
}

result::Result<void, Error> HandshakeState::decrypt_and_hash(std::span<const std::uint8_t> ciphertext, Bytes& out) {
  RESULT_TRY_VOID(cipher_.decrypt_with_ad(h_, ciphertext, out));
  mix_hash(ciphertext);
  return {};
}

result::Result<Bytes, Error> HandshakeState::write_message(std::span<const std::uint8_t> payload) {
  const bool my_turn = (role_ == Role::initiator) == (step_ == 0);
  if (failed_ || step_ >= 2 || !my_turn) return result::unexpected(Error::wrong_state);
  Bytes out;
  out.reserve(kDhLen + payload.size() + kTagLen);
  if (step_ == 0) mix_key_and_hash(psk_);  // psk
  // e: with a pre-shared key the ephemeral also keys the cipher.
  out.insert(out.end(), e_public_.begin(), e_public_.end());
  mix_hash(e_public_);
  mix_key(e_public_);
  if (step_ == 1) {  // ee
    Key shared{};
    const bool ok = crypto_scalarmult_curve25519(shared.data(), e_private_.data(), re_.data()) == 0;
    if (ok) mix_key(shared);
    zero(shared.data(), shared.size());
    if (!ok) {
      failed_ = true;
      return result::unexpected(Error::bad_dh);
    }
  }
  if (auto sealed = encrypt_and_hash(payload, out); !sealed) {
    failed_ = true;
    return result::unexpected(sealed.error());
  }
  ++step_;
  return out;
}

result::Result<Bytes, Error> HandshakeState::read_message(std::span<const std::uint8_t> message) {
  const bool their_turn = (role_ == Role::responder) == (step_ == 0);
  if (failed_ || step_ >= 2 || !their_turn) return result::unexpected(Error::wrong_state);
  if (message.size() < kDhLen + kTagLen) {
    failed_ = true;
    return result::unexpected(Error::short_message);
  }
  if (step_ == 0) mix_key_and_hash(psk_);
  std::copy_n(message.begin(), kDhLen, re_.begin());
  mix_hash(re_);
  mix_key(re_);
  if (step_ == 1) {
    Key shared{};
    const bool ok = crypto_scalarmult_curve25519(shared.data(), e_private_.data(), re_.data()) == 0;
    if (ok) mix_key(shared);
    zero(shared.data(), shared.size());
    if (!ok) {
      failed_ = true;
      return result::unexpected(Error::bad_dh);
    }
  }
  Bytes payload;
  if (auto opened = decrypt_and_hash(message.subspan(kDhLen), payload); !opened) {
    failed_ = true;
    return result::unexpected(opened.error());
  }
  ++step_;
  return payload;
}

result::Result<TransportState, Error> HandshakeState::into_transport() {
  if (failed_ || !is_finished()) return result::unexpected(Error::wrong_state);
  Hash k1{}, k2{};
  hkdf(ck_, {}, k1, k2, nullptr);
  CipherState first(k1), second(k2);
  zero(k1.data(), k1.size());
  zero(k2.data(), k2.size());
  wipe();
  failed_ = true;  // used up
  if (role_ == Role::initiator) return TransportState(std::move(first), std::move(second));
  return TransportState(std::move(second), std::move(first));
}

}  // namespace noise
