// How the core's answers reach the GUI thread. The client's executor runs each reply where
// the core posts it, so decoding stays off the GUI thread; the decoded result then crosses
// to the GUI thread as one queued job through the process's one dispatcher. Once the
// QApplication is gone the dispatcher is too, and late answers are dropped.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "api/client.h"

namespace client {

// A unit of work for the GUI thread; destroyed without running when it cannot be delivered.
class GuiJob {
 public:
  virtual ~GuiJob() = default;
  virtual void run() = 0;
};

namespace detail {
template <class F>
class GuiJobOf final : public GuiJob {
 public:
  explicit GuiJobOf(F f) : f_(std::move(f)) {}
  void run() override { f_(); }

 private:
  F f_;
};
}  // namespace detail

// The one route to the GUI thread. Installed by the first adapter use on the GUI thread
// (a child of the QApplication); its pointer, guarded by a mutex, is cleared first thing
// in the QApplication's destructor (a post routine), before its event loop goes.
class GuiDispatcher {
 public:
  // Installs the dispatcher; on the GUI thread, once a QApplication exists.
  static void install();
  // Queues `job` to the GUI thread, from any thread; false (the job destroyed unrun) once
  // the dispatcher is gone or was never installed.
  static bool postJob(std::unique_ptr<GuiJob> job);
  template <class F>
  static bool post(F f) {
    return postJob(std::make_unique<detail::GuiJobOf<F>>(std::move(f)));
  }
};

// The executor for an api::CoreClient: runs each reply in place, on the core's thread.
api::CoreClient::Executor coreExecutor();

namespace detail {
template <class F>
struct BoundCall {
  QPointer<QObject> context;
  F fn;
};
}  // namespace detail

// A callback for a typed call (`api::calls::<fn>(client, args…, bind(this, …))`): called
// on any thread with the result, it hands the result to `fn` on the GUI thread, unless
// `context` has been destroyed by then (tested there), when the result is dropped.
// Call it on the GUI thread.
template <class F>
auto bind(QObject* context, F fn) {
  GuiDispatcher::install();
  auto bound = std::make_shared<detail::BoundCall<F>>(detail::BoundCall<F>{QPointer<QObject>(context), std::move(fn)});
  return [bound](auto result) {
    GuiDispatcher::post([bound, result = std::move(result)]() mutable {
      if (bound->context) bound->fn(std::move(result));
    });
  };
}

// One open stream of the core. Items reach `item` on the GUI thread in the order the core
// sent them; the end of the stream arrives as an error of kind end_of_stream, a broken
// frame as a bad reply; `done` gets the call's own answer (for instance `locked`).
// Destroying the subscription (or `close`) closes the stream: nothing reaches either
// callback afterwards, even an item already on its way. Made and used on the GUI thread;
// the client must outlive it.
class StreamSubscription {
 public:
  template <class T>
  using Watch = std::int64_t (*)(api::CoreClient&, std::function<void(api::CallResult<T>)>,
                                 std::function<void(api::CallResult<void>)>);

  StreamSubscription() = default;
  template <class T, class Item, class Done = std::nullptr_t>
  StreamSubscription(api::CoreClient& client, Watch<T> watch, Item item, Done done = nullptr) {
    GuiDispatcher::install();
    auto state = std::make_shared<State>();
    state_ = state;
    client_ = &client;
    auto on_item = std::make_shared<Item>(std::move(item));
    std::function<void(api::CallResult<void>)> on_done;
    if constexpr (!std::is_same_v<Done, std::nullptr_t>) {
      on_done = [state, done = std::make_shared<Done>(std::move(done))](api::CallResult<void> answer) {
        GuiDispatcher::post([state, done, answer = std::move(answer)]() mutable {
          if (state->open) (*done)(std::move(answer));
        });
      };
    } else {
      on_done = [](api::CallResult<void>) {};
    }
    port_ = watch(
        client,
        [state, on_item](api::CallResult<T> value) {
          GuiDispatcher::post([state, on_item, value = std::move(value)]() mutable {
            if (state->open) (*on_item)(std::move(value));
          });
        },
        std::move(on_done));
  }
  StreamSubscription(StreamSubscription&& other) noexcept { *this = std::move(other); }
  StreamSubscription& operator=(StreamSubscription&& other) noexcept;
  StreamSubscription(const StreamSubscription&) = delete;
  StreamSubscription& operator=(const StreamSubscription&) = delete;
  ~StreamSubscription() { close(); }

  // Stops the stream's deliveries and tells the core to stop sending.
  void close();
  bool isOpen() const { return state_ != nullptr; }

 private:
  struct State {
    bool open = true;  // read and written on the GUI thread only
  };
  std::shared_ptr<State> state_;
  api::CoreClient* client_ = nullptr;
  std::int64_t port_ = 0;
};

}  // namespace client
