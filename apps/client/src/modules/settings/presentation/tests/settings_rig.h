// What the settings' tests run over: the fake core behind the real repositories, vault
// service, sync monitor, LAN sync and session, a device secret in memory, no biometric
// plug-in, and a LAN discovery that sees nothing.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "api/function_types.h"
#include "app/tests/app_rig.h"
#include "app/session/app_session.h"
#include "client_foundation/platform/method_channels.h"
#include "client_foundation/security/biometric_key_store.h"
#include "client_foundation/security/core_vault_repository.h"
#include "client_foundation/security/device_secret_store.h"
#include "client_foundation/security/vault_service.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/lan_discovery.h"
#include "client_foundation/sync/lan_sync.h"
#include "client_foundation/sync/sync_monitor.h"
#include "fake_core.h"
#include "modules/settings/presentation/settings_controller.h"

namespace client::testing {

struct SettingsRig {
  // The sync monitor's two streams, once started.
  struct Streams {
    std::optional<FakeCore::Pending<api::Fn::watch_sync_status>> status;
    std::optional<FakeCore::Pending<api::Fn::watch_remote_changes>> remote;
  };

  SettingsRig() {
    answerVault(core, unlocked);
    secrets.write(api::SecretBytes(std::vector<std::uint8_t>(kDeviceSecretBytes, 7)), [](auto) {});
  }

  std::unique_ptr<SettingsController> controller() {
    return std::make_unique<SettingsController>(sync, vault, session, monitor);
  }
  // Unlocks: the session starts the sync services, whose stream calls are answered.
  Streams startMonitor() {
    unlocked = true;
    session.refresh();
    Streams streams;
    streams.status = core.take<api::Fn::watch_sync_status>();
    streams.remote = core.take<api::Fn::watch_remote_changes>();
    streams.status->answer();
    streams.remote->answer();
    if (auto beacon = core.take<api::Fn::watch_sync_beacon>()) beacon->answer();
    deliver();
    return streams;
  }

  bool unlocked = false;
  FakeCore core;
  CoreSyncRepository sync{core.client()};
  CoreVaultRepository vaultRepository{core.client()};
  MemoryDeviceSecretStore secrets;
  MethodChannels channels;
  PlatformBiometricKeyStore biometrics{QStringLiteral("default"), channels};
  VaultService vault{vaultRepository, secrets, biometrics};
  SyncMonitor monitor{sync};
  QuietDiscovery discovery;
  LanSync lan{sync, discovery};
  AppSession session{vault, SessionServices{[this] {
                                               monitor.start();
                                               lan.start();
                                             },
                                             [this] {
                                               monitor.stop();
                                               lan.stop();
                                             }}};
};

}  // namespace client::testing
