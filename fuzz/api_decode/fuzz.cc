// The Core API's decoders over arbitrary bytes. The first byte picks what is read:
// a request of any function (as the core decodes it), a reply frame of any function
// (as the client decodes it), or a record that must re-encode to bytes decoding to
// the same value. The second byte picks the function or record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "api/dispatch.h"
#include "api/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0] % 3;
  const std::uint8_t pick = data[1];
  api::Reader r(data + 2, size - 2);
  const std::uint32_t fn = pick % api::kFunctionCount + 1;
  switch (mode) {
    case 0: {
      if (const auto decoder = core_api::kDecoders[fn - 1]) {
        std::unique_ptr<core_api::Call> call;
        decoder(r, call);
      }
      break;
    }
    case 1: {
      std::uint8_t action = 0;
      if (!r.get(action)) break;
      if (action == 0) {
        api::probe::decode_result(fn, r);
      } else if (action == 1) {
        api::CoreError e;
        api::get(r, e);
      } else if (action == 3) {
        std::string text;
        r.get(text);
      }
      break;
    }
    default: api::probe::round_trip(pick % api::probe::kRecordCount, r); break;
  }
  return 0;
}
