// The call path of the Core API: decoding a request on the caller's thread, running the
// handler inline (sync) or on the worker pool (async, stream), and the reply frame.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "api/codec.h"
#include "api/outcome.h"

extern "C" {
typedef struct {
  std::uint8_t* ptr;
  std::uint32_t len;
} TallisReply;
}

namespace app {
class App;
class Session;
}  // namespace app

namespace core_api {

// One decoded request, ready to run.
struct Call {
  virtual ~Call() = default;
  virtual void run(interop::Frame& frame, api::Writer& reply) = 0;
};

// Reads a function's arguments; false on malformed data (the reader holds the text).
using Decoder = bool (*)(api::Reader&, std::unique_ptr<Call>&);
// By number - 1; null for a function whose arguments are not declared yet.
extern const Decoder kDecoders[api::kFunctionCount];

void answer_empty(api::Writer& w);
void answer_error(api::Writer& w, const api::CoreError& e);

// A success frame sized once: the action byte and the value in one block.
template <class T>
void answer(api::Writer& w, const T& value) {
  const std::size_t size = api::wire_size(value);
  w.reserve_filled(1 + size);
  answer_empty(w);
  api::put_sized(w, value, size);
}
template <class T>
void answer(api::Writer& w, const Outcome<T>& r) {
  if (!r) return answer_error(w, r.error());
  if constexpr (std::is_void_v<T>)
    answer_empty(w);
  else
    answer(w, *r);
}

// Room for a success frame that writes a list of `count` values one by one, then `rest`
// bytes: sized from a few values spread over the list (`sample(i)` makes the i-th) with a
// quarter more for longer ones, in one block; a list that outgrows it doubles the block.
template <class Sample>
void reserve_list(api::Writer& w, std::size_t count, std::size_t rest, Sample&& sample) {
  const std::size_t samples = count < 8 ? count : 8;
  std::size_t sampled = 0;
  for (std::size_t i = 0; i < samples; ++i) sampled += api::wire_size(sample(i * count / samples));
  const std::size_t each = samples ? sampled / samples : 0;
  w.reserve(1 + 4 + count * (each + each / 4) + rest);
}

// The gates of a function's needs: notInitialized before init_core, locked without a
// session.
[[nodiscard]] Outcome<void> pass_gates(interop::Frame& frame, api::Needs needs);
// The gates as handlers take them: the App, or notInitialized; the running session (a
// reference held until the call answers), or notInitialized, then locked.
[[nodiscard]] Outcome<app::App*> with_app(interop::Frame& frame);
[[nodiscard]] Outcome<std::shared_ptr<app::Session>> with_session(interop::Frame& frame);

void dispatch_async(interop::Frame& frame, std::uint32_t fn, std::int64_t port, std::uint8_t* ptr,
                    std::uint32_t cap, std::uint32_t len);
TallisReply dispatch_sync(interop::Frame& frame, std::uint32_t fn, std::uint8_t* ptr, std::uint32_t cap,
                          std::uint32_t len);

}  // namespace core_api
