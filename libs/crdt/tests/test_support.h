// Helpers for the document tests: a readable dump of a whole document.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "crdt/document.h"

namespace crdt_test {

inline void dump_value(const crdt::Document& d, const crdt::Value& v, std::ostream& out);

inline void dump_object(const crdt::Document& d, crdt::ObjId obj, std::ostream& out) {
  const auto type = d.object_type(obj);
  if (!type) {
    out << "?";
    return;
  }
  switch (*type) {
    case crdt::ObjType::map:
    case crdt::ObjType::table: {
      out << (*type == crdt::ObjType::map ? "{" : "table{");
      (void)d.for_each(obj, [&](std::string_view k, const crdt::Item& item) {
        out << k << ":";
        dump_value(d, item.value, out);
        out << ",";
        return true;
      });
      out << "}";
      break;
    }
    case crdt::ObjType::list: {
      out << "[";
      const std::size_t n = d.length(obj).value();
      for (std::size_t i = 0; i < n; ++i) {
        dump_value(d, d.get(obj, i).value()->value, out);
        out << ",";
      }
      out << "]";
      break;
    }
    case crdt::ObjType::text: out << "text(" << d.text(obj).value() << ")"; break;
  }
}

inline void dump_value(const crdt::Document& d, const crdt::Value& v, std::ostream& out) {
  if (const auto* s = std::get_if<crdt::ScalarValue>(&v))
    out << *s;
  else
    dump_object(d, std::get<crdt::ObjectValue>(v).id, out);
}

inline std::string dump(const crdt::Document& d) {
  std::ostringstream out;
  dump_object(d, crdt::kRoot, out);
  return out.str();
}

// Runs a seeded trace for seeds 1 to 30, or for VELDRIN_CRDT_SEED alone when it is set;
// stops at the first failing seed and names it.
template <class F>
void for_each_seed(F&& trace) {
  std::vector<std::uint64_t> seeds;
  if (const char* fixed = std::getenv("VELDRIN_CRDT_SEED")) {
    seeds.push_back(std::strtoull(fixed, nullptr, 10));
  } else {
    for (std::uint64_t s = 1; s <= 30; ++s) seeds.push_back(s);
  }
  for (std::uint64_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with VELDRIN_CRDT_SEED=" + std::to_string(seed) +
                 ")");
    trace(seed);
    if (::testing::Test::HasFailure()) break;
  }
}

inline crdt::ActorId actor(std::uint8_t b, std::size_t len = 16) { return crdt::ActorId(len, b); }

// A copy of `d` that writes as another actor, as a second device would.
inline crdt::Document fork_as(const crdt::Document& d, crdt::ActorId a) {
  crdt::Document copy = d.fork();
  (void)copy.set_actor(std::move(a));
  return copy;
}

}  // namespace crdt_test
