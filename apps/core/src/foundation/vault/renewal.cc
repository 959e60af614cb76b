/*
 * Ties a new master key to the one it replaces. A proof is the new key's check hashed under a key
 * derived from the old master key, cut to 16 bytes; `renews` computes the same value from the key
 * at hand and looks for it among the proofs given. `proofs_text` and `proofs_of` carry proofs as
 * text.
 */
#include "foundation/vault/renewal.h"

#include <algorithm>

#include "foundation/crypto/contexts.h"
#include "foundation/crypto/wipe.h"
#include "hex/hex.h"

namespace foundation::vault::renewal {

crypto::SecretKey proof_key(const crypto::SecretKey& master_key) {
  return master_key.derive(crypto::contexts::kVaultRenewalProof);
}

Proof proof(const crypto::SecretKey& proof_key, const KeyCheck& new_key_check) {
  auto full = proof_key.keyed_hash(new_key_check);
  Proof out;
  std::copy_n(full.begin(), kProofSize, out.begin());
  // Only the first 16 bytes leave this function, so the full hash is erased.
  crypto::wipe(full);
  return out;
}

bool renews(const crypto::SecretKey& current_master_key, const KeyCheck& new_key_check,
            std::span<const Proof> proofs) {
  const Proof expected = proof(proof_key(current_master_key), new_key_check);
  // Every byte of every proof is looked at, whichever matches.
  bool found = false;
  for (const Proof& given : proofs) {
    std::uint8_t differ = 0;
    for (std::size_t i = 0; i < kProofSize; ++i) differ |= static_cast<std::uint8_t>(given[i] ^ expected[i]);
    found |= differ == 0;
  }
  return found;
}

std::string proofs_text(std::span<const Proof> proofs) {
  std::string out;
  for (const Proof& p : proofs) {
    if (!out.empty()) out += '.';
    out += hex::encode(p);
  }
  return out;
}

std::vector<Proof> proofs_of(std::string_view text) {
  std::vector<Proof> out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('.'), text.size());
    const std::string_view piece = text.substr(0, end);
    // Removes the piece and its dot; the last piece has no dot, which is why `end` was capped at
    // the text's size.
    text.remove_prefix(end == text.size() ? end : end + 1);
    if (piece.size() != 2 * kProofSize) continue;
    const auto bytes = hex::decode(piece);
    if (!bytes) continue;
    Proof p;
    std::copy(bytes->begin(), bytes->end(), p.begin());
    out.push_back(p);
  }
  return out;
}

}  // namespace foundation::vault::renewal
