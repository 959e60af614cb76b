// The key-derivation context labels of the core, one per purpose, with the sync protocol's. Each is fixed for all
// devices and versions: changing one makes every value derived with it unreadable, and
// none may be reused for another purpose.
#pragma once

#include <string_view>

#include "protocol/contexts.h"

namespace foundation::crypto::contexts {

// Vault: the stored check that an unwrapped master key is the right one.
inline constexpr std::string_view kVaultKeyCheck = "Veldrin 2026-12-16 vault master key check v1";
// Vault: key-encryption key of a PIN slot, over the stretched PIN and the device secret.
inline constexpr std::string_view kVaultPinSlot = "Veldrin 2026-12-16 vault PIN slot key-encryption key v1";
// Vault: key-encryption key of a biometric slot, over the biometric key and the slot salt.
inline constexpr std::string_view kVaultBiometricSlot =
    "Veldrin 2026-12-16 vault biometric slot key-encryption key v1";
// Vault: the key of a replaced master key that vouches for the key replacing it (the
// proofs a pairing link carries to devices still on the replaced key).
inline constexpr std::string_view kVaultRenewalProof = "Veldrin 2026-12-18 vault renewal proof key v1";
// Recovery code: its 2-byte checksum.
inline constexpr std::string_view kRecoveryCodeChecksum = "Veldrin 2026-12-16 recovery code checksum v1";
// Session: the key of the sealed store.
inline constexpr std::string_view kStorageKey = "Veldrin 2026-12-16 sealed store key v1";
// Storage: the names of a snapshot's pieces, over the sealed store's key.
inline constexpr std::string_view kSnapshotPieceId = "Veldrin 2026-12-17 snapshot piece names v1";
// Register: identifiers of list items created from a label or a code.
inline constexpr std::string_view kCatalogItemId = "Veldrin 2026-12-16 catalog item identifier v1";
// Sync: the seed of the vault's channel signer, over the master key (40 bytes).
inline constexpr std::string_view kRelayChannelKey = "Veldrin 2026-12-16 relay channel seed v1";
// Sync: the pre-shared key of every peer link, over the master key (36 bytes).
inline constexpr std::string_view kPeerLinkKey = "Veldrin 2026-12-16 peer Noise key v1";
// Sync: the key of the beacon's tag, over the master key (38 bytes).
inline constexpr std::string_view kPeerBeaconKey = "Veldrin 2026-12-16 peer beacon tags v1";
// Sync: the sync protocol's own labels (channel identifiers, relay and peer hellos).
using protocol::contexts::kPeerHello;
using protocol::contexts::kRelayChannelId;
using protocol::contexts::kRelayHello;
// Sync: a peer link's challenge, over the role byte and the handshake hash (42 bytes).
inline constexpr std::string_view kPeerLinkChallenge = "Veldrin 2026-12-16 peer link challenges v1";

inline constexpr std::string_view kAll[] = {
    kVaultKeyCheck, kVaultPinSlot,   kVaultBiometricSlot, kRecoveryCodeChecksum, kStorageKey,
    kSnapshotPieceId, kVaultRenewalProof,
    kCatalogItemId, kRelayChannelKey, kPeerLinkKey,       kPeerBeaconKey,        kRelayChannelId,
    kRelayHello,    kPeerHello,       kPeerLinkChallenge,
};

}  // namespace foundation::crypto::contexts
