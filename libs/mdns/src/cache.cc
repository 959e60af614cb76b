/*
 * Keeps received records in lists by name and type, with a second index by sender that finds what
 * to evict by age and by how much a sender holds. A packet passes through store twice: flushing
 * first drops older records, then each record is removed, refreshed or added. Entries join the
 * sender index through enter and quit it through leave, which finds them by source, received time
 * and order, so those fields must not change while an entry is indexed. Expiry and refresh
 * questions come from age.
 */
#include "mdns/cache.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_set>

namespace mdns {
namespace {

using namespace std::chrono_literals;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void put_name(std::string& out, const Name& n) {
  for (const auto& label : n.labels) {
    // The length byte keeps label boundaries apart: "ab","c" and "a","bc" would otherwise give the
    // same bytes.
    out += static_cast<char>(label.size());
    for (char c : label) out += fold(c);
  }
  out += '\0';
}

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
}

bool cacheable(const Record& r) {
  return r.type == type::A || r.type == type::PTR || r.type == type::SRV || r.type == type::TXT;
}

}  // namespace

std::string Cache::identity(const Record& r) {
  std::string out;
  put_name(out, r.name);
  put16(out, r.type);
  // Without the flush bit, class 0x8001 and 0x0001 give one identity, so a record matches its
  // cached copy whether or not it flushes.
  put16(out, static_cast<std::uint16_t>(r.klass & ~kClassTopBit));
  if (const auto* a = std::get_if<Address4>(&r.data)) {
    out.append(a->begin(), a->end());
  } else if (const auto* p = std::get_if<Ptr>(&r.data)) {
    put_name(out, p->target);
  } else if (const auto* t = std::get_if<TxtStrings>(&r.data)) {
    for (const auto& s : *t) {
      // TXT strings keep their case, unlike names, and carry their length so that different splits
      // of the same bytes stay distinct.
      put16(out, static_cast<std::uint16_t>(s.size()));
      out += s;
    }
  } else if (const auto* s = std::get_if<Srv>(&r.data)) {
    for (std::uint16_t v : {s->priority, s->weight, s->port}) put16(out, v);
    put_name(out, s->target);
  } else if (const auto* b = std::get_if<Bytes>(&r.data)) {
    out.append(b->begin(), b->end());
  }
  // Which alternative the data is, so that no two kinds meet.
  out += static_cast<char>(r.data.index());
  return out;
}

void Cache::enter(Groups::iterator group, Group::iterator at) {
  // Records of one packet share the same received time; the counter makes their ages distinct, so
  // none is lost as a duplicate key in by_age.
  at->order = ++received_;
  Source& source = sources_[at->source];
  if (!source.by_age.empty()) ranking_.erase(source.rank);
  source.by_age.emplace(Age{at->received, at->order}, Place{group, at});
  rerank(at->source);
}

void Cache::leave(const Entry& entry) {
  const auto source = sources_.find(entry.source);
  if (source == sources_.end()) return;
  // The rank is looked up by value, so it must go before the count or oldest age it was built from
  // is replaced.
  ranking_.erase(source->second.rank);
  source->second.by_age.erase(Age{entry.received, entry.order});
  rerank(entry.source);
}

// Expects the source's old rank to be out of ranking_ already. A source left with no records is
// dropped, so every ranked source has an oldest record to evict.
void Cache::rerank(std::uint32_t source) {
  const auto found = sources_.find(source);
  if (found == sources_.end()) return;
  Source& s = found->second;
  if (s.by_age.empty()) {
    sources_.erase(found);
    return;
  }
  s.rank = {s.by_age.size(), s.by_age.begin()->first, source};
  ranking_.insert(s.rank);
}

std::size_t Cache::held_by(std::uint32_t source) const {
  const auto found = sources_.find(source);
  return found == sources_.end() ? 0 : found->second.by_age.size();
}

void Cache::erase(Group& group, Group::iterator at) {
  // Must come first, since it reads the entry that the next line destroys. An emptied group stays
  // in groups_ for the caller to deal with.
  leave(*at);
  group.erase(at);
  --size_;
}

void Cache::evict_from(Group& group) {
  if (group.empty()) return;
  // A group holds a few dozen records at most: counted on the spot.
  std::map<std::uint32_t, std::size_t> held;
  for (const Entry& e : group) ++held[e.source];
  std::size_t most = 0;
  for (const auto& [source, count] : held) most = std::max(most, count);
  // Of the sources holding the most, the oldest record goes.
  auto oldest = group.end();
  // Ages are compared because list position does not show them: a refreshed entry keeps its place.
  // With three records from one sender and two from another, the first sender's oldest goes, even
  // if the other has an older one.
  for (auto e = group.begin(); e != group.end(); ++e) {
    if (held[e->source] == most &&
        (oldest == group.end() || Age{e->received, e->order} < Age{oldest->received, oldest->order}))
      oldest = e;
  }
  erase(group, oldest);
}

void Cache::evict_oldest_of(std::uint32_t source) {
  const auto found = sources_.find(source);
  if (found == sources_.end()) return;
  // Copied, because erase removes the index node that holds it, and the whole source with its last
  // record.
  const Place place = found->second.by_age.begin()->second;
  erase(place.group->second, place.at);
  if (place.group->second.empty()) groups_.erase(place.group);
}

void Cache::evict_anywhere() {
  if (ranking_.empty()) return;
  evict_oldest_of(std::get<2>(*ranking_.begin()));
}

void Cache::store(const Message& m, std::uint32_t source, Clock::time_point now) {
  std::vector<std::pair<const Record*, std::string>> records;
  for (const auto* section : {&m.answers, &m.additionals}) {
    for (const auto& r : *section) {
      if (cacheable(r)) records.emplace_back(&r, identity(r));
    }
  }
  std::unordered_set<std::string_view> in_packet;
  // The views point into records, which must not grow from here on; the identities are moved out
  // only after the flushing pass has used them.
  for (const auto& [r, id] : records) in_packet.insert(id);
  std::set<Key> flushed;
  for (const auto& [r, id] : records) {
    if (!r->cache_flush()) continue;
    Key key{r->name.key(), r->type};
    // One scan per name and type is enough, however many flushing records the packet has for it.
    if (flushed.contains(key)) continue;
    auto group = groups_.find(key);
    flushed.insert(std::move(key));
    if (group == groups_.end()) continue;
    for (auto e = group->second.begin(); e != group->second.end();) {
      // A record received exactly one second ago still stays, so an announcement spread over
      // packets sent close together does not flush its own earlier part.
      if (e->received + 1s < now && !in_packet.contains(e->identity)) {
        const auto next = std::next(e);
        erase(group->second, e);
        e = next;
      } else {
        ++e;
      }
    }
    if (group->second.empty()) groups_.erase(group);
  }
  for (auto& item : records) {
    const Record* r = item.first;
    std::string& id = item.second;
    Key key{r->name.key(), r->type};
    auto group = groups_.find(key);
    Group* g = group == groups_.end() ? nullptr : &group->second;
    auto found = g ? std::find_if(g->begin(), g->end(), [&](const Entry& e) { return e.identity == id; })
                   : Group::iterator{};
    // A zero TTL is a goodbye: it removes the matching record and never makes room or adds
    // anything.
    if (r->ttl == 0) {
      if (g && found != g->end()) erase(*g, found);
      if (g && g->empty()) groups_.erase(group);
      continue;
    }
    const std::uint32_t ttl = std::min(r->ttl, kMaxCachedTtl);
    if (g && found != g->end()) {
      // Unindexed before its source and received time change, then indexed again under the new
      // ones. The entry keeps its list position, which keeps lookup in first-cached order.
      leave(*found);
      found->source = source;
      found->record = *r;
      found->record.ttl = ttl;
      found->received = now;
      found->expires = now + std::chrono::seconds(ttl);
      found->refresh_asked = false;
      enter(group, found);
      continue;
    }
    // At most one record is evicted for each one added, and the name's own group is tried first.
    if (g && g->size() >= limits_.per_name) {
      evict_from(*g);
    } else if (held_by(source) >= limits_.per_source) {
      evict_oldest_of(source);
    } else if (size_ >= limits_.total) {
      evict_anywhere();
    }
    // With a limit of zero there may be nothing to evict, so nothing is stored at all.
    if (limits_.total == 0 || limits_.per_name == 0 || limits_.per_source == 0) continue;
    // Making room may have removed this record's group: it is found again.
    const auto target = groups_.try_emplace(std::move(key)).first;
    Entry entry{*r, source, now, now + std::chrono::seconds(ttl), false, std::move(id)};
    entry.record.ttl = ttl;
    target->second.push_back(std::move(entry));
    enter(target, std::prev(target->second.end()));
    ++size_;
  }
}

// The pointers lead into the cache's own entries: a later store or age may change or destroy them.
std::vector<const Cache::Entry*> Cache::lookup(const Name& name, std::uint16_t t) const {
  std::vector<const Entry*> out;
  const auto group = groups_.find(Key{name.key(), t});
  if (group == groups_.end()) return out;
  for (const auto& e : group->second) out.push_back(&e);
  return out;
}

std::vector<Question> Cache::age(Clock::time_point now) {
  std::vector<Question> due;
  for (auto group = groups_.begin(); group != groups_.end();) {
    bool asked = false;
    for (auto e = group->second.begin(); e != group->second.end();) {
      if (e->expires <= now) {
        const auto next = std::next(e);
        erase(group->second, e);
        e = next;
        continue;
      }
      // The TTL is capped, so this cannot overflow.
      if (!e->refresh_asked && now >= e->received + std::chrono::seconds(e->record.ttl) * 4 / 5) {
        e->refresh_asked = true;
        // Several due records of one group share a single question, yet each is marked, so a later
        // call does not ask for them again until a refresh clears the mark.
        if (!asked) due.push_back(Question{e->record.name, e->record.type, kClassIn});
        asked = true;
      }
      ++e;
    }
    group = group->second.empty() ? groups_.erase(group) : std::next(group);
  }
  return due;
}

}  // namespace mdns
