// An unlocked vault over a register of 10,000 realistic entries, ready for App::start_session
// (the PIN's key stretching is done outside the timed part): for the session start's own
// benchmark and the summary of the API benchmark.
#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>

#include "../register_app.h"
#include "../temp_folder.h"
#include "../timing.h"

namespace bench {

inline constexpr int kEntries = 10'000;
inline constexpr std::string_view kPin = "123456";

class SessionFixture {
 public:
  SessionFixture() {
    auto started = runtime::Runtime::start();
    if (!started) std::abort();
    runtime_ = std::move(*started);
    app_ = open_app(folder_.file().parent_path() / "data", *runtime_);
    auto enrollment = app_->create_vault(kPin);
    if (!enrollment) std::abort();
    secret_ = std::move(enrollment->device_secret);
    auto session = app_->session();
    if (!session) std::abort();
    fill_register(**session, kEntries);
    app_->lock();
  }
  ~SessionFixture() {
    app_.reset();
    runtime_.reset();
  }

  app::App& app() { return *app_; }

  foundation::vault::UnlockedVault unlocked() const {
    auto method = foundation::vault::PinUnlock::create(kPin, secret_.bytes());
    if (!method) std::abort();
    auto vault = app_->vault().unlock(*method);
    if (!vault) std::abort();
    return std::move(*vault);
  }

 private:
  TempFolder folder_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<app::App> app_;
  foundation::crypto::SecretKey secret_ = foundation::crypto::SecretKey(foundation::crypto::SecretKey::Bytes{});
};

inline SessionFixture& session_fixture() {
  static SessionFixture made;
  return made;
}

// The wall and CPU times of `runs` session starts, each from a freshly unlocked vault.
inline RunTimes time_session_starts(int runs) {
  SessionFixture& f = session_fixture();
  RunTimes times;
  for (int i = 0; i < runs; ++i) {
    auto vault = f.unlocked();
    times.start();
    const bool started = f.app().start_session(std::move(vault)).has_value();
    times.stop();
    if (!started) std::abort();
    f.app().lock();
  }
  return times;
}

}  // namespace bench
