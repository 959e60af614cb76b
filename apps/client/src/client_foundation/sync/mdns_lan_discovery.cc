/*
 * Advertises a beacon over mDNS and browses its service type, in two layers. Below,
 * ResponderPlatform runs a responder for each channel on a worker and posts its news to the GUI
 * thread. Above, MdnsLanDiscovery shares one Advertisement among subscriptions with the same key
 * and gives each subscription its own Search. Listening runs `hold`, then `startSearch` once the
 * advertisement has opened; ending runs `stopSearch`, then `release`, and both wait at most
 * `kStartWait` for the start to be confirmed before they close a channel.
 */
#include "client_foundation/sync/mdns_lan_discovery.h"

#include <QtCore/qtimer.h>

#include <asio/ip/address_v4.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "client_foundation/platform/core_adapter.h"
#include "runtime/mpsc.h"
#include "runtime/runtime.h"

namespace client {
namespace {

// A start that is done once confirmed (or failed); waiters run when it is.
class Completion {
 public:
  bool done() const { return done_; }
  void complete() {
    if (done_) return;
    done_ = true;
    // Moved out with `done_` already set: a waiter that calls `whenDone` now runs its function at
    // once instead of growing the list being walked.
    auto waiters = std::move(waiters_);
    for (auto& waiter : waiters) waiter();
  }
  void whenDone(std::function<void()> fn) {
    if (done_) {
      fn();
    } else {
      waiters_.push_back(std::move(fn));
    }
  }
  // The waiters go unrun: each may hold what it waits on, which holds this.
  void abandon() { auto dropped = std::move(waiters_); }

 private:
  bool done_ = false;
  std::vector<std::function<void()>> waiters_;
};

// ---- the responders of libs/mdns

// What a channel's worker-side jobs share with the GUI thread; read and written on the
// GUI thread only.
struct Link {
  bool open = true;
  MdnsHandlers handlers;
};

// The responder once started; the worker puts it here, the GUI thread takes it to close it.
struct Slot {
  std::mutex mutex;
  std::unique_ptr<mdns::Responder> responder;
  bool closed = false;
};

// Used from the worker and from the GUI thread alike. `open` is read when the posted job runs, not
// when it is posted, so news still queued when the channel is destroyed is dropped.
template <class F>
void tell(const std::shared_ptr<Link>& link, F f) {
  GuiDispatcher::post([link, f = std::move(f)]() mutable {
    // A copy of the handlers: a handler may end the channel.
    if (link->open) f(MdnsHandlers(link->handlers));
  });
}

// Carries one responder's events over in order until the queue ends. It shares the link, so it may
// outlast the channel. `Announced` becomes `started`; every other change goes to `event`.
asio::awaitable<void> pump(runtime::mpsc::Receiver<mdns::Event> events, std::shared_ptr<Link> link) {
  for (;;) {
    auto event = co_await events.recv();
    if (!event) co_return;
    tell(link, [event = std::move(*event)](const MdnsHandlers& handlers) {
      if (event.change == mdns::Change::Announced) {
        if (handlers.started) handlers.started();
      } else if (handlers.event) {
        handlers.event(event);
      }
    });
  }
}

class ResponderPlatform;

class ResponderChannel final : public MdnsChannel {
 public:
  ResponderChannel(ResponderPlatform& platform, std::shared_ptr<Link> link, std::shared_ptr<Slot> slot)
      : platform_(platform), link_(std::move(link)), slot_(std::move(slot)) {}
  ~ResponderChannel() override;

 private:
  ResponderPlatform& platform_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<Slot> slot_;
};

class ResponderPlatform final : public MdnsPlatform {
 public:
  ResponderPlatform() {
    // Unset or empty leaves the default options. A text that does not parse is kept as
    // `setupFailure_`, and `open` then reports it for each channel without starting a runtime.
    if (const char* wanted = std::getenv("VELDRIN_MDNS_INTERFACE"); wanted != nullptr && *wanted != '\0') {
      asio::error_code error;
      options_.interface = asio::ip::make_address_v4(wanted, error);
      if (error) setupFailure_ = std::string("VELDRIN_MDNS_INTERFACE is not an IPv4 address: ") + wanted;
    }
  }

  ~ResponderPlatform() override {
    // Without a runtime no responder was started, so nothing is left to close. Channels refer to
    // this object and must be destroyed before it.
    if (!runtime_) return;
    // Every job already queued has run once this one does: one worker runs them in order.
    auto barrier = std::make_shared<std::promise<void>>();
    auto passed = barrier->get_future();
    asio::post(runtime_->handle().executor(), [barrier] { barrier->set_value(); });
    passed.wait();
    // The goodbyes go out through the worker, which must still run.
    std::vector<std::future<void>> closing;
    {
      // Taken only after the barrier: a queued job that finds its slot closed adds a closing of
      // its own, which an earlier look at the list would miss.
      std::lock_guard hold(mutex_);
      closing = std::move(closing_);
    }
    for (auto& close : closing) close.wait();
    runtime_.reset();
  }

  std::unique_ptr<MdnsChannel> broadcast(const mdns::Service& service, MdnsHandlers handlers) override {
    return open(service, std::move(handlers));
  }
  std::unique_ptr<MdnsChannel> discover(const std::string& type, MdnsHandlers handlers) override {
    return open(type, std::move(handlers));
  }

  // A responder's destructor waits for its goodbyes to go out through the worker: never
  // on the worker itself, nor on the GUI thread.
  void close(std::unique_ptr<mdns::Responder> responder) {
    std::lock_guard hold(mutex_);
    // Drops the closings that have finished, so the list does not grow with each channel. Only
    // ready ones may go: the future of an async launch blocks in its destructor until the task has
    // ended.
    std::erase_if(closing_, [](std::future<void>& f) {
      return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    closing_.push_back(std::async(std::launch::async, [responder = std::move(responder)]() mutable {
      responder.reset();
    }));
  }

  // Settles who closes the responder when the channel ends during a start. If the worker has
  // stored it, it is taken here; if not, `closed` makes the worker's job close it. The slot's
  // mutex allows no third case.
  void close(const std::shared_ptr<Slot>& slot) {
    std::unique_ptr<mdns::Responder> responder;
    {
      std::lock_guard hold(slot->mutex);
      slot->closed = true;
      responder = std::move(slot->responder);
    }
    if (responder) close(std::move(responder));
  }

 private:
  // Returns a channel in every case and gives the outcome through `opened`, a setup failure
  // included. The type held by `what` picks the work: a Service is advertised, a string is browsed
  // for.
  std::unique_ptr<MdnsChannel> open(std::variant<mdns::Service, std::string> what, MdnsHandlers handlers) {
    GuiDispatcher::install();
    auto link = std::make_shared<Link>();
    link->handlers = std::move(handlers);
    auto slot = std::make_shared<Slot>();
    auto channel = std::make_unique<ResponderChannel>(*this, link, slot);
    // The runtime is shared by all channels. A failed start is remembered in `setupFailure_`, so
    // later channels fail without another attempt.
    if (!setupFailure_ && !runtime_) {
      auto started = runtime::Runtime::start(runtime::Options{1, "veldrin-mdns", 1, "veldrin-mdns-b"});
      if (started) {
        runtime_ = std::move(*started);
      } else {
        setupFailure_ = "the mDNS runtime could not start";
      }
    }
    if (setupFailure_) {
      tell(link, [failure = *setupFailure_](const MdnsHandlers& h) {
        if (h.opened) h.opened(failure);
      });
      return channel;
    }
    const auto executor = runtime_->handle().executor();
    // `this` may be captured bare because the destructor's barrier waits for this job. The options
    // are copied on the GUI thread.
    asio::post(executor, [this, executor, options = options_, what = std::move(what), link, slot]() mutable {
      auto started = mdns::Responder::start(executor, options);
      if (!started) {
        tell(link, [failure = started.error().text](const MdnsHandlers& h) {
          if (h.opened) h.opened(failure);
        });
        return;
      }
      std::unique_ptr<mdns::Responder> responder = std::move(*started);
      // The pump takes the event receiver out of the responder and does not touch the responder
      // again, which may later be destroyed on another thread.
      runtime::spawn(executor, pump(std::move(responder->events()), link));
      const bool browsing = std::holds_alternative<std::string>(what);
      if (browsing) {
        responder->browse(std::get<std::string>(what));
      } else {
        responder->advertise(std::get<mdns::Service>(std::move(what)));
      }
      // A browse counts as started once it is asked for; an advertisement only when `pump` passes
      // on its `Announced` event.
      tell(link, [browsing](const MdnsHandlers& h) {
        if (h.opened) h.opened(std::nullopt);
        if (browsing && h.started) h.started();
      });
      {
        std::lock_guard hold(slot->mutex);
        // The channel may have ended while the responder was starting. `close` then found an empty
        // slot, and the responder is closed below, after the mutex is let go.
        if (!slot->closed) {
          slot->responder = std::move(responder);
          return;
        }
      }
      close(std::move(responder));
    });
    return channel;
  }

  mdns::Options options_;
  std::optional<std::string> setupFailure_;
  std::unique_ptr<runtime::Runtime> runtime_;  // started with the first channel
  std::mutex mutex_;
  std::vector<std::future<void>> closing_;
};

ResponderChannel::~ResponderChannel() {
  // Closing the link silences jobs already queued. Emptying the handlers frees what they captured
  // now, though the pump may hold the link for longer.
  link_->open = false;
  link_->handlers = {};
  platform_.close(slot_);
}

void defaultTimer(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) {
  // Qt drops the shot when `context` is destroyed first.
  QTimer::singleShot(delay, context, std::move(fn));
}

// Runs `fn` once: when `completion` is done, or after `delay`, whichever comes first.
void waitAtMost(Completion& completion, const MdnsLanDiscovery::Timer& timer, std::chrono::milliseconds delay,
                QObject* context, std::function<void()> fn) {
  // The completion and the timer each get a copy of `run`, and both share this one function.
  // Whichever comes first empties it before calling, so the other finds nothing to do.
  auto once = std::make_shared<std::function<void()>>(std::move(fn));
  auto run = [once] {
    if (!*once) return;
    auto f = std::move(*once);
    *once = nullptr;
    f();
  };
  completion.whenDone(run);
  // Already empty when the completion was done beforehand; no timer is needed then.
  if (*once) timer(delay, context, run);
}

// Instance "a", type "_x._udp" and port 7000 give "a._x._udp:7000". The attributes are not part of
// the key.
std::string keyOf(const api::SyncBeacon& beacon) {
  return beacon.instance_name + "." + beacon.service_type + ":" + std::to_string(beacon.port);
}

}  // namespace

std::unique_ptr<MdnsPlatform> responderPlatform() { return std::make_unique<ResponderPlatform>(); }

// One advertised service, shared by the subscriptions around its beacon.
struct MdnsLanDiscovery::Advertisement {
  std::string key;
  mdns::Service service;
  // Raised by `hold`, lowered by `release`; the advertisement is withdrawn when it reaches zero.
  int holders = 0;
  Completion started;  // the advertisement went out, or its start failed
  bool begun = false;
  // Outer empty: still opening. Outer set, inner empty: opened. Inner set: the failure's text.
  std::optional<std::optional<std::string>> outcome;  // of the start, once known: a failure or none
  std::vector<std::function<void(std::optional<std::string>)>> waiting;
  std::unique_ptr<MdnsChannel> channel;
};

// One subscription's browse.
struct MdnsLanDiscovery::Search {
  api::SyncBeacon beacon;
  LanSightings* stream = nullptr;  // none once cancelled
  bool listened = false;
  Completion listening;  // what listening began has run its course
  std::shared_ptr<Advertisement> ad;
  // Tells `stopSearch` whether a browse was ever asked for, and so whether a confirmation can
  // still come.
  bool subscribed = false;
  Completion started;  // the browse runs, or its start failed
  std::unique_ptr<MdnsChannel> channel;

  void fail(const std::string& message) {
    if (stream != nullptr) emit stream->failed(QString::fromStdString(message));
  }
};

class MdnsSightings final : public LanSightings {
 public:
  MdnsSightings(MdnsLanDiscovery& owner, std::shared_ptr<MdnsLanDiscovery::Search> search)
      : owner_(&owner), search_(std::move(search)) {
    search_->stream = this;
  }
  ~MdnsSightings() override {
    // Cleared at once, while the rest is queued: an event arriving in between finds no stream and
    // is dropped.
    search_->stream = nullptr;
    if (!owner_) return;
    // After the current event: a new subscription made meanwhile holds the advertisement
    // before this one lets it go.
    QMetaObject::invokeMethod(
        owner_.data(),
        [owner = owner_.data(), search = search_] {
          // Without `listen` nothing else would complete this, and the search would stay in
          // `searches_`. `ad` is null in that case, hence the check before `release`.
          if (!search->listened) search->listening.complete();
          search->listening.whenDone([owner, search] {
            // The browse ends before the advertisement is let go, and the search is erased last.
            owner->stopSearch(search, [owner, search] {
              if (search->ad) owner->release(search->ad);
              owner->searches_.erase(search);
            });
          });
        },
        Qt::QueuedConnection);
  }

  void listen() override {
    if (!owner_ || search_->listened) return;
    search_->listened = true;
    MdnsLanDiscovery* owner = owner_.data();
    auto search = search_;
    search->ad = owner->advertisementOf(search->beacon);
    // The browse waits for the advertisement to open. After a failure no browse starts, but
    // `listening` must still complete, or the destructor's cleanup would never give back the
    // holder that `hold` counted.
    owner->hold(search->ad, [owner, search](std::optional<std::string> failure) {
      if (failure) {
        search->fail(*failure);
        search->listening.complete();
        return;
      }
      owner->startSearch(search, [search] { search->listening.complete(); });
    });
  }

 private:
  QPointer<MdnsLanDiscovery> owner_;
  std::shared_ptr<MdnsLanDiscovery::Search> search_;
};

MdnsLanDiscovery::MdnsLanDiscovery(QObject* parent) : MdnsLanDiscovery(responderPlatform(), defaultTimer, parent) {}

MdnsLanDiscovery::MdnsLanDiscovery(std::unique_ptr<MdnsPlatform> platform, Timer timer, QObject* parent)
    : QObject(parent), platform_(std::move(platform)), timer_(std::move(timer)) {}

MdnsLanDiscovery::~MdnsLanDiscovery() {
  // A wait still pending (a stop waiting for its start, a hold for its advertisement) holds
  // the search or advertisement it waits on, which holds it: they end here, unrun.
  for (const auto& search : searches_) {
    search->listening.abandon();
    search->started.abandon();
  }
  for (const auto& ad : advertisements_) {
    ad->started.abandon();
    ad->waiting.clear();
  }
  // Every channel goes before the platform that runs it.
  for (const auto& search : searches_) search->channel.reset();
  for (const auto& ad : advertisements_) ad->channel.reset();
  searches_.clear();
  advertisements_.clear();
  registry_.clear();
  platform_.reset();
}

// Recognises this device's own service among those browsed. The same instance name is enough;
// otherwise the attributes must agree in number and value, in any order: a beacon with id=7, v=1
// matches v=1, id=7 under another name, but not id=7 alone. A beacon without attributes is
// excluded, since it would otherwise match any service that has none.
bool MdnsLanDiscovery::isOwn(const api::SyncBeacon& beacon, const std::string& instance,
                             const mdns::Txt& attributes) {
  if (instance == beacon.instance_name) return true;
  if (beacon.attributes.empty() || attributes.size() != beacon.attributes.size()) return false;
  return std::all_of(beacon.attributes.begin(), beacon.attributes.end(), [&](const api::BeaconAttribute& a) {
    const auto found = std::find_if(attributes.begin(), attributes.end(),
                                    [&](const auto& pair) { return pair.first == a.key; });
    return found != attributes.end() && found->second == a.value;
  });
}

std::unique_ptr<LanSightings> MdnsLanDiscovery::around(const api::SyncBeacon& beacon) {
  auto search = std::make_shared<Search>();
  search->beacon = beacon;
  // Registered before anyone listens, so the destructor can reach it. It stays until the
  // subscription's queued cleanup erases it.
  searches_.insert(search);
  return std::make_unique<MdnsSightings>(*this, std::move(search));
}

// `registry_` finds an advertisement that can still be joined; `advertisements_` keeps it alive
// until its channel is gone. One being withdrawn is only in the second, so the same beacon then
// gets a new one.
std::shared_ptr<MdnsLanDiscovery::Advertisement> MdnsLanDiscovery::advertisementOf(const api::SyncBeacon& beacon) {
  const std::string key = keyOf(beacon);
  if (const auto found = registry_.find(key); found != registry_.end()) return found->second;
  auto ad = std::make_shared<Advertisement>();
  ad->key = key;
  ad->service.instance = beacon.instance_name;
  ad->service.type = beacon.service_type;
  ad->service.port = beacon.port;
  for (const auto& attribute : beacon.attributes) ad->service.txt.emplace_back(attribute.key, attribute.value);
  registry_.emplace(key, ad);
  advertisements_.insert(ad);
  return ad;
}

void MdnsLanDiscovery::forget(const std::shared_ptr<Advertisement>& ad) {
  const auto found = registry_.find(ad->key);
  // The key may meanwhile belong to a newer advertisement: a failed one is forgotten when it fails
  // and again at its last release, and the second time must not remove its successor.
  if (found != registry_.end() && found->second == ad) registry_.erase(found);
}

void MdnsLanDiscovery::hold(const std::shared_ptr<Advertisement>& ad,
                            std::function<void(std::optional<std::string>)> started) {
  // Counted even if the start has failed or will fail, so each `hold` needs exactly one `release`.
  ++ad->holders;
  if (ad->outcome) {
    started(*ad->outcome);
    return;
  }
  ad->waiting.push_back(std::move(started));
  // Only the first holder opens the channel; later ones wait for the same outcome.
  if (ad->begun) return;
  ad->begun = true;
  // The advertisement owns the channel that these handlers serve; a shared pointer in them would
  // keep it alive through itself.
  std::weak_ptr<Advertisement> weak = ad;
  MdnsHandlers handlers;
  handlers.opened = [this, weak](std::optional<std::string> failure) {
    auto live = weak.lock();
    if (!live || live->outcome) return;
    // No announcement can follow a failed start, so it counts as complete and `release` need not
    // wait out the delay. Forgetting it lets the next subscription try again.
    if (failure) {
      live->started.complete();
      forget(live);
    }
    // Set before the waiters run: one that calls `hold` again is answered directly.
    live->outcome = failure;
    auto waiting = std::move(live->waiting);
    for (auto& waiter : waiting) waiter(failure);
  };
  handlers.started = [weak] {
    if (auto live = weak.lock()) live->started.complete();
  };
  ad->channel = platform_->broadcast(ad->service, std::move(handlers));
}

void MdnsLanDiscovery::release(const std::shared_ptr<Advertisement>& ad) {
  // With two holders the first release leaves one and returns; the second reaches zero and
  // withdraws.
  if (--ad->holders > 0) return;
  // Forgotten before the wait, so nobody joins an advertisement about to close.
  forget(ad);
  waitAtMost(ad->started, timer_, kStartWait, this, [this, ad] {
    ad->channel.reset();
    advertisements_.erase(ad);
  });
}

void MdnsLanDiscovery::startSearch(const std::shared_ptr<Search>& search, std::function<void()> done) {
  search->subscribed = true;
  std::weak_ptr<Search> weak = search;
  MdnsHandlers handlers;
  // `done` runs on failure too, because `listening` hangs on it. Completing `started` spares
  // `stopSearch` the wait for a browse that will not run.
  handlers.opened = [weak, done = std::move(done)](std::optional<std::string> failure) {
    auto live = weak.lock();
    if (!live) return;
    if (failure) {
      live->started.complete();
      live->fail(*failure);
    }
    done();
  };
  handlers.started = [weak] {
    if (auto live = weak.lock()) live->started.complete();
  };
  handlers.event = [weak](const mdns::Event& event) {
    auto live = weak.lock();
    // The stream is gone before the channel is, so events can still arrive here after the
    // subscription ended.
    if (!live || live->stream == nullptr) return;
    // Only a service that appears or changes is a sighting; other changes are not passed on.
    if (event.change != mdns::Change::Found && event.change != mdns::Change::Changed) return;
    if (isOwn(live->beacon, event.service.instance, event.service.txt)) return;
    emit live->stream->sighted(
        SightedService{event.service.port, event.service.txt, event.service.addresses});
  };
  search->channel = platform_->discover(search->beacon.service_type, std::move(handlers));
}

void MdnsLanDiscovery::stopSearch(const std::shared_ptr<Search>& search, std::function<void()> done) {
  // A search that never started has nothing to wait for.
  if (!search->subscribed) search->started.complete();
  // The closure keeps the search alive until its channel is closed; `done` follows, so the caller
  // may release the advertisement there.
  waitAtMost(search->started, timer_, kStartWait, this, [search, done = std::move(done)] {
    search->channel.reset();
    done();
  });
}

}  // namespace client
