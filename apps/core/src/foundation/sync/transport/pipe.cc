/*
 * Builds both halves of a connection from two bounded frame queues and a one-shot cut signal,
 * giving each half the opposite end of every channel.
 */
#include "foundation/sync/transport/pipe.h"

namespace foundation::sync::transport {

std::pair<Pipe, PipeEnds> pipe(Role role, SocketAddress address) {
  auto [out_tx, out_rx] = runtime::mpsc::channel<Frame>(kPipeCapacity);
  auto [in_tx, in_rx] = runtime::mpsc::channel<Frame>(kPipeCapacity);
  auto [cut_tx, cut_rx] = runtime::oneshot::channel<std::monostate>();
  return {Pipe{address, std::move(out_tx), std::move(in_rx), role, std::move(cut_tx)},
          PipeEnds{std::move(out_rx), std::move(in_tx), std::move(cut_rx)}};
}

}  // namespace foundation::sync::transport
