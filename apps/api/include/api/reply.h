// Decoding a reply frame into a call's result.
#pragma once

#include <functional>
#include <type_traits>

#include "api/client.h"
#include "api/codec.h"

namespace api {

CallResult<void> decode_failure(Reader& r, std::uint8_t action, bool has_error);
// Reads the action byte: true when the value follows, else `failure` says why not.
bool reply_succeeded(Reader& r, bool has_error, CallError& failure);
// Why a success frame's value did not read to the end: the reader's fault, or bytes left.
CallError bad_reply_value(const Reader& r);

template <class T>
CallResult<T> decode_reply(Reader& r, bool has_error) {
  CallError failure;
  if (!reply_succeeded(r, has_error, failure)) return result::unexpected(std::move(failure));
  if constexpr (std::is_void_v<T>) {
    if (r.remaining() != 0) return result::unexpected(bad_reply_value(r));
    return {};
  } else {
    T value{};
    if (!get(r, value) || r.remaining() != 0) return result::unexpected(bad_reply_value(r));
    return value;
  }
}

// The typed calls' reply handlers, one per result type rather than one per function, so
// the generated calls instantiate the decoder and its callback wrapper once for each type.
template <class T>
struct SyncReply {
  bool has_error;
  CallResult<T> operator()(Reader& r) const { return decode_reply<T>(r, has_error); }
};
template <class T>
struct AsyncReply {
  std::function<void(CallResult<T>)> done;
  bool has_error;
  void operator()(Reader* r, CallError* failed) const {
    if (failed) return done(result::unexpected(std::move(*failed)));
    done(decode_reply<T>(*r, has_error));
  }
};

}  // namespace api
