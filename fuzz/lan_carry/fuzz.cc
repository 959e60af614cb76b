// Feeds arbitrary bytes to the LAN carrier's frame reader as a stream cut into
// pieces at points drawn from the first two bytes, and checks the frames against a
// whole-stream reading: the same frames in order, none partial, whatever the cuts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "foundation/sync/transport/lan.h"

namespace lan = foundation::sync::transport::lan;
using Frame = foundation::sync::transport::Frame;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint32_t state = (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) * 2654435761u + 1;
  const std::span<const std::uint8_t> stream(data + 2, size - 2);

  // The reference: complete frames of the whole stream.
  std::vector<Frame> expected;
  std::size_t at = 0;
  while (stream.size() - at >= 2) {
    const std::size_t length = static_cast<std::size_t>(stream[at]) << 8 | stream[at + 1];
    if (stream.size() - at - 2 < length) break;
    expected.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at + 2),
                          stream.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }

  lan::FrameReader reader;
  std::vector<Frame> frames;
  std::size_t offset = 0;
  while (offset < stream.size()) {
    state = state * 1103515245u + 12345u;
    const std::size_t piece = std::min<std::size_t>(stream.size() - offset, 1 + (state >> 16) % 300);
    std::size_t used = 0;
    while (used < piece) {
      const auto space = reader.space();
      if (space.empty()) std::abort();
      const std::size_t count = std::min(space.size(), piece - used);
      std::memcpy(space.data(), stream.data() + offset + used, count);
      used += count;
      if (auto frame = reader.commit(count)) frames.push_back(std::move(*frame));
    }
    offset += piece;
  }
  if (frames != expected) std::abort();
  if (reader.between_frames() != (at == stream.size())) std::abort();
  return 0;
}
