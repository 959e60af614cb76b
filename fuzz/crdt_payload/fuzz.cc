// The inflated payloads of saves, chunks and sync messages, which the other targets reach only
// through deflated bytes that mutations mostly break. The first byte picks the form (0 a
// full save, 1 a chunk, 2 a message's changes); the harness deflates the rest into that
// form's container. A refused payload leaves the document as it was; whatever loads saves
// and loads back to the same heads.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "../crdt_common/base_document.h"
#include "crdt/document.h"
#include "crdt/sync.h"
#include "record/writer.h"

namespace {

std::vector<std::uint8_t> deflated(const char (&magic)[5], std::span<const std::uint8_t> payload) {
  record::Writer w;
  for (int i = 0; i < 4; ++i) w.u8(static_cast<std::uint8_t>(magic[i]));
  w.u8(1);
  w.u64(payload.size());
  std::vector<std::uint8_t> out = w.take();
  uLongf size = compressBound(static_cast<uLong>(payload.size()));
  const std::size_t head = out.size();
  out.resize(head + size);
  if (compress2(out.data() + head, &size, payload.data(), static_cast<uLong>(payload.size()), 1) != Z_OK)
    std::abort();
  out.resize(head + size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> payload(data + 1, size - 1);
  static const std::vector<std::uint8_t> saved = fuzz_base_document().save();
  switch (data[0] % 3) {
    case 0: {
      auto d = crdt::Document::load(deflated("VCRD", payload));
      if (!d) return 0;
      auto again = crdt::Document::load(d->save());
      if (!again || again->heads() != d->heads()) std::abort();
      return 0;
    }
    case 1: {
      crdt::Document d = crdt::Document::load(saved).value();
      if (!d.load_incremental(deflated("VCRI", payload))) {
        if (d.save() != saved) std::abort();
        return 0;
      }
      auto again = crdt::Document::load(d.save());
      if (!again || again->heads() != d.heads()) std::abort();
      return 0;
    }
    default: {
      record::Writer w;
      w.u8(1);
      w.u8(8);  // the changes travel deflated
      w.count(0);
      w.count(0);
      w.bytes(deflated("VCRS", payload));
      auto m = crdt::SyncMessage::decode(w.bytes_written());
      if (!m) return 0;
      crdt::Document d = crdt::Document::load(saved).value();
      crdt::SyncState state;
      const auto heads = d.heads();
      if (!crdt::receive_sync_message(d, state, *m) && d.heads() != heads) std::abort();
      return 0;
    }
  }
}
