// The client's side of the boundary: the core library loaded by path, with its content
// hash checked, and the client that calls its functions. Replies of asynchronous calls
// reach their callbacks through the injected executor, never on the core's threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "api/records.h"
#include "api/wire.h"
#include "result/result.h"

extern "C" {
typedef struct {
  std::uint8_t* ptr;
  std::uint32_t cap;
} TallisBuffer;
typedef struct {
  std::uint8_t* ptr;
  std::uint32_t len;
} TallisReply;
}

namespace api {

// Why a call failed: the core's CoreError, a fault (its text), a reply with an action
// this side does not know, or a reply it cannot decode.
struct CallError {
  enum class Kind : std::uint8_t { core, fault, unsupported_action, bad_reply, end_of_stream };
  Kind kind = Kind::bad_reply;
  CoreError core;
  std::string text;

  static CallError of(CoreError e) { return {Kind::core, std::move(e), {}}; }
  static CallError fault(std::string text) { return {Kind::fault, {}, std::move(text)}; }
  static CallError bad(std::string text) { return {Kind::bad_reply, {}, std::move(text)}; }
  static CallError unsupported(std::uint32_t action) {
    return {Kind::unsupported_action, {}, "Unsupported message (action=" + std::to_string(action) + ")"};
  }
  std::string message() const;
};

template <class T>
using CallResult = result::Result<T, CallError>;

// The library's entry points, resolved once.
struct CoreEntries {
  std::uint32_t (*content_hash)();
  void (*runtime_setup)(void*, bool (*)(void*, std::int64_t, std::uint8_t*, std::uint32_t));
  TallisBuffer (*buffer_new)(std::uint32_t);
  TallisBuffer (*buffer_resize)(std::uint8_t*, std::uint32_t, std::uint32_t);
  void (*buffer_free)(std::uint8_t*, std::uint32_t);
  void (*dispatch_async)(std::uint32_t, std::int64_t, std::uint8_t*, std::uint32_t, std::uint32_t);
  TallisReply (*dispatch_sync)(std::uint32_t, std::uint8_t*, std::uint32_t, std::uint32_t);
  void (*reply_free)(TallisReply);
};

class CoreLibrary {
 public:
  // Loads the library and refuses it when its content hash is not `expected`; the
  // error names both values.
  [[nodiscard]] static result::Result<std::shared_ptr<CoreLibrary>, std::string> open(const std::string& path,
                                                                                      std::uint32_t expected);
  [[nodiscard]] static result::Result<std::shared_ptr<CoreLibrary>, std::string> open(
      const std::string& path);
  // A library whose entry points are given rather than loaded (an in-process stand-in),
  // held to the same checks: every entry point present, the same content hash.
  [[nodiscard]] static result::Result<std::shared_ptr<CoreLibrary>, std::string> fromEntries(
      const CoreEntries& entries, std::uint32_t expected);
  CoreLibrary(const CoreLibrary&) = delete;
  CoreLibrary& operator=(const CoreLibrary&) = delete;
  // The library stays loaded: its pool threads run until the process ends.
  ~CoreLibrary() = default;

  const CoreEntries& entries() const { return entries_; }

 private:
  CoreLibrary() = default;
  CoreEntries entries_{};
};

class CoreClient {
 public:
  using Executor = std::function<void(std::function<void()>)>;
  // One per process: the core posts to the client that set its runtime up last.
  CoreClient(std::shared_ptr<CoreLibrary> library, Executor executor);
  CoreClient(const CoreClient&) = delete;
  CoreClient& operator=(const CoreClient&) = delete;
  ~CoreClient();

  // A request buffer of the core, grown through the core while encoding.
  Writer request() { return Writer(source_); }

  template <class Decode>
  auto call_sync(std::uint32_t fn, Writer& request, Decode decode)
      -> decltype(decode(std::declval<Reader&>())) {
    if (!request.ok()) return result::unexpected(CallError::bad("the request is too large"));
    TallisReply reply = sync_raw(fn, request);
    Reader r(reply.ptr, reply.len);
    auto out = decode(r);
    library_->entries().reply_free(reply);
    return out;
  }
  // `done` runs on the executor with the reply's reader, or with a local failure.
  void call_async(std::uint32_t fn, Writer& request, std::function<void(Reader*, CallError*)> done);

  // A port that receives a stream's frames, each handed to `frame` on the executor in the
  // order posted, until the end-of-stream frame (or any frame but an item) closes it.
  std::int64_t open_stream(std::function<void(Reader&)> frame);
  // Stops listening: the core's next post to the port fails, which ends its task.
  void close_stream(std::int64_t port);

  // The raw entry points, for tests that send what the typed calls never would.
  TallisReply sync_raw(std::uint32_t fn, Writer& request);
  void async_raw(std::uint32_t fn, std::uint8_t* ptr, std::uint32_t cap, std::uint32_t len,
                 std::function<void(Reader*, CallError*)> done);
  const CoreLibrary& library() const { return *library_; }

 private:
  static bool post(void* self, std::int64_t port, std::uint8_t* bytes, std::uint32_t len);

  std::shared_ptr<CoreLibrary> library_;
  Executor executor_;
  BufferSource source_{};
  std::mutex mutex_;
  std::unordered_map<std::int64_t, std::function<void(Reader*, CallError*)>> ports_;
  std::unordered_map<std::int64_t, std::shared_ptr<std::function<void(Reader&)>>> streams_;
  std::atomic<std::int64_t> next_port_{1};
};

}  // namespace api
