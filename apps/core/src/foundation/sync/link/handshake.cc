/*
 * Brings a raw pipe to an authenticated channel in fixed steps: preambles, one Noise message each
 * way, then a Hello each way inside the encrypted channel. In the preamble and Hello steps both
 * sides send before they wait; the Noise messages take turns, the initiator first. The handshake
 * hash ties the last step to the earlier ones, as each Hello answers a challenge made from it. The
 * pipe is moved along from step to step and ends up inside the channel.
 */
#include "foundation/sync/link/handshake.h"

#include <algorithm>

#include "blake3/blake3.h"
#include "foundation/crypto/contexts.h"
#include "runtime/select.h"
#include "runtime/time.h"

namespace foundation::sync::handshake {

namespace {

// Both Noise messages have this length: an ephemeral public key and the tag of an empty payload.
constexpr std::size_t kNoiseMessage = noise::kDhLen + noise::kTagLen;

// The next raw frame, only when it has exactly `size` bytes and comes within `limit`.
asio::awaitable<std::optional<transport::Frame>> receive_exactly(transport::Pipe& pipe, std::size_t size,
                                                                 runtime::Clock::duration limit) {
  // When no deadline can be computed from `limit`, the wait has practically no end.
  const auto deadline = runtime::deadline_after(limit).value_or(runtime::Clock::time_point::max());
  auto ready = co_await runtime::select(pipe.incoming.recv_source(), runtime::at(deadline));
  if (ready.index() != 0) co_return std::nullopt;
  auto frame = std::move(std::get<0>(ready));
  if (!frame || frame->size() != size) co_return std::nullopt;
  co_return frame;
}

}  // namespace

Preamble preamble() { return {'V', 'l', 'D', 'n', static_cast<std::uint8_t>(link::kProtocolVersion)}; }

std::optional<std::uint16_t> agreed_version(std::span<const std::uint8_t> frame) {
  const Preamble own = preamble();
  // The first four bytes must match; the fifth is the version and may differ.
  if (frame.size() != own.size() || !std::equal(own.begin(), own.begin() + 4, frame.begin())) return std::nullopt;
  if (frame[4] < 1) return std::nullopt;
  // The lower of the two versions: a peer announcing 3 to this side's 1 agrees on 1.
  return std::min<std::uint16_t>(frame[4], link::kProtocolVersion);
}

asio::awaitable<bool> send(transport::Pipe& pipe, transport::Frame bytes) {
  auto sent = co_await pipe.outgoing.send(std::move(bytes));
  co_return sent.has_value();
}

protocol::Challenge challenge(const noise::Hash& hash, std::uint8_t role) {
  blake3::Hasher hasher = blake3::Hasher::derive_key(crypto::contexts::kPeerLinkChallenge);
  // The role makes the two challenges of one handshake differ, so a Hello sent back to its own
  // sender does not verify.
  hasher.update(std::span(&role, 1));
  hasher.update(hash);
  return hasher.finalize();
}

link::Hello greeting(const LinkKeys& keys, const noise::Hash& hash, std::uint8_t role, std::uint16_t version) {
  return link::Hello{version, protocol::Credential::answer_for(protocol::HelloKind::peer, challenge(hash, role),
                                                               *keys.channel_signer, keys.device,
                                                               *keys.device_signer)};
}

std::optional<Recognised> recognised(const link::Hello& hello, const LinkKeys& keys, const noise::Hash& hash,
                                     std::uint8_t peer_role) {
  auto channel = hello.credential.verify_for(protocol::HelloKind::peer, challenge(hash, peer_role));
  // A credential may verify and still belong to another channel, so the channel is compared as
  // well.
  if (!channel || *channel != keys.channel_signer->channel_id()) return std::nullopt;
  // Ends a link that this device has made to itself.
  if (hello.credential.device == keys.device) return std::nullopt;
  return Recognised{hello.credential.device, hello.credential.device_key, hello.version};
}

asio::awaitable<std::optional<Established>> establish(transport::Pipe pipe, const LinkKeys& keys,
                                                      runtime::Clock::duration first_message) {
  const Preamble own = preamble();
  transport::Frame own_frame(own.begin(), own.end());
  const bool preamble_sent = co_await send(pipe, std::move(own_frame));
  if (!preamble_sent) co_return std::nullopt;
  auto theirs = co_await receive_exactly(pipe, own.size(), first_message);
  // The agreed number is only tested for presence here; each side states its version again in its
  // Hello.
  if (!theirs || !agreed_version(*theirs)) co_return std::nullopt;

  const bool initiator = pipe.role == transport::Role::Initiator;
  std::array<std::uint8_t, 10> prologue{};
  // The initiator's preamble comes first on both sides, so both build the same prologue; had a
  // preamble been changed on the way, the prologues would differ and the Noise messages would fail
  // to open. Either branch gives a temporary, whose life the reference extends.
  const auto& first = initiator ? transport::Frame(own.begin(), own.end()) : *theirs;
  const auto& second = initiator ? *theirs : transport::Frame(own.begin(), own.end());
  std::copy(first.begin(), first.end(), prologue.begin());
  // Both frames are exactly 5 bytes, as receive_exactly() has checked, so they fill the 10 bytes.
  std::copy(second.begin(), second.end(), prologue.begin() + 5);

  noise::HandshakeState noise(initiator ? noise::Role::initiator : noise::Role::responder, keys.peer_link_key.bytes(),
                              prologue);
  if (initiator) {
    auto m1 = noise.write_message({});
    if (!m1) co_return std::nullopt;
    const bool sent = co_await send(pipe, std::move(*m1));
    if (!sent) co_return std::nullopt;
    auto m2 = co_await receive_exactly(pipe, kNoiseMessage, first_message);
    if (!m2 || !noise.read_message(*m2)) co_return std::nullopt;
  } else {
    auto m1 = co_await receive_exactly(pipe, kNoiseMessage, first_message);
    // The pre-shared key is mixed in before the first message, so a different key or prologue
    // already fails here, before the responder has sent any Noise message.
    if (!m1 || !noise.read_message(*m1)) co_return std::nullopt;
    auto m2 = noise.write_message({});
    if (!m2) co_return std::nullopt;
    const bool sent = co_await send(pipe, std::move(*m2));
    if (!sent) co_return std::nullopt;
  }
  const noise::Hash hash = noise.handshake_hash();
  auto transport_state = noise.into_transport();
  if (!transport_state) co_return std::nullopt;
  co_return Established{link::Channel(std::move(*transport_state), std::move(pipe.outgoing), std::move(pipe.incoming)),
                        hash};
}

asio::awaitable<std::optional<Opened>> open(transport::Pipe pipe, const LinkKeys& keys, std::uint16_t version,
                                            runtime::Clock::duration first_message) {
  // Read now, because the pipe is moved away in the next statement.
  const auto own_role = static_cast<std::uint8_t>(pipe.role);
  auto established = co_await establish(std::move(pipe), keys, first_message);
  if (!established) co_return std::nullopt;
  auto& channel = established->channel;

  const auto hello = link::encoded(greeting(keys, established->hash, own_role, version));
  const bool hello_sent = co_await channel.send(hello, link::kAdmissionMessageLimit);
  if (!hello_sent) co_return std::nullopt;
  auto received = co_await channel.receive(link::kAdmissionMessageLimit);
  if (!received) co_return std::nullopt;
  auto peer_hello = link::decode_hello(*received);
  if (!peer_hello) co_return std::nullopt;
  // The peer has the other role; the xor relies on the two roles being 0 and 1.
  auto peer = recognised(*peer_hello, keys, established->hash, own_role ^ 1);
  if (!peer) co_return std::nullopt;
  co_return Opened{std::move(channel), *peer};
}

}  // namespace foundation::sync::handshake
