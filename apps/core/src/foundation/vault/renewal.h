// Proofs that a master key was renewed by the holder of the key it replaced. A device still
// on a replaced key takes over a renewed key only when one of the proofs that come with it
// was made with its own key, which tells a renewal of its own vault from another vault's key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/crypto/secret_key.h"
#include "foundation/vault/record.h"

namespace foundation::vault::renewal {

inline constexpr std::size_t kProofSize = 16;
using Proof = std::array<std::uint8_t, kProofSize>;

// The key of a master key that vouches for the keys replacing it; kept, once the master key
// is replaced, so that every later renewal can be proved to a device still on it.
crypto::SecretKey proof_key(const crypto::SecretKey& master_key);
// The holder of `proof_key` vouches for the master key whose check is `new_key_check`.
Proof proof(const crypto::SecretKey& proof_key, const KeyCheck& new_key_check);
// Whether one of `proofs` was made with the proof key of `current_master_key` for the key
// whose check is `new_key_check`.
bool renews(const crypto::SecretKey& current_master_key, const KeyCheck& new_key_check,
            std::span<const Proof> proofs);

// The proofs as a pairing link carries them: each as 32 lower-case hexadecimal digits, joined
// by "."; none is the empty text.
std::string proofs_text(std::span<const Proof> proofs);
// Reads that text back; a piece that is not a proof is left out (it could prove nothing).
std::vector<Proof> proofs_of(std::string_view text);

}  // namespace foundation::vault::renewal
