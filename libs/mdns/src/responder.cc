/*
 * Advertises services on the local link by multicast DNS and reports the services others offer
 * there. Calls on a Responder are posted to a strand, where one shared State holds the socket, the
 * own services, the browses and the cache. Two coroutines drive it: one reads packets, answers
 * queries, and checks responses for name conflicts before caching them; the other wakes at due
 * times to probe, announce, query and expire records. Both then compare the cache with what was
 * last reported and send the differences as events. Once the coroutines run, State may be touched
 * on the strand alone.
 */
#include "mdns/responder.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>

#include "mdns/cache.h"
#include "mdns/message.h"

namespace mdns {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const asio::ip::address_v4 kGroup = asio::ip::make_address_v4("224.0.0.251");
constexpr std::uint16_t kPort = 5353;
// Records about a host carry a short TTL, the others a long one.
constexpr std::uint32_t kHostTtl = 120;
constexpr std::uint32_t kOtherTtl = 4500;
// Upper bound for records sent to a client that asks from a port other than kPort.
constexpr std::uint32_t kLegacyTtl = 10;
constexpr auto kProbeGap = 250ms;
constexpr int kProbes = 3;
constexpr int kAnnouncements = 2;
constexpr auto kFirstQueryGap = 1s;
constexpr auto kLongestQueryGap = std::chrono::seconds(3600);
constexpr auto kResolveGap = 1s;
constexpr auto kLongestResolveGap = std::chrono::seconds(60);
// The longest sleep of tick(), so expired cache records are noticed within about a second.
constexpr auto kTick = 1s;
// Past this many conflicts within the window, probing waits before it starts again.
constexpr std::size_t kConflictBurst = 15;
constexpr auto kConflictWindow = 10s;
constexpr auto kConflictPause = 5s;

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Puts `first` in as one label even if it holds dots, which Name::parse would split. Instance
// names such as "Room 1.2" depend on this.
Name concat(const std::string& first, const Name& rest) {
  Name out;
  out.labels.push_back(first);
  out.labels.insert(out.labels.end(), rest.labels.begin(), rest.labels.end());
  return out;
}

Name type_name(const std::string& type) { return Name::parse(type + ".local"); }

TxtStrings txt_strings(const Txt& txt) {
  TxtStrings out;
  for (const auto& [k, v] : txt) out.push_back(k + "=" + v);
  if (out.empty()) out.emplace_back();  // how an empty record travels, so ours compares equal when it comes back
  return out;
}

// Splits at the first '=', so "a=b=c" gives the key a and the value "b=c". "k" and "k=" both give
// an empty value.
Txt txt_pairs(const TxtStrings& strings) {
  Txt out;
  for (const auto& s : strings) {
    // Drops the empty string that txt_strings writes for a service without pairs.
    if (s.empty()) continue;
    const auto eq = s.find('=');
    if (eq == std::string::npos) {
      out.emplace_back(s, "");
    } else {
      out.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    }
  }
  return out;
}

struct Interface {
  asio::ip::address_v4 address;
  std::optional<asio::ip::address_v4> netmask;  // absent when the system does not list the address
};

// The interface with `wanted` as its address, or when it is unspecified the
// first one that is up, not loopback, and has multicast and an IPv4 address.
std::optional<Interface> find_interface(asio::ip::address_v4 wanted) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<Interface> found;
  for (auto* i = list; i != nullptr && !found; i = i->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before its family.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    const asio::ip::address_v4 address(ntohl(in->sin_addr.s_addr));
    // The flags matter just for the automatic choice; an address asked for by the caller is taken
    // even on loopback.
    if (wanted.is_unspecified()) {
      if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0 || (i->ifa_flags & IFF_MULTICAST) == 0) {
        continue;
      }
    } else if (address != wanted) {
      continue;
    }
    found = Interface{address, std::nullopt};
    if (i->ifa_netmask != nullptr && i->ifa_netmask->sa_family == AF_INET) {
      const auto* mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask);
      found->netmask = asio::ip::address_v4(ntohl(mask->sin_addr.s_addr));
    }
  }
  // The address and mask have been copied out by now, so nothing points into the list any more.
  freeifaddrs(list);
  // An address the system does not list is still tried, and start() reports an error if the socket
  // cannot use it. Without a netmask, on_link() then accepts any IPv4 sender.
  if (!found && !wanted.is_unspecified()) found = Interface{wanted, std::nullopt};
  return found;
}

// A record's class, type and data as uncompressed wire bytes: what
// simultaneous probes compare to decide who keeps a name.
Bytes canonical(const Record& r) {
  Bytes out;
  const auto put = [&](std::span<const std::uint8_t> bytes) {
    for (auto b : bytes) out.push_back(b);
  };
  const auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  // The top bit is a flag and not part of the class, so it must not sway the comparison. The TTL
  // is left out as well.
  put16(static_cast<std::uint16_t>(r.klass & ~kClassTopBit));
  put16(r.type);
  const auto name = [&](const Name& n) {
    for (const auto& l : n.labels) {
      out.push_back(static_cast<std::uint8_t>(l.size()));
      put(std::span(reinterpret_cast<const std::uint8_t*>(l.data()), l.size()));
    }
    out.push_back(0);
  };
  if (const auto* a = std::get_if<Address4>(&r.data)) {
    put(*a);
  } else if (const auto* p = std::get_if<Ptr>(&r.data)) {
    name(p->target);
  } else if (const auto* t = std::get_if<TxtStrings>(&r.data)) {
    for (const auto& str : *t) {
      out.push_back(static_cast<std::uint8_t>(str.size()));
      put(std::span(reinterpret_cast<const std::uint8_t*>(str.data()), str.size()));
    }
  } else if (const auto* srv = std::get_if<Srv>(&r.data)) {
    for (std::uint16_t v : {srv->priority, srv->weight, srv->port}) put16(v);
    name(srv->target);
  } else if (const auto* b = std::get_if<Bytes>(&r.data)) {
    put(*b);
  }
  return out;
}

// Orders two sets of proposed records: negative when `a` is the lesser.
int compare_sets(std::vector<Bytes> a, std::vector<Bytes> b) {
  // Sorting makes the result independent of the order in the packet. The first differing record
  // decides, byte by byte as unsigned values; if one set is the beginning of the other, the
  // shorter is the lesser.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

enum class Phase { Probing, Announcing, Established };

// One advertised service and its place in the sequence of probes and announcements. `sent` counts
// probes while Probing and announcements while Announcing, so it goes back to 0 at each change
// between them. `next` has no meaning once Established.
struct Own {
  Service service;
  Phase phase = Phase::Probing;
  int sent = 0;
  Clock::time_point next;
  int renames = 0;
};

// One browsed type. `gap` is the wait that follows the next query, and it doubles with each one
// sent.
struct Browse {
  Name name;
  std::string type;
  Clock::duration gap = kFirstQueryGap;
  Clock::time_point next;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.text; }

// Everything the two coroutines and the posted calls share. Each of them holds a shared_ptr to it,
// so it outlives the Responder until the last has finished.
struct Responder::State : std::enable_shared_from_this<Responder::State> {
  State(const runtime::Executor& executor, const Interface& on, std::string host_label, const CacheLimits& limits,
        runtime::mpsc::UnboundedSender<Event> sender)
      : strand(asio::make_strand(executor)),
        socket(strand),
        timer(strand),
        interface(on.address),
        netmask(on.netmask),
        host(concat(std::move(host_label), Name::parse("local"))),
        events(std::move(sender)),
        cache(limits) {}

  // Must stay declared before the socket and timer: members are built in this order, and both take
  // the strand so that their completions run on it.
  asio::strand<runtime::Executor> strand;
  asio::ip::udp::socket socket;
  asio::steady_timer timer;
  asio::ip::address_v4 interface;
  std::optional<asio::ip::address_v4> netmask;
  Name host;
  int host_renames = 0;
  runtime::mpsc::UnboundedSender<Event> events;
  // One service per type; advertising the same type again replaces the earlier one.
  std::map<std::string, Own> own;  // by type
  std::map<std::string, Browse> browses;  // by type
  Cache cache;
  std::deque<Clock::time_point> conflicts;  // within the last window
  // What the receiver of events has been told so far; reconcile() compares against it.
  std::map<std::string, Resolved> reported;  // by instance name key
  // Instances that do not resolve yet, by key: when to ask again, and the gap
  // after that, which doubles up to a minute so a silent responder is not pestered.
  struct Asking {
    Clock::time_point next;
    Clock::duration gap;
  };
  std::map<std::string, Asking> resolving;
  std::minstd_rand jitter{std::random_device{}()};
  // Set once, by close(). Posted calls and resumed coroutines look at it before they go on.
  bool closed = false;

  // ---- records of own services

  Name instance_name(const Own& o) const { return concat(o.service.instance, type_name(o.service.type)); }

  // The top class bit tells caches to replace what they hold under this name instead of adding to
  // it.
  Record a_record(std::uint32_t ttl, bool flush) const {
    const auto b = interface.to_bytes();
    return Record{host, type::A, static_cast<std::uint16_t>(kClassIn | (flush ? kClassTopBit : 0)), ttl,
                  Address4{b[0], b[1], b[2], b[3]}};
  }
  // Carries no flush bit, because many devices may answer for the same type and a flush would drop
  // their records.
  Record ptr_record(const Own& o, std::uint32_t ttl) const {
    return Record{type_name(o.service.type), type::PTR, kClassIn, ttl, Ptr{instance_name(o)}};
  }
  Record srv_record(const Own& o, std::uint32_t ttl, bool flush) const {
    return Record{instance_name(o), type::SRV, static_cast<std::uint16_t>(kClassIn | (flush ? kClassTopBit : 0)), ttl,
                  Srv{0, 0, o.service.port, host}};
  }
  Record txt_record(const Own& o, std::uint32_t ttl, bool flush) const {
    return Record{instance_name(o), type::TXT, static_cast<std::uint16_t>(kClassIn | (flush ? kClassTopBit : 0)), ttl,
                  txt_strings(o.service.txt)};
  }
  // Answers the DNS-SD question for the service types present on the link.
  Record meta_record(const Own& o, std::uint32_t ttl) const {
    return Record{Name::parse("_services._dns-sd._udp.local"), type::PTR, kClassIn, ttl,
                  Ptr{type_name(o.service.type)}};
  }

  Resolved resolved_of(const Own& o) const {
    return Resolved{o.service.instance, o.service.type, host.text(), o.service.port, o.service.txt,
                    {interface.to_string()}};
  }

  // ---- sending

  void send(const Message& m, const asio::ip::udp::endpoint& to) {
    auto bytes = encode(m);
    // A message that cannot be encoded is dropped without notice, as is one that comes after
    // close().
    if (!bytes || closed) return;
    asio::error_code ignored;
    socket.send_to(asio::buffer(*bytes), to, 0, ignored);
  }
  void multicast(const Message& m) { send(m, {kGroup, kPort}); }
  // A query never grows too large to leave: it is split over packets.
  void multicast_query(const Message& m) {
    if (closed) return;
    for (const auto& bytes : encode_query(m)) {
      asio::error_code ignored;
      socket.send_to(asio::buffer(bytes), asio::ip::udp::endpoint{kGroup, kPort}, 0, ignored);
    }
  }

  // A TTL of 0 tells caches to forget the records. The host's address goes along when no other
  // service still needs it.
  void send_goodbye(const Own& o, bool with_host) {
    Message m;
    m.flags = kFlagResponse | kFlagAuthoritative;
    m.answers = {ptr_record(o, 0), srv_record(o, 0, false), txt_record(o, 0, false)};
    if (with_host) m.answers.push_back(a_record(0, false));
    multicast(m);
  }

  void announce(Own& o) {
    Message m;
    m.flags = kFlagResponse | kFlagAuthoritative;
    m.answers = {ptr_record(o, kOtherTtl), srv_record(o, kHostTtl, true), txt_record(o, kOtherTtl, true),
                 a_record(kHostTtl, true), meta_record(o, kOtherTtl)};
    multicast(m);
  }

  // Asks for any record under both names; the top bit in a question's class asks for a unicast
  // reply. The authorities carry the records we intend to use, which another device probing for
  // the same name compares with its own.
  void probe(const Own& o) {
    Message m;
    m.questions = {{instance_name(o), type::ANY, kClassIn | kClassTopBit}, {host, type::ANY, kClassIn | kClassTopBit}};
    m.authorities = {srv_record(o, kHostTtl, false), txt_record(o, kOtherTtl, false), a_record(kHostTtl, false)};
    multicast(m);
  }

  // ---- own services: probe, announce, rename on conflict

  void start_probing(Own& o, Clock::time_point now) {
    o.phase = Phase::Probing;
    o.sent = 0;
    // A random wait of 0 to 249 ms keeps devices that start together from probing in step.
    o.next = now + std::chrono::milliseconds(jitter() % 250);
  }

  // Moves each service on by at most one packet. With a first probe at 0 ms, the others leave at
  // 250 and 500; at 750 the first announcement goes out, a second later the next one, and then the
  // service is Established.
  void step_own(Clock::time_point now) {
    for (auto& [type, o] : own) {
      if (o.phase == Phase::Established || now < o.next) continue;
      if (o.phase == Phase::Probing) {
        if (o.sent < kProbes) {
          probe(o);
          ++o.sent;
          o.next = now + kProbeGap;
          continue;
        }
        o.phase = Phase::Announcing;
        o.sent = 0;
      }
      announce(o);
      // Sent with the first announcement of a round, so it comes again after a rename or new data,
      // with the instance name then in use.
      if (++o.sent == 1) (void)events.send(Event{Change::Announced, resolved_of(o)});
      o.next = now + std::chrono::seconds(1) * o.sent;
      if (o.sent == kAnnouncements) o.phase = Phase::Established;
    }
  }

  // Probing again after a conflict; a device that keeps meeting conflicts
  // waits before it starts again, so forged answers cannot keep it busy.
  void probe_after_conflict(Own& o, Clock::time_point now) {
    start_probing(o, now);
    // Callers count the conflict first, so the current one is included. The fixed pause replaces
    // the random wait set just above.
    if (conflicts.size() >= kConflictBurst) o.next = now + kConflictPause;
  }
  void count_conflict(Clock::time_point now) {
    while (!conflicts.empty() && conflicts.front() + kConflictWindow <= now) conflicts.pop_front();
    conflicts.push_back(now);
  }

  // A response that gives one of our unique names other data than ours. One
  // response renames each name at most once.
  void check_conflicts(const Message& m, Clock::time_point now) {
    std::set<std::string> renamed;
    for (const auto* section : {&m.answers, &m.additionals}) {
      for (const auto& r : *section) {
        // A TTL of 0 is a goodbye, not a claim to the name.
        if (r.ttl == 0) continue;
        // Our own multicast packets come back to this socket. They hold the same data as ours and
        // so do not count as a conflict.
        if (r.name == host && r.type == type::A && !r.same_data(a_record(0, false))) {
          // Searching from index 8 skips the dash that ends the prefix given in start() and finds
          // one added by an earlier rename. A label ending in -0a1b2c3d becomes -0a1b2c3d-2, and
          // after that -0a1b2c3d-3.
          host.labels[0] = host.labels[0].substr(0, host.labels[0].find('-', 8)) + "-" + std::to_string(++host_renames + 1);
          count_conflict(now);
          for (auto& [type, o] : own) probe_after_conflict(o, now);
          // Ends the check because the SRV records of all own services now name the new host, and
          // the rest of the response would be compared with that changed data.
          return;
        }
        for (auto& [type, o] : own) {
          if (renamed.contains(type) || !(r.name == instance_name(o))) continue;
          // Just SRV and TXT can conflict here; records of other types under the name are let
          // pass.
          const bool ours = (r.type == type::SRV && r.same_data(srv_record(o, 0, false))) ||
                            (r.type == type::TXT && r.same_data(txt_record(o, 0, false))) ||
                            (r.type != type::SRV && r.type != type::TXT);
          if (ours) continue;
          // Another device holds this name: take the next free-looking one.
          const auto base = o.service.instance.substr(0, o.service.instance.rfind(" (") == std::string::npos
                                                             ? o.service.instance.size()
                                                             : o.service.instance.rfind(" ("));
          o.service.instance = base + " (" + std::to_string(++o.renames + 1) + ")";
          renamed.insert(type);
          count_conflict(now);
          probe_after_conflict(o, now);
        }
      }
    }
  }

  // Another device probing for a name we are probing for too: the lesser set
  // of proposed records waits a second and probes again; equal sets are our own.
  void tiebreak(const Message& query, Clock::time_point now) {
    for (auto& [type, o] : own) {
      // Past probing the name is already in use, and answer() defends it by replying to the probe.
      if (o.phase != Phase::Probing) continue;
      const Name name = instance_name(o);
      std::vector<Bytes> theirs;
      for (const auto& r : query.authorities) {
        if (r.name == name) theirs.push_back(canonical(r));
      }
      if (theirs.empty()) continue;
      // The TTL and flush arguments do not matter, since canonical() leaves both out.
      const std::vector<Bytes> ours = {canonical(srv_record(o, 0, false)), canonical(txt_record(o, 0, false))};
      if (compare_sets(ours, theirs) < 0) {
        // Starts the count over, so three full probes follow the wait. By then the other device
        // may have announced, and check_conflicts() renames ours.
        o.sent = 0;
        o.next = now + 1s;
      }
    }
  }

  // ---- answering questions

  void answer(const Message& query, const asio::ip::udp::endpoint& from) {
    const bool legacy = from.port() != kPort;
    Message reply;
    reply.flags = kFlagResponse | kFlagAuthoritative;
    std::vector<Record> additional;
    // Known-answer check: the asker lists what it already holds, and a record with at least half
    // its TTL left is not repeated. For a TTL of 4500 the limit is 2250.
    const auto known = [&](const Record& r) {
      return std::any_of(query.answers.begin(), query.answers.end(),
                         [&](const Record& k) { return k.same_data(r) && k.ttl >= r.ttl / 2; });
    };
    const auto add = [](std::vector<Record>& to, Record r) {
      if (std::none_of(to.begin(), to.end(), [&](const Record& x) { return x.same_data(r); })) to.push_back(std::move(r));
    };
    for (const auto& q : query.questions) {
      const auto wants = [&](std::uint16_t t) { return q.type == t || q.type == type::ANY; };
      bool any_host = false;
      for (const auto& [type, o] : own) {
        // A name still being probed is not ours yet, so no answer may claim it.
        if (o.phase == Phase::Probing) continue;
        if (q.name == type_name(o.service.type) && wants(type::PTR) && !known(ptr_record(o, kOtherTtl))) {
          add(reply.answers, ptr_record(o, kOtherTtl));
          // Sent along so that a browser can resolve the service without asking again.
          add(additional, srv_record(o, kHostTtl, true));
          add(additional, txt_record(o, kOtherTtl, true));
          any_host = true;
        }
        if (q.name == Name::parse("_services._dns-sd._udp.local") && wants(type::PTR)) {
          add(reply.answers, meta_record(o, kOtherTtl));
        }
        if (q.name == instance_name(o)) {
          if (wants(type::SRV) && !known(srv_record(o, kHostTtl, true))) {
            add(reply.answers, srv_record(o, kHostTtl, true));
            any_host = true;
          }
          if (wants(type::TXT) && !known(txt_record(o, kOtherTtl, true))) add(reply.answers, txt_record(o, kOtherTtl, true));
        }
        // Inside the loop so that the address is given out once some service is past probing;
        // add() drops the copies from further services.
        if (q.name == host && wants(type::A) && !known(a_record(kHostTtl, true))) add(reply.answers, a_record(kHostTtl, true));
      }
      if (any_host) add(additional, a_record(kHostTtl, true));
    }
    // Stays silent when there is nothing to say; other devices on the link may have the answer.
    if (reply.answers.empty()) return;
    for (auto& r : additional) {
      // Runs after all questions, since a later one may have put the same record among the
      // answers.
      if (std::none_of(reply.answers.begin(), reply.answers.end(), [&](const Record& x) { return x.same_data(r); })) {
        reply.additionals.push_back(std::move(r));
      }
    }
    if (legacy) {
      // A plain DNS client on another port: answer it alone, as DNS would.
      reply.id = query.id;
      reply.questions = query.questions;
      for (auto* section : {&reply.answers, &reply.additionals}) {
        for (auto& r : *section) {
          // Outside multicast DNS the top bit would read as part of the class, making it an
          // unknown one.
          r.klass &= ~kClassTopBit;
          r.ttl = std::min(r.ttl, kLegacyTtl);
        }
      }
      send(reply, from);
      return;
    }
    multicast(reply);
  }

  // ---- the cache

  std::vector<const Cache::Entry*> lookup(const Name& name, std::uint16_t t) const { return cache.lookup(name, t); }

  // Reports what changed among the browsed services; asks for missing pieces.
  void reconcile(Clock::time_point now) {
    // Builds the set of fully resolved services from the cache, then compares it with `reported`.
    // An instance is resolved when the cache holds its SRV, its TXT and an address for the SRV's
    // host.
    std::map<std::string, Resolved> current;
    std::set<std::string> unresolved;
    std::vector<Question> missing;
    for (const auto& [type, b] : browses) {
      for (const auto* p : lookup(b.name, type::PTR)) {
        const Name& instance = std::get<Ptr>(p->record.data).target;
        // A PTR can point anywhere. The target must be exactly one label below the type, which
        // also makes labels.front() the instance name further down.
        if (instance.labels.size() != b.name.labels.size() + 1 || !instance.ends_with(b.name)) continue;
        const auto srv = lookup(instance, type::SRV);
        const auto txt = lookup(instance, type::TXT);
        std::vector<std::string> addresses;
        const Srv* s = srv.empty() ? nullptr : &std::get<Srv>(srv.front()->record.data);
        if (s != nullptr) {
          for (const auto* a : lookup(s->target, type::A)) {
            addresses.push_back(asio::ip::address_v4(std::get<Address4>(a->record.data)).to_string());
          }
          // Sorted so that a different order in the cache does not show up as a change.
          std::sort(addresses.begin(), addresses.end());
        }
        if (s == nullptr || txt.empty() || addresses.empty()) {
          unresolved.insert(instance.key());
          // A new instance is due at once; one already known keeps its time and gap. Questions go
          // out at about 0, 1, 3 and 7 seconds, with gaps that end at a minute.
          auto& asking = resolving.try_emplace(instance.key(), Asking{now, kResolveGap}).first->second;
          if (asking.next <= now) {
            asking.next = now + asking.gap;
            asking.gap = std::min<Clock::duration>(asking.gap * 2, kLongestResolveGap);
            if (s == nullptr) missing.push_back({instance, type::SRV, kClassIn});
            if (txt.empty()) missing.push_back({instance, type::TXT, kClassIn});
            // The address can be asked for once the SRV has named the host, so a bare PTR may take
            // two rounds.
            if (s != nullptr && addresses.empty()) missing.push_back({s->target, type::A, kClassIn});
          }
          // Staying out of `current` means that a service reported before counts as removed as
          // soon as one of its pieces expires.
          continue;
        }
        current[instance.key()] = Resolved{instance.labels.front(), type, s->target.text(), s->port,
                                           txt_pairs(std::get<TxtStrings>(txt.front()->record.data)),
                                           std::move(addresses)};
      }
    }
    for (const auto& [key, service] : reported) {
      if (!current.contains(key)) (void)events.send(Event{Change::Removed, service});
    }
    for (const auto& [key, service] : current) {
      const auto before = reported.find(key);
      if (before == reported.end()) {
        (void)events.send(Event{Change::Found, service});
      } else if (!(before->second == service)) {
        (void)events.send(Event{Change::Changed, service});
      }
    }
    // Must follow both loops, which need the old set to tell found, changed and removed apart.
    reported = std::move(current);
    // Forgets instances that have resolved or are gone, so one that fails again later starts at
    // the short gap.
    std::erase_if(resolving, [&](const auto& item) { return !unresolved.contains(item.first); });
    if (!missing.empty()) {
      Message q;
      q.questions = std::move(missing);
      multicast_query(q);
    }
  }

  // Expired records go; records past 80% of their life are asked for again.
  void age(Clock::time_point now) {
    Message q;
    q.questions = cache.age(now);
    if (!q.questions.empty()) multicast_query(q);
  }

  void query_browses(Clock::time_point now) {
    for (auto& [type, b] : browses) {
      if (now < b.next) continue;
      Message q;
      q.questions.push_back({b.name, type::PTR, kClassIn});
      // Known answers still good for more than half their life need no repeat.
      for (const auto* e : lookup(b.name, type::PTR)) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(e->expires - now).count();
        if (left > e->record.ttl / 2) {
          Record known = e->record;
          // Sends the life that remains, not the original TTL, because the responder judges by it
          // whether to repeat the record.
          known.ttl = static_cast<std::uint32_t>(left);
          q.answers.push_back(std::move(known));
        }
      }
      multicast_query(q);
      b.next = now + b.gap;
      // Queries leave at about 0, 1, 3 and 7 seconds, and the gap grows up to an hour.
      b.gap = std::min<Clock::duration>(b.gap * 2, kLongestQueryGap);
    }
  }

  // Multicast DNS belongs to the link: packets from other networks (a
  // unicast query routed in from afar) get no answer and fill no cache.
  bool on_link(const asio::ip::address& from) const {
    // Without a netmask the link cannot be told apart, so any IPv4 sender passes. With a 24-bit
    // mask the first three bytes of both addresses must agree.
    if (!from.is_v4() || !netmask) return from.is_v4();
    const auto mask = netmask->to_uint();
    return (from.to_v4().to_uint() & mask) == (interface.to_uint() & mask);
  }

  // ---- the two tasks

  asio::awaitable<void> receive() {
    // Keeps State alive while the coroutine is suspended, even after the Responder is gone.
    auto self = shared_from_this();
    std::vector<std::uint8_t> buffer(kMaxMessage);
    for (;;) {
      asio::ip::udp::endpoint from;
      asio::error_code error;
      const std::size_t n = co_await socket.async_receive_from(asio::buffer(buffer), from,
                                                               asio::redirect_error(asio::use_awaitable, error));
      // Looked at before the error, since close() may have run while this was waiting.
      if (closed) co_return;
      if (error) {
        // An aborted receive means the socket was closed. Other errors concern a single receive,
        // so the loop goes on.
        if (error == asio::error::operation_aborted) co_return;
        continue;
      }
      if (!on_link(from.address())) continue;
      auto message = decode(std::span<const std::uint8_t>(buffer.data(), n));
      if (!message) continue;
      const auto now = Clock::now();
      if (!message->is_response()) {
        // A query with authorities is a probe, and those records are what tiebreak() compares.
        if (!message->authorities.empty()) tiebreak(*message, now);
        answer(*message, from);
        continue;
      }
      if (from.port() != kPort) continue;  // responses come from the mDNS port only
      check_conflicts(*message, now);
      cache.store(*message, from.address().to_v4().to_uint(), now);
      // Run at once so that events for this response need not wait for the next tick.
      reconcile(now);
    }
  }

  asio::awaitable<void> tick() {
    auto self = shared_from_this();
    for (;;) {
      auto now = Clock::now();
      // The services and queries that are due go first. age() has to come before reconcile(), so
      // that expired records are reported as removed in the same pass.
      step_own(now);
      query_browses(now);
      age(now);
      reconcile(now);
      // Sleeps until the earliest due time, but no longer than kTick.
      auto next = now + kTick;
      for (const auto& [type, o] : own) {
        if (o.phase != Phase::Established) next = std::min(next, o.next);
      }
      for (const auto& [type, b] : browses) next = std::min(next, b.next);
      timer.expires_at(next);
      asio::error_code error;
      // advertise() and browse() cancel the timer to wake this loop early. The error is ignored
      // because running out and being cancelled both lead to a new pass.
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
      if (closed) co_return;
    }
  }

  void close() {
    std::size_t left = own.size();
    for (const auto& [type, o] : own) {
      // Counts down so that the last service in the map sees 0: with three services the values are
      // 2, 1 and 0.
      --left;
      if (o.phase != Phase::Probing) send_goodbye(o, left == 0);
    }
    own.clear();
    // Set after the goodbyes, because send() drops everything once it is true.
    closed = true;
    asio::error_code ignored;
    // Cancelling the timer and closing the socket complete both pending waits, so each coroutine
    // resumes, sees `closed` and lets go of its reference.
    timer.cancel();
    socket.close(ignored);
  }
};

// Sets up the socket completely before the coroutines are spawned, so none of this needs the
// strand. A failed step returns an error, and the socket closes as the state is destroyed.
result::Result<std::unique_ptr<Responder>, Error> Responder::start(const runtime::Executor& executor,
                                                                   const Options& options) {
  const auto found = find_interface(options.interface);
  if (!found) return result::unexpected(Error{"mDNS cannot start: no IPv4 interface with multicast is up"});
  const auto address = found->address;
  // Four random bytes become eight hex digits, so devices rarely start out with the same host
  // name.
  std::array<std::uint8_t, 4> label{};
  if (getentropy(label.data(), label.size()) != 0) {
    return result::unexpected(Error{"mDNS cannot start: the random source failed"});
  }
  auto [sender, receiver] = runtime::mpsc::unbounded_channel<Event>();
  auto state = std::make_shared<State>(executor, *found, "veldrin-" + hex(label), options.cache,
                                       std::move(sender));
  asio::error_code error;
  auto& socket = state->socket;
  // Captures `error` by reference, so the text describes the step that has just failed.
  const auto fail = [&](const char* what) {
    return result::unexpected(Error{std::string("mDNS cannot start: ") + what + ": " + error.message()});
  };
  socket.open(asio::ip::udp::v4(), error);
  if (error) return fail("socket");
  // Address and port reuse must be set before bind() to have any effect.
  socket.set_option(asio::socket_base::reuse_address(true), error);
  if (error) return fail("address reuse");
  // The system's responder may hold the port too; both get every multicast packet.
  const int one = 1;
  if (setsockopt(socket.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
    // setsockopt reports through errno, which has to be copied at once, before another call
    // changes it.
    error = asio::error_code(errno, asio::system_category());
    return fail("port reuse");
  }
  socket.bind({asio::ip::address_v4::any(), kPort}, error);
  if (error) return fail("bind to port 5353");
  socket.set_option(asio::ip::multicast::join_group(kGroup, address), error);
  if (error) return fail("join 224.0.0.251");
  // Sends through the same interface the group was joined on, instead of the one the system's
  // routes would pick.
  socket.set_option(asio::ip::multicast::outbound_interface(address), error);
  if (error) return fail("multicast interface");
  socket.set_option(asio::ip::multicast::hops(255), error);
  if (error) return fail("multicast hops");
  // Lets other programs on this machine hear our packets. It also brings them back to us, where
  // equal data is taken as our own.
  socket.set_option(asio::ip::multicast::enable_loopback(true), error);
  if (error) return fail("multicast loopback");

  asio::co_spawn(state->strand, state->receive(), asio::detached);
  asio::co_spawn(state->strand, state->tick(), asio::detached);
  return std::unique_ptr<Responder>(new Responder(std::move(state), std::move(receiver)));
}

Responder::~Responder() {
  // Shared with the posted job, which may run after this returns.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // Closing runs on the strand, after the work already queued there. The wait is limited, so an
  // executor that no longer runs delays destruction by two seconds at most; destroying the
  // Responder on the executor's sole thread uses up that time.
  asio::post(state_->strand, [state = state_, done] {
    state->close();
    done->set_value();
  });
  (void)finished.wait_for(2s);
}

void Responder::advertise(Service service) {
  asio::post(state_->strand, [state = state_, service = std::move(service)]() mutable {
    if (state->closed) return;
    const auto now = Clock::now();
    auto found = state->own.find(service.type);
    if (found != state->own.end()) {
      Own& o = found->second;
      // The name is already held, so probing can be skipped. A service still probing is replaced
      // below and starts over.
      if (o.service.instance == service.instance && o.phase != Phase::Probing) {
        // Same name, new data: announce again; flushing records replace the old.
        o.service = std::move(service);
        o.phase = Phase::Announcing;
        o.sent = 0;
        o.next = now;
        // Wakes tick(), which would otherwise sleep on until the time it chose before this change.
        state->timer.cancel();
        return;
      }
      // While probing nothing was announced, so no cache needs a goodbye. The host's address
      // stays, because the new service uses it.
      if (o.phase != Phase::Probing) state->send_goodbye(o, false);
      state->own.erase(found);
    }
    Own o;
    // Copied before the service is moved away, as it is needed for the map key.
    const std::string type = service.type;
    o.service = std::move(service);
    state->start_probing(o, now);
    state->own.emplace(type, std::move(o));
    state->timer.cancel();
  });
}

void Responder::withdraw(const std::string& type) {
  asio::post(state_->strand, [state = state_, type] {
    auto found = state->own.find(type);
    // Also covers a call after close(), which has emptied the map.
    if (found == state->own.end()) return;
    // The entry is still in the map here, so a size of 1 means this is the last service and the
    // address can go too.
    if (found->second.phase != Phase::Probing) state->send_goodbye(found->second, state->own.size() == 1);
    state->own.erase(found);
  });
}

void Responder::browse(const std::string& type) {
  asio::post(state_->strand, [state = state_, type] {
    // Browsing the same type again changes nothing and keeps the gap already reached.
    if (state->closed || state->browses.contains(type)) return;
    // The first query waits 20 to 119 ms, so devices woken by the same event do not all ask at
    // once.
    Browse b{type_name(type), type, kFirstQueryGap,
             Clock::now() + std::chrono::milliseconds(20 + state->jitter() % 100)};
    state->browses.emplace(type, std::move(b));
    state->timer.cancel();
  });
}

// Reads the name on the strand, since a conflict may rename the host at any time; the result can
// therefore be out of date later. Gives an empty string if the strand does not get to it within
// two seconds.
std::string Responder::host() const {
  auto name = std::make_shared<std::promise<std::string>>();
  auto future = name->get_future();
  asio::post(state_->strand, [state = state_, name] { name->set_value(state->host.text()); });
  if (future.wait_for(2s) != std::future_status::ready) return {};
  return future.get();
}

}  // namespace mdns
