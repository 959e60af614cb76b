// A peer's sync message: decoding is total and stable (decode, encode, decode gives the same
// message), and receiving it into a document with history, or into an empty one (where a
// whole save is loaded rather than merged), never crashes; whatever it did, the document
// still answers and can be saved and loaded back.
#include <cstdint>
#include <cstdlib>

#include "crdt/sync.h"

namespace {

crdt::Document seeded_document() {
  crdt::Document d(crdt::ActorId(16, 1));
  for (int i = 0; i < 3; ++i) {
    if (!d.put(crdt::kRoot, "k" + std::to_string(i), i)) std::abort();
    d.commit();
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto m = crdt::SyncMessage::decode({data, size});
  if (!m) return 0;
  const auto bytes = m->encode();
  auto again = crdt::SyncMessage::decode(bytes);
  if (!again || !(*again == *m) || again->encode() != bytes) std::abort();

  static const crdt::Document seed = seeded_document();
  crdt::Document d = seed.fork();
  crdt::SyncState state;
  (void)crdt::generate_sync_message(d, state);
  const auto heads = d.heads();
  auto changed = crdt::receive_sync_message(d, state, *m);
  if (!changed && d.heads() != heads) std::abort();
  (void)crdt::receive_sync_message(d, state, *m);
  (void)crdt::generate_sync_message(d, state);
  auto loaded = crdt::Document::load(d.save());
  if (!loaded || loaded->heads() != d.heads()) std::abort();

  crdt::Document empty(crdt::ActorId(16, 2));
  crdt::SyncState fresh;
  if (!crdt::receive_sync_message(empty, fresh, *m) && !empty.heads().empty()) std::abort();
  if (empty.actor() != crdt::ActorId(16, 2)) std::abort();
  (void)crdt::generate_sync_message(empty, fresh);
  auto reloaded = crdt::Document::load(empty.save());
  if (!reloaded || reloaded->heads() != empty.heads()) std::abort();
  return 0;
}
