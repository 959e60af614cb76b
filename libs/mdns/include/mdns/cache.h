// The browser's record cache, built to hold up against a hostile link: TTLs
// are capped, what one name or one source may hold is bounded, a full cache
// gives up the oldest record of whoever holds the most, and a packet costs
// time linear in its size (records are indexed by name and type, and by
// their identity within a packet; each source's records by age, and the
// sources by what they hold, so that making room costs a logarithm of the
// cache's size, not a pass over it).
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <tuple>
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
    std::uint64_t order = 0;  // when it was (last) received, as the cache counts: ties of `received` in order
  };

  explicit Cache(CacheLimits limits = {}) : limits_(limits) {}
  // Its indexes point into its own records.
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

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
  using Group = std::list<Entry>;
  using Groups = std::map<Key, Group>;
  // A record's age: when it was received, then the cache's count.
  using Age = std::pair<Clock::time_point, std::uint64_t>;
  struct Place {
    Groups::iterator group;
    Group::iterator at;
  };
  // What one source holds, oldest first, and its place in the ranking.
  struct Source {
    std::map<Age, Place> by_age;
    std::tuple<std::size_t, Age, std::uint32_t> rank;
  };
  // The sources that hold the most first, then those whose oldest record is oldest.
  struct Ranking {
    bool operator()(const std::tuple<std::size_t, Age, std::uint32_t>& a,
                    const std::tuple<std::size_t, Age, std::uint32_t>& b) const {
      if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
      return std::make_pair(std::get<1>(a), std::get<2>(a)) < std::make_pair(std::get<1>(b), std::get<2>(b));
    }
  };

  // Files a record that has just been put in its group under its source.
  void enter(Groups::iterator group, Group::iterator at);
  // Takes a record out of its source's index (before it changes source or age, or goes).
  void leave(const Entry& entry);
  void rerank(std::uint32_t source);
  void erase(Group& group, Group::iterator at);
  // Removes the oldest record of the sources that hold the most among `group`'s.
  void evict_from(Group& group);
  void evict_oldest_of(std::uint32_t source);
  void evict_anywhere();
  std::size_t held_by(std::uint32_t source) const;

  CacheLimits limits_;
  Groups groups_;
  std::map<std::uint32_t, Source> sources_;
  std::set<std::tuple<std::size_t, Age, std::uint32_t>, Ranking> ranking_;
  std::uint64_t received_ = 0;
  std::size_t size_ = 0;
};

}  // namespace mdns
