// How a device preference (auto-lock delay, zoom, theme) is read and changed: read at once
// with a fallback, changed optimistically (the new choice shows before the core has
// stored it) and put back when storing fails — unless a newer choice was made since.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "api/client.h"

namespace client {

// The stored choice, or `fallback` when it cannot be read.
template <class T>
T storedChoice(const std::function<api::CallResult<T>()>& read, T fallback) {
  api::CallResult<T> stored = read();
  return stored ? *stored : fallback;
}

// One per preference, held by the controller that shows it. Requests are numbered: a
// failure puts the earlier choice back only when no newer choice was made meanwhile, so
// that "A then B" where A fails after B showed keeps B.
template <class T>
class DeviceChoices {
 public:
  using Done = std::function<void(api::CallResult<void>)>;
  // Stores a choice and answers once, on the GUI thread.
  using Persist = std::function<void(T choice, Done done)>;

  // `set` changes the shown choice and notifies the controller's listeners.
  DeviceChoices(std::function<T()> get, std::function<void(T)> set, Persist persist)
      : get_(std::move(get)), set_(std::move(set)), persist_(std::move(persist)) {}

  // Shows `choice` at once and stores it; `done` receives the store's answer unchanged
  // (success at once when `choice` is already the current one).
  void selectChoice(T choice, Done done = {}) {
    const T previous = get_();
    if (choice == previous) {
      if (done) done({});
      return;
    }
    const std::uint64_t request = ++*latest_;
    set_(choice);
    persist_(choice, [latest = std::weak_ptr<std::uint64_t>(latest_), set = set_, get = get_, request, choice,
                      previous, done = std::move(done)](api::CallResult<void> stored) {
      const auto current = latest.lock();
      if (!stored && current && *current == request && get() == choice) set(previous);
      if (done) done(std::move(stored));
    });
  }

 private:
  std::function<T()> get_;
  std::function<void(T)> set_;
  Persist persist_;
  std::shared_ptr<std::uint64_t> latest_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace client
