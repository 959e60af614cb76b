// Test helpers of the peer link: vault keys, Noise transport pairs, and running
// coroutines to completion from a test's thread.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "foundation/crypto/secret_key.h"
#include "foundation/sync/keys.h"
#include "noise/noise.h"

namespace foundation::sync::testing {

inline crypto::SecretKey key_of(std::uint8_t fill) {
  crypto::SecretKey::Bytes key;
  key.fill(fill);
  return crypto::SecretKey(key);
}

inline protocol::DeviceId device_of(std::uint8_t fill) {
  protocol::DeviceId::Bytes bytes;
  bytes.fill(fill);
  return protocol::DeviceId(bytes);
}

// The keys of device `device` in the vault of master key `vault`.
inline LinkKeys link_keys(std::uint8_t vault, std::uint8_t device) {
  SyncKeys sync = SyncKeys::derive(key_of(vault));
  protocol::Seed seed;
  seed.fill(static_cast<std::uint8_t>(0x80 | device));
  return LinkKeys{std::make_shared<const protocol::DeviceSigner>(protocol::DeviceSigner::from_seed(seed)),
                  sync.channel_signer, device_of(device), sync.peer_link_key};
}

// The initiator's and the responder's transport states of one handshake.
inline std::pair<noise::TransportState, noise::TransportState> transports() {
  noise::Key psk{};
  noise::HandshakeState i(noise::Role::initiator, psk, {}), r(noise::Role::responder, psk, {});
  auto m1 = i.write_message({});
  (void)r.read_message(*m1);
  auto m2 = r.write_message({});
  (void)i.read_message(*m2);
  return {std::move(*i.into_transport()), std::move(*r.into_transport())};
}

template <class T>
asio::awaitable<void> store(asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

// Runs `task` on a fresh single-threaded context until nothing is left to do.
template <class T>
T run_local(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  std::exception_ptr failure;
  asio::co_spawn(io, store(std::move(task), out), [&](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
  if (!out) throw std::logic_error("the task never finished");
  return std::move(*out);
}

}  // namespace foundation::sync::testing
