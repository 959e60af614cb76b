// The browser's record cache, built to hold up against a hostile link: TTLs
// are capped, what one name or one source may hold is bounded, a full cache
// gives up the oldest record of whoever holds the most, and a packet costs
// time linear in its size (records are indexed by name and type, and by
// their identity within a packet).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mdns/message.h"

namespace mdns {

// The longest life a cached record gets, whatever its TTL: 75 minutes, the
// TTL that shared records are refreshed under.
inline constexpr std::uint32_t kMaxCachedTtl = 4500;

struct CacheLimits {
  std::size_t total = 512;       // records in all
  std::size_t per_name = 32;     // records of one name and type
  std::size_t per_source = 128;  // records from one sender address
};

class Cache {
 public:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    Record record;  // its TTL capped
    std::uint32_t source = 0;  // the sender's IPv4 address
    Clock::time_point received;
    Clock::time_point expires;
    bool refresh_asked = false;
    std::string identity;  // name, type, class and data, case-folded: equal for same_data records
  };

  explicit Cache(CacheLimits limits = {}) : limits_(limits) {}

  // Takes in the A, PTR, SRV and TXT records of a response's answer and
  // additional sections. A flushing record replaces what was cached for its
  // name and type more than a second ago and is not in this packet.
  void store(const Message& m, std::uint32_t source, Clock::time_point now);
  // The records of one name and type, in the order they were first cached.
  std::vector<const Entry*> lookup(const Name& name, std::uint16_t type) const;
  // Drops expired records; answers a question for each (name, type) with a
  // record past 80% of its life that was not asked for yet, once each.
  std::vector<Question> age(Clock::time_point now);
  std::size_t size() const { return size_; }

  static std::string identity(const Record& r);

 private:
  using Key = std::pair<std::string, std::uint16_t>;  // name key, type
  using Group = std::vector<Entry>;

  void erase(Group& group, Group::iterator at);
  // Removes the oldest record of the sources that hold the most among `candidates`.
  void evict_from(const std::vector<std::pair<Group*, std::size_t>>& candidates);
  void evict_oldest_of(std::uint32_t source);
  void evict_anywhere();

  CacheLimits limits_;
  std::map<Key, Group> groups_;
  std::map<std::uint32_t, std::size_t> per_source_;
  std::size_t size_ = 0;
};

}  // namespace mdns
