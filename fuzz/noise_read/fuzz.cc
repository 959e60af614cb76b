// Reads arbitrary bytes as a Noise message. The first byte picks the reader: the
// responder's message 1, the initiator's message 2 (after its own message 1), or
// a transport message after a whole handshake. The keys and ephemerals are fixed,
// so seeds that authenticate lead the fuzzer past the tag.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "noise/noise.h"

namespace {

noise::Key filled(std::uint8_t b) {
  noise::Key key;
  key.fill(b);
  return key;
}

const noise::Key kPsk = filled(1);
constexpr std::uint8_t kPrologue[] = {'V', 'l', 'D', 'n', 1, 'V', 'l', 'D', 'n', 1};

noise::HandshakeState initiator() { return {noise::Role::initiator, kPsk, kPrologue, filled(2)}; }
noise::HandshakeState responder() { return {noise::Role::responder, kPsk, kPrologue, filled(3)}; }

void check_payload(const noise::Bytes& payload, std::span<const std::uint8_t> message, std::size_t overhead) {
  if (payload.size() + overhead != message.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> message(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto r = responder();
      if (auto payload = r.read_message(message)) {
        check_payload(*payload, message, noise::kDhLen + noise::kTagLen);
        if (!r.write_message({})) std::abort();
      }
      break;
    }
    case 1: {
      auto i = initiator();
      if (!i.write_message({})) std::abort();
      if (auto payload = i.read_message(message)) {
        check_payload(*payload, message, noise::kDhLen + noise::kTagLen);
        if (!i.is_finished() || !i.into_transport()) std::abort();
      }
      break;
    }
    default: {
      auto i = initiator();
      auto r = responder();
      auto m1 = i.write_message({});
      if (!m1 || !r.read_message(*m1)) std::abort();
      auto m2 = r.write_message({});
      if (!m2 || !i.read_message(*m2)) std::abort();
      auto receiving = r.into_transport();
      if (!receiving) std::abort();
      if (auto payload = receiving->read_message(message)) check_payload(*payload, message, noise::kTagLen);
      break;
    }
  }
  return 0;
}
