// The root module: the services that live for the whole process, the vault gate, the
// guard that keeps every other screen behind it, and the shell with the logbook and the
// settings below it.
#pragma once

#include <memory>
#include <optional>

#include "api/client.h"
#include "api/records.h"
#include "app/bootstrap.h"
#include "router/module.h"
#include "router/routes.h"

class QWidget;

namespace client {

class BiometricKeyStore;
class DeviceSecretStore;
class FileExporter;
class FileImporter;
class LanDiscovery;
class LinkOpener;

// What the application reaches of the platform; each one left empty is the platform's own
// (the keyring, the launcher's biometric plug-in, mDNS, the file dialogs, the browser).
// Tests put their own in its place.
struct AppPlatform {
  std::shared_ptr<DeviceSecretStore> secrets;
  std::shared_ptr<BiometricKeyStore> biometrics;
  std::shared_ptr<LanDiscovery> discovery;
  std::shared_ptr<FileExporter> exporter;
  std::shared_ptr<FileImporter> importer;
  std::shared_ptr<LinkOpener> links;
};

// `client` outlives the module (the process's one binding).
FunctionalModule createAppModule(const BootstrapConfig& config, api::AppEdition edition, api::CoreClient& client,
                                 AppPlatform platform = {});

// The application-wide scope: the appearance, alive as long as the application.
ScopeRegistration applicationScope();
// The routed application's content inside that scope: applies the appearance from the
// first frame (before any unlock), then shows the router.
QWidget* applicationContent(QWidget* scopeHost);

// The shell's guard: to "/vault" unless the vault is unlocked.
std::optional<QString> requireUnlocked(const RouteState& state);
// The vault route's: to "/" once it is.
std::optional<QString> leaveVaultWhenUnlocked(const RouteState& state);

}  // namespace client
