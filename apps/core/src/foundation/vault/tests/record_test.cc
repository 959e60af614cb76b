/*
 * Checks the record's byte layout, the handling of its slots and the limits of the unlock methods.
 * The codec tests start from one fixed record, compare its round trip and then damage single
 * fields or cut it short. The slot tests seal a real key at low cost and open the boxes again by
 * hand, using the salt and costs stored in each slot.
 */
#include "foundation/vault/record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/crypto/aead.h"
#include "foundation/vault/unlock.h"
#include "testing/result_matchers.h"

namespace foundation::vault {
namespace {

using testing_support::IsOk;

// Memory, time and parallelism costs, kept low so that stretching a PIN takes little time in
// tests.
constexpr crypto::KdfParams kLightCost{8, 1, 1};

std::vector<std::uint8_t> secret_bytes(std::uint8_t fill) { return std::vector<std::uint8_t>(32, fill); }

crypto::SecretKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> b{};
  b.fill(fill);
  return crypto::SecretKey(b);
}

protocol::DeviceId device(std::uint8_t fill) {
  protocol::DeviceId::Bytes b{};
  b.fill(fill);
  return protocol::DeviceId(b);
}

VaultRecord sample_record() {
  VaultRecord rec;
  rec.device_id = device(0x11);
  rec.key_check.fill(0x22);
  KeySlot slot;
  slot.kind = SlotKind::Pin;
  slot.salt.fill(0x33);
  slot.kdf = {65536, 3, 1};
  // 73 bytes is the size of a real box around a 32-byte master key, as the slot test below
  // confirms; the content here is only filler, since the codec does not open it.
  slot.wrapped.assign(73, 0x44);
  rec.slots.push_back(slot);
  return rec;
}

TEST(VaultRecordCodec, RoundTripIgnoresTrailingBytes) {
  VaultRecord rec = sample_record();
  auto bytes = rec.encode();
  // Version 1, device id 16, key check 32 and slot count 1 make 50. The slot adds kind 1, salt 16,
  // costs 3 + 1 + 1, length 1 and box 73, which is 96. The failures and the option byte bring it
  // to 148.
  EXPECT_EQ(bytes.size(), 148u);
  EXPECT_THAT(VaultRecord::decode(bytes), testing_support::IsOkAnd(rec));

  // The negative time shows that `locked_until` keeps its sign through the round trip.
  rec.lockout = {7, -1234567890123};
  // With one-byte costs and an empty box this slot takes 21 bytes, exactly the least that `decode`
  // assumes for a slot when it bounds the count.
  rec.slots.push_back({SlotKind::Biometric, {}, {8, 1, 1}, {}});
  bytes = rec.encode();
  bytes.insert(bytes.end(), {0xFF, 0x00, 0x80});
  EXPECT_THAT(VaultRecord::decode(bytes), testing_support::IsOkAnd(rec));
}

TEST(VaultRecordCodec, Rejections) {
  const auto good = sample_record().encode();
  // Offsets in the one-slot record: slots count 49, kind 50, m_cost 67..69,
  // wrapped length 72, failures 146, option byte 147.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // Works on a copy of the good record and swaps `replaced` bytes at `at` for a run that may be
  // longer, so that each case has a single fault.
  auto with = [&](std::size_t at, std::vector<std::uint8_t> replacement, std::size_t replaced = 1) {
    auto b = good;
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + replaced));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), replacement.begin(), replacement.end());
    return b;
  };
  // Integers carry seven bits a byte, lowest first. Four bytes of 0x80 and then 0x10 mean 2^32,
  // one more than 32 bits hold. The six-byte `m_cost` still means 65536 and is refused for its
  // length alone.
  std::vector<Case> cases = {
      {"empty", {}},
      {"16 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 16)},
      {"kind 2", with(50, {0x02})},
      {"kind as an overlong varint of 6 bytes", with(50, {0x80, 0x80, 0x80, 0x80, 0x80, 0x00})},
      {"m_cost of 6 varint bytes", with(67, {0x80, 0x80, 0x84, 0x80, 0x80, 0x00}, 3)},
      {"m_cost above 32 bits", with(67, {0x80, 0x80, 0x80, 0x80, 0x10}, 3)},
      {"option byte 2", with(147, {0x02})},
      {"failures above 32 bits", with(146, {0xFF, 0xFF, 0xFF, 0xFF, 0x1F})},
      {"huge slot count", with(49, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"wrapped longer than the input", with(72, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"locked_until missing after the option byte", with(147, {0x01})},
  };
  // Every proper prefix is a truncated field.
  for (std::size_t n = 0; n < good.size(); ++n) {
    // The lengths run from 0 to 147: extra bytes at the end are ignored, but a single missing one
    // must be an error.
    cases.push_back({"prefix", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))});
  }
  for (const auto& c : cases) {
    EXPECT_FALSE(VaultRecord::decode(c.bytes).has_value()) << c.name << " (" << c.bytes.size() << " bytes)";
  }
}

TEST(VaultRecordSlots, ReplaceKeepsOtherKindsAndAppends) {
  const auto master = key_of(0x5A);
  VaultRecord rec;
  rec.device_id = device(0x01);
  rec.key_check = key_check_of(master);
  auto pin = PinUnlock::create("123456", secret_bytes(0x07));
  auto bio = BiometricUnlock::create(secret_bytes(0x08));
  ASSERT_THAT(pin, IsOk());
  ASSERT_THAT(bio, IsOk());
  ASSERT_THAT(rec.replace_slot(*pin, master, kLightCost), IsOk());
  ASSERT_THAT(rec.replace_slot(*bio, master, kLightCost), IsOk());
  // A copy and not a reference, because the next `replace_slot` erases this element and moves the
  // others.
  const KeySlot first_pin = rec.slots[0];
  ASSERT_THAT(rec.replace_slot(*pin, master, kLightCost), IsOk());

  ASSERT_EQ(rec.slots.size(), 2u);
  // The first PIN slot was erased from the front, so the biometric slot moved up and the new PIN
  // slot went to the end.
  EXPECT_EQ(rec.slots[0].kind, SlotKind::Biometric);
  EXPECT_EQ(rec.slots[1].kind, SlotKind::Pin);
  EXPECT_EQ(rec.slots[1].wrapped.size(), 73u);
  // A new salt and a new box each time; both open to the master key.
  EXPECT_NE(rec.slots[1].salt, first_pin.salt);
  EXPECT_NE(rec.slots[1].wrapped, first_pin.wrapped);
  const auto aad = slot_associated_data(SlotKind::Pin, rec.device_id);
  // The replaced slot still opens with the same method: beyond the PIN and device secret, a slot
  // needs only its own salt and costs and the associated data.
  for (const KeySlot* slot : std::array<const KeySlot*, 2>{&first_pin, &rec.slots[1]}) {
    auto kek = pin->key_encryption_key(slot->salt, slot->kdf);
    ASSERT_THAT(kek, IsOk());
    auto opened = crypto::aead::open(*kek, slot->wrapped, aad);
    ASSERT_THAT(opened, IsOk());
    EXPECT_TRUE(std::equal(opened->begin(), opened->end(), master.bytes().begin(), master.bytes().end()));
  }
}

TEST(VaultRecordSlots, AssociatedDataNamesKindAndDevice) {
  const auto aad = slot_associated_data(SlotKind::Biometric, device(0xAB));
  // The device id appears as its 16 raw bytes, not as hexadecimal text.
  std::string expected = "vault/slot/Biometric/" + std::string(16, '\xAB');
  EXPECT_EQ(std::string(aad.begin(), aad.end()), expected);
}

TEST(VaultUnlockMethods, PinAndSecretFormats) {
  for (const char* pin : {"000000", "123456", "999999"}) EXPECT_THAT(validate_pin(pin), IsOk()) << pin;
  // The last entry is six bytes long but holds no ASCII digits, so a check of the length alone
  // would let it through.
  for (const char* pin : {"12345", "1234567", "12 456", "12a456", "", "\xd9\xa1\xd9\xa2\xd9\xa3"}) {
    EXPECT_THAT(validate_pin(pin), testing_support::IsError(VaultError(VaultError::Kind::InvalidPinFormat))) << pin;
  }
  const auto bad_pin = VaultError(VaultError::Kind::InvalidPinFormat);
  const auto bad_secret = VaultError(VaultError::Kind::DeviceSecretInvalid);
  EXPECT_THAT(PinUnlock::create("123456", std::vector<std::uint8_t>(31)), testing_support::IsError(bad_secret));
  EXPECT_THAT(PinUnlock::create("123456", {}), testing_support::IsError(bad_secret));
  // Both arguments are wrong here; the PIN error shows that the PIN is checked before the secret.
  EXPECT_THAT(PinUnlock::create("12345", {}), testing_support::IsError(bad_pin));
  EXPECT_THAT(BiometricUnlock::create(std::vector<std::uint8_t>(16)),
              testing_support::IsError(VaultError(VaultError::Kind::KeyRejected)));
}

TEST(VaultUnlockMethods, PinCostsAreBoundedBeforeStretching) {
  auto pin = PinUnlock::create("123456", secret_bytes(0x07));
  ASSERT_THAT(pin, IsOk());
  const Salt salt{};
  // Each of these would take gigabytes, hours or thousands of threads if it ran.
  for (const crypto::KdfParams& costs : {crypto::KdfParams{0xFFFF'FFFF, 1, 1}, crypto::KdfParams{131'073, 1, 1},
                                         crypto::KdfParams{64, 0xFFFF'FFFF, 1}, crypto::KdfParams{64, 17, 1},
                                         crypto::KdfParams{0xFFFF'FFFF, 1, 0xFF'FFFF}, crypto::KdfParams{64, 1, 5}}) {
    EXPECT_THAT(pin->key_encryption_key(salt, costs),
                testing_support::IsError(VaultError::Crypto(crypto::CryptoError::InvalidKdfParams)))
        << costs;
  }
  // A time cost of 16 and a parallelism of 4 are accepted while 17 and 5 are refused above, which
  // pins both limits exactly.
  EXPECT_THAT(pin->key_encryption_key(salt, {32, 16, 4}), IsOk());
  // Writing a slot with costs that could never be read back fails and changes nothing.
  VaultRecord rec;
  // `replace_slot` derives the key before it touches the list, so the refusal leaves no half-made
  // slot behind.
  EXPECT_THAT(rec.replace_slot(*pin, key_of(0x01), {131'073, 1, 1}),
              testing_support::IsError(VaultError::Crypto(crypto::CryptoError::InvalidKdfParams)));
  EXPECT_TRUE(rec.slots.empty());
}

}  // namespace
}  // namespace foundation::vault
