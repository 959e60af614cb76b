#include "mdns/cache.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace mdns {
namespace {

using namespace std::chrono_literals;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void put_name(std::string& out, const Name& n) {
  for (const auto& label : n.labels) {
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
  put16(out, static_cast<std::uint16_t>(r.klass & ~kClassTopBit));
  if (const auto* a = std::get_if<Address4>(&r.data)) {
    out.append(a->begin(), a->end());
  } else if (const auto* p = std::get_if<Ptr>(&r.data)) {
    put_name(out, p->target);
  } else if (const auto* t = std::get_if<TxtStrings>(&r.data)) {
    for (const auto& s : *t) {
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

void Cache::erase(Group& group, Group::iterator at) {
  auto count = per_source_.find(at->source);
  if (count != per_source_.end() && --count->second == 0) per_source_.erase(count);
  group.erase(at);
  --size_;
}

void Cache::evict_from(const std::vector<std::pair<Group*, std::size_t>>& candidates) {
  if (candidates.empty()) return;
  std::map<std::uint32_t, std::size_t> held;
  for (const auto& [group, index] : candidates) ++held[(*group)[index].source];
  const auto most = std::max_element(held.begin(), held.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; })->second;
  // Of the sources holding the most, the oldest record goes.
  const std::pair<Group*, std::size_t>* oldest = nullptr;
  for (const auto& c : candidates) {
    const Entry& e = (*c.first)[c.second];
    if (held[e.source] == most && (!oldest || e.received < (*oldest->first)[oldest->second].received)) oldest = &c;
  }
  erase(*oldest->first, oldest->first->begin() + static_cast<std::ptrdiff_t>(oldest->second));
}

void Cache::evict_oldest_of(std::uint32_t source) {
  std::vector<std::pair<Group*, std::size_t>> candidates;
  for (auto& [key, group] : groups_) {
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (group[i].source == source) candidates.emplace_back(&group, i);
    }
  }
  evict_from(candidates);
}

void Cache::evict_anywhere() {
  std::vector<std::pair<Group*, std::size_t>> candidates;
  for (auto& [key, group] : groups_) {
    for (std::size_t i = 0; i < group.size(); ++i) candidates.emplace_back(&group, i);
  }
  evict_from(candidates);
}

void Cache::store(const Message& m, std::uint32_t source, Clock::time_point now) {
  std::vector<std::pair<const Record*, std::string>> records;
  for (const auto* section : {&m.answers, &m.additionals}) {
    for (const auto& r : *section) {
      if (cacheable(r)) records.emplace_back(&r, identity(r));
    }
  }
  std::unordered_set<std::string_view> in_packet;
  for (const auto& [r, id] : records) in_packet.insert(id);
  std::set<Key> flushed;
  for (const auto& [r, id] : records) {
    if (!r->cache_flush()) continue;
    Key key{r->name.key(), r->type};
    if (flushed.contains(key)) continue;
    auto group = groups_.find(key);
    flushed.insert(std::move(key));
    if (group == groups_.end()) continue;
    for (auto e = group->second.begin(); e != group->second.end();) {
      if (e->received + 1s < now && !in_packet.contains(e->identity)) {
        const auto at = e - group->second.begin();
        erase(group->second, e);
        e = group->second.begin() + at;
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
    if (r->ttl == 0) {
      if (g && found != g->end()) erase(*g, found);
      if (g && g->empty()) groups_.erase(group);
      continue;
    }
    const std::uint32_t ttl = std::min(r->ttl, kMaxCachedTtl);
    if (g && found != g->end()) {
      if (found->source != source) {
        auto count = per_source_.find(found->source);
        if (count != per_source_.end() && --count->second == 0) per_source_.erase(count);
        ++per_source_[source];
        found->source = source;
      }
      found->record = *r;
      found->record.ttl = ttl;
      found->received = now;
      found->expires = now + std::chrono::seconds(ttl);
      found->refresh_asked = false;
      continue;
    }
    if (g && g->size() >= limits_.per_name) {
      std::vector<std::pair<Group*, std::size_t>> candidates;
      for (std::size_t i = 0; i < g->size(); ++i) candidates.emplace_back(g, i);
      evict_from(candidates);
    } else if (const auto held = per_source_.find(source);
               held != per_source_.end() && held->second >= limits_.per_source) {
      evict_oldest_of(source);
    } else if (size_ >= limits_.total) {
      evict_anywhere();
    }
    if (limits_.total == 0 || limits_.per_name == 0 || limits_.per_source == 0) continue;
    // Evictions may have emptied and removed groups: find this one again.
    Group& target = groups_[key];
    Entry entry{*r, source, now, now + std::chrono::seconds(ttl), false, std::move(id)};
    entry.record.ttl = ttl;
    target.push_back(std::move(entry));
    ++per_source_[source];
    ++size_;
  }
  std::erase_if(groups_, [](const auto& item) { return item.second.empty(); });
}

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
        const auto at = e - group->second.begin();
        erase(group->second, e);
        e = group->second.begin() + at;
        continue;
      }
      // The TTL is capped, so this cannot overflow.
      if (!e->refresh_asked && now >= e->received + std::chrono::seconds(e->record.ttl) * 4 / 5) {
        e->refresh_asked = true;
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
