// The key-derivation context labels of the core, one per purpose. Each is fixed for all
// devices and versions: changing one makes every value derived with it unreadable, and
// none may be reused for another purpose.
#pragma once

#include <string_view>

namespace foundation::crypto::contexts {

// Vault: the stored check that an unwrapped master key is the right one.
inline constexpr std::string_view kVaultKeyCheck = "Veldrin 2026-12-16 vault master key check v1";
// Vault: key-encryption key of a PIN slot, over the stretched PIN and the device secret.
inline constexpr std::string_view kVaultPinSlot = "Veldrin 2026-12-16 vault PIN slot key-encryption key v1";
// Vault: key-encryption key of a biometric slot, over the biometric key and the slot salt.
inline constexpr std::string_view kVaultBiometricSlot =
    "Veldrin 2026-12-16 vault biometric slot key-encryption key v1";
// Recovery code: its 2-byte checksum.
inline constexpr std::string_view kRecoveryCodeChecksum = "Veldrin 2026-12-16 recovery code checksum v1";
// Session: the key of the sealed store.
inline constexpr std::string_view kStorageKey = "Veldrin 2026-12-16 sealed store key v1";
// Register: identifiers of list items created from a label or a code.
inline constexpr std::string_view kCatalogItemId = "Veldrin 2026-12-16 catalog item identifier v1";

inline constexpr std::string_view kAll[] = {
    kVaultKeyCheck, kVaultPinSlot, kVaultBiometricSlot, kRecoveryCodeChecksum, kStorageKey, kCatalogItemId,
};

}  // namespace foundation::crypto::contexts
