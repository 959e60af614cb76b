// Feeds the link channel pieces that the harness seals under fixed keys, so the
// fuzzer gets past the tag: any flag, any length, any limit, and now and then a
// frame that is not sealed at all. The channel must agree with a model of it.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "foundation/sync/link/channel.h"

namespace peer = foundation::sync::link;
namespace transport = foundation::sync::transport;

namespace {

noise::Key filled(std::uint8_t b) {
  noise::Key key;
  key.fill(b);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::span<const std::uint8_t> input(data, size);
  // Limits from 0 to a little over four pieces.
  const std::size_t limit = (std::size_t{input[0]} << 8 | input[1]) * 5;
  input = input.subspan(2);

  noise::TransportState sender(noise::CipherState(filled(1)), noise::CipherState(filled(2)));
  auto [out_tx, out_rx] = runtime::mpsc::channel<transport::Frame>(1);
  auto [in_tx, in_rx] = runtime::mpsc::channel<transport::Frame>(1);
  peer::Channel channel(noise::TransportState(noise::CipherState(filled(2)), noise::CipherState(filled(1))),
                        std::move(out_tx), std::move(in_rx));

  peer::Bytes partial;
  while (input.size() >= 4) {
    const bool raw = input[0] & 1;
    const std::uint8_t flag = input[1];
    std::size_t n = (std::size_t{input[2]} << 8 | input[3]) % (peer::kPieceData + 1);
    input = input.subspan(4);
    if (n > input.size()) n = input.size();
    const auto piece = input.first(n);
    input = input.subspan(n);

    if (raw) {
      // Unsealed bytes: they cannot authenticate, and the channel is finished.
      if (channel.open(piece, limit)) std::abort();
      return 0;
    }
    peer::Bytes plaintext{flag};
    plaintext.insert(plaintext.end(), piece.begin(), piece.end());
    auto frame = sender.write_message(plaintext);
    if (!frame) std::abort();
    const bool should_open = flag <= 1 && partial.size() + n <= limit;
    if (channel.open(*frame, limit) != should_open) std::abort();
    if (!should_open) return 0;
    partial.insert(partial.end(), piece.begin(), piece.end());
    auto taken = channel.take();
    if (flag == 1) {
      if (!taken || *taken != partial) std::abort();
      partial.clear();
    } else if (taken) {
      std::abort();
    }
  }
  return 0;
}
