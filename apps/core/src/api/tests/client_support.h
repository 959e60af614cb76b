// What the tests of the library as the client loads it share: loading it, waiting for
// a call, and checks inside a child process (an App lives until its process ends, so
// every scenario that opens one runs in a child of its own).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "api/calls.h"
#include "api/client.h"
#include "api/functions.h"
#include "api/reply.h"
#include "child_check.h"
#include "testing/temp_folder.h"

namespace client_support {

struct Loaded {
  std::shared_ptr<api::CoreLibrary> library;
  std::unique_ptr<api::CoreClient> client;
};

inline Loaded load() {
  auto library = api::CoreLibrary::open(TALLIS_CORE_TESTING_PATH);
  if (!library) {
    std::fprintf(stderr, "%s\n", library.error().c_str());
    std::_Exit(1);
  }
  Loaded out{*library, nullptr};
  // Replies are handled where they arrive: the tests wait on futures.
  out.client = std::make_unique<api::CoreClient>(*library, [](std::function<void()> job) { job(); });
  return out;
}

template <class R, class Start>
api::CallResult<R> wait_for(Start start) {
  std::promise<api::CallResult<R>> done;
  auto future = done.get_future();
  start([&done](api::CallResult<R> r) { done.set_value(std::move(r)); });
  return future.get();
}

inline api::CallResult<void> init_core(api::CoreClient& client, const std::string& dir,
                                       const std::string& platform) {
  return wait_for<void>([&](auto done) {
    api::calls::init_core(client, api::CoreConfig{dir, platform, "Poste de test"}, std::move(done));
  });
}

template <class T>
bool is_code(const api::CallResult<T>& r, api::CoreErrorCode code) {
  return !r && r.error().kind == api::CallError::Kind::core && r.error().core.code == code;
}

// A scenario through the library, in a child process of its own: `invoke` sends a
// function's arguments as the typed calls do and decodes its reply. A fault or an
// undecodable reply comes back as `internal` with its text as the detail.
class ClientScenario : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Loaded on first use, so in the child.
  api::CoreClient& client() {
    if (!core_.client) core_ = load();
    return *core_.client;
  }
  std::string data() const { return (folder_.path() / "data").string(); }

  template <class R, class Args>
  result::Result<R, api::CoreError> invoke(api::Fn fn, const Args& args) {
    const auto number = static_cast<std::uint32_t>(fn);
    api::Writer request = client().request();
    api::put(request, args);
    auto decode = [](api::Reader& r) -> result::Result<R, api::CoreError> {
      auto reply = api::decode_reply<R>(r, true);
      if (reply) {
        if constexpr (std::is_void_v<R>)
          return {};
        else
          return std::move(*reply);
      }
      if (reply.error().kind == api::CallError::Kind::core) return result::unexpected(reply.error().core);
      return result::unexpected(
          api::CoreError{api::CoreErrorCode::internal, {}, {}, "fault: " + reply.error().message()});
    };
    if (!request.ok())
      return result::unexpected(api::CoreError{api::CoreErrorCode::internal, {}, {}, "too large"});
    if (api::function_info(number)->kind == api::CallKind::sync) {
      TallisReply reply = client().sync_raw(number, request);
      api::Reader r(reply.ptr, reply.len);
      auto out = decode(r);
      client().library().entries().reply_free(reply);
      return out;
    }
    std::promise<result::Result<R, api::CoreError>> done;
    auto future = done.get_future();
    client().call_async(number, request, [&](api::Reader* r, api::CallError* e) {
      if (e)
        done.set_value(
            result::unexpected(api::CoreError{api::CoreErrorCode::internal, {}, {}, e->message()}));
      else
        done.set_value(decode(*r));
    });
    return future.get();
  }

  // init_core on this scenario's folder and a new vault under `pin`; its enrolment.
  api::Enrollment open_session(const char* pin = "123456") {
    CHILD_CHECK(init_core(client(), data(), "linux"));
    auto enrolled = wait_for<api::Enrollment>(
        [&](auto done) { api::calls::create_vault(client(), api::SecretText(pin), std::move(done)); });
    CHILD_CHECK(enrolled);
    return std::move(*enrolled);
  }

  testing_support::TempFolder folder_;
  Loaded core_;
};

}  // namespace client_support
