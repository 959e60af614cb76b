/*
 * Loads the core from a shared library, accepts it only if its interface hash is the expected one,
 * and carries calls to it as byte buffers. An asynchronous call stores its callback under a new
 * port number; the core answers through post, which looks the port up, takes charge of the bytes
 * and hands the callback to the executor. Streams work alike, but their handler stays registered
 * from frame to frame. Both port maps share one mutex and one counter, so a port is never in both.
 * The reply helpers turn the leading action byte into success or a CallError.
 */
#include "api/client.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "api/codec.h"
#include "api/reply.h"

namespace api {

namespace {

// Eight padded digits, the prefix and the terminator need 11 bytes, so 16 are enough: 42 gives
// 0x0000002A.
std::string hex32(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

}  // namespace

std::string CallError::message() const {
  switch (kind) {
    case Kind::core:
      return std::string("core error ") + name_of(core.code) +
             (core.detail ? ": " + *core.detail : std::string());
    case Kind::end_of_stream: return "end of stream";
    default: return text;
  }
}

// Expects a reader that stands just past the action byte. Action 0 would come out as unsupported
// here, so reply_succeeded filters success out first.
CallResult<void> decode_failure(Reader& r, std::uint8_t action, bool has_error) {
  switch (action) {
    case 1: {
      if (!has_error) {
        // The dump starts at the first byte of the reply, not at the reader's position, so it
        // shows the action as well: a reply of 1, 0xFF ends the message with 01ff.
        std::string hex;
        char byte[4];
        for (std::size_t i = 0; i < r.size(); ++i) {
          std::snprintf(byte, sizeof byte, "%02x", r.data()[i]);
          hex += byte;
        }
        return result::unexpected(CallError::bad("an error reply to a function without errors: " + hex));
      }
      CoreError e;
      // An error has to fill the rest of the reply exactly: bytes left after it are refused like a
      // failed decode.
      if (!get(r, e) || r.remaining() != 0)
        return result::unexpected(CallError::bad("undecodable error: " + r.fault()));
      return result::unexpected(CallError::of(std::move(e)));
    }
    case 2: return result::unexpected(CallError{CallError::Kind::end_of_stream, {}, {}});
    case 3: {
      std::string text;
      if (!r.get(text)) return result::unexpected(CallError::bad("undecodable fault: " + r.fault()));
      return result::unexpected(CallError::fault(std::move(text)));
    }
    default: return result::unexpected(CallError::unsupported(action));
  }
}

// On true the reader stands at the value and failure is untouched; on false failure is set.
bool reply_succeeded(Reader& r, bool has_error, CallError& failure) {
  std::uint8_t action = 0;
  if (!r.get(action)) {
    failure = CallError::bad("empty reply");
    return false;
  }
  if (action == 0) return true;
  // Each path of decode_failure yields an error, so error() is read without a check.
  failure = std::move(decode_failure(r, action, has_error)).error();
  return false;
}

// Meant for a value that failed to decode or did not use up the reply: if the reader has no fault,
// leftover bytes are what remains to blame.
CallError bad_reply_value(const Reader& r) {
  return CallError::bad(r.ok() ? "trailing bytes in the reply" : r.fault());
}

result::Result<std::shared_ptr<CoreLibrary>, std::string> CoreLibrary::open(const std::string& path) {
  return open(path, kContentHash);
}

result::Result<std::shared_ptr<CoreLibrary>, std::string> CoreLibrary::open(const std::string& path,
                                                                            std::uint32_t expected) {
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps the
  // core's symbols out of the lookups of libraries loaded afterwards.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return result::unexpected(std::string("cannot load the core library: ") + dlerror());
  CoreEntries e{};
  bool missing = false;
  auto find = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
    if (!slot) missing = true;
  };
  find(e.content_hash, "tallis_content_hash");
  find(e.runtime_setup, "tallis_runtime_setup");
  find(e.buffer_new, "tallis_buffer_new");
  find(e.buffer_resize, "tallis_buffer_resize");
  find(e.buffer_free, "tallis_buffer_free");
  find(e.dispatch_async, "tallis_dispatch_async");
  find(e.dispatch_sync, "tallis_dispatch_sync");
  find(e.reply_free, "tallis_reply_free");
  // The handle is never closed: the core's threads live until the process ends.
  if (missing) return result::unexpected(std::string("the core library lacks an entry point"));
  return fromEntries(e, expected);
}

result::Result<std::shared_ptr<CoreLibrary>, std::string> CoreLibrary::fromEntries(const CoreEntries& e,
                                                                                   std::uint32_t expected) {
  if (!e.content_hash || !e.runtime_setup || !e.buffer_new || !e.buffer_resize || !e.buffer_free ||
      !e.dispatch_async || !e.dispatch_sync || !e.reply_free)
    return result::unexpected(std::string("the core library lacks an entry point"));
  // The hash is the first thing asked of the core: on a mismatch no other entry has been called.
  const std::uint32_t found = e.content_hash();
  if (found != expected)
    return result::unexpected("the core library's interface " + hex32(found) + " is not the client's " +
                              hex32(expected));
  std::shared_ptr<CoreLibrary> library(new CoreLibrary());
  library->entries_ = e;
  return library;
}

CoreClient::CoreClient(std::shared_ptr<CoreLibrary> library, Executor executor)
    : library_(std::move(library)), executor_(std::move(executor)) {
  source_.context = library_.get();
  // The lambdas capture nothing, so they convert to plain function pointers and find the library
  // through context. The unnamed argument is the number of bytes in use, which the core's resize
  // does not take.
  source_.grow = [](void* context, std::uint8_t* old, std::uint32_t old_cap, std::uint32_t,
                    std::uint32_t new_cap) -> std::uint8_t* {
    const auto& entries = static_cast<CoreLibrary*>(context)->entries();
    TallisBuffer b = old ? entries.buffer_resize(old, old_cap, new_cap) : entries.buffer_new(new_cap);
    return b.ptr;
  };
  source_.release = [](void* context, std::uint8_t* ptr, std::uint32_t cap) {
    static_cast<CoreLibrary*>(context)->entries().buffer_free(ptr, cap);
  };
  // Registered last, once the buffer source is set. The core is given this object's address, so
  // the client must stay where it is until the destructor replaces the registration.
  library_->entries().runtime_setup(this, &CoreClient::post);
}

CoreClient::~CoreClient() { library_->entries().runtime_setup(nullptr, nullptr); }

TallisReply CoreClient::sync_raw(std::uint32_t fn, Writer& request) {
  // Read before release(), which zeroes both and leaves the writer without a block to free.
  const std::uint32_t cap = request.capacity(), len = request.size();
  std::uint8_t* ptr = request.release();
  return library_->entries().dispatch_sync(fn, ptr, cap, len);
}

void CoreClient::call_async(std::uint32_t fn, Writer& request,
                            std::function<void(Reader*, CallError*)> done) {
  if (!request.ok()) {
    // done gets exactly one non-null pointer: an error here, a reader in post. Either points into
    // the running task and is valid only until done returns.
    executor_([done = std::move(done)] {
      auto failed = CallError::bad("the request is too large");
      done(nullptr, &failed);
    });
    return;
  }
  const std::uint32_t cap = request.capacity(), len = request.size();
  std::uint8_t* ptr = request.release();
  async_raw(fn, ptr, cap, len, std::move(done));
}

void CoreClient::async_raw(std::uint32_t fn, std::uint8_t* ptr, std::uint32_t cap, std::uint32_t len,
                           std::function<void(Reader*, CallError*)> done) {
  const std::int64_t port = next_port_.fetch_add(1);
  {
    // The callback is stored before the dispatch because the reply may arrive on another thread
    // before dispatch_async returns. The lock is dropped first, so that post can take it.
    std::lock_guard hold(mutex_);
    ports_.emplace(port, std::move(done));
  }
  library_->entries().dispatch_async(fn, port, ptr, cap, len);
}

std::int64_t CoreClient::open_stream(std::function<void(Reader&)> frame) {
  const std::int64_t port = next_port_.fetch_add(1);
  std::lock_guard hold(mutex_);
  // Shared, so that a frame already queued keeps its handler alive when the stream is closed
  // meanwhile.
  streams_.emplace(port, std::make_shared<std::function<void(Reader&)>>(std::move(frame)));
  return port;
}

void CoreClient::close_stream(std::int64_t port) {
  std::lock_guard hold(mutex_);
  streams_.erase(port);
}

bool CoreClient::post(void* self_data, std::int64_t port, std::uint8_t* bytes, std::uint32_t len) {
  // The bytes are ours from here, whatever happens: wiped and freed once read.
  std::shared_ptr<std::uint8_t> owned(bytes, [len](std::uint8_t* p) { free_buffer(p, len); });
  auto* self = static_cast<CoreClient*>(self_data);
  if (!self) return false;
  std::function<void(Reader*, CallError*)> done;
  std::shared_ptr<std::function<void(Reader&)>> stream_frame;
  {
    std::lock_guard hold(self->mutex_);
    if (auto it = self->ports_.find(port); it != self->ports_.end()) {
      // Taken out under the lock: a second post to the same port finds nothing and returns false.
      done = std::move(it->second);
      self->ports_.erase(it);
    } else if (auto stream = self->streams_.find(port); stream != self->streams_.end()) {
      stream_frame = stream->second;
      // Only items keep the stream open: its end, or a frame it cannot take, closes it.
      if (len == 0 || bytes[0] != static_cast<std::uint8_t>(Action::success)) self->streams_.erase(stream);
    } else {
      return false;
    }
  }
  // A stream's frames come from one task of the core, one post after the other: handed
  // to the executor in that order.
  if (stream_frame) {
    self->executor_([frame = std::move(stream_frame), owned, len] {
      Reader r(owned.get(), len);
      (*frame)(r);
    });
    return true;
  }
  // Called outside the lock, so a callback may start another call even if the executor runs it at
  // once.
  self->executor_([done = std::move(done), owned, len] {
    Reader r(owned.get(), len);
    done(&r, nullptr);
  });
  return true;
}

}  // namespace api
