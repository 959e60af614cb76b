/*
 * Wires the application together: the services it injects and the routes it shows. createAppModule
 * fills in the platform services the caller left out, binds them with the repositories over the
 * core client, and builds the session on top. The route guards then ask that session whether the
 * vault is unlocked, which decides between the vault gate and the shell.
 */
#include "app/app_module.h"

#include <memory>

#include "app/appearance/appearance_controller.h"
#include "app/session/app_session.h"
#include "app/session/auto_lock_controller.h"
#include "app/shell/app_shell.h"
#include "app/shell/destinations.h"
#include "client_foundation/files/file_exporter.h"
#include "client_foundation/files/file_importer.h"
#include "client_foundation/links/link_opener.h"
#include "client_foundation/preferences/core_preferences_repository.h"
#include "client_foundation/security/biometric_key_store.h"
#include "client_foundation/security/core_vault_repository.h"
#include "client_foundation/security/secure_device_secret_store.h"
#include "client_foundation/security/vault_service.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/lan_sync.h"
#include "client_foundation/sync/mdns_lan_discovery.h"
#include "client_foundation/sync/sync_monitor.h"
#include "modules/procedure_log/procedure_log_module.h"
#include "modules/settings/settings_module.h"
#include "modules/vault/vault_module.h"
#include "router/navigation.h"
#include "router/scoped.h"

namespace client {

namespace {

// Asks the session at each call, so the guards see the present state and not the one at start-up.
bool unlocked() {
  return inject<AppSession>().isUnlocked();
}

// An object the process's binding owns, bound without being owned.
template <class T>
std::shared_ptr<T> unowned(T& object) {
  // The empty deleter lets the pointer fit a shared binding without freeing the object, which must
  // therefore outlive every copy.
  return std::shared_ptr<T>(&object, [](T*) {});
}

}  // namespace

// Provides the AppearanceController that applicationContent reads from its scope host, so this
// scope has to be in place before the content is built.
ScopeRegistration applicationScope() {
  return [](Scoped& scoped) {
    scoped.addChangeNotifier<AppearanceController>(
        [](Injector& injector) { return std::make_unique<AppearanceController>(injector.get<PreferencesRepository>()); });
  };
}

QWidget* applicationContent(QWidget* scopeHost) {
  // Applied before the router view is created, so the pages are built with the chosen appearance
  // already set.
  applyAppearance(read<AppearanceController>(scopeHost));
  return new RouterView(ModularApp::routerConfigOf(scopeHost), scopeHost);
}

// A guard that returns nullopt lets the navigation through; a path sends it there instead.
std::optional<QString> requireUnlocked(const RouteState&) {
  if (unlocked()) return std::nullopt;
  return QStringLiteral("/vault");
}

// Tests the opposite case of requireUnlocked, so the two cannot bounce a navigation between them:
// when locked, "/" leads to "/vault" and stays; when unlocked, "/vault" leads on to "/".
std::optional<QString> leaveVaultWhenUnlocked(const RouteState&) {
  if (unlocked()) return QStringLiteral("/");
  return std::nullopt;
}

FunctionalModule createAppModule(const BootstrapConfig& config, api::AppEdition edition, api::CoreClient& client,
                                 AppPlatform platform) {
  // Only null members get a default, so a caller can supply its own service for any of them. The
  // platform was passed by value, and the caller's copy does not change.
  if (!platform.secrets) platform.secrets = std::make_shared<SecureDeviceSecretStore>(config.profile);
  if (!platform.biometrics) platform.biometrics = std::make_shared<PlatformBiometricKeyStore>(config.profile);
  if (!platform.discovery) platform.discovery = std::make_shared<MdnsLanDiscovery>();
  if (!platform.exporter) platform.exporter = std::make_shared<PlatformFileExporter>();
  if (!platform.importer) platform.importer = std::make_shared<PlatformFileImporter>();
  if (!platform.links) platform.links = std::make_shared<BrowserLinkOpener>();
  // Configuration, edition and platform are copied into the function, but the client is held by
  // reference: the caller must keep it alive as long as the module is in use.
  return createModule([config, edition, &client, platform](ModuleContext& m) {
    m.addInstance<api::CoreClient>(unowned(client));
    m.addInstance<BootstrapConfig>(std::make_shared<BootstrapConfig>(config));
    m.addInstance<api::AppEdition>(std::make_shared<api::AppEdition>(edition));
    m.addInstance<PreferencesRepository>(std::make_shared<CorePreferencesRepository>(client));
    m.addInstance<VaultRepository>(std::make_shared<CoreVaultRepository>(client));
    m.addInstance<DeviceSecretStore>(platform.secrets);
    m.addInstance<BiometricKeyStore>(platform.biometrics);
    // The service is put together from the interfaces bound above, so replacing a platform store
    // changes what it works with and needs no change here.
    m.addSingleton<VaultService>([](Injector& i) {
      return std::make_unique<VaultService>(i.get<VaultRepository>(), i.get<DeviceSecretStore>(), i.get<BiometricKeyStore>());
    });
    m.addInstance<SyncRepository>(std::make_shared<CoreSyncRepository>(client));
    m.addSingleton<SyncMonitor>([](Injector& i) { return std::make_unique<SyncMonitor>(i.get<SyncRepository>()); });
    m.addInstance<LanDiscovery>(platform.discovery);
    m.addSingleton<LanSync>([](Injector& i) {
      return std::make_unique<LanSync>(i.get<SyncRepository>(), i.get<LanDiscovery>());
    });
    // The session receives two functions, one starting the sync monitor and LAN sync and one
    // stopping them, the monitor first in both. They hold plain references, so both singletons
    // must outlive any call the session makes.
    m.addSingleton<AppSession>([](Injector& i) {
      SyncMonitor& monitor = i.get<SyncMonitor>();
      LanSync& lan = i.get<LanSync>();
      return std::make_unique<AppSession>(i.get<VaultService>(), SessionServices{[&monitor, &lan] {
                                                                                  monitor.start();
                                                                                  lan.start();
                                                                                },
                                                                                [&monitor, &lan] {
                                                                                  monitor.stop();
                                                                                  lan.stop();
                                                                                }});
    });
    m.addInstance<FileExporter>(platform.exporter);
    m.addInstance<FileImporter>(platform.importer);
    m.addInstance<LinkOpener>(platform.links);

    // Stands beside "/" and not below it: under the shell's guard a locked application would be
    // sent to "/vault" and stopped there by the same guard.
    m.route(QStringLiteral("/vault"), vault::vaultGatePage,
            {.guards = {leaveVaultWhenUnlocked}, .provide = vault::vaultGateScope()});
    m.module(procedure_log::procedureLogShellModule());
    // The shell's guard stands in front of the child routes, so the pages below need no lock check
    // of their own here. The auto-lock controller is provided with this route and not bound as a
    // singleton.
    m.route(
        QStringLiteral("/"),
        [](QWidget* parent, const RouteState&) -> QWidget* {
          // The edition bound above selects the modules the shell is given.
          return new AppShell(modulesFor(inject<api::AppEdition>()), parent);
        },
        {.children =
             [](ModuleContext& c) {
               // Needs no page, because its guard redirects every time: an unlocked user who opens
               // "/" passes requireUnlocked and lands on "/procedures".
               c.route(QStringLiteral("/"), nullptr,
                       {.guards = {[](const RouteState&) { return std::optional<QString>(QStringLiteral("/procedures")); }}});
               c.module(procedure_log::procedureLogModule());
               c.module(settingsModule());
             },
         .guards = {requireUnlocked},
         .provide =
             [](Scoped& scoped) {
               // Its changes are followed through its own signal, by the shell and the settings.
               scoped.addListenable<AutoLockController>(
                   [](Injector& i) { return std::make_unique<AutoLockController>(i.get<PreferencesRepository>()); },
                   [](AutoLockController&) -> Listenable* { return nullptr; }, [](AutoLockController&) {});
             }});
  });
}

}  // namespace client
