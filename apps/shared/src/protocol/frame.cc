/*
 * Turns a ProtocolError into its text; the limit appears for too_large only, and streaming prints
 * the same text.
 */
#include "protocol/frame.h"

#include <ostream>

namespace protocol {

std::string ProtocolError::message() const {
  if (kind == Kind::too_large) return "frame is larger than " + std::to_string(limit) + " bytes";
  return "malformed frame";
}

std::ostream& operator<<(std::ostream& out, const ProtocolError& error) { return out << error.message(); }

}  // namespace protocol
