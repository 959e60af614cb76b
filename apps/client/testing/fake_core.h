// The one fake core of the client's unit tests: an in-process api::CoreLibrary that
// records every call with its decoded arguments and leaves the test to answer, when and
// in the order it chooses. Answers are encoded by the real codec and posted to the
// client as the core posts them, so they travel the adapter's road to the GUI thread;
// `deliver()` runs what has arrived there. Synchronous functions answer from handlers
// the test sets, streams by `push` and `end`. Unanswered calls are listed when a test
// fails. One fake core at a time in a process.
#pragma once

#include <QtCore/qcoreapplication.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "api/client.h"
#include "api/codec.h"
#include "api/function_types.h"

namespace client::testing {

// Runs every job that has reached the GUI thread.
inline void deliver() { QCoreApplication::sendPostedEvents(); }

class FakeCore {
 public:
  // One received call.
  struct Call {
    api::Fn fn{};
    std::int64_t port = 0;  // where its answer goes (none for a synchronous call)
    std::shared_ptr<const void> args;  // the function's decoded api::<fn>_args
    bool taken = false;  // handed to the test by `take`
    bool answered = false;
  };

  template <api::Fn F>
  class Pending;

  // The library's content hash is the client's unless another is given.
  explicit FakeCore(std::uint32_t content_hash = api::kContentHash);
  ~FakeCore();
  FakeCore(const FakeCore&) = delete;
  FakeCore& operator=(const FakeCore&) = delete;

  std::shared_ptr<api::CoreLibrary> library() const { return library_; }
  // A client over this library with the adapter's executor, made on first use.
  api::CoreClient& client();

  // The oldest call of F not taken yet; none (a test failure listing what is pending)
  // when there is none.
  template <api::Fn F>
  std::optional<Pending<F>> take() {
    std::shared_ptr<Call> call = claim(F);
    if (!call) {
      ADD_FAILURE() << "no unanswered call of " << name(F) << "; unanswered: " << unanswered();
      return std::nullopt;
    }
    return Pending<F>(*this, std::move(call));
  }
  // Whether a call of F waits to be taken.
  bool waiting(api::Fn fn) const;
  // How many calls of F arrived, answered or not.
  std::size_t count(api::Fn fn) const;
  // Every call in the order received.
  std::vector<api::Fn> received() const;
  // The unanswered calls, oldest first, by name ("none" when there are none).
  std::string unanswered() const;

  // The answer of a synchronous function from now on; without one it answers a fault.
  template <api::Fn F>
  void handle(std::function<api::CallResult<typename api::FunctionTypes<F>::result>(
                  const typename api::FunctionTypes<F>::args&)>
                  handler) {
    using Types = api::FunctionTypes<F>;
    std::lock_guard hold(mutex_);
    handlers_[F] = [handler = std::move(handler)](const void* args, api::Writer& reply) {
      auto result = handler(*static_cast<const typename Types::args*>(args));
      if (!result) return encodeFailure(reply, result.error());
      reply.put(static_cast<std::uint8_t>(api::Action::success));
      if constexpr (!std::is_void_v<typename Types::result>) api::put(reply, *result);
    };
  }
  // A synchronous function's answer as a fixed value.
  template <api::Fn F, class V>
  void answerAlways(V value) {
    using Types = api::FunctionTypes<F>;
    handle<F>([value](const typename Types::args&) -> api::CallResult<typename Types::result> { return value; });
  }

  static std::string name(api::Fn fn);
  static void encodeFailure(api::Writer& reply, const api::CallError& error);

 private:
  template <api::Fn F>
  friend class Pending;
  friend struct FakeEntries;

  std::shared_ptr<Call> claim(api::Fn fn);
  // Hands an encoded frame to the client on `port`, as the core's post does.
  void post(std::int64_t port, api::Writer& frame);
  void markAnswered(Call& call);

  void received(std::uint32_t fn, std::int64_t port, std::uint8_t* ptr, std::uint32_t cap, std::uint32_t len);
  std::pair<std::uint8_t*, std::uint32_t> receivedSync(std::uint32_t fn, std::uint8_t* ptr, std::uint32_t cap,
                                                       std::uint32_t len);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Call>> calls_;
  std::map<api::Fn, std::function<void(const void*, api::Writer&)>> handlers_;
  void* ui_data_ = nullptr;
  bool (*post_)(void*, std::int64_t, std::uint8_t*, std::uint32_t) = nullptr;
  std::shared_ptr<api::CoreLibrary> library_;
  std::unique_ptr<api::CoreClient> client_;
};

// A call the test answers once: a value, an error or a fault; a stream call also takes
// items and its end.
template <api::Fn F>
class FakeCore::Pending {
 public:
  using Types = api::FunctionTypes<F>;

  Pending(FakeCore& core, std::shared_ptr<Call> call) : core_(&core), call_(std::move(call)) {}

  const typename Types::args& args() const { return *static_cast<const typename Types::args*>(call_->args.get()); }

  template <class V>
  void answer(const V& value) {
    api::Writer frame;
    frame.put(static_cast<std::uint8_t>(api::Action::success));
    api::put(frame, static_cast<const typename Types::result&>(value));
    finish(frame);
  }
  void answer() {
    static_assert(std::is_void_v<typename Types::result>);
    api::Writer frame;
    frame.put(static_cast<std::uint8_t>(api::Action::success));
    finish(frame);
  }
  // A CoreError with its code, attempts left and seconds before a retry.
  void fail(api::CoreErrorCode code, std::optional<std::uint32_t> attempts = std::nullopt,
            std::optional<std::uint32_t> seconds = std::nullopt) {
    api::Writer frame;
    encodeFailure(frame, api::CallError::of(api::CoreError{code, attempts, seconds, std::nullopt}));
    finish(frame);
  }
  // An internal fault of the core, with its text.
  void fault(const std::string& text) {
    api::Writer frame;
    encodeFailure(frame, api::CallError::fault(text));
    finish(frame);
  }

  // A stream's next item, to its sink.
  template <class V>
  void push(const V& item) {
    api::Writer frame;
    frame.put(static_cast<std::uint8_t>(api::Action::success));
    api::put(frame, static_cast<const typename Types::item&>(item));
    core_->post(args().sink.port, frame);
  }
  // The stream's end, to its sink.
  void end() {
    api::Writer frame;
    frame.put(static_cast<std::uint8_t>(api::Action::end_of_stream));
    core_->post(args().sink.port, frame);
  }

 private:
  void finish(api::Writer& frame) {
    core_->markAnswered(*call_);
    core_->post(call_->port, frame);
  }

  FakeCore* core_;
  std::shared_ptr<Call> call_;
};

}  // namespace client::testing
