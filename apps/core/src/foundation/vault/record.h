// The vault record: the one stored, unsealed record of the vault, holding the key
// slots that each seal the master key for one unlock method, and the failed-PIN
// bookkeeping. It holds no secret in the clear.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/crypto/kdf.h"
#include "foundation/crypto/secret_key.h"
#include "foundation/vault/error.h"
#include "protocol/ids.h"
#include "record/reader.h"
#include "result/result.h"

namespace foundation::vault {

class UnlockMethod;

enum class SlotKind : std::uint8_t { Pin = 0, Biometric = 1 };

// "Pin" or "Biometric": part of each slot's associated data.
std::string_view slot_kind_name(SlotKind kind);

using Salt = std::array<std::uint8_t, 16>;
using KeyCheck = std::array<std::uint8_t, 32>;

struct KeySlot {
  SlotKind kind = SlotKind::Pin;
  Salt salt{};
  crypto::KdfParams kdf{};
  std::vector<std::uint8_t> wrapped;  // the master key sealed under the slot's key-encryption key
  bool operator==(const KeySlot&) const = default;
};

struct Lockout {
  std::uint32_t failures = 0;
  std::optional<std::int64_t> locked_until;  // whole seconds since the Unix epoch (UTC)
  bool operator==(const Lockout&) const = default;
};

struct VaultRecord {
  std::uint8_t version = 1;  // written as 1; not checked on reading
  protocol::DeviceId device_id;
  KeyCheck key_check{};
  std::vector<KeySlot> slots;  // at most one per kind; new slots are appended
  Lockout lockout;

  bool operator==(const VaultRecord&) const = default;

  std::vector<std::uint8_t> encode() const;
  // Reads up to `locked_until`; bytes after it are ignored.
  static record::Decoded<VaultRecord> decode(std::span<const std::uint8_t> bytes);

  // Seals the master key for `method` under a new salt and puts that slot in place
  // of any slot of the same kind, at the end. The record is unchanged on failure.
  [[nodiscard]] result::Result<void, VaultError> replace_slot(const UnlockMethod& method,
                                                              const crypto::SecretKey& master_key,
                                                              const crypto::KdfParams& kdf);

  const KeySlot* find_slot(SlotKind kind) const;
};

// The associated data of a slot: "vault/slot/", the kind's name, "/" and the
// device id's raw bytes, so that a slot copied into another record does not open.
std::vector<std::uint8_t> slot_associated_data(SlotKind kind, const protocol::DeviceId& device_id);

}  // namespace foundation::vault
