// Hostile inputs a damaged file or a misbehaving peer could send, built byte by byte:
// shared by the regression tests and the benchmark that times them at full size.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "crdt/document.h"
#include "crdt/sync.h"
#include "record/writer.h"

namespace crdt_hostile {

using Bytes = std::vector<std::uint8_t>;

// A deflated container (magic, version 1, inflated length, deflate stream) whose payload is
// `prefix` followed by `fill_len` copies of `fill`, deflated as a stream.
inline Bytes container(const char (&magic)[5], const Bytes& prefix, std::size_t fill_len,
                       std::uint8_t fill = 0) {
  record::Writer w;
  for (int i = 0; i < 4; ++i) w.u8(static_cast<std::uint8_t>(magic[i]));
  w.u8(1);
  w.u64(prefix.size() + fill_len);
  Bytes out = w.take();
  z_stream zs{};
  if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) std::abort();
  const Bytes block(std::size_t{1} << 20, fill);
  std::array<std::uint8_t, 1 << 16> buf{};
  auto pump = [&](const std::uint8_t* data, std::size_t n, int flush) {
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(n);
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, flush);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - zs.avail_out));
    } while (zs.avail_out == 0);
  };
  pump(prefix.data(), prefix.size(), Z_NO_FLUSH);
  for (std::size_t left = fill_len; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    left -= n;
    pump(block.data(), n, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  if (fill_len == 0) pump(nullptr, 0, Z_FINISH);
  deflateEnd(&zs);
  return out;
}

// A container that declares `inflated` bytes over `stream_len` bytes that are no deflate
// stream: what a size check must refuse before inflating anything.
inline Bytes forged_container(const char (&magic)[5], std::size_t inflated, std::size_t stream_len) {
  record::Writer w;
  for (int i = 0; i < 4; ++i) w.u8(static_cast<std::uint8_t>(magic[i]));
  w.u8(1);
  w.u64(inflated);
  Bytes out = w.take();
  out.resize(out.size() + stream_len, 0x55);
  return out;
}

// The fixed fields of a canonical change with no message.
inline Bytes change_header(const crdt::ActorId& actor, std::uint64_t seq, std::uint64_t start_op,
                           const std::vector<crdt::ChangeHash>& deps = {}) {
  record::Writer w;
  w.u8(1);
  w.bytes(actor);
  w.u64(seq);
  w.u64(start_op);
  w.i64(0);
  w.u8(0);
  w.count(deps.size());
  for (const auto& d : deps) w.fixed(d);
  return w.take();
}

// An incremental chunk of `inflated` bytes holding one change that claims as many ops as
// its bytes could hold; the ops are zero bytes (each five of them a valid put), and fewer
// than claimed.
inline Bytes chunk_claiming_ops(std::size_t inflated) {
  const Bytes head = change_header(crdt::ActorId(16, 7), 1, 1);
  const std::size_t fill = inflated - 32;
  record::Writer body;
  body.count(0);             // no other actor
  body.count(fill / 3 - 8);  // ops claimed: as many as the bytes could hold
  record::Writer w;
  w.count(1);
  w.u64(head.size() + body.size() + fill);
  w.raw(head);
  w.raw(body.bytes_written());
  return container("VCRI", w.bytes_written(), fill);
}

// The same, its ops zero-byte puts (five bytes each) as many as the bytes hold, but for one
// of no known kind `bad_at` bytes into them: nothing is wrong before that op.
inline Bytes chunk_with_bad_op_at(std::size_t inflated, std::size_t bad_at) {
  const Bytes head = change_header(crdt::ActorId(16, 7), 1, 1);
  const std::size_t ops_bytes = inflated - 64;
  record::Writer body;
  body.count(0);
  body.count(ops_bytes / 5);
  record::Writer w;
  w.count(1);
  w.u64(head.size() + body.size() + ops_bytes);
  w.raw(head);
  w.raw(body.bytes_written());
  const std::size_t ops_at = w.size();
  Bytes prefix = w.take();
  prefix.resize(ops_at + bad_at / 5 * 5, 0);
  prefix.push_back(0x7F);
  return container("VCRI", prefix, ops_at + ops_bytes - prefix.size());
}

// A full save of `inflated` bytes whose actor table claims one actor per byte.
inline Bytes save_claiming_actors(std::size_t inflated) {
  record::Writer w;
  w.count(inflated - 16);
  return container("VCRD", w.bytes_written(), inflated - w.size());
}

// A sync message carrying `packed` as its deflated changes.
inline Bytes message_with_packed(const Bytes& packed) {
  record::Writer w;
  w.u8(1);
  w.u8(8);  // the changes travel deflated
  w.count(0);
  w.count(0);
  w.bytes(packed);
  return w.take();
}

// A sync message whose deflated changes inflate to `inflated` bytes of zeros, claiming a
// change for every ten.
inline Bytes message_inflating_to(std::size_t inflated) {
  record::Writer list;
  list.count(inflated / 10);
  return message_with_packed(container("VCRS", list.bytes_written(), inflated - list.size()));
}

// One canonical change whose actor table names `n` other actors, each used by one put.
inline Bytes change_naming_actors(std::size_t n) {
  record::Writer body;
  body.count(n);
  for (std::size_t i = 0; i < n; ++i) {
    crdt::ActorId a(16, 0);
    for (std::size_t b = 0; b < 8; ++b) a[15 - b] = static_cast<std::uint8_t>((i + 1) >> (8 * b));
    a[0] = 0xAA;
    body.bytes(a);
  }
  body.count(n);
  for (std::size_t i = 0; i < n; ++i) {
    body.u8(i == 0 ? 0 : 0x80);  // a put, on the root after the first
    if (i == 0) body.u64(0);
    body.text("k" + std::to_string(i));
    body.u8(0);  // null
    body.count(1);
    body.u32(static_cast<std::uint32_t>(i + 1));  // a predecessor written by actor i + 1 ...
    body.i64(static_cast<std::int64_t>(i));       // ... as op 1
  }
  Bytes out = change_header(crdt::ActorId(16, 1), 1, 1);
  out.insert(out.end(), body.bytes_written().begin(), body.bytes_written().end());
  return out;
}

// One canonical change of `n` puts to one root key, each naming no predecessor.
inline Bytes change_piling_puts(std::size_t n) {
  record::Writer body;
  body.count(0);
  body.count(n);
  for (std::size_t i = 0; i < n; ++i) {
    body.u8(i == 0 ? 0 : 0x80);  // a put, on the root after the first
    if (i == 0) body.u64(0);
    body.text("k");
    body.u8(2);  // a signed integer
    body.i64(static_cast<std::int64_t>(i));
    body.count(0);
  }
  Bytes out = change_header(crdt::ActorId(16, 4), 1, 1);
  out.insert(out.end(), body.bytes_written().begin(), body.bytes_written().end());
  return out;
}

// A sync message asking for `n` changes whose hashes share their first 8 bytes.
inline crdt::SyncMessage message_needing_alike(std::size_t n) {
  crdt::SyncMessage m;
  for (std::size_t i = 0; i < n; ++i) {
    crdt::ChangeHash h{};
    h.fill(0x5A);
    for (std::size_t b = 0; b < 8; ++b) h[31 - b] = static_cast<std::uint8_t>(i >> (8 * b));
    m.need.push_back(h);
  }
  return m;
}

// `n` changes of one actor, each after the previous, all waiting for a first change that
// is never sent (`withheld`).
struct WaitingChain {
  Bytes withheld;
  std::vector<Bytes> changes;
};
inline WaitingChain waiting_chain(std::size_t n) {
  crdt::Document d(crdt::ActorId(16, 9));
  WaitingChain out;
  for (std::size_t i = 0; i <= n; ++i) {
    if (!d.put(crdt::kRoot, "k", static_cast<std::int64_t>(i))) std::abort();
    const auto h = d.commit();
    auto bytes = d.change_bytes(*h);
    if (i == 0)
      out.withheld = std::move(*bytes);
    else
      out.changes.push_back(std::move(*bytes));
  }
  return out;
}

}  // namespace crdt_hostile
