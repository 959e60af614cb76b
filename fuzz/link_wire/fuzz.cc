// Decodes arbitrary bytes as each record of the peer link: Hello, Verdict,
// Message (both readers) and SyncPayload with its Generation. Whatever decodes
// must encode and decode again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "foundation/sync/link/wire.h"

namespace peer = foundation::sync::link;

namespace {

void check_message(std::span<const std::uint8_t> input) {
  auto decoded = peer::decode_message(input);
  auto moved = peer::decode_message(peer::Bytes(input.begin(), input.end()));
  if (decoded.has_value() != moved.has_value()) std::abort();
  if (!decoded) return;
  auto bytes = peer::encoded(*decoded);
  if (!bytes) std::abort();  // a decoded document name is UTF-8
  if (peer::encoded(*moved) != bytes) std::abort();
  auto again = peer::decode_message(*bytes);
  if (!again || peer::encoded(*again) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  if (auto hello = peer::decode_hello(input)) {
    const auto bytes = peer::encoded(*hello);
    auto again = peer::decode_hello(bytes);
    if (!again || !(*again == *hello)) std::abort();
  }

  if (auto verdict = peer::decode_verdict(input)) {
    const auto bytes = peer::encoded(*verdict);
    auto again = peer::decode_verdict(bytes);
    if (!again || !(*again == *verdict)) std::abort();
  }

  check_message(input);

  record::Reader reader(input);
  if (auto payload = peer::read_sync_payload(reader)) {
    record::Writer writer;
    if (!peer::encode_into(writer, *payload)) std::abort();
    record::Reader again_reader(writer.bytes_written());
    auto again = peer::read_sync_payload(again_reader);
    if (!again || !again_reader.at_end()) std::abort();
    record::Writer again_writer;
    if (!peer::encode_into(again_writer, *again) || again_writer.bytes_written() != writer.bytes_written()) {
      std::abort();
    }
  }
  return 0;
}
