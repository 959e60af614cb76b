// The master keys this vault has replaced, kept in the document "system" so that they reach
// every device of the vault: under the root key "renewals", one map per replaced key, keyed
// by the key's check in hexadecimal, holding its proof key ("proof_key", 64 hexadecimal
// digits) and when it was replaced ("renewed_at"). Any device of the vault can thus prove a
// renewal to a device still on one of those keys, whichever device renewed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/crdt/document_handle.h"
#include "foundation/crypto/secret_key.h"

namespace foundation::devices {

inline constexpr std::string_view kRenewalsKey = "renewals";
// A pairing link carries the proofs of the keys replaced last, at most this many, which
// keeps its QR code readable.
inline constexpr std::size_t kMaxReplacedKeys = 8;

// Records a replaced key by its check, with its proof key and the time it was replaced (a
// key recorded again takes the new time).
[[nodiscard]] crdt::DocumentResult<void> record_replaced_key(crdt::DocumentHandle system,
                                                             std::span<const std::uint8_t> replaced_key_check,
                                                             const crypto::SecretKey& proof_key,
                                                             std::int64_t replaced_at_millis);
// The proof keys of the replaced keys, the last replaced first, at most kMaxReplacedKeys; an
// entry that does not read as one is left out.
[[nodiscard]] crdt::DocumentResult<std::vector<crypto::SecretKey>> replaced_proof_keys(
    const crdt::DocumentHandle& system);

}  // namespace foundation::devices
