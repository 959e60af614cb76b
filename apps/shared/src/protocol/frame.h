// The frames of a relay service. This system has no relay transport: nothing
// builds, sends or reads these frames; they are named so that the protocol
// library stays complete for a later relay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "protocol/credential.h"
#include "protocol/ids.h"

namespace protocol {

enum class RejectReason : std::uint8_t { unknown_device, removed_device, too_large, malformed };
enum class Recipient : std::uint8_t { everyone, device };

struct ClientFrame {
  struct Hello {
    Credential credential;
  };
  struct Send {
    MessageId message;
    Recipient recipient = Recipient::everyone;
    DeviceId device;
    std::vector<std::uint8_t> payload;
  };
  struct Ack {
    MessageId message;
  };
  struct RemoveDevice {
    DeviceId device;
  };
  std::variant<Hello, Send, Ack, RemoveDevice> value;
};

struct ServerFrame {
  struct Challenge {
    protocol::Challenge challenge;
  };
  struct Welcome {
    ChannelId channel;
  };
  struct PeerConnected {
    DeviceId device;
  };
  struct Accepted {
    MessageId message;
  };
  struct Deliver {
    MessageId message;
    DeviceId sender;
    std::vector<std::uint8_t> payload;
  };
  struct Rejected {
    MessageId message;
    RejectReason reason = RejectReason::malformed;
  };
  struct DeviceRemoved {
    DeviceId device;
  };
  std::variant<Challenge, Welcome, PeerConnected, Accepted, Deliver, Rejected, DeviceRemoved> value;
};

// A frame over its size limit, or one that does not decode.
struct ProtocolError {
  enum class Kind : std::uint8_t { too_large, malformed };
  Kind kind = Kind::malformed;
  std::size_t limit = 0;  // for too_large

  // "frame is larger than N bytes" or "malformed frame".
  std::string message() const;
  bool operator==(const ProtocolError&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ProtocolError& error);

}  // namespace protocol
