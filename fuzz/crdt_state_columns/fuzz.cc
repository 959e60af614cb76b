// A save's state segment in columns, as it reads once inflated, for a document of a few
// actors. The first byte gives the actor count (its low two bits) and the form (whole keys,
// or keys sharing their start with the one before), the next two the objects the segment
// holds (the root first); the rest is the columns. Whatever reads goes into columns again
// (in the form saves write), and those read back to a state that writes the same columns.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "../../libs/crdt/src/document_impl.h"

namespace {

constexpr std::uint64_t kOps = std::uint64_t{1} << 20;

// A document of `actors` actors whose history (one change, unread) reached op kOps.
std::vector<std::uint8_t> state_header(std::size_t actors) {
  record::Writer w;
  w.u64(1);
  w.u64(kOps);
  w.count(1);
  w.fixed(crdt::ChangeHash{});
  for (std::size_t a = 0; a < actors; ++a) {
    w.u64(1);
    w.u64(kOps);
  }
  w.boolean(false);
  return w.take();
}

struct Segments {
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::size_t> counts;
  bool operator==(const Segments&) const = default;
};

// The state read from segments in columns, or nullptr.
std::unique_ptr<crdt::Document::Impl> read(std::size_t actors, const Segments& s, std::uint8_t form) {
  auto d = std::make_unique<crdt::Document::Impl>(crdt::ActorId(16, 1));
  for (std::size_t a = 0; a < actors; ++a) d->intern(crdt::ActorId(16, static_cast<std::uint8_t>(a + 1)));
  const auto header = state_header(actors);
  const std::vector<std::span<const std::uint8_t>> spans(s.bytes.begin(), s.bytes.end());
  const std::vector<std::uint8_t> forms(s.bytes.size(), form);
  if (!crdt::detail::decode_state(*d, header, spans, s.counts, forms, 1)) return nullptr;
  return d;
}

// The state in columns, as a save cuts it (a large root alone).
Segments write(const crdt::Document::Impl& d) {
  Segments s;
  const auto n = static_cast<std::uint32_t>(d.objects.size());
  for (std::uint32_t first = 0; first < n;) {
    record::Writer w;
    const std::uint32_t end = crdt::detail::encode_state_segment(d, first, n, SIZE_MAX, w);
    if (end <= first) std::abort();
    s.bytes.push_back(w.take());
    s.counts.push_back(end - first);
    first = end;
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t actors = 1 + (data[0] & 3);
  const std::uint8_t form =
      (data[0] & 4) != 0 ? crdt::detail::kStateSharedKeysForm : crdt::detail::kStateColumnsForm;
  const std::size_t count = data[1] | (std::size_t{data[2]} << 8);
  if (count == 0) return 0;
  const auto first =
      read(actors, Segments{{std::vector<std::uint8_t>(data + 3, data + size)}, {count}}, form);
  if (!first) return 0;
  const Segments written = write(*first);
  const auto second = read(actors, written, crdt::detail::kStateSharedKeysForm);
  if (!second || write(*second) != written) std::abort();
  return 0;
}
