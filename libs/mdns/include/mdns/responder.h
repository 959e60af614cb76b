// DNS service discovery over IPv4 multicast DNS: advertises services under a
// host name of its own in ".local" (probe, announce, answer, goodbye) and
// browses service types (queries with backoff, resolution of SRV, TXT and A,
// a bounded cache that follows the records' TTLs, capped), reporting services found,
// changed and gone. Shares port 5353 with any system responder.
#pragma once

#include <asio/ip/address_v4.hpp>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mdns/cache.h"
#include "result/result.h"
#include "runtime/mpsc.h"
#include "runtime/runtime.h"

namespace mdns {

using Txt = std::vector<std::pair<std::string, std::string>>;

struct Service {
  std::string instance;  // one label: the service's own name
  std::string type;      // "_name._tcp", without ".local"
  std::uint16_t port = 0;
  Txt txt;
};

// A service as resolved: where it runs and what it says.
struct Resolved {
  std::string instance;
  std::string type;
  std::string host;  // with ".local"
  std::uint16_t port = 0;
  Txt txt;  // an attribute without "=" has an empty value
  std::vector<std::string> addresses;  // dotted IPv4, sorted

  friend bool operator==(const Resolved&, const Resolved&) = default;
};

enum class Change : std::uint8_t {
  Found,      // a browsed service resolved for the first time
  Changed,    // its port, attributes, host or addresses changed
  Removed,    // said goodbye, expired, or no longer resolves
  Announced,  // an own service is announced, under the name it finally got
};

struct Event {
  Change change;
  Resolved service;
};

struct Options {
  // The interface to work on, by its IPv4 address; unspecified: the first
  // interface that is up, not loopback, and has multicast.
  asio::ip::address_v4 interface;
  CacheLimits cache;
};

struct Error {
  std::string text;
  const std::string& message() const { return text; }
};
std::ostream& operator<<(std::ostream& out, const Error& error);

class Responder {
 public:
  struct State;

  // Opens the socket on port 5353 and starts work on the runtime.
  [[nodiscard]] static result::Result<std::unique_ptr<Responder>, Error> start(const runtime::Executor& executor,
                                                                              const Options& options = {});
  // Says goodbye for every own service and closes. Waits up to 2 s for the
  // goodbyes to go out, so never destroy it on the runtime's own threads.
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Advertises `service`; it replaces the advertisement of the same type (a
  // goodbye for the previous instance, or a new announcement of the changed
  // records when the instance name stays).
  void advertise(Service service);
  void withdraw(const std::string& type);
  void browse(const std::string& type);

  runtime::mpsc::Receiver<Event>& events() { return events_; }
  std::string host() const;  // the own host name, with ".local"

 private:
  Responder(std::shared_ptr<State> state, runtime::mpsc::Receiver<Event> events)
      : state_(std::move(state)), events_(std::move(events)) {}

  std::shared_ptr<State> state_;
  runtime::mpsc::Receiver<Event> events_;
};

}  // namespace mdns
