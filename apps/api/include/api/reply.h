// Decoding a reply frame into a call's result.
#pragma once

#include <type_traits>

#include "api/client.h"
#include "api/codec.h"

namespace api {

CallResult<void> decode_failure(Reader& r, std::uint8_t action, bool has_error);

template <class T>
CallResult<T> decode_reply(Reader& r, bool has_error) {
  std::uint8_t action = 0;
  if (!r.get(action)) return result::unexpected(CallError::bad("empty reply"));
  if (action != 0) return result::unexpected(std::move(decode_failure(r, action, has_error)).error());
  if constexpr (std::is_void_v<T>) {
    if (r.remaining() != 0) return result::unexpected(CallError::bad("trailing bytes in the reply"));
    return {};
  } else {
    T value{};
    if (!get(r, value)) return result::unexpected(CallError::bad(r.fault()));
    if (r.remaining() != 0) return result::unexpected(CallError::bad("trailing bytes in the reply"));
    return value;
  }
}

}  // namespace api
