// A frame of the test's own and the call path over it, in one process: requests sent as
// the client would, replies collected per port.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "api/dispatch.h"
#include "api/library.h"
#include "interop/errors/errors.h"
#include "interop/state/frame.h"
#include "refusal.h"
#include "testing/temp_folder.h"

namespace frame_testing {

using Bytes = std::vector<std::uint8_t>;

// Collects the frames posted to each port.
struct Ports {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::int64_t, Bytes> replies;

  static bool post(void* self, std::int64_t port, std::uint8_t* bytes, std::uint32_t len) {
    auto* ports = static_cast<Ports*>(self);
    {
      std::lock_guard hold(ports->mutex);
      ports->replies[port] = Bytes(bytes, bytes + len);
    }
    api::free_buffer(bytes, len);
    ports->arrived.notify_all();
    return true;
  }
  Bytes wait(std::int64_t port) {
    std::unique_lock hold(mutex);
    arrived.wait(hold, [&] { return replies.count(port) != 0; });
    return replies[port];
  }
};

inline std::uint8_t* copy_to_buffer(const Bytes& bytes, std::uint32_t cap) {
  std::uint8_t* p = api::grow_buffer(nullptr, 0, 0, cap);
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

inline std::string fault_text(const Bytes& reply) {
  if (reply.empty() || reply[0] != 3) return {};
  api::Reader r(reply.data() + 1, reply.size() - 1);
  std::string text;
  return r.get(text) ? text : std::string();
}

inline std::optional<api::CoreError> error_of(const Bytes& reply) {
  if (reply.empty() || reply[0] != 1) return std::nullopt;
  api::Reader r(reply.data() + 1, reply.size() - 1);
  api::CoreError e;
  if (!api::get(r, e)) return std::nullopt;
  return e;
}

using refusal::fails_with;

// The shortest request that decodes: every text and list empty, every option absent, and
// a stream's sink naming port 0 (an empty sink is no port number).
inline Bytes shortest_request(const api::FunctionInfo& info) {
  if (info.kind != api::CallKind::stream) return Bytes(info.args_min, 0);
  return Bytes{1, 0, 0, 0, '0'};
}

class FrameTest : public ::testing::Test {
 public:
  // A typed call: the arguments encoded as the client's calls do, the reply decoded. A
  // fault or an undecodable reply comes back as `internal` with the text as detail.
  template <class R, class Args>
  result::Result<R, api::CoreError> invoke(api::Fn fn, const Args& args) {
    api::Writer w;
    api::put(w, args);
    Bytes reply = call(static_cast<std::uint32_t>(fn), Bytes(w.data(), w.data() + w.size()));
    auto broken = [](std::string text) {
      return result::unexpected(api::CoreError{api::CoreErrorCode::internal, {}, {}, std::move(text)});
    };
    if (reply.empty()) return broken("empty reply");
    if (reply[0] == 3) return broken("fault: " + fault_text(reply));
    api::Reader r(reply.data() + 1, reply.size() - 1);
    if (reply[0] == 1) {
      api::CoreError e;
      if (!api::get(r, e)) return broken(r.fault());
      return result::unexpected(std::move(e));
    }
    if constexpr (std::is_void_v<R>) {
      if (r.remaining() != 0) return broken("trailing bytes");
      return {};
    } else {
      R value{};
      if (!api::get(r, value) || r.remaining() != 0) return broken("bad reply: " + r.fault());
      return value;
    }
  }

 protected:
  FrameTest()
      : frame_(interop::Frame::Options{[this](const api::CoreConfig& c) {
                                         auto config = core_api::make_testing_config(c);
                                         config.data_dir = folder_.path() / "data";
                                         return config;
                                       },
                                       2}) {
    frame_.set_post(&ports_, &Ports::post);
  }

  // Sends `bytes` to function `fn` the way its kind says; answers the reply frame.
  Bytes call(std::uint32_t fn, const Bytes& bytes, std::uint32_t extra_cap = 0) {
    const auto* info = api::function_info(fn);
    const bool sync = info && info->kind == api::CallKind::sync;
    const auto cap = static_cast<std::uint32_t>(bytes.size()) + extra_cap;
    return send(fn, bytes, cap, static_cast<std::uint32_t>(bytes.size()), sync);
  }
  Bytes send(std::uint32_t fn, const Bytes& bytes, std::uint32_t cap, std::uint32_t len, bool sync) {
    std::uint8_t* buffer =
        copy_to_buffer(bytes, cap > bytes.size() ? cap : static_cast<std::uint32_t>(bytes.size()));
    if (sync) {
      TallisReply reply = core_api::dispatch_sync(frame_, fn, buffer, cap, len);
      Bytes out(reply.ptr, reply.ptr + reply.len);
      api::free_buffer(reply.ptr, reply.len);
      return out;
    }
    const std::int64_t port = next_port_++;
    core_api::dispatch_async(frame_, fn, port, buffer, cap, len);
    return ports_.wait(port);
  }

  testing_support::TempFolder folder_;
  Ports ports_;
  interop::Frame frame_;
  std::int64_t next_port_ = 1;
};

}  // namespace frame_testing
