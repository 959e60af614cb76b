// A listed entry's record written into a reply: the bytes kept from an earlier listing of
// the same entries on the same day when there are some, otherwise the record made and
// encoded, and its bytes kept for the next listing. The journal re-lists after every pause
// in typing with nothing changed, and the to-do list shows the same records.
#pragma once

#include <cstddef>
#include <span>

#include "api/codec.h"
#include "modules/procedure_log/application/service/settled_cache.h"

namespace core_api {

template <class Make>
void put_listed_record(api::Writer& reply, const ::procedure_log::application::service::KeptBytes* kept,
                       std::size_t at, Make&& make) {
  if (kept) {
    if (const auto bytes = kept->get(at); !bytes.empty()) return reply.raw(bytes.data(), bytes.size());
  }
  const std::size_t start = reply.size();
  api::put(reply, make());
  if (kept && reply.ok()) kept->keep(at, std::span(reply.data() + start, reply.size() - start));
}

}  // namespace core_api
