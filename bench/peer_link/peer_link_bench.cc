// The peer link's costs without a network: the Noise handshake, a credential
// answered and verified, and whole messages through two channels (sealing,
// cutting into pieces, opening and joining).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "foundation/sync/link/channel.h"
#include "foundation/sync/link/handshake.h"
#include "noise/noise.h"

namespace {

namespace link = foundation::sync::link;
namespace transport = foundation::sync::transport;

// Both ends run on this thread: each message written by one side is read straight away by the
// other, and only after the second read does either side turn into a transport. The states are
// built inside the loop, so their setup counts in the measured time.
void BM_NoiseHandshake(benchmark::State& state) {
  const noise::Key psk{};
  const std::uint8_t prologue[10] = {};
  for (auto _ : state) {
    noise::HandshakeState i(noise::Role::initiator, psk, prologue), r(noise::Role::responder, psk, prologue);
    auto m1 = i.write_message({});
    benchmark::DoNotOptimize(r.read_message(*m1));
    auto m2 = r.write_message({});
    benchmark::DoNotOptimize(i.read_message(*m2));
    benchmark::DoNotOptimize(i.into_transport());
    benchmark::DoNotOptimize(r.into_transport());
  }
}
BENCHMARK(BM_NoiseHandshake);

void BM_HelloAnsweredAndRecognised(benchmark::State& state) {
  protocol::Seed seed{};
  auto channel = std::make_shared<const protocol::ChannelSigner>(protocol::ChannelSigner::from_seed(seed));
  // Changing one byte gives the device signer another seed than the channel signer made just
  // above.
  seed[0] = 1;
  auto device = std::make_shared<const protocol::DeviceSigner>(protocol::DeviceSigner::from_seed(seed));
  protocol::DeviceId::Bytes id{};
  id[0] = 1;
  foundation::sync::LinkKeys keys{device, channel, protocol::DeviceId(id),
                                  foundation::crypto::SecretKey(foundation::crypto::SecretKey::Bytes{})};
  id[0] = 2;
  // The copy shares both signers and the secret key with the original; only the device id differs,
  // 2 against 1.
  foundation::sync::LinkKeys peer = keys;
  peer.device = protocol::DeviceId(id);
  const noise::Hash hash{};
  for (auto _ : state) {
    const auto hello = foundation::sync::handshake::greeting(keys, hash, 0, link::kProtocolVersion);
    benchmark::DoNotOptimize(foundation::sync::handshake::recognised(hello, peer, hash, 0));
  }
}
BENCHMARK(BM_HelloAnsweredAndRecognised);

// One message sealed by A and opened by B, per iteration.
void BM_ChannelMessage(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  noise::Key a{}, b{};
  // Makes the keys of the two directions differ.
  b[0] = 1;
  // Nothing drains this queue until the whole message is sealed, so it must have a free slot for
  // every frame, as the result of poll() is used at once. At 16 MiB, 4096 slots are enough if
  // frames carry 4096 message bytes on average.
  auto [out_tx, out_rx] = runtime::mpsc::channel<transport::Frame>(4096);
  // These ends only satisfy the constructors: frames reach the receiver through open(), not
  // through in_rx.
  auto [unused_tx, unused_rx] = runtime::mpsc::channel<transport::Frame>(1);
  auto [in_tx, in_rx] = runtime::mpsc::channel<transport::Frame>(1);
  auto [unused_out_tx, unused_out_rx] = runtime::mpsc::channel<transport::Frame>(1);
  link::Channel sender(noise::TransportState(noise::CipherState(a), noise::CipherState(b)), std::move(out_tx),
                       std::move(unused_rx));
  // The ciphers are in the reverse order of the sender's, so that what one side seals with a the
  // other opens with a.
  link::Channel receiver(noise::TransportState(noise::CipherState(b), noise::CipherState(a)),
                         std::move(unused_out_tx), std::move(in_rx));
  const link::Bytes message(size, 0x5A);
  for (auto _ : state) {
    if (!sender.queue(message)) state.SkipWithError("seal failed");
    while (sender.has_outgoing()) (void)sender.on_slot(std::move(*sender.reserve_source().poll()));
    for (auto frame = out_rx.try_recv(); frame; frame = out_rx.try_recv()) {
      if (!receiver.open(*frame, link::kMessageLimit)) state.SkipWithError("open failed");
    }
    benchmark::DoNotOptimize(receiver.take());
  }
  // Counts message bytes once per iteration, without what sealing adds.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ChannelMessage)->Arg(64)->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
