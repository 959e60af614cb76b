// The records of the peer link, in the compact binary record encoding. Readers
// ignore bytes after a complete record and are strict everywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "foundation/crdt/generation.h"
#include "protocol/credential.h"
#include "record/reader.h"
#include "record/writer.h"

namespace foundation::sync::link {

using Bytes = std::vector<std::uint8_t>;

// The link protocol version this system speaks.
inline constexpr std::uint16_t kProtocolVersion = 1;
// The largest message while admitting (Hello, Verdict), and once admitted.
inline constexpr std::size_t kAdmissionMessageLimit = 4096;
inline constexpr std::size_t kMessageLimit = 67'108'864;

// Why a side refused or dismissed a link. Index 1 is unused and malformed.
enum class Refusal : std::uint8_t {
  Removed = 0,       // the device was removed from the vault
  Incompatible = 2,  // the devices speak different link protocol versions
  OtherKey = 3,      // a registered device presented another device key
  Duplicate = 4,     // another link to the same device is kept
};

std::ostream& operator<<(std::ostream& out, Refusal refusal);

// Index 0 Admit (no refusal), 1 Refuse with a refusal.
struct Verdict {
  std::optional<Refusal> refusal;

  static Verdict admit() { return {}; }
  static Verdict refuse(Refusal refusal) { return Verdict{refusal}; }
  bool admits() const { return !refusal; }
  bool operator==(const Verdict&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Verdict& verdict);

// One CRDT sync message for one document of one lineage.
struct SyncPayload {
  std::string document;
  crdt::Generation generation;
  Bytes message;
};

struct Message {
  struct Sync {
    SyncPayload payload;
  };
  struct Probe {};
  struct ProbeAnswer {};
  struct Dismiss {
    Refusal refusal;
  };
  std::variant<Sync, Probe, ProbeAnswer, Dismiss> value;
};

// What each side sends first through the channel: its version and credential.
struct Hello {
  std::uint16_t version = kProtocolVersion;
  protocol::Credential credential;
  bool operator==(const Hello&) const = default;
};

// A Message::Sync whose document name is not UTF-8 cannot be encoded.
[[nodiscard]] std::optional<Bytes> encoded(const Message& message);
Bytes encoded(const Verdict& verdict);
Bytes encoded(const Hello& hello);
[[nodiscard]] bool encode_into(record::Writer& writer, const SyncPayload& payload);

[[nodiscard]] record::Decoded<Message> decode_message(std::span<const std::uint8_t> bytes);
// The same, taking the received bytes: a sync message's bytes stay in that buffer.
[[nodiscard]] record::Decoded<Message> decode_message(Bytes&& bytes);
[[nodiscard]] record::Decoded<Verdict> decode_verdict(std::span<const std::uint8_t> bytes);
[[nodiscard]] record::Decoded<Hello> decode_hello(std::span<const std::uint8_t> bytes);
[[nodiscard]] record::Decoded<SyncPayload> read_sync_payload(record::Reader& reader);

}  // namespace foundation::sync::link
