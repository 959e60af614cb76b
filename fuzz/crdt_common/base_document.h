// The small document that the CRDT fuzz targets apply their inputs to.
#pragma once

#include <cstdint>

#include "crdt/document.h"

inline crdt::Document fuzz_base_document() {
  crdt::Document d(crdt::ActorId(16, 1));
  const auto text = d.put_object(crdt::kRoot, "t", crdt::ObjType::text).value();
  (void)d.splice_text(text, 0, 0, "abc");
  const auto list = d.put_object(crdt::kRoot, "l", crdt::ObjType::list).value();
  (void)d.insert(list, 0, std::int64_t{1});
  (void)d.put(crdt::kRoot, "c", crdt::Counter{1});
  d.commit();
  return d;
}
