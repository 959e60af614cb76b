/*
 * Turns the vault record into bytes and back, and seals the master key into the record's slots.
 * `encode` and `decode` must walk the same fields in the same order, since the bytes carry no
 * field names. `replace_slot` finishes a new slot before it touches the list and binds the sealed
 * box to the slot's kind and the record's `device_id`, so the device id must be set before a slot
 * is sealed.
 */
#include "foundation/vault/record.h"

#include <algorithm>

#include "foundation/crypto/aead.h"
#include "foundation/crypto/random.h"
#include "foundation/vault/unlock.h"
#include "record/writer.h"

namespace foundation::vault {

namespace {

// kind, salt, three one-byte costs and an empty wrapped key: the least a slot takes.
constexpr std::size_t kMinSlotSize = 1 + 16 + 3 + 1;

record::Decoded<KeySlot> decode_slot(record::Reader& r) {
  KeySlot slot;
  const std::size_t kind_at = r.offset();
  RESULT_TRY(const std::uint32_t kind, r.u32());
  // Checked before the cast, so that a decoded `SlotKind` is always one of its enumerators. The
  // offset was taken before the read so that the error points at the start of the kind. Adding a
  // kind means raising this limit.
  if (kind > 1) return r.fail(record::DecodeErrorKind::invalid_tag, kind_at);
  slot.kind = static_cast<SlotKind>(kind);
  RESULT_TRY(slot.salt, r.fixed<16>());
  RESULT_TRY(slot.kdf.m_cost, r.u32());
  RESULT_TRY(slot.kdf.t_cost, r.u32());
  RESULT_TRY(slot.kdf.p_cost, r.u32());
  RESULT_TRY(slot.wrapped, r.bytes());
  return slot;
}

}  // namespace

std::string_view slot_kind_name(SlotKind kind) { return kind == SlotKind::Pin ? "Pin" : "Biometric"; }

std::vector<std::uint8_t> slot_associated_data(SlotKind kind, const protocol::DeviceId& device_id) {
  constexpr std::string_view kPrefix = "vault/slot/";
  const std::string_view name = slot_kind_name(kind);
  // Sized up front because the copies below write through plain iterators: for a PIN slot 11 + 3 +
  // 1 + 16 = 31 bytes. Changing any part makes slots already stored impossible to open.
  std::vector<std::uint8_t> aad(kPrefix.size() + name.size() + 1 + protocol::DeviceId::size);
  auto at = std::copy(kPrefix.begin(), kPrefix.end(), aad.begin());
  at = std::copy(name.begin(), name.end(), at);
  *at++ = '/';
  std::copy(device_id.bytes().begin(), device_id.bytes().end(), at);
  return aad;
}

std::vector<std::uint8_t> VaultRecord::encode() const {
  record::Writer w;
  w.u8(version);
  w.fixed(device_id.bytes());
  w.fixed(key_check);
  w.list(slots, [](record::Writer& x, const KeySlot& slot) {
    x.u32(static_cast<std::uint32_t>(slot.kind));
    x.fixed(slot.salt);
    x.u32(slot.kdf.m_cost);
    x.u32(slot.kdf.t_cost);
    x.u32(slot.kdf.p_cost);
    x.bytes(slot.wrapped);
  });
  w.u32(lockout.failures);
  w.optional(lockout.locked_until, [](record::Writer& x, std::int64_t t) { x.i64(t); });
  return w.take();
}

record::Decoded<VaultRecord> VaultRecord::decode(std::span<const std::uint8_t> bytes) {
  record::Reader r(bytes);
  VaultRecord rec;
  RESULT_TRY(rec.version, r.u8());
  RESULT_TRY(const auto device, r.fixed<protocol::DeviceId::size>());
  rec.device_id = protocol::DeviceId(device);
  RESULT_TRY(rec.key_check, r.fixed<32>());
  // The count is bounded by the bytes left, and slots are appended one by one as
  // they decode: nothing is reserved from the stored count.
  RESULT_TRY(const std::size_t count, r.count(kMinSlotSize));
  for (std::size_t i = 0; i < count; ++i) {
    RESULT_TRY(KeySlot slot, decode_slot(r));
    rec.slots.push_back(std::move(slot));
  }
  RESULT_TRY(rec.lockout.failures, r.u32());
  RESULT_TRY(rec.lockout.locked_until, r.optional([](record::Reader& x) { return x.i64(); }));
  return rec;
}

// The pointer leads into `slots`, so it must not be used after a slot is added, replaced or
// erased. Null means that there is no slot of this kind.
const KeySlot* VaultRecord::find_slot(SlotKind kind) const {
  for (const KeySlot& slot : slots) {
    if (slot.kind == kind) return &slot;
  }
  return nullptr;
}

result::Result<void, VaultError> VaultRecord::replace_slot(const UnlockMethod& method,
                                                           const crypto::SecretKey& master_key,
                                                           const crypto::KdfParams& kdf) {
  KeySlot slot;
  slot.kind = method.slot_kind();
  slot.kdf = kdf;
  if (!crypto::fill_random(slot.salt)) return result::unexpected(VaultError::Crypto(crypto::CryptoError::RandomUnavailable));
  // A PIN method refuses costs beyond its limits here, while the record is still untouched.
  RESULT_TRY(const crypto::SecretKey kek, method.key_encryption_key(slot.salt, kdf));
  auto sealed = crypto::aead::seal(kek, master_key.bytes(), slot_associated_data(slot.kind, device_id));
  if (!sealed) return result::unexpected(VaultError::Crypto(sealed.error()));
  slot.wrapped = std::move(*sealed);
  // Every step that reports an error lies above, so the old slot goes only once its successor is
  // ready. With Pin and Biometric stored, replacing Pin leaves Biometric first and Pin second.
  std::erase_if(slots, [&](const KeySlot& s) { return s.kind == slot.kind; });
  slots.push_back(std::move(slot));
  return {};
}

}  // namespace foundation::vault
