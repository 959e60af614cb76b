// URLs as the WHATWG URL Standard parses and serialises them, without a base URL:
// special schemes with their default ports, user information, hosts (domains made
// ASCII through UTS #46, IPv4 in all its number forms, IPv6, opaque hosts of other
// schemes), paths with dot segments, queries, fragments, and the scheme setter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url {

struct Host {
  enum class Kind { domain, ipv4, ipv6, opaque, empty };
  Kind kind = Kind::empty;
  std::string domain;  // domain (ASCII, lower case) or opaque host text
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};

  // "example.com", "10.0.0.1", "[::1]"
  std::string serialize() const;
};

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::vector<std::string> path;      // segments, percent-encoded
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  std::string pathname() const;
  std::string href() const;

  // The scheme setter (input without ":"): false, and nothing changed, when the
  // change is not allowed (between special and other schemes, for example).
  bool set_scheme(std::string_view scheme);
};

// The scheme's default port, for the special schemes that have one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Nothing when the text is not a valid absolute URL (or not UTF-8).
std::optional<Url> parse(std::string_view input);

}  // namespace url
