#include "client_foundation/platform/core_adapter.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qcoreevent.h>
#include <QtCore/qthread.h>

#include <mutex>

namespace client {

namespace {

class JobEvent final : public QEvent {
 public:
  static QEvent::Type type() {
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
  }
  explicit JobEvent(std::unique_ptr<GuiJob> job) : QEvent(type()), job_(std::move(job)) {}
  void run() {
    if (job_) std::exchange(job_, nullptr)->run();
  }

 private:
  std::unique_ptr<GuiJob> job_;
};

class Dispatcher;

std::mutex& dispatcherMutex() {
  static std::mutex mutex;
  return mutex;
}
Dispatcher* g_dispatcher = nullptr;  // guarded by dispatcherMutex()

class Dispatcher final : public QObject {
 public:
  explicit Dispatcher(QObject* app) : QObject(app) { setObjectName(QStringLiteral("veldrin.guiDispatcher")); }
  ~Dispatcher() override {
    // From here nothing more is posted; what was posted and not yet run is dropped with
    // this object's pending events.
    std::lock_guard hold(dispatcherMutex());
    if (g_dispatcher == this) g_dispatcher = nullptr;
  }
  bool event(QEvent* event) override {
    // The poster built this event and its job under the mutex; taking it here makes that
    // hand-off one the thread checker sees, as Qt's own queue lock is invisible to it. The
    // lock is free but for a post in flight, which it waits out.
    { std::lock_guard hold(dispatcherMutex()); }
    if (event->type() != JobEvent::type()) return QObject::event(event);
    static_cast<JobEvent*>(event)->run();
    return true;
  }
};

// Runs first thing in the QApplication's destructor, before its event dispatcher goes:
// from then on nothing is posted. The dispatcher object itself goes with the application's
// children, and what was posted to it with it.
void forgetDispatcher() {
  std::lock_guard hold(dispatcherMutex());
  g_dispatcher = nullptr;
}

}  // namespace

void GuiDispatcher::install() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  std::lock_guard hold(dispatcherMutex());
  if (g_dispatcher) return;
  g_dispatcher = new Dispatcher(app);
  qAddPostRoutine(&forgetDispatcher);
}

bool GuiDispatcher::postJob(std::unique_ptr<GuiJob> job) {
  std::unique_lock hold(dispatcherMutex());
  if (!g_dispatcher) {
    hold.unlock();
    job.reset();
    return false;
  }
  // Posting under the lock: the dispatcher cannot be destroyed meanwhile.
  QCoreApplication::postEvent(g_dispatcher, new JobEvent(std::move(job)));
  return true;
}

api::CoreClient::Executor coreExecutor() {
  GuiDispatcher::install();
  return [](std::function<void()> job) { job(); };
}

StreamSubscription& StreamSubscription::operator=(StreamSubscription&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::exchange(other.state_, nullptr);
    client_ = std::exchange(other.client_, nullptr);
    port_ = std::exchange(other.port_, 0);
  }
  return *this;
}

void StreamSubscription::close() {
  if (!state_) return;
  state_->open = false;
  state_.reset();
  client_->close_stream(port_);
  client_ = nullptr;
}

}  // namespace client
