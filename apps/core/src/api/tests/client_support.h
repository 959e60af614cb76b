// What the tests of the library as the client loads it share: loading it, waiting for
// a call, and checks inside a child process (an App lives until its process ends, so
// every scenario that opens one runs in a child of its own).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "api/calls.h"
#include "api/client.h"
#include "child_check.h"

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

}  // namespace client_support
