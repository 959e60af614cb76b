// Why a relay address was refused.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace foundation::sync {

enum class RelayUrlError : std::uint8_t {
  Invalid = 0,            // empty, unparsable, no host, or a user name, password, query or fragment
  UnsupportedScheme = 1,  // a scheme other than ws, wss, http and https
  Insecure = 2,           // plain ws (or http) to a host outside the local network
};

constexpr const char* to_string(RelayUrlError error) {
  switch (error) {
    case RelayUrlError::Invalid: return "the relay address is invalid";
    case RelayUrlError::UnsupportedScheme: return "only ws:// and wss:// addresses are supported";
    case RelayUrlError::Insecure: return "unencrypted ws:// is only allowed on a local network";
  }
  return "";
}

std::ostream& operator<<(std::ostream& out, RelayUrlError error);

}  // namespace foundation::sync
