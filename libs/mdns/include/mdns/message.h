// DNS messages as multicast DNS carries them: names (with compression),
// questions and the record types service discovery uses (A, PTR, TXT, SRV);
// other types keep their data as bytes. The decoder is total: any input gives
// a message or an error, never reads outside the input, never loops, and sizes
// nothing by the counts a packet claims.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result/result.h"

namespace mdns {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMaxLabel = 63;
inline constexpr std::size_t kMaxName = 255;  // on the wire, length bytes and the root included
inline constexpr std::size_t kMaxMessage = 9000;

namespace type {
inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t PTR = 12;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t SRV = 33;
inline constexpr std::uint16_t NSEC = 47;
inline constexpr std::uint16_t ANY = 255;
}  // namespace type

inline constexpr std::uint16_t kClassIn = 1;
// The top bit of a question's class asks for a unicast answer; of a record's
// class, it tells caches to flush older records of the same name and type.
inline constexpr std::uint16_t kClassTopBit = 0x8000;
inline constexpr std::uint16_t kFlagResponse = 0x8000;
inline constexpr std::uint16_t kFlagAuthoritative = 0x0400;
// On a query: more known answers follow in the next packets.
inline constexpr std::uint16_t kFlagTruncated = 0x0200;

// A domain name as its labels, without the root. Labels are bytes; names
// compare without regard to ASCII case, as DNS does.
struct Name {
  std::vector<std::string> labels;

  // Splits at dots; a final dot is allowed. No escapes: labels of service
  // instance names used here carry no dots.
  static Name parse(std::string_view dotted);
  std::string text() const;  // labels joined by dots, without a final dot
  // Lower-case form, for keys.
  std::string key() const;
  bool ends_with(const Name& suffix) const;

  friend bool operator==(const Name& a, const Name& b);
};

struct Question {
  Name name;
  std::uint16_t type = type::ANY;
  std::uint16_t klass = kClassIn;  // top bit: unicast answer asked

  friend bool operator==(const Question&, const Question&) = default;
};

struct Srv {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  Name target;
  friend bool operator==(const Srv&, const Srv&) = default;
};

using Address4 = std::array<std::uint8_t, 4>;
// A TXT record's strings, each at most 255 bytes.
using TxtStrings = std::vector<std::string>;
struct Ptr {
  Name target;
  friend bool operator==(const Ptr&, const Ptr&) = default;
};

// Record data: A, PTR, TXT, SRV, or any other type's bytes as received.
using RData = std::variant<Address4, Ptr, TxtStrings, Srv, Bytes>;

struct Record {
  Name name;
  std::uint16_t type = type::A;
  std::uint16_t klass = kClassIn;  // top bit: cache flush
  std::uint32_t ttl = 0;
  RData data;

  bool cache_flush() const { return (klass & kClassTopBit) != 0; }
  // Same name, type, class (flush bit aside) and data; the TTL does not count.
  bool same_data(const Record& other) const;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;

  bool is_response() const { return (flags & kFlagResponse) != 0; }
};

enum class DecodeError : std::uint8_t {
  Truncated,      // a field runs past the end of the message
  LabelTooLong,   // a length byte of 64 or more that is not a pointer
  NameTooLong,    // more than 255 bytes once expanded
  BadPointer,     // a compression pointer that does not point before the name it is in
  BadRecordData,  // record data that does not fit its type or its length
};

enum class EncodeError : std::uint8_t {
  BadLabel,        // an empty label, or one of more than 63 bytes
  NameTooLong,     // more than 255 bytes
  TxtTooLong,      // a TXT string of more than 255 bytes
  MessageTooLong,  // more than 9000 bytes
};

const char* message(DecodeError error);
const char* message(EncodeError error);
std::ostream& operator<<(std::ostream& out, DecodeError error);
std::ostream& operator<<(std::ostream& out, EncodeError error);

[[nodiscard]] result::Result<Message, DecodeError> decode(std::span<const std::uint8_t> bytes);
// Names are compressed against the names written before them.
[[nodiscard]] result::Result<Bytes, EncodeError> encode(const Message& message);
// A query (questions, then known answers) over as many packets as it takes:
// every packet but the last carries kFlagTruncated, so that responders wait
// for the rest of the known answers. A question or record that cannot be
// encoded even alone is left out.
[[nodiscard]] std::vector<Bytes> encode_query(const Message& query);

}  // namespace mdns
