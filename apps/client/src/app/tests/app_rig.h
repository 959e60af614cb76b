// The whole routed application over the fake core, as start-up builds it, in a window of
// its own: the route table, the shell, the gate and the settings, with a device secret in
// memory, no biometric plug-in, a LAN discovery that sees nothing and a browser that
// records what it is asked to open.
#pragma once

#include <QtCore/qcoreapplication.h>
#include <QtTest/qtest.h>

#include <memory>
#include <vector>

#include "api/function_types.h"
#include "app/app_module.h"
#include "app/app_root.h"
#include "app/session/app_session.h"
#include "client_foundation/links/link_opener.h"
#include "client_foundation/platform/method_channels.h"
#include "client_foundation/security/biometric_key_store.h"
#include "client_foundation/security/device_secret_store.h"
#include "client_foundation/sync/lan_discovery.h"
#include "fake_core.h"
#include "router/navigation.h"

namespace client::testing {

class QuietSightings final : public LanSightings {
 public:
  void listen() override {}
};
class QuietDiscovery final : public LanDiscovery {
 public:
  std::unique_ptr<LanSightings> around(const api::SyncBeacon&) override {
    ++searches;
    return std::make_unique<QuietSightings>();
  }
  int searches = 0;
};

class RecordingLinks final : public LinkOpener {
 public:
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<QUrl> opened;
};

// The vault's state as `unlocked` says, which locking clears; PINs of 6 digits.
inline void answerVault(FakeCore& core, bool& unlocked) {
  core.handle<api::Fn::access_state>([&unlocked](const auto&) -> api::CallResult<api::AccessState> {
    return api::AccessState{unlocked ? api::AccessStatus::unlocked : api::AccessStatus::locked, std::nullopt};
  });
  core.handle<api::Fn::lock>([&unlocked](const auto&) -> api::CallResult<void> {
    unlocked = false;
    return {};
  });
  core.answerAlways<api::Fn::pin_length>(std::uint32_t{6});
}

// Runs what was posted and deletes what was deleted later, as the event loop would.
inline void settle() {
  for (int i = 0; i < 3; ++i) {
    deliver();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

struct AppRig {
  explicit AppRig(api::AppEdition edition = api::AppEdition::desktop, QSize size = {1200, 800},
                  std::shared_ptr<DeviceSecretStore> secretStore = {}) {
    if (secretStore) secrets = std::move(secretStore);
    answerVault(core, unlocked);
    core.answerAlways<api::Fn::auto_lock_preference>(api::AutoLockPreference::minutes5);
    core.answerAlways<api::Fn::theme_preference>(api::ThemePreference::light);
    core.answerAlways<api::Fn::zoom_preference>(api::ZoomPreference::percent100);
    core.answerAlways<api::Fn::biometric_unlock_enabled>(false);
    if (auto* memory = dynamic_cast<MemoryDeviceSecretStore*>(secrets.get()))
      memory->write(api::SecretBytes(std::vector<std::uint8_t>(kDeviceSecretBytes, 7)), [](auto) {});
    AppPlatform platform;
    platform.secrets = secrets;
    platform.biometrics = std::make_shared<PlatformBiometricKeyStore>(QStringLiteral("default"), channels);
    platform.discovery = discovery;
    platform.links = links;
    BootstrapConfig config{QStringLiteral("/nonexistent"), QStringLiteral("default")};
    window = std::make_unique<AppRoot>();
    app = new ModularApp(createAppModule(config, edition, core.client(), platform), applicationContent,
                         applicationScope(), QStringLiteral("/procedures"));
    window->setContent(app);
    window->resize(size);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    settle();
  }
  ~AppRig() {
    window.reset();
    settle();
  }

  ModularRouterDelegate& delegate() { return *ModularApp::routerConfigOf(app).delegate; }
  QString location() { return delegate().currentConfiguration()->uri.toString(); }
  void go(const QString& path) {
    delegate().navigate(path);
    settle();
  }
  // The widget so named in the window; null when none.
  template <class T = QWidget>
  T* find(const QString& name) {
    settle();
    return window->findChild<T*>(name);
  }
  // Unlocks the vault as the gate does: the session starts the sync services, whose
  // stream calls are answered; then the gate goes on to "/".
  void unlock() {
    unlocked = true;
    inject<AppSession>().refresh();
    for (const api::Fn fn : {api::Fn::watch_sync_status, api::Fn::watch_remote_changes, api::Fn::watch_sync_beacon})
      if (core.waiting(fn)) answerStream(fn);
    settle();
  }
  void answerStream(api::Fn fn) {
    switch (fn) {
      case api::Fn::watch_sync_status: statusStream = core.take<api::Fn::watch_sync_status>(); statusStream->answer(); break;
      case api::Fn::watch_remote_changes: remoteStream = core.take<api::Fn::watch_remote_changes>(); remoteStream->answer(); break;
      case api::Fn::watch_sync_beacon: beaconStream = core.take<api::Fn::watch_sync_beacon>(); beaconStream->answer(); break;
      default: break;
    }
  }

  bool unlocked = false;
  FakeCore core;
  MethodChannels channels;
  std::shared_ptr<DeviceSecretStore> secrets = std::make_shared<MemoryDeviceSecretStore>();
  std::shared_ptr<QuietDiscovery> discovery = std::make_shared<QuietDiscovery>();
  std::shared_ptr<RecordingLinks> links = std::make_shared<RecordingLinks>();
  std::unique_ptr<AppRoot> window;
  ModularApp* app = nullptr;
  std::optional<FakeCore::Pending<api::Fn::watch_sync_status>> statusStream;
  std::optional<FakeCore::Pending<api::Fn::watch_remote_changes>> remoteStream;
  std::optional<FakeCore::Pending<api::Fn::watch_sync_beacon>> beaconStream;
};

}  // namespace client::testing
